// Writing the history records of the changing requests.
#include "tools/pzum/history_log.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "engine/inventory.h"
#include "foundation/atomic_file.h"
#include "ui/zumui.h"

namespace pz {

namespace {

// The text sits in a function-local static, so it is built on first use and shared by
// note_command_line, which sets it, and write(), which copies it into a new record. Until it is
// set it is empty.
std::string &command_text() {
    static std::string text;
    return text;
}

// An argument as a shell would take it back: quoted unless it is plain.
std::string quoted(std::string_view arg) {
    // An empty argument counts as not plain, so it comes out as '' and does not vanish from the
    // line.
    bool plain = !arg.empty();
    for (unsigned char c : arg) plain = plain && (std::isalnum(c) || std::strchr("_./=:,+@%-", c));
    if (plain) return std::string(arg);
    std::string out = "'";
    // Within single quotes only the quote itself needs care: it closes the string, adds an escaped
    // quote and opens it again, so it's becomes 'it'\''s'.
    for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A uid without a passwd entry gives its number as text, so the record still names someone.
std::string user_name(std::int64_t uid) {
    const struct passwd *pw = ::getpwuid(static_cast<uid_t>(uid));
    return pw && pw->pw_name ? pw->pw_name : std::to_string(uid);
}

// The highest id in the store; a name that is no record's does not count.
std::int64_t last_id(const std::string &dir) {
    std::int64_t last = 0;
    DIR *d = ::opendir(dir.c_str());
    // With no directory to read the result is 0, which makes the first record number 1. With
    // records 7 and 12 it is 12, and the next is 13; gaps are not filled.
    if (!d) return 0;
    while (const dirent *e = ::readdir(d)) last = std::max(last, history_file_id(e->d_name));
    ::closedir(d);
    return last;
}

} // namespace

// This reads the inventory as it stands, so it has to run before the change. When the package is
// not installed, p is left as it was. An install type other than 'D' counts as requested and gets
// an empty head.
void note_reason_before(session &s, history_package &p) {
    zu::unique_zui now(zum_zul_info(s.handle(), p.name.c_str()));
    if (!now) return;
    p.before_reason = now->install_type == 'D' ? "dependency" : "requested";
    p.before_head = now->install_type == 'D' && now->install_head ? now->install_head : "";
}

// The program's own path is replaced by plain pzum. Call this before a record is begun, since
// write() takes the text just once; the arguments install and "a b" give pzum install 'a b'.
void note_command_line(int argc, char **argv) {
    std::string text = "pzum";
    for (int i = 1; i < argc; ++i) text += " " + quoted(argv[i]);
    command_text() = text;
}

std::string history_dir(session &s) {
    return std::string(s.handle()->root) + "/history";
}

bool change_in_inventory(session &s, const history_package &p, std::int64_t start) {
    zu::unique_zui now(zum_zul_info(s.handle(), p.name.c_str()));
    // A removal is judged by absence alone; the actions below first need the package present at
    // exactly new_version, a mark and a reinstall included.
    if (p.action == "remove") return !now;
    if (!now || !now->version || p.new_version != now->version) return false;
    if (p.action == "install" || p.action == "upgrade" || p.action == "downgrade") return true;
    if (p.action == "mark") {
        // The version says nothing about a mark, so the install type is compared, and for a
        // dependency also the package that needs it.
        if (p.reason == "requested") return now->install_type == 'X';
        return now->install_type == 'D' &&
               p.needed_by == (now->install_head ? now->install_head : "");
    }
    // A reinstall adds an update time; one rolled back leaves none since the request began.
    std::int64_t last = 0;
    // The list ends at a zero and may be null, in which case last stays 0 and a reinstall counts
    // as not made.
    for (const std::int64_t *t = now->update_times; t && *t; ++t) last = std::max(last, *t);
    return last >= start;
}

history_log::~history_log() {
    if (begun_ && !finished_) finish(false);
}

void history_log::add_plan(const std::vector<planned> &plans, const planned &p) {
    zua **raw = nullptr;
    zum_zua_list_add_zut(p.item.get(), &raw);
    unique_zua_list list(raw);
    const change_summary sum = summarise(s_, list.get(), plans, "Install");
    // Remembers where this plan's entries begin, so last_done() marks these and not those of
    // earlier plans.
    last_from_ = r_.packages.size();
    for (const change_entry &e : sum.entries) {
        // The values follow the field order of history_package; the false is done, and the two
        // empty strings are filled by note_reason_before just below.
        history_package hp{e.kind,
                           e.name,
                           e.variant,
                           e.old_version,
                           e.new_version,
                           e.requested ? "requested" : "dependency",
                           e.needed_by,
                           false,
                           "",
                           ""};
        note_reason_before(s_, hp);
        r_.packages.push_back(std::move(hp));
    }
    write();
}

void history_log::add(history_package pkg) {
    note_reason_before(s_, pkg);
    last_from_ = r_.packages.size();
    r_.packages.push_back(std::move(pkg));
    write();
}

// This changes the record in memory only; the file learns of it at the next add or at finish().
// After a crash in between, settle_interrupted asks the inventory instead.
void history_log::last_done() {
    for (std::size_t i = last_from_; i < r_.packages.size(); ++i) r_.packages[i].done = true;
}

void history_log::finish(bool ok) {
    if (!begun_ || finished_) return;
    finished_ = true;
    bool any = false;
    for (history_package &p : r_.packages) {
        // Entries that last_done() never reached, as when a plan stopped halfway, are settled by
        // what the inventory holds now.
        if (!p.done) p.done = change_in_inventory(s_, p, r_.start);
        any = any || p.done;
    }
    r_.result = ok ? "complete" : "failed";
    r_.end = static_cast<std::int64_t>(std::time(nullptr));
    // A request whose every part had been done meanwhile by another changed nothing.
    if (ok && !any) {
        ::unlink((history_dir(s_) + "/" + history_file_name(r_.id)).c_str());
        return;
    }
    write();
}

void history_log::write() {
    const std::string dir = history_dir(s_);
    if (!begun_) {
        begun_ = true;
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            complain("cannot keep the history of this request in %s: %s", dir.c_str(),
                     std::strerror(errno));
            finished_ = true;
            return;
        }
        struct stat st {};
        // mkdir reports EEXIST for a file of any type, so the type is checked here; lstat also
        // turns away a symbolic link.
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            complain("cannot keep the history of this request: %s is not a directory", dir.c_str());
            finished_ = true;
            return;
        }
        // The id and start time are chosen once, at the first write; later writes reuse the id and
        // so replace the same file.
        r_.id = last_id(dir) + 1;
        r_.start = static_cast<std::int64_t>(std::time(nullptr));
        r_.uid = static_cast<std::int64_t>(::getuid());
        r_.user = user_name(r_.uid);
        r_.for_uid = delegating_uid();
        if (r_.for_uid >= 0) r_.for_user = user_name(r_.for_uid);
        r_.command = command_text();
        // This result stands in the file until finish() replaces it, which is how a killed request
        // is recognised later.
        r_.result = "interrupted";
    }
    if (finished_ && r_.result == "interrupted") return;
    const std::string path = dir + "/" + history_file_name(r_.id);
    const bool durable = !s_.handle()->unsafe_io;
    if (int err = zu::write_file_atomic(path, format_history(r_), 0644, durable))
        complain("cannot write the history record %s: %s", path.c_str(), std::strerror(err));
}

} // namespace pz
