// "Who owns this path?" for the length of a request: every file index read once into a map
// instead of once per question. The answer is the one the inventory gives (the first file
// index, in directory order, that lists the path), so each path keeps all its owners and
// the directory order is read again after the request changed the file indexes.
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "engine/inventory.h"
#include "engine/inventory/internal.h"
#include "engine/txn/owners.h"
#include "engine/txn/package_dirs.h"

namespace zu::txn {

namespace {

using zu::inventory::entry_kind;
using zu::inventory::open_entry;

struct owner_index {
    bool open = false;
    bool built = false;
    bool order_stale = false;
    zum_handle *h = nullptr;
    std::vector<std::string> names;           // package id -> name
    std::vector<long> rank;                   // package id -> directory position, -1
    std::unordered_map<std::string, int> ids; // name -> package id
    std::unordered_map<std::string, std::vector<int>> owners; // path -> package ids
    std::vector<std::vector<const std::string *>> paths;      // package id -> its paths

    void reset() { *this = owner_index{}; }

    int id_of(const std::string &name) {
        auto [it, fresh] = ids.try_emplace(name, static_cast<int>(names.size()));
        if (fresh) {
            names.push_back(name);
            rank.push_back(-1);
            paths.emplace_back();
        }
        return it->second;
    }

    void add(int id, std::string_view path) {
        auto [it, fresh] = owners.try_emplace(std::string(path));
        std::vector<int> &v = it->second;
        for (int o : v)
            if (o == id) return;
        v.push_back(id);
        paths[static_cast<std::size_t>(id)].push_back(&it->first);
    }

    void drop(int id) {
        for (const std::string *p : paths[static_cast<std::size_t>(id)]) {
            auto it = owners.find(*p);
            if (it == owners.end()) continue;
            std::erase(it->second, id);
            if (it->second.empty()) owners.erase(it);
        }
        paths[static_cast<std::size_t>(id)].clear();
    }
};

owner_index &index() {
    static owner_index idx;
    return idx;
}

// Calls fn(name, dir) for each entry the inventory's owner query reads, in its order.
template <typename Fn> bool for_each_index(zum_handle *h, Fn fn) {
    const char *dir = zu::inventory::role_dir(h, "fileindex");
    if (!dir) return false;
    zu::unique_dir d(::opendir(dir));
    if (!d) return false;
    while (const dirent *e = ::readdir(d.get())) {
        if (zu::inventory::kind_of(d.get(), e) != entry_kind::regular) continue;
        if (e->d_name[0] == '.') continue;
        fn(e->d_name, d.get());
    }
    return true;
}

bool build(owner_index &idx) {
    long pos = 0;
    bool ok = for_each_index(idx.h, [&](const char *name, DIR *d) {
        zu::unique_file fp = open_entry(d, name);
        if (!fp) return;
        const int id = idx.id_of(name);
        idx.rank[static_cast<std::size_t>(id)] = pos++;
        zu::inventory::for_each_line(fp.get(), [&](std::string_view line) {
            idx.add(id, line);
            return true;
        });
    });
    if (!ok) return false;
    idx.built = true;
    return true;
}

bool reorder(owner_index &idx) {
    std::vector<long> rank(idx.names.size(), -1);
    long pos = 0;
    bool ok = for_each_index(idx.h, [&](const char *name, DIR *) {
        auto it = idx.ids.find(name);
        if (it != idx.ids.end()) rank[static_cast<std::size_t>(it->second)] = pos;
        ++pos;
    });
    if (!ok) return false;
    idx.rank = std::move(rank);
    idx.order_stale = false;
    return true;
}

// The answer from the index; false when the index cannot answer.
bool lookup(owner_index &idx, const char *path, std::string &out) {
    if (!idx.built && !build(idx)) return false;
    if (idx.order_stale && !reorder(idx)) return false;
    out.clear();
    auto it = idx.owners.find(path);
    if (it == idx.owners.end()) return true;
    long best = -1;
    for (int id : it->second) {
        const long r = idx.rank[static_cast<std::size_t>(id)];
        if (r >= 0 && (best < 0 || r < best)) {
            best = r;
            out = idx.names[static_cast<std::size_t>(id)];
        }
    }
    return true;
}

} // namespace

owner_scope::owner_scope(zum_handle *h) {
    owner_index &idx = index();
    if (idx.open) return;
    idx.reset();
    idx.open = true;
    idx.h = h;
    active_ = true;
    dir_index_open(h);
}

owner_scope::~owner_scope() {
    if (!active_) return;
    index().reset();
    dir_index_close();
}

std::string owner_of(zum_handle *h, const char *path) {
    if (!path) return "";
    owner_index &idx = index();
    if (idx.open && idx.h == h) {
        try {
            std::string out;
            if (lookup(idx, path, out)) return out;
        } catch (const std::bad_alloc &) {
            // A half-built index could give wrong answers; the inventory answers instead.
            idx.reset();
            idx.open = true;
            idx.h = h;
        }
    }
    zu::unique_str owner(zum_file_owner(h, path));
    return owner ? owner.get() : "";
}

void owner_update(std::string_view name, char *const *list) {
    owner_index &idx = index();
    if (!idx.open || !idx.built) return;
    try {
        const int id = idx.id_of(std::string(name));
        idx.drop(id);
        for (char *const *p = list; p && *p; ++p) idx.add(id, *p);
        idx.order_stale = true;
    } catch (const std::bad_alloc &) {
        // Read everything again at the next question.
        zum_handle *h = idx.h;
        idx.reset();
        idx.open = true;
        idx.h = h;
    }
}

} // namespace zu::txn
