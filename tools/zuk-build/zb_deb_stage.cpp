// Laying out a .deb: the control archive gives the fields, the conffiles and the names of
// the maintainer scripts (which are not carried over); the data archive is written into
// data/ by descriptors, one directory at a time and never through a symbolic link, so a
// hostile archive cannot write outside the tree.
#include "tools/zuk-build/zb_deb_stage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/display_text.h"
#include "foundation/io.h"
#include "foundation/unique_fd.h"
#include "tools/zuk-build/zb_deb_archive.h"
#include "tools/zuk-build/zb_deb_changelog.h"
#include "tools/zuk-build/zb_deb_control.h"
#include "tools/zuk-build/zb_deb_fields.h"
#include "tools/zuk-build/zb_files.h"

namespace zb::deb {

namespace {

constexpr std::size_t kBlock = 64 * 1024;
// For directories made on the way; the modes the archive gives are set at the end, by
// layout::lists().
constexpr mode_t kDirMode = 0755;
constexpr mode_t kListMode = 0644;
// Only the names of these are noted, for a warning; read_control does not read their contents.
constexpr const char *kScripts[] = {"preinst", "postinst", "prerm", "postrm", "config"};

using parts = std::vector<std::string>;

// The components of an archive path, or the reason it cannot be one: "./usr/bin/x" and
// "usr/bin/x" give usr, bin, x; "." alone gives nothing (the root).
std::string split_path(std::string_view path, parts &out) {
    // An empty return means success. After a failure out may hold the parts before the bad one, so
    // the result has to be looked at first.
    out.clear();
    if (path.starts_with("./"))
        path.remove_prefix(2);
    else if (path == ".")
        path = {};
    if (path.starts_with("/")) return "has an absolute path";
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        // Directory entries usually end in '/', and doubled slashes mean nothing: "usr//bin/./"
        // gives usr, bin.
        if (part.empty() || part == ".") continue;
        if (part == "..") return "climbs out of the package's root";
        // link.txt and perm.txt hold one entry a line, so a line feed in a path would split its
        // entry in two.
        if (part.find('\n') != std::string_view::npos) return "has a line feed in its name";
        out.emplace_back(part);
    }
    return {};
}

// Gives the one spelling of a path that is used as the key of held_: "./usr/bin" and "usr//bin/"
// both become "/usr/bin", so a repeated entry is found however it was written.
std::string joined(const parts &p, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "/" + p[i];
    return s.empty() ? "/" : s;
}
std::string joined(const parts &p) {
    return joined(p, p.size());
}

// What the data archive held at a path.
struct held {
    // Set to 0 by conffiles() once the file has moved to conf/; lists() then passes over it.
    mode_t type = 0;
    mode_t perm = 0;
    la_int64_t uid = 0;
    la_int64_t gid = 0;
};

struct link_entry {
    std::string path; // absolute system path of the link
    std::string target;
};

// Builds the tree of one package from its archive entries. entry() writes files and directories
// under data/ and remembers what the disk does not show yet: links, directory modes, owners and
// special bits. After the last entry, conffiles() has to run before lists(), because lists() sets
// the final directory modes, which may forbid moving a file, and takes the special bits from what
// is still a data file.
class layout {
  public:
    layout(const std::string &deb, const std::string &tree) : deb_(deb), tree_(tree) {
        root_.reset(open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root_) fail_errno("cannot open " + tree);
        data_ = subdir(root_.get(), "data", true, tree + "/data");
    }

