// Action lists: what a set of plans would install or update, one entry per package name.
//
// The update view merges one plan per installed package into one list, so looking a name up
// by scanning the list would cost the square of its length. The names of the list last grown
// are kept in an index instead; it is trusted only while the list's address, length and last
// entry are those it was built for, and rebuilt from the list otherwise.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include "engine/plan.h"
#include "engine/plan/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace {

class name_index {
  public:
    // Whether the index describes list.
    bool fits(zua *const *list) const {
        if (!list || list != list_) return false;
        return list[count_] == nullptr && (count_ == 0 || list[count_ - 1] == last_);
    }
    // Builds the index from list.
    void rebuild(zua *const *list) {
        clear();
        std::size_t n = 0;
        for (; list && list[n]; ++n) add(list[n]);
        list_ = list;
        count_ = n;
    }
    bool has(const char *name) const { return names_.count(name) != 0; }
    std::size_t count() const { return count_; }
    void add(const zua *item) {
        if (item->package && item->package->name) names_.insert(item->package->name);
    }
    // The list has moved or grown; item is its new last entry.
    void appended(zua *const *list, const zua *item) {
        add(item);
        list_ = list;
        ++count_;
        last_ = item;
    }
    void moved(zua *const *list) { list_ = list; }
    void clear() {
        names_.clear();
        list_ = nullptr;
        count_ = 0;
        last_ = nullptr;
    }
    void forget(zua *const *list) {
        if (list && list == list_) clear();
    }

  private:
    std::unordered_set<std::string> names_;
    zua *const *list_ = nullptr;
    std::size_t count_ = 0;
    const zua *last_ = nullptr;
};

name_index &index_of_last() {
    static name_index idx;
    return idx;
}

// The index made to describe list.
name_index &indexed(zua *const *list) {
    name_index &idx = index_of_last();
    if (!idx.fits(list)) idx.rebuild(list);
    return idx;
}

void free_item(zua *item) {
    if (!item) return;
    zuk_info_free(item->package);
    std::free(item->head);
    std::free(item);
}

// A new entry with a copy of the package, or NULL.
zua *new_item(char action, char origin, const zuk_info *pkg, const char *head) {
    auto *item = static_cast<zua *>(std::calloc(1, sizeof(zua)));
    if (!item) return nullptr;
    item->action = action;
    item->origin = origin;
    item->package = zuk_info_copy(pkg);
    item->head = strdup(head ? head : "");
    if (!item->package || !item->head) {
        free_item(item);
        return nullptr;
    }
    return item;
}

bool wanted(const zud *dep) {
    return dep->package && dep->package->name && dep->action != 'N';
}

int add_zut(const zut *t, zua ***list) {
    name_index &idx = indexed(*list);
    const std::size_t old = idx.count();
    const bool main_new = t->package && t->package->name && !idx.has(t->package->name);
    std::size_t fresh = main_new ? 1 : 0;
    for (zud **p = t->deps; p && *p; ++p)
        if (wanted(*p) && !idx.has((*p)->package->name)) ++fresh;
    if (fresh == 0) {
        zlog(LOG_LVL_DEBUG, "No new additions");
        return static_cast<int>(old);
    }

    void *grown = std::realloc(*list, (old + fresh + 1) * sizeof(zua *));
    if (!grown) return static_cast<int>(old);
    *list = static_cast<zua **>(grown);
    (*list)[old] = nullptr;
    idx.moved(*list);

    std::size_t n = old;
    auto append = [&](zua *item) {
        (*list)[n++] = item;
        (*list)[n] = nullptr;
        idx.appended(*list, item);
    };
    if (main_new) {
        zua *item = new_item(t->action, t->mark, t->package, t->package->name);
        if (!item) return static_cast<int>(n);
        append(item);
    }
    for (zud **p = t->deps; p && *p; ++p) {
        const zud *dep = *p;
        if (!wanted(dep) || idx.has(dep->package->name)) continue;
        zua *item = new_item(dep->action, dep->status, dep->package, dep->candidate);
        if (!item) break;
        append(item);
    }
    return static_cast<int>(n);
}

} // namespace

extern "C" {

int zum_zua_list_new_zui(zua **list, const zuk_info *zui) {
    if (!zui || !zui->name) return 0;
    if (!list) return 1;
    name_index &idx = index_of_last();
    if (idx.fits(list)) return idx.has(zui->name) ? 0 : 1;
    // Not the list last grown: looked through once, not indexed.
    for (zua **p = list; *p; ++p)
        if ((*p)->package && (*p)->package->name &&
            std::strcmp((*p)->package->name, zui->name) == 0)
            return 0;
    return 1;
}

int zum_zua_list_add_zut(const zut *item, zua ***list) {
    if (!list) return 0;
    int count = 0;
    if (zu::c_boundary_void(
            [&] { count = item ? add_zut(item, list) : static_cast<int>(indexed(*list).count()); }))
        return count;
    // The index may have missed an entry; it is rebuilt on the next call.
    index_of_last().clear();
    std::size_t n = 0;
    while (*list && (*list)[n]) ++n;
    return static_cast<int>(n);
}

void zum_zua_list_free(zua **list) {
    if (!list) return;
    index_of_last().forget(list);
    for (zua **p = list; *p; ++p) free_item(*p);
    std::free(list);
}

} // extern "C"
