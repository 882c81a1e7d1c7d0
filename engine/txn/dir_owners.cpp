// Which directories an installed package has, and which of them may go with it. The
// record dirs.txt beside the package's other inventory files lists its data fork's
// directories; an entry written before there was such a record has every directory above
// one of its files.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/inventory.h"
#include "engine/inventory/internal.h"
#include "engine/paths.h"
#include "engine/txn/package_dirs.h"
#include "engine/txn/stage_paths.h"
#include "foundation/handles.h"

namespace zu::txn {

namespace {

// The first line of the record: a file of that name that an info fork put there before
// the record existed is not taken for one.
constexpr std::string_view kHeader = "zum-dirs 1";

// Adds every directory above path ("/a/b/f": "/a", "/a/b") to out.
void add_parents(std::string_view path, std::set<std::string> &out) {
    for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos;
         slash = path.find('/', slash + 1))
        out.emplace(path.substr(0, slash));
}

// The record of pkgdir into out; false when there is none.
bool read_record(const std::string &pkgdir, std::set<std::string> &out) {
    zu::unique_file fp(std::fopen((pkgdir + "/dirs.txt").c_str(), "re"));
    if (!fp) return false;
    bool first = true, valid = false;
    zu::inventory::for_each_line(fp.get(), [&](std::string_view line) {
        if (first) {
            first = false;
            valid = line == kHeader;
            return valid;
        }
        if (line.size() > 1 && line.front() == '/') out.emplace(line);
        return true;
    });
    if (!valid) out.clear();
    return valid;
}

// Whether the real path a is b or lies above or below it.
bool related(const std::string &a, const std::string &b) {
    const auto under = [](const std::string &x, const std::string &top) {
        return x.size() > top.size() && x.compare(0, top.size(), top) == 0 && x[top.size()] == '/';
    };
    return a == b || under(a, b) || under(b, a);
}

// For the life of an owner scope, which installed packages have each directory: every
// package's directories read once (at the first question) instead of once per package a
// request removes or updates. The transactions tell it which entries they changed.
struct dir_index {
    bool open = false;
    bool built = false;
    zum_handle *h = nullptr;
    std::unordered_map<std::string, std::set<std::string>> dirs; // package -> its directories
    std::unordered_map<std::string, int> holders;                // directory -> packages

    void reset() { *this = dir_index{}; }

    void drop(const std::string &name) {
        auto it = dirs.find(name);
        if (it == dirs.end()) return;
        for (const std::string &d : it->second)
            if (auto c = holders.find(d); c != holders.end() && --c->second == 0) holders.erase(c);
        dirs.erase(it);
    }

    void add(const std::string &name) {
        std::set<std::string> own = owned_dirs(h, name.c_str());
        for (const std::string &d : own) ++holders[d];
        dirs[name] = std::move(own);
    }

    void build() {
        zu::unique_arr names(zum_list_arr(h, 0));
        for (char **p = names.get(); p && *p; ++p) {
            drop(*p);
            add(*p);
        }
        built = true;
    }

    // Whether a package other than name has dir.
    bool others_have(const std::string &name, const std::string &dir) const {
        auto c = holders.find(dir);
        if (c == holders.end()) return false;
        auto own = dirs.find(name);
        const int mine = own != dirs.end() && own->second.count(dir) ? 1 : 0;
        return c->second > mine;
    }
};

dir_index &index() {
    static dir_index idx;
    return idx;
}

// Drops from candidates what another installed package has, from the open index; false
// when there is no index for h (or it could not be built).
bool prune_from_index(zum_handle *h, const char *name, std::set<std::string> &candidates) {
    dir_index &idx = index();
    if (!idx.open || idx.h != h) return false;
    try {
        if (!idx.built) idx.build();
    } catch (const std::bad_alloc &) {
        // A half-built index could give wrong answers; the inventory answers instead.
        idx.reset();
        idx.open = true;
        idx.h = h;
        return false;
    }
    std::erase_if(candidates, [&](const std::string &dir) { return idx.others_have(name, dir); });
    return true;
}

} // namespace

void dir_index_open(zum_handle *h) {
    dir_index &idx = index();
    idx.reset();
    idx.open = true;
    idx.h = h;
}

void dir_index_close() {
    index().reset();
}

void dir_index_update(std::string_view name, bool gone) {
    dir_index &idx = index();
    if (!idx.open || !idx.built) return;
    try {
        const std::string n(name);
        idx.drop(n);
        if (!gone) idx.add(n);
    } catch (const std::bad_alloc &) {
        // Read everything again at the next question.
        zum_handle *h = idx.h;
        dir_index_open(h);
    }
}

bool write_dirs_record(const std::string &pkgdir, const std::vector<fork_dir> &dirs) {
    zu::unique_file fp(std::fopen((pkgdir + "/dirs.txt").c_str(), "we"));
    if (!fp) return false;
    bool ok =
        std::fprintf(fp.get(), "%.*s\n", static_cast<int>(kHeader.size()), kHeader.data()) > 0;
    for (const fork_dir &d : dirs)
        ok = ok && std::fputs(d.path.c_str(), fp.get()) >= 0 && std::fputc('\n', fp.get()) != EOF;
    // fclose reports a late write error that fputs did not.
    return std::fclose(fp.release()) == 0 && ok;
}

std::set<std::string> owned_dirs(zum_handle *h, const char *name) {
    std::set<std::string> out;
    if (!zu::inventory::is_entry_name(name)) return out;
    if (read_record(package_dir(h, name), out)) return out;
    zu::unique_arr files(zum_zul_index(h, name));
    for (char **p = files.get(); p && *p; ++p) add_parents(*p, out);
    return out;
}

std::set<std::string> dirs_not_in(const std::set<std::string> &dirs,
                                  const std::vector<fork_dir> &kept) {
    std::set<std::string> out = dirs;
    for (const fork_dir &d : kept) out.erase(d.path);
    return out;
}

std::vector<std::string> dirs_to_prune(zum_handle *h, const char *name,
                                       std::set<std::string> candidates) {
    const std::string inventory = h && h->root ? h->root : "";
    std::erase_if(candidates, [&](const std::string &dir) {
        return dir.size() < 2 || dir.front() != '/' || inventory.empty() ||
               related(zu::real_path(dir), inventory);
    });
    if (candidates.empty() || prune_from_index(h, name, candidates))
        return std::vector<std::string>(candidates.rbegin(), candidates.rend());
    zu::unique_arr names(zum_list_arr(h, 0));
    for (char **p = names.get(); p && *p && !candidates.empty(); ++p) {
        if (std::string_view(*p) == name) continue;
        for (const std::string &dir : owned_dirs(h, *p)) candidates.erase(dir);
    }
    // A directory sorts before the directories inside it.
    return std::vector<std::string>(candidates.rbegin(), candidates.rend());
}

} // namespace zu::txn
