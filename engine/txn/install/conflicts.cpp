// Which data files of a package are written: those missing from the system, and those that
// belong to no package when the user agrees to replace them.
#include <string>
#include <string_view>
#include <vector>

#include "engine/fileops/system_path.h"
#include "engine/install.h"
#include "engine/txn/conflict_question.h"
#include "engine/txn/install/internal.h"
#include "engine/txn/owners.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"
#include "foundation/strlist_util.h"

namespace {

using zu::txn::conflict_answer;

// Splits a package's data files into those to write and those to leave, in one walk over the list.
// choose_files calls zum_chk_local_insert, which clears the output and runs decide through
// c_boundary. A file that a package owns, or an abort answer, ends the walk with -1 before a list
// is handed out.
int decide(zum_handle *h, char **data, char ***copy) {
    zu::txn::conflict_question question;
    // The views point into the strings of data, which must stay unchanged until make_arr has read
    // them.
    std::vector<std::string_view> out;
    for (char **p = data; *p; ++p) {
        const char *path = *p;
        zlog(LOG_LVL_DEBUG, "zum_chk_local_insert: Checking for local existence of %s", path);
        if (!zu::sys::exists(path)) {
            out.push_back(path);
            continue;
        }
        // Ownership is settled before the user is asked, so an owned file is never offered for
        // replacement. No name is compared: a file owned by the very package being installed stops
        // the install too.
        const std::string owner = zu::txn::owner_of(h, path);
        if (!owner.empty()) {
            zlog(LOG_LVL_ERROR, "aborting installation, %s exists and belongs to package %s", path,
                 owner.c_str());
            return -1;
        }
        // With /a missing, /b answered leave and /c answered replace, the list becomes /a, /c.
        switch (question.ask(path)) {
        case conflict_answer::replace:
            out.push_back(path);
            zlog(LOG_LVL_ERROR, "Ok, will overwrite %s", path);
            break;
        case conflict_answer::leave:
            zlog(LOG_LVL_ERROR, "Ok, will skip writing %s to disk", path);
            break;
        case conflict_answer::abort:
            zlog(LOG_LVL_ERROR, "aborting installation due to user request");
            return -1;
        }
    }
    *copy = zu::make_arr(out);
    return *copy ? 0 : -1;
}

} // namespace

namespace zu::install {

int choose_files(zum_handle *h, char **data, zu::unique_arr &copy) {
    // Without data files this succeeds and leaves copy as the caller passed it.
    if (!data) return 0;
    char **raw = nullptr;
    const int rc = zum_chk_local_insert(h, data, &raw);
    // Taken over before rc is looked at, so copy owns the result on both paths; after a failure
    // raw is NULL and copy ends up empty.
    copy.reset(raw);
    if (rc != 0) zlog(LOG_LVL_ERROR, "zum_install_zuk: Aborting");
    return rc;
}

} // namespace zu::install

extern "C" int zum_chk_local_insert(zum_handle *h, char **data, char ***copy) {
    // A NULL copy is a caller's error, while NULL data is a valid package without files and yields
    // a NULL list.
    if (!copy) return -1;
    *copy = nullptr;
    if (!data) return 0;
    // The list is set only once it is complete.
    return zu::c_boundary(-1, [&] { return decide(h, data, copy); });
}
