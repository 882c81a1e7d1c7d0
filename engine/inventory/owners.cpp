// Reverse questions on the inventory: who owns a file, who depends on a package.
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "engine/inventory.h"
#include "engine/inventory/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "foundation/strlist.h"

namespace {

using zu::inventory::entry_kind;
using zu::inventory::open_entry;

// Answers reverse questions by scanning. The owner of a file is found by reading the package file
// indexes one after another until a line equals the path; the index's file name is then the
// answer, since it is the package's name. Dependants are found by loading the installed records
// and testing the dependency list of each. NULL covers both no match and a failure.
char *file_owner(zum_handle *h, const char *path) {
    const char *dir = zu::inventory::role_dir(h, "fileindex");
    if (!dir || !path) return nullptr;
    zu::unique_dir d(::opendir(dir));
    if (!d) {
        // Saved at once, since logging may change errno before the message is built.
        int err = errno;
        zlog(LOG_LVL_ERROR, "Failure opening <%s> for reading: %s", dir, std::strerror(err));
        return nullptr;
    }
    const std::string_view wanted(path);
    // Directory order decides: if two indexes list the same path, the one readdir returns first is
    // the answer.
    while (const dirent *e = ::readdir(d.get())) {
        if (zu::inventory::kind_of(d.get(), e) != entry_kind::regular) {
            zlog(LOG_LVL_DEBUG, "Omitting non-file %s", e->d_name);
            continue;
        }
        if (e->d_name[0] == '.') {
            zlog(LOG_LVL_DEBUG, "Omitting backup file %s", e->d_name);
            continue;
        }
        zu::unique_file fp = open_entry(d.get(), e->d_name);
        if (!fp) {
            int err = errno;
            zlog(LOG_LVL_ERROR, "Failure opening <%s> for reading: %s", e->d_name,
                 std::strerror(err));
            continue;
        }
        zlog(LOG_LVL_DEBUG, "Checking in <%s>", e->d_name);
        // The callback returns false on a match, so true here means found. Whole lines are
        // compared: /usr/bin/ab does not answer for /usr/bin/a.
        bool found = zu::inventory::for_each_line(
            fp.get(), [&](std::string_view line) { return line != wanted; });
        if (found) {
            zlog(LOG_LVL_DEBUG, "Found <%s> in <%s>", path, e->d_name);
            // d_name belongs to the directory stream, which closes on return, hence the copy.
            return strdup(e->d_name);
        }
    }
    return nullptr;
}

char **dependson(zum_handle *h, const char *name) {
    if (!h || !name) return nullptr;
    zuk_info **raw = nullptr;
    // The count is not needed: raw stays NULL when nothing was listed. The 1 asks for sorted
    // records, and the names keep that order.
    zum_list_zui(h, nullptr, 1, &raw);
    zu::c_ptr<zuk_info *, zum_zui_list_free> list(raw);
    if (!list) return nullptr;

    zu::inventory::str_array names(16);
    for (zuk_info **p = list.get(); *p; ++p) {
        if (!zuk_dep_list_has((*p)->depends, name)) continue;
        // Copied because list frees the records on return.
        char *copy = strdup((*p)->name);
        if (!copy || names.make_room() == zu::inventory::str_array::growth::failed) {
            // Half an answer would let a removal break a dependant.
            std::free(copy);
            return nullptr;
        }
        names.push(copy);
    }
    return names.release();
}

} // namespace

extern "C" {

char *zum_file_owner(zum_handle *h, const char *path) {
    return zu::c_boundary(nullptr, [&] { return file_owner(h, path); });
}

char **zum_dependson(zum_handle *h, const char *name) {
    return zu::c_boundary(nullptr, [&] { return dependson(h, name); });
}

} // extern "C"