    // Checks the path, refuses a repeated one, lays the entry out by its type and then records it
    // in held_. The first entry that cannot be held ends the import with an error that names it.
    void entry(struct archive *a, struct archive_entry *e) {
        const char *raw = archive_entry_pathname(e);
        const std::string shown = zu::display_text(raw ? raw : "");
        parts p;
        if (!raw) bad(shown, "has no name");
        if (std::string why = split_path(raw, p); !why.empty()) bad(shown, why);
        const std::string path = joined(p);
        const mode_t type = archive_entry_filetype(e);
        const char *hard = archive_entry_hardlink(e);
        // A hard link is recorded as a regular file, so that conffile lines and later hard links
        // can name it like any other file.
        held h{hard ? AE_IFREG : type, archive_entry_perm(e) & 07777, archive_entry_uid(e),
               archive_entry_gid(e)};
        // The root's own mode and owner are not recorded; data/ stands for it.
        if (p.empty()) {
            if (type != AE_IFDIR) bad(shown, "is the package's root but not a directory");
            return;
        }
        if (auto it = held_.find(path); it != held_.end()) {
            // A directory may be listed again, and the mode and owner of its first entry stand.
            // Any other repetition is refused, even a file in place of a directory.
            if (type == AE_IFDIR && it->second.type == AE_IFDIR) return;
            bad(shown, "appears twice");
        }
        if (hard) {
            hard_link(p, hard, shown);
        } else if (type == AE_IFDIR) {
            // The directory is made with kDirMode now and its own mode is kept for later: one of
            // mode 0555 would otherwise keep its owner from adding the files that follow.
            walk(p, p.size(), shown);
            dirs_.emplace_back(p, h.perm & 0777);
        } else if (type == AE_IFREG) {
            file(a, p, h.perm, shown);
        } else if (type == AE_IFLNK) {
            const char *target = archive_entry_symlink(e);
            if (!target || !*target) bad(shown, "is a symbolic link without a target");
            const std::string t = target;
            // The name needs a test for '|' alone, since split_path has already refused a line
            // feed in it.
            if (t.find_first_of("|\n") != std::string::npos || path.find('|') != std::string::npos)
                bad(shown, "is a symbolic link whose name or target holds '|' or a line feed, "
                           "which a link list cannot hold");
            // The link is not made in the tree; it exists only as a line of info/link.txt.
            links_.push_back({path, t});
        } else {
            bad(shown, "is a device node, FIFO or socket, which a package cannot hold");
        }
        // Recorded after the layout succeeded, so hard_link() finds only files that are already on
        // disk.
        held_[path] = h;
    }

    // Moves the conffiles into conf/; what cannot be moved stays a data file, with a warning.
    void conffiles(const std::string &list, std::vector<std::string> &warnings) {
        // Walks the list line by line, the last of which may lack its line feed. For
        // "/etc/foo.conf" the file data/etc/foo.conf becomes conf/etc/foo.conf, with its contents
        // and mode unchanged.
        std::size_t start = 0;
        while (start < list.size()) {
            std::size_t nl = list.find('\n', start);
            if (nl == std::string::npos) nl = list.size();
            std::string line = list.substr(start, nl - start);
            start = nl + 1;
            while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
            if (line.empty()) continue;
            const std::string shown = zu::display_text(line);
            // A flag stands before the path, as in "remove-on-upgrade /etc/foo.conf", so such a
            // line does not begin with '/'.
            if (line.front() != '/') {
                warnings.push_back("the conffile line \"" + shown +
                                   "\" carries a flag; the file is left as it is");
                continue;
            }
            parts p;
            // The line goes through split_path and joined like an entry's name, so both meet under
            // the same key. The condition is evaluated first, so p is filled when joined reads it.
            auto it = split_path(line.substr(1), p).empty() && !p.empty() ? held_.find(joined(p))
                                                                          : held_.end();
            if (it == held_.end() || it->second.type != AE_IFREG) {
                warnings.push_back("the conffile " + shown + " is not a file of the package");
                continue;
            }
            // lists() writes special bits for data files only, so a file moved to conf/ would lose
            // them.
            if (it->second.perm & 07000) {
                warnings.push_back("the conffile " + shown +
                                   " has set-ID bits; it stays a data file");
                continue;
            }
            // Nothing is created on this side: the file was laid out, so its directories are
            // there.
            zu::unique_fd from = walk(p, p.size() - 1, shown, false);
            // conf/ is made for the first file that moves, so a package without conffiles gets
            // none.
            if (!conf_) conf_ = subdir(root_.get(), "conf", true, tree_ + "/conf");
            zu::unique_fd to = walk_in(conf_.get(), p, p.size() - 1, tree_ + "/conf", true);
            if (renameat(from.get(), p.back().c_str(), to.get(), p.back().c_str()) != 0)
                fail_errno("cannot lay out the conffile " + shown);
            // A second line naming the same file finds this type and gets the warning that it is
            // not a file of the package.
            it->second.type = 0; // no longer a data file
        }
    }

