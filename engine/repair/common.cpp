// The pieces every repair walk uses: the lock rule, one-pass directory listings, findings
// shown through the UI layer, and the choice table with its standing decisions.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>

#include "engine/handle/resolve.h"
#include "engine/repair.h"
#include "engine/repair/internal.h"
#include "foundation/ekva.h"
#include "foundation/log.h"
#include "ui/zumui.h"

namespace zu::repair {

namespace {

using zu::inventory::entry_kind;

// The kind of an entry as lstat() sees it: a link is neither a directory nor a file.
entry_kind own_kind(DIR *dir, const dirent *e) {
    // The type readdir() delivers is enough for most entries, so only DT_UNKNOWN, which some file
    // systems report, costs an extra stat. A symbolic link arrives as DT_LNK and falls to the
    // default, so a walk that does not follow links passes over it.
    switch (e->d_type) {
    case DT_DIR:
        return entry_kind::directory;
    case DT_REG:
        return entry_kind::regular;
    case DT_UNKNOWN: {
        struct stat st {};
        // The lookup is relative to the open directory and does not follow links. An entry that
        // vanished after readdir() fails here and counts as other, which no walk acts on.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return entry_kind::other;
        if (S_ISDIR(st.st_mode)) return entry_kind::directory;
        if (S_ISREG(st.st_mode)) return entry_kind::regular;
        return entry_kind::other;
    }
    default:
        return entry_kind::other;
    }
}

} // namespace

std::string format(const char *fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    std::va_list again;
    // The measuring pass uses up ap, so the writing pass needs its own copy, taken before that
    // first call.
    va_copy(again, ap);
    // With no buffer, vsnprintf only returns the length: "%s!" with "abc" gives 4. A formatting
    // error (negative) or an empty result leaves out empty.
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<std::size_t>(n));
        // The extra byte is the string's own terminator: for 4 characters vsnprintf may write 5
        // bytes, the last one the closing null.
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    }
    va_end(again);
    return out;
}

bool may_change(zum_handle *h, const char *fn) {
    if (dry_run || (h && h->locked == 1)) return true;
    zlog(LOG_LVL_ERROR, "%s: no lock on local repository", fn);
    return false;
}

void show(const std::string &text) {
    zumui_write_info(zumui, text.c_str(), 0);
}

std::optional<listing> read_listing(const char *dir, bool follow) {
    // No system call has failed yet, so errno is set by hand; callers print it.
    if (!dir) {
        errno = ENOENT;
        return std::nullopt;
    }
    listing l;
    // An inventory area planted as a link is not listed, so nothing behind it is removed.
    zu::unique_fd fd = zu::fops::open_real(dir, O_RDONLY | O_DIRECTORY);
    l.dir.reset(fd ? ::fdopendir(fd.get()) : nullptr);
    if (!l.dir) return std::nullopt;
    // A successful fdopendir() owns the descriptor, so it must be let go here or it would be
    // closed twice. On failure fd still owns it and closes it on return.
    fd.release();
    while (const dirent *e = ::readdir(l.dir.get())) {
        // These two must never reach a walk that deletes: they name the directory itself and its
        // parent.
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        // Name and kind are copied at once, because the next readdir() may overwrite the entry.
        l.entries.push_back({e->d_name, follow ? zu::inventory::kind_of(l.dir.get(), e)
                                               : own_kind(l.dir.get(), e)});
    }
    return l;
}

bool close_listing(listing &l) {
    // Releasing first keeps the listing's destructor from closing the directory a second time;
    // afterwards the listing holds only its entries.
    return ::closedir(l.dir.release()) == 0;
}

decider::decider(const choice_table &table, verdict fixed) : table_(table) {
    // Outside vote_mode 1 the fixed verdict stands from the start, so decide() returns it without
    // reaching the UI.
    if (vote_mode != 1) standing_ = fixed;
}

verdict decider::decide(const std::string &prompt) {
    if (standing_) return *standing_;
    if (!choices_) {
        // Keys that differ only in case ("l" and "L") are separate entries.
        ekva *rec = ekva_new(static_cast<int>(table_.choices.size()) + 1, EKVA_DUPS);
        bool built = rec != nullptr;
        for (const choice &c : table_.choices)
            if (built && ekva_addval(&rec, c.key, c.label, EKVA_APPEND) <= 0) built = false;
        // Ownership is taken only after the loop, because ekva_addval gets the address of rec and
        // may change it. A partly built list is then freed through choices_, and the finding is
        // answered with abort.
        choices_.reset(rec);
        if (!built) {
            choices_.reset();
            return verdict::abort;
        }
    }
    const char *key = zumui_select(zumui, prompt.c_str(), choices_.get(), table_.def, 0);
    if (!key) return verdict::abort;
    for (const choice &c : table_.choices) {
        if (std::strcmp(key, c.key) != 0) continue;
        // A standing answer fills standing_, so later calls return at the top. In a table where
        // "L" is a standing keep, one "L" keeps every later finding of this decider.
        if (c.standing) standing_ = c.decides;
        return c.decides;
    }
    return verdict::abort;
}

int for_each_package(zum_handle *h, const std::function<bool(const std::string &name)> &fn) {
    const char *dir = zu::inventory::role_dir(h, "installed");
    auto walk = read_listing(dir, true);
    if (!walk) {
        int err = errno;
        zlog(LOG_LVL_WARNING, "Failure opening <%s> for reading: %s", dir ? dir : "",
             std::strerror(err));
        return 1;
    }
    int examined = 0;
    for (const dir_entry &e : walk->entries) {
        if (e.kind != zu::inventory::entry_kind::directory) {
            zlog(LOG_LVL_DEBUG, "Omitting non-directory %s", e.name.c_str());
            continue;
        }
        // Saved copies such as ".NAME.old" live in the same area and are not installed packages,
        // so they are neither examined nor counted.
        if (e.name[0] == '.') continue;
        ++examined;
        // An abort skips the total and the checked close; the listing's destructor still closes
        // the directory.
        if (!fn(e.name)) return -1;
    }
    zlog(LOG_LVL_DEBUG, "Found %d packages", examined);
    if (!close_listing(*walk)) {
        int err = errno;
        zlog(LOG_LVL_WARNING, "Failure closing <%s>: %s", dir, std::strerror(err));
    }
    return 0;
}

} // namespace zu::repair
