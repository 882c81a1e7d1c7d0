// Reading installed packages: one package's record, and the listings of all of them.
#include "engine/inventory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "engine/inventory/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/lconf.h"
#include "foundation/log.h"

namespace {

using zu::inventory::entry_kind;

// Longest path of a package's description that is still looked at.
constexpr std::size_t kMaxDescPath = 4096;

using zui_array = zu::inventory::c_array<zuk_info, zuk_info_free>;

// The whole file as a terminated string, or NULL.
zu::unique_str read_text(const std::string &path) {
    unsigned int len = 0;
    zu::unique_str buf(_read_file(path.c_str(), &len));
    if (buf) buf.get()[len] = '\0';
    return buf;
}

// The installed directory, or NULL (with the warning when it exists in the handle).
zu::unique_dir open_installed(const char *dir) {
    if (!dir) return nullptr;
    zu::unique_dir d(::opendir(dir));
    if (!d) {
        int err = errno;
        zlog(LOG_LVL_WARNING, "Failure opening <%s> for reading: %s", dir, std::strerror(err));
    }
    return d;
}

void close_installed(zu::unique_dir d, const char *dir) {
    if (::closedir(d.release()) != 0) {
        int err = errno;
        zlog(LOG_LVL_WARNING, "Failure closing <%s>: %s", dir, std::strerror(err));
    }
}

// Calls take(record) for every installed package that can be read, in directory order, and
// unreadable(name) for every one that cannot; take returns false to stop the walk.
template <typename Unreadable, typename Take>
void each_installed(zum_handle *h, DIR *d, Unreadable unreadable, Take take) {
    while (const dirent *e = ::readdir(d)) {
        if (zu::inventory::kind_of(d, e) != entry_kind::directory) {
            zlog(LOG_LVL_DEBUG, "Omitting non-directory %s", e->d_name);
            continue;
        }
        if (e->d_name[0] == '.') continue;
        zu::unique_zui zui(zum_zul_info(h, e->d_name));
        if (!zui) {
            unreadable(e->d_name);
            continue;
        }
        if (!take(std::move(zui))) return;
    }
}

// The walk of zum_list_zui_walk: take(record) for each match, true when it kept it.
template <typename Take> int walk_installed(zum_handle *h, const char *wildcard, Take take) {
    const char *dir = zu::inventory::role_dir(h, "installed");
    zu::unique_ekva attrs;
    if (wildcard) {
        attrs.reset(zum_description_criteria(wildcard));
        if (!attrs) return -1;
    }
    zu::unique_dir d = open_installed(dir);
    if (!d) return -1;

    int count = 0;
    each_installed(
        h, d.get(),
        [](const char *name) {
            zlog(LOG_LVL_WARNING, "Failure parsing info for <%s>, skipping entry", name);
        },
        [&](zu::unique_zui zui) {
            if (!zum_zui_match(zui.get(), ZUK_KIND_INSTALLED, wildcard, nullptr, nullptr, 5,
                               attrs.get())) {
                zlog(LOG_LVL_DEBUG, "Local package %s does not match wildcard %s",
                     zui->name ? zui->name : "(null)", wildcard ? wildcard : "");
                return true;
            }
            if (!take(std::move(zui))) return false;
            ++count;
            return true;
        });
    zlog(LOG_LVL_DEBUG, "Found %d packages", count);
    close_installed(std::move(d), dir);
    return count;
}

int list_zui(zum_handle *h, const char *wildcard, int sort, zuk_info ***list) {
    zui_array found(300);
    const int count = walk_installed(h, wildcard, [&](zu::unique_zui zui) {
        switch (found.make_room()) {
        case zui_array::growth::allocated:
            zlog(LOG_LVL_DEBUG, "Allocating space for %d entries",
                 static_cast<int>(found.capacity()));
            break;
        case zui_array::growth::grown:
            zlog(LOG_LVL_DEBUG, "Reallocation space for %d entries",
                 static_cast<int>(found.capacity()));
            break;
        case zui_array::growth::failed:
            return false;
        case zui_array::growth::none:
            break;
        }
        found.push(zui.release());
        return true;
    });
    if (count < 0) return 0;

    zuk_info **records = found.release();
    if (sort && count >= 2) {
        zlog(LOG_LVL_DEBUG, "Sorting packages");
        zum_zui_list_sort(&records);
    }
    if (list && records)
        *list = records;
    else
        zum_zui_list_free(records);
    return count;
}

char **list_arr(zum_handle *h, int sort) {
    const char *dir = zu::inventory::role_dir(h, "installed");
    zu::unique_dir d = open_installed(dir);
    if (!d) return nullptr;

    zu::inventory::str_array names(300);
    each_installed(
        h, d.get(),
        [](const char *name) {
            zlog(LOG_LVL_DEBUG, "Failure parsing info for %s, skipping entry", name);
        },
        [&](zu::unique_zui zui) {
            int want = static_cast<int>(names.next_capacity());
            char *copy = nullptr;
            if (names.make_room() == zu::inventory::str_array::growth::failed ||
                !(copy = strdup(zui->name))) {
                zlog(LOG_LVL_DEBUG, "Failed to allocate space for %d entries", want);
                return false;
            }
            names.push(copy);
            return true;
        });

    if (sort && names.size() >= 2) {
        zlog(LOG_LVL_DEBUG, "Sorting packages");
        // Stable, so equal names keep the order a bubble sort would leave them in.
        std::stable_sort(names.data(), names.data() + names.size(),
                         [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
    }
    close_installed(std::move(d), dir);
    return names.release();
}

zuk_info *zul_info(zum_handle *h, const char *name) {
    const char *dir = zu::inventory::role_dir(h, "installed");
    if (!dir || !zu::inventory::is_entry_name(name)) return nullptr;
    std::string base = std::string(dir) + "/" + name + "/";
    std::string desc_path = base + "desc.txt";
    if (desc_path.size() > kMaxDescPath) {
        zlog(LOG_LVL_DEBUG, "Filename <%s> too long, skipping entry %s", desc_path.c_str(), name);
        return nullptr;
    }
    zu::unique_str desc = read_text(desc_path);
    if (!desc) return nullptr;
    zu::unique_str inst = read_text(base + "inst.txt");
    if (!inst) return nullptr;
    return zuk_info_parse(name, ZUK_KIND_INSTALLED, desc.get(), inst.get());
}

} // namespace

extern "C" {

zuk_info *zum_zul_info(zum_handle *h, const char *name) {
    return zu::c_boundary(nullptr, [&] { return zul_info(h, name); });
}

int zum_list_zui_walk(zum_handle *h, const char *wildcard, zum_installed_take take, void *data) {
    if (!take) return -1;
    return zu::c_boundary(-1, [&] {
        return walk_installed(h, wildcard,
                              [&](zu::unique_zui zui) { return take(zui.release(), data) != 0; });
    });
}

int zum_list_zui(zum_handle *h, const char *wildcard, int sort, zuk_info ***list) {
    return zu::c_boundary(0, [&] { return list_zui(h, wildcard, sort, list); });
}

char **zum_list_arr(zum_handle *h, int sort) {
    return zu::c_boundary(nullptr, [&] { return list_arr(h, sort); });
}

} // extern "C"