    // info/link.txt and info/perm.txt; warnings for modes and owners not carried over.
    void lists(std::vector<std::string> &warnings) {
        // Deepest first, so that a directory without search permission for its owner
        // comes after what lies below it.
        std::sort(dirs_.begin(), dirs_.end(),
                  [](const auto &a, const auto &b) { return a.first > b.first; });
        // The sort compares component by component, and a path is greater than its own beginning,
        // so usr/bin comes before usr. Directories that had no entry of their own are not in dirs_
        // and keep the mode they were made with.
        for (const auto &[p, perm] : dirs_) {
            zu::unique_fd d = walk(p, p.size(), joined(p), false);
            if (fchmod(d.get(), perm) != 0) fail_errno("cannot lay out " + joined(p));
        }
        // stage() and carry_changelog write into info/ later and do not create it, so it is made
        // even when both lists are empty.
        zu::unique_fd info = subdir(root_.get(), "info", true, tree_ + "/info");
        // Sorted so that the list does not depend on the order of the archive.
        std::sort(links_.begin(), links_.end(),
                  [](const link_entry &a, const link_entry &b) { return a.path < b.path; });
        std::string link_text;
        for (const link_entry &l : links_) {
            // "/usr/lib/libx.so" pointing to libx.so.1 becomes "/usr/lib|libx.so.1|libx.so". For a
            // link directly under the root, such as "/bin", slash is 0 and the directory is
            // written as "/" instead of an empty text.
            const std::size_t slash = l.path.rfind('/');
            const std::string dir = slash == 0 ? "/" : l.path.substr(0, slash);
            link_text += dir + "|" + l.target + "|" + l.path.substr(slash + 1) + "\n";
        }
        if (!link_text.empty()) put(info.get(), "link.txt", link_text);

        std::string perm_text;
        std::size_t foreign = 0;
        std::string example;
        for (const auto &[path, h] : held_) {
            // Skips the files moved to conf/ and the symbolic links, so neither counts among the
            // entries with a foreign owner.
            if (h.type == 0 || h.type == AE_IFLNK) continue;
            if (h.uid != 0 || h.gid != 0) {
                // held_ is ordered by path, so the example is the first such path in that order.
                if (!foreign++) example = path;
            }
            mode_t special = h.perm & 07000;
            if (!special) continue;
            const std::string shown = zu::display_text(path);
            if (h.type == AE_IFDIR) {
                warnings.push_back("the mode " + octal(h.perm) + " of the directory " + shown +
                                   " is not carried over");
                continue;
            }
            // Set-ID bits for another owner than root would make it root's privilege.
            if ((special & S_ISUID) && h.uid != 0) {
                special &= ~S_ISUID;
                warnings.push_back(shown + " is set-user-ID for user " + std::to_string(h.uid) +
                                   "; the bit is dropped");
            }
            // Tested apart from the user bit: mode 6755 with user 0 and group 8 loses only the
            // group bit and is listed as 4755.
            if ((special & S_ISGID) && h.gid != 0) {
                special &= ~S_ISGID;
                warnings.push_back(shown + " is set-group-ID for group " + std::to_string(h.gid) +
                                   "; the bit is dropped");
            }
            // A file whose set-ID bits were all dropped gets no line: the tree already has its
            // plain mode. One of mode 4755 that belongs to root gives a line such as
            // "/usr/bin/tool|4755".
            if (special & (S_ISUID | S_ISGID))
                perm_text += path + "|" + octal((h.perm & 0777) | special) + "\n";
        }
        if (foreign)
            warnings.push_back(std::to_string(foreign) + " entries (such as " +
                               zu::display_text(example) +
                               ") belong to another user or group than root; installed, they "
                               "belong to root");
        if (!perm_text.empty()) put(info.get(), "perm.txt", perm_text);
    }

