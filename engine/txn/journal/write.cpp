// Writing the intent journal: each record is appended and flushed before its step begins.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/handle/resolve.h"
#include "engine/handle/stage_area.h"
#include "engine/inventory/internal.h"
#include "engine/journal.h"
#include "engine/recover.h"
#include "engine/txn/durable.h"
#include "engine/txn/journal/text.h"
#include "foundation/io.h"
#include "foundation/log.h"

namespace zu::journal {

namespace {

// Records how far a transaction has come, so that recovery can pick it up after a crash. begin
// settles an earlier journal, creates the file and writes its opening lines; the enter and note
// methods add records through append; finish closes and removes the file. They share fd_ and
// path_: once an append fails, fd_ is closed and further appends fail as well.
std::string identity_fields(const identity &id) {
    return std::to_string(static_cast<unsigned long long>(id.dev)) + " " +
           std::to_string(static_cast<unsigned long long>(id.ino));
}

std::string step_line(step s) {
    return std::string("step ") + text::step_word(s);
}

} // namespace

std::string path_of(zum_handle *h) {
    const char *stage = zu::inventory::role_dir(h, "stagearea");
    return std::string(stage ? stage : "") + "/.intent";
}

std::optional<identity> identity_of(const std::string &path) {
    // lstat looks at the entry itself, not at what a symbolic link leads to. A rename keeps device
    // and inode, so a directory can be recognised under its new name.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return identity{st.st_dev, st.st_ino};
}

bool writer::append(const std::string &text) {
    if (!fd_) return false;
    // True means both the write and sync_fd succeeded; only then may the caller start the step it
    // announced.
    if (zu::write_all(fd_.get(), text) && zu::durable::sync_fd(h_, fd_.get())) return true;
    zlog(LOG_LVL_ERROR, "%s: Failed to write the intent journal %s: %s", fn_, path_.c_str(),
         std::strerror(errno));
    // A record cut off in the middle would hide the ones after it: nothing more is written.
    fd_.reset();
    return false;
}

bool writer::begin(txn_kind kind, std::string_view name, std::string_view puname, step first) {
    path_ = path_of(h_);
    struct stat st {};
    // There is one journal path per stage area, so a journal already there must be dealt with
    // before a new one takes its place.
    if (::lstat(path_.c_str(), &st) == 0 && zum_recover(h_) < 0) {
        zlog(LOG_LVL_ERROR, "%s: an interrupted transaction could not be recovered", fn_);
        return false;
    }
    zu::txn::private_stage_area(h_);
    // The space reserved in advance first: on a full disk a new file gets no block.
    fd_ = zu::txn::take_reserved(h_, zu::txn::reserved::journal, path_);
    // O_EXCL refuses a file that appeared in the meantime, and O_APPEND puts each record behind
    // the last.
    if (!fd_) fd_ = zu::fops::open_real(path_, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0600);
    if (!fd_) {
        zlog(LOG_LVL_ERROR, "%s: Failed to create the intent journal %s: %s", fn_, path_.c_str(),
             std::strerror(errno));
        return false;
    }
    // Written in one append. Installing foo with puname foo-1 from the unpack step gives the lines
    // "zum-intent 1", "txn install foo foo-1" and "step unpack".
    const std::string head = std::string(text::kHeader) + "\ntxn " + text::kind_word(kind) + " " +
                             text::escape(name) + " " + text::escape(puname) + "\n" +
                             step_line(first) + "\n";
    // append has already closed the file; removing it keeps the next begin from taking it for an
    // interrupted transaction.
    if (!append(head)) {
        zu::fops::unlink_real(path_);
        return false;
    }
    // The journal's name must be on disk too, or a power cut could lose the whole file.
    const std::string dir = path_.substr(0, path_.rfind('/'));
    if (!zu::durable::sync_dir(h_, dir)) {
        zlog(LOG_LVL_ERROR, "%s: Failed to write the intent journal %s: %s", fn_, path_.c_str(),
             std::strerror(errno));
        // Called after the message, since its own system calls may change errno.
        finish();
        return false;
    }
    return true;
}

bool writer::enter(step s) {
    return append(step_line(s) + "\n");
}

bool writer::enter_copy(const std::vector<std::string> &created,
                        const std::vector<std::pair<std::string, std::string>> &relinked,
                        const std::vector<std::string> &made_dirs) {
    // The step line must lead, because the reader accepts create, relink and mkdir lines only
    // while copy is the last step. Everything goes out in one append, before any copying starts.
    std::string text = step_line(step::copy) + "\n";
    for (const std::string &p : created) text += "create " + text::escape(p) + "\n";
    for (const auto &[path, target] : relinked)
        text += "relink " + text::escape(path) + " " + text::escape(target) + "\n";
    for (const std::string &p : made_dirs) text += "mkdir " + text::escape(p) + "\n";
    return append(text);
}

bool writer::note_unpack(const std::vector<std::string> &dirs,
                         const std::vector<std::string> &made) {
    // No step line is written: the reader takes these lines only while unpack is the last step, so
    // this must be called before the next step is entered.
    std::string text;
    for (const std::string &p : dirs) text += "unpackdir " + text::escape(p) + "\n";
    for (const std::string &p : made) text += "unpackmkdir " + text::escape(p) + "\n";
    return append(text);
}

bool writer::note_prune(const std::vector<std::string> &dirs) {
    // Nothing to note counts as success, even when the journal is already closed. Otherwise the
    // lines must precede the registration step, after which the reader refuses them.
    if (dirs.empty()) return true;
    std::string text;
    for (const std::string &p : dirs) text += "prune " + text::escape(p) + "\n";
    return append(text);
}

bool writer::enter_registration(const identity &reg) {
    return append(step_line(step::registration) + " " + identity_fields(reg) + "\n");
}

bool writer::enter_swap(const identity &reg, bool has_index, bool had_index) {
    // The order is has_index, then had_index, as the reader expects: "step swap 2049 77 1 0" means
    // a new index and no old one.
    return append(step_line(step::swap) + " " + identity_fields(reg) + (has_index ? " 1" : " 0") +
                  (had_index ? " 1" : " 0") + "\n");
}

void writer::finish() {
    fd_.reset();
    // path_ is empty before begin and after an earlier finish, so a repeated call removes nothing.
    if (!path_.empty()) {
        zu::fops::unlink_real(path_);
        // Space for the next one, taken from what this transaction may have freed.
        zu::txn::reserve_space(h_);
    }
    path_.clear();
}

} // namespace zu::journal
