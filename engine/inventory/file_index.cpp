// The file index of an installed package: the paths of the data files it installed.
#include <cstring>
#include <new>
#include <string>

#include "engine/inventory.h"
#include "engine/inventory/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace {

using str_array = zu::inventory::str_array;

// Reads the recorded paths of one installed package from its file in the fileindex directory, one
// path a line, into an array the caller owns. That file bears the package's name, so the name must
// pass is_entry_name before it is joined to the directory. The query by name reads the package's
// record first and then takes the same route, so a package whose record cannot be read gives NULL
// even where an index file exists.
char **file_list(zum_handle *h, const zuk_info *zui) {
    const char *dir = zu::inventory::role_dir(h, "fileindex");
    if (!dir || !zui || !zui->name) return nullptr;
    // Stays empty for a refused name, which then ends like an index that cannot be opened.
    zu::unique_file fp;
    if (zu::inventory::is_entry_name(zui->name))
        fp.reset(std::fopen((std::string(dir) + "/" + zui->name).c_str(), "re"));
    if (!fp) {
        zlog(LOG_LVL_DEBUG, "zum_zul_file_list: %s contains no files", zui->name);
        return nullptr;
    }

    str_array paths(20);
    bool short_of_memory = false;
    zu::inventory::for_each_line(fp.get(), [&](std::string_view line) {
        if (line.empty()) return true;
        // The view points into getline's buffer, which the next line reuses, and a line feed may
        // still follow its end; strndup gives a terminated copy of just the path.
        zu::unique_str copy(strndup(line.data(), line.size()));
        if (!copy) {
            short_of_memory = true;
            return false;
        }
        zlog(LOG_LVL_DEBUG, "zum_zul_file_list: Found %s", copy.get());
        // The first path makes an array of 20 places and the 21st doubles it to 40. push does not
        // check for room, so this must come first.
        switch (paths.make_room()) {
        case str_array::growth::allocated:
            zlog(LOG_LVL_DEBUG, "Allocating space for %d entries",
                 static_cast<int>(paths.capacity()));
            break;
        case str_array::growth::grown:
            zlog(LOG_LVL_DEBUG, "Reallocation space for %d entries",
                 static_cast<int>(paths.capacity()));
            break;
        case str_array::growth::failed:
            short_of_memory = true;
            return false;
        case str_array::growth::none:
            break;
        }
        paths.push(copy.release());
        return true;
    });
    // A partial list would let a removal leave files behind unnoticed.
    if (short_of_memory) return nullptr;
    return paths.release();
}

} // namespace

extern "C" {

char **zum_zul_file_list(zum_handle *h, const zuk_info *zui) {
    return zu::c_boundary(nullptr, [&] { return file_list(h, zui); });
}

char **zum_zul_index(zum_handle *h, const char *name) {
    // Freed on return; the paths are copies of their own and do not depend on the record.
    zu::c_ptr<zuk_info, zuk_info_free> zui(zum_zul_info(h, name));
    if (!zui) return nullptr;
    return zum_zul_file_list(h, zui.get());
}

} // extern "C"