  private:
    [[noreturn]] void bad(const std::string &shown, const std::string &why) const {
        throw error(deb_ + ": the entry " + shown + " " + why);
    }

    static std::string octal(mode_t m) {
        // Pads to four digits, so 0755 gives "0755" and 04755 gives "4755". A 32-bit mode has at
        // most 11 octal digits, which fit.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(m));
        return buf;
    }

    static zu::unique_fd subdir(int at, const std::string &name, bool create,
                                const std::string &shown) {
        // An existing name passes here, and the open below decides: O_DIRECTORY and O_NOFOLLOW
        // refuse a file or a link.
        if (create && mkdirat(at, name.c_str(), kDirMode) != 0 && errno != EEXIST)
            fail_errno("cannot lay out " + shown);
        zu::unique_fd fd(openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) fail_errno("cannot lay out " + shown);
        return fd;
    }

    // The directory of the first n components under top, made where missing; a component
    // that is not a directory (a link, a file) ends it with an error.
    zu::unique_fd walk_in(int top, const parts &p, std::size_t n, const std::string &shown,
                          bool create) const {
        // A duplicate, because cur is closed at each step while top belongs to the caller. With n
        // = 0 the result is simply another descriptor of top.
        zu::unique_fd cur(fcntl(top, F_DUPFD_CLOEXEC, 0));
        if (!cur) fail_errno("cannot lay out " + shown);
        for (std::size_t i = 0; i < n; ++i) {
            if (create && mkdirat(cur.get(), p[i].c_str(), kDirMode) != 0 && errno != EEXIST)
                fail_errno("cannot lay out " + shown);
            zu::unique_fd next(
                openat(cur.get(), p[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next) {
                // These three mean that the archive contradicts itself, for example a file "a"
                // followed by "a/b", and the entry is blamed. Other errors, such as running out of
                // descriptors, are reported as failures of the system.
                if (errno == ENOTDIR || errno == ELOOP || errno == ENOENT)
                    bad(shown, "lies under " + zu::display_text(joined(p, i + 1)) +
                                   ", which is not a directory of the package");
                fail_errno("cannot lay out " + shown);
            }
            // Closes the parent, so a deep path does not use up descriptors.
            cur = std::move(next);
        }
        return cur;
    }
    zu::unique_fd walk(const parts &p, std::size_t n, const std::string &shown,
                       bool create = true) const {
        return walk_in(data_.get(), p, n, shown, create);
    }

    void file(struct archive *a, const parts &p, mode_t perm, const std::string &shown) {
        zu::unique_fd dir = walk(p, p.size() - 1, shown);
        // Mode 0600 lets the owner write whatever mode the archive gives; the real one is set once
        // the contents are complete. O_EXCL makes a name already on disk an error instead of
        // overwriting it.
        zu::unique_fd out(openat(dir.get(), p.back().c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out) fail_errno("cannot lay out " + shown);
        std::vector<char> buf(kBlock);
        for (;;) {
            // Reads from the entry the archive is at, so this has to happen within the callback,
            // before read_member moves to the next header.
            const la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
            if (n < 0) {
                const char *why = archive_error_string(a);
                throw error(deb_ + ": cannot read " + shown + ": " + (why ? why : "damaged"));
            }
            if (n == 0) break;
            if (!zu::write_all(out.get(), buf.data(), static_cast<std::size_t>(n)))
                fail_errno("cannot lay out " + shown);
        }
        // The special bits go to the mode list; the tree keeps the plain ones.
        if (fchmod(out.get(), perm & 0777) != 0 || !out.close())
            fail_errno("cannot lay out " + shown);
    }

    void hard_link(const parts &p, const char *target, const std::string &shown) {
        parts t;
        // The target is a path inside the archive, spelled like an entry's name, and is held to
        // the same rules.
        if (!split_path(target, t).empty() || t.empty())
            bad(shown, "is a hard link out of the package");
        const auto it = held_.find(joined(t));
        // The target must come earlier in the archive; a link to a directory, a symbolic link or a
        // later file is refused.
        if (it == held_.end() || it->second.type != AE_IFREG)
            bad(shown, "is a hard link to " + zu::display_text(target) +
                           ", which is not a file of the package before it");
        zu::unique_fd from = walk(t, t.size() - 1, shown, false);
        zu::unique_fd to = walk(p, p.size() - 1, shown);
        // Both names share one file afterwards, so the plain mode on disk is the one its first
        // entry gave.
        if (linkat(from.get(), t.back().c_str(), to.get(), p.back().c_str(), 0) != 0)
            fail_errno("cannot lay out " + shown);
    }

    void put(int dir, const char *name, const std::string &text) const {
        zu::unique_fd fd(
            openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kListMode));
        if (!fd || !zu::write_all(fd.get(), text.data(), text.size()) || !fd.close())
            fail_errno(std::string("cannot lay out info/") + name);
    }

    std::string deb_;
    std::string tree_;
    zu::unique_fd root_;
    zu::unique_fd data_;
    // Empty until conffiles() moves its first file.
    zu::unique_fd conf_;
    // Keyed by absolute system path, as joined() writes it.
    std::map<std::string, held> held_;
    std::vector<link_entry> links_;
    std::vector<std::pair<parts, mode_t>> dirs_;
};

// The files of the control archive that count, read whole.
struct control_files {
    std::string control;
    std::string conffiles;
    bool has_control = false;
    std::vector<std::string> scripts;
};

// Picks the wanted files out of the control archive in one pass, whatever their order, and keeps
// them in memory; nothing of this archive is written to the tree.
control_files read_control(const std::string &deb) {
    control_files out;
    read_member(deb, member::control, [&](struct archive *a, struct archive_entry *e) {
        parts p;
        const char *raw = archive_entry_pathname(e);
        // Only regular files at the top level count. Others are passed over, not refused, since
        // they are never laid out.
        if (!raw || !split_path(raw, p).empty() || p.size() != 1) return;
        if (archive_entry_filetype(e) != AE_IFREG) return;
        const std::string &name = p[0];
        for (const char *s : kScripts)
            if (name == s) out.scripts.push_back(name);
        std::string *into = name == "control"     ? &out.control
                            : name == "conffiles" ? &out.conffiles
                                                  : nullptr;
        if (!into) return;
        // The size comes from the archive's header and is tested before the resize, so a false one
        // cannot claim a huge amount of memory.
        if (archive_entry_size(e) > static_cast<la_int64_t>(kMaxControl))
            throw error(deb + ": its " + name + " file is larger than a control file can be");
        into->resize(static_cast<std::size_t>(archive_entry_size(e)));
        std::size_t got = 0;
        while (got < into->size()) {
            const la_ssize_t n = archive_read_data(a, into->data() + got, into->size() - got);
            // An end of data before the announced size is an error too, so a shortened file is not
            // taken for a whole one.
            if (n <= 0) throw error(deb + ": cannot read its " + name + " file");
            got += static_cast<std::size_t>(n);
        }
        // Tells an empty control file from an absent one; the empty one is refused later, by
        // parse_control.
        if (name == "control") out.has_control = true;
    });
    if (!out.has_control) throw error(deb + ": its control archive has no control file");
    return out;
}

// A field that is present but empty counts as missing. The result is a copy and does not depend on
// c.
std::string need(const control &c, const std::string &deb, const char *field) {
    const std::optional<std::string_view> v = c.get(field);
    if (!v || v->empty()) throw error(deb + ": its control file has no " + field + " field");
    return std::string(*v);
}

} // namespace

// Reads the control archive and checks the fields first, so a package with a bad name, version,
// architecture or dependency is refused before its data is unpacked. tree must be an existing
// directory and, because files are created with O_EXCL, one without an earlier layout. The
// warnings gather in the order of the steps.
staged_package stage(const std::string &deb, const std::string &tree) {
    staged_package out;
    out.deb = deb;
    out.tree = tree;
    const control_files cf = read_control(deb);
    parse_result parsed = parse_control(cf.control);
    if (!parsed.ok) throw error(deb + ": its control file is broken: " + parsed.error);
    const control &c = *parsed.ok;

    const std::string name = need(c, deb, "Package");
    if (!valid_package_name(name))
        throw error(deb + ": \"" + zu::display_text(name) + "\" is not a Debian package name");
    const mapped<std::string> version = version_here(need(c, deb, "Version"));
    if (!version.ok) throw error(deb + ": " + zu::display_text(version.error));
    const std::string deb_arch = need(c, deb, "Architecture");
    const std::optional<std::string> arch = arch_here(deb_arch);
    if (!arch)
        throw error(deb + ": the architecture " + zu::display_text(deb_arch) +
                    " has no counterpart here");
    const description_text desc = description_here(need(c, deb, "Description"));

    std::vector<std::string> depends;
    // The names of both fields go into one list, those of Pre-Depends first. A name in both is
    // kept once, and a dependency of the package on itself is left out.
    for (const char *field : {"Pre-Depends", "Depends"}) {
        const std::optional<std::string_view> v = c.get(field);
        if (!v) continue;
        mapped<depends_result> d = depends_here(*v);
        if (!d.ok)
            throw error(deb + ": its " + field + " field is broken: " + zu::display_text(d.error));
        for (std::string &w : d.ok->warnings) out.warnings.push_back(zu::display_text(w));
        for (std::string &n : d.ok->names)
            if (n != name && std::find(depends.begin(), depends.end(), n) == depends.end())
                depends.push_back(std::move(n));
    }
    if (!cf.scripts.empty()) {
        std::string list;
        for (const std::string &s : cf.scripts) list += (list.empty() ? "" : ", ") + s;
        out.warnings.push_back("the maintainer scripts (" + list + ") are not carried over");
    }

    layout lay(deb, tree);
    read_member(deb, member::data,
                [&](struct archive *a, struct archive_entry *e) { lay.entry(a, e); });
    lay.conffiles(cf.conffiles, out.warnings);
    lay.lists(out.warnings);

    // The Debian text of what was changed travels beside the package's own attributes.
    attributes extras = {{"debVersion", need(c, deb, "Version")}, {"debArchitecture", deb_arch}};
    // A description of one line is already carried whole by the synopsis, so the attribute is
    // added only when there is more text.
    if (desc.whole != desc.synopsis) extras.push_back({"debDescription", desc.whole});
    {
        zu::unique_fd root(open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::string text = ldif_text(extras);
        // When root could not be opened, -1 makes fd empty and the test below reports both
        // failures alike.
        zu::unique_fd fd(root ? openat(root.get(), "info/desc.txt",
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)
                              : -1);
        if (!fd || !zu::write_all(fd.get(), text.data(), text.size()) || !fd.close())
            fail_errno("cannot lay out info/desc.txt");
    }
    // Comes after lists(), which made info/, and reads the changelog from the data/ tree laid out
    // above.
    carry_changelog(tree, name, out.warnings);

    package_fields &f = out.fields;
    f.name = name;
    f.version = *version.ok;
    f.arch = *arch;
    f.description = desc.synopsis;
    if (const std::optional<std::string_view> m = c.get("Maintainer"); m && !m->empty())
        f.creator = std::string(*m);
    f.depends = std::move(depends);
    // Package foo, version 1:2.3-1, architecture amd64 gives foo_1_2.3-1_x86_64.zuk. The checks on
    // name and version let no '/' through, so this is one plain file name.
    out.file_name = name + "_" + *version.ok + "_" + *arch + ".zuk";
    return out;
}

} // namespace zb::deb
