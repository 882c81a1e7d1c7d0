// Which data files of a package are written: those missing from the system, and those that
// belong to no package when the user agrees to replace them.
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fileops/system_path.h"
#include "engine/install.h"
#include "engine/txn/internal.h"
#include "foundation/log.h"
#include "foundation/strlist_util.h"
#include "ui/zumui.h"

namespace {

enum class standing { none, leave, replace };

zu::unique_ekva conflict_choices() {
    ekva *rec = ekva_new(5, EKVA_DUPS);
    if (!rec) return nullptr;
    const char *const choices[][2] = {{"l", "leave existing file"},
                                      {"L", "leave all existing files"},
                                      {"r", "replace existing file"},
                                      {"R", "replace all existing files"},
                                      {"a", "abort installation"}};
    for (const auto &c : choices) {
        if (!ekva_addval(&rec, c[0], c[1], EKVA_APPEND)) {
            ekva_free(rec);
            return nullptr;
        }
    }
    return zu::unique_ekva(rec);
}

int decide(zum_handle *h, char **data, char ***copy) {
    zu::unique_ekva choices = conflict_choices();
    if (!choices) return -1;
    standing answer = standing::none;
    std::vector<std::string_view> out;
    for (char **p = data; *p; ++p) {
        const char *path = *p;
        zlog(LOG_LVL_DEBUG, "zum_chk_local_insert: Checking for local existence of %s", path);
        if (!zu::sys::exists(path)) {
            out.push_back(path);
            continue;
        }
        const std::string owner = zu::txn::owner_of(h, path);
        if (!owner.empty()) {
            zlog(LOG_LVL_ERROR, "aborting installation, %s exists and belongs to package %s", path,
                 owner.c_str());
            return -1;
        }
        bool replace = answer == standing::replace;
        if (answer == standing::none) {
            const std::string title = "The file " + std::string(path) +
                                      " already exists on the filesystem. Choose your action";
            const char *key = zumui_select(zumui, title.c_str(), choices.get(), "r", 0);
            const std::string chosen = key ? key : "a";
            if (chosen == "a") {
                zlog(LOG_LVL_ERROR, "aborting installation due to user request");
                return -1;
            }
            if (chosen == "L") answer = standing::leave;
            if (chosen == "R") answer = standing::replace;
            replace = chosen == "r" || chosen == "R";
        }
        if (replace) {
            out.push_back(path);
            zlog(LOG_LVL_ERROR, "Ok, will overwrite %s", path);
        } else {
            zlog(LOG_LVL_ERROR, "Ok, will skip writing %s to disk", path);
        }
    }
    *copy = zu::make_arr(out);
    return *copy ? 0 : -1;
}

} // namespace

extern "C" int zum_chk_local_insert(zum_handle *h, char **data, char ***copy) {
    if (!copy) return -1;
    *copy = nullptr;
    if (!data) return 0;
    try {
        return decide(h, data, copy);
    } catch (const std::bad_alloc &) {
        arr_free(*copy);
        *copy = nullptr;
        return -1;
    }
}
