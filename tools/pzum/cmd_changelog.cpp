// changelog: what a package's maker wrote about its versions, from an installed package
// (kept in its inventory directory), a package file or a catalogue package's file.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "engine/findpkg.h"
#include "engine/zuf.h"
#include "foundation/display_text.h"
#include "foundation/handles.h"
#include "foundation/io.h"
#include "foundation/unique_fd.h"
#include "tools/pzum/catalogue_file.h"
#include "tools/pzum/json_writer.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

// Where a changelog comes from, and what it says (nullopt: the package has none).
struct changelog {
    std::string package;
    const char *kind = "installed";
    std::optional<std::string> text;
};

// The copy installing kept: the info fork's files lie in the package's inventory directory.
bool installed_changelog(session &s, const std::string &name, changelog &out) {
    // Without the directory of installed records there is no place to look, which counts as a
    // failure and not as a missing changelog.
    const char *dir = ekva_getval(s.handle()->dirs, "installed");
    if (!dir) return false;
    const std::string path = std::string(dir) + "/" + name + "/changelog.txt";
    // O_NOFOLLOW refuses a symbolic link as the last path component. O_NONBLOCK keeps the open
    // from waiting for a writer if the name is a FIFO, which the S_ISREG test below then turns
    // away.
    const zu::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) {
        // No file means the package has no changelog: out.text stays nullopt, and show() reports
        // that as a normal answer.
        if (errno == ENOENT) return true;
        complain("cannot read the changelog of %s: %s", name.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st {};
    // Asked of the open descriptor and not of the path, so the answer is about the same file that
    // is read next.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > ZUF_CHANGELOG_MAX) {
        complain("the changelog of %s is not a regular file of at most %d bytes", name.c_str(),
                 ZUF_CHANGELOG_MAX);
        return false;
    }
    std::string text;
    // The size is tested again because the file may have grown since fstat.
    if (!zu::read_all(fd.get(), text) || text.size() > ZUF_CHANGELOG_MAX) {
        complain("cannot read the changelog of %s: %s", name.c_str(), std::strerror(errno));
        return false;
    }
    out.text = std::move(text);
    return true;
}

// Three results are told apart: a negative rc is a failure, zero leaves out.text at nullopt, and a
// positive one gives len bytes of text. shown_as is the name used in the message, so a catalogue
// download is reported by its package name and not by the path of its local copy.
bool file_changelog(session &s, const std::string &path, const std::string &shown_as,
                    changelog &out) {
    char *text = nullptr;
    std::size_t len = 0;
    const int rc = zum_zuf_changelog(s.handle(), path.c_str(), &text, &len);
    // Takes the buffer over before rc is looked at, so both returns below release it.
    const zu::unique_str owned(text);
    if (rc < 0) {
        complain("cannot read the changelog of %s (its signature must hold and the changelog "
                 "be at most %d bytes)",
                 shown_as.c_str(), ZUF_CHANGELOG_MAX);
        return false;
    }
    if (rc > 0) out.text = std::string(text, len);
    return true;
}

// A package without a changelog still ends in kOk: JSON carries null for it, the text form a
// status line.
int show(session &s, const changelog &c) {
    if (s.opts().format == report_format::json) {
        json_writer j;
        j.begin_object()
            .member("command", "changelog")
            .member("package", c.package)
            .member("kind", c.kind);
        j.key("changelog");
        if (c.text)
            j.value(*c.text);
        else
            j.null();
        j.end_object();
        return j.print() ? kOk : kFailed;
    }
    if (!c.text) {
        status("%s has no changelog", c.package.c_str());
        return kOk;
    }
    // Only the text form goes through display_lines; the JSON above gets the text as it was read.
    // The newline is added so that the output ends with a complete line.
    std::string shown = zu::display_lines(*c.text);
    if (!shown.empty() && shown.back() != '\n') shown += '\n';
    return std::fputs(shown.c_str(), stdout) < 0 ? kFailed : kOk;
}

} // namespace

// Tries a package file first, then the installed copy, then the catalogue, and connects to the
// backend only for the last. An installed package that has no changelog is answered as such; the
// catalogue is not asked in its place.
int cmd_changelog(session &s, const command_line &cl) {
    cl.only_options({});
    if (s.opts().format != report_format::json) text_only(s.opts(), "changelog");
    if (cl.operands.size() != 1) throw usage_error{"changelog needs one package name or file"};
    int rc = s.start(true);
    if (rc != kOk) return rc;
    const std::optional<target> t = resolve_target(s, cl.operands[0]);
    if (!t) return kFailed;
    changelog c;
    c.package = t->name;
    if (t->is_file) {
        c.kind = "file";
        if (!file_changelog(s, t->arg, cl.operands[0], c)) return kFailed;
        return show(s, c);
    }
    if (is_installed(s, t->name)) {
        if (!installed_changelog(s, t->name, c)) return kFailed;
        return show(s, c);
    }
    if ((rc = s.connect()) != kOk) return rc;
    zu::unique_zui zui(zum_findone_zuc(s.handle(), t->name.c_str(), nullptr, nullptr, s.conn()));
    if (!zui) {
        complain("%s is neither installed nor in the catalogue", t->name.c_str());
        return kFailed;
    }
    c.kind = "catalogue";
    // Must stay alive until file_changelog has read the path, since a temporary download is
    // removed when this object ends.
    std::optional<catalogue_file> file = fetch_catalogue_file(s, *zui);
    if (!file || !file_changelog(s, file->path(), t->name, c)) return kFailed;
    return show(s, c);
}

} // namespace pz
