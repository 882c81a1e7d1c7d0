// Keeping the package files a request installed, and trimming them in cleanup.
#include "tools/pzum/kept_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

#include "engine/inventory.h"
#include "engine/paths.h"
#include "foundation/io.h"
#include "foundation/log.h"
#include "foundation/unique_fd.h"

namespace pz {

namespace {

constexpr int kDefaultKept = 3;
constexpr int kMaxKept = 1000;
constexpr const char *kKeptDir = "/var/cache/zum/kept";

// Accepts a string that can be one path component. Refusing a leading dot rules out "." and "..",
// and keeps kept names apart from the dotted temporary names used below.
bool plain(const std::string &part) {
    return !part.empty() && part.front() != '.' && part.find('/') == std::string::npos;
}

// Version 1.2 with variant x gives 1.2_x.zuk, and without a variant 1.2.zuk. Storing and trimming
// both build the name here, so trim_kept_files can recognise the installed version by comparing
// names.
std::string kept_name(const std::string &version, const std::string &variant) {
    return version + (variant.empty() ? "" : "_" + variant) + ".zuk";
}

std::string real_kept_dir() {
    char *p = zum_path(kKeptDir);
    std::string out = p ? p : "";
    std::free(p);
    return out;
}

// A copy beside the final name, renamed over it once whole.
bool copy_in(int dir, const std::string &name, int from, bool durable) {
    // A leftover of an earlier run is removed first, or O_EXCL would make the open fail. One that
    // stays behind is cleared by trim_kept_files, which keeps no dotted names.
    const std::string tmp = "." + name + ".tmp";
    ::unlinkat(dir, tmp.c_str(), 0);
    zu::unique_fd out(
        ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out) return false;
    char buf[1 << 16];
    bool ok = true;
    // A read of 0 bytes ends the loop with ok still true; a negative count or a failed write ends
    // it with ok false.
    for (ssize_t n; ok && (n = zu::read_all(from, buf, sizeof buf)) != 0;)
        ok = n > 0 && zu::write_all(out.get(), buf, static_cast<std::size_t>(n));
    // The data is flushed before the rename, so that after a crash the final name does not stand
    // for content that never reached the disk.
    ok = ok && (!durable || ::fsync(out.get()) == 0);
    ok = ok && ::renameat(dir, tmp.c_str(), dir, name.c_str()) == 0;
    if (!ok) ::unlinkat(dir, tmp.c_str(), 0);
    return ok;
}

// Reads both files from their current offsets and leaves the offsets wherever the comparison
// stopped, so a caller that reads on must seek first.
bool same_content(int a, int b) {
    struct stat sa {
    }, sb{};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size) return false;
    char ba[1 << 15], bb[1 << 15];
    for (;;) {
        const ssize_t na = zu::read_all(a, ba, sizeof ba);
        const ssize_t nb = zu::read_all(b, bb, sizeof bb);
        if (na < 0 || na != nb || std::memcmp(ba, bb, static_cast<std::size_t>(na)) != 0)
            return false;
        if (na == 0) return true;
    }
}

// Links the staged file into dir as name, so the stage area keeps its copy for a request
// that needs it again; one call makes the name whole or leaves it as it was. A kept file of
// that content stays as it is (an undo stages from it); one of other content is replaced in
// one rename. Across file systems, or where links are refused, it is copied.
bool keep_one(int dir, const std::string &name, const std::string &staged, bool durable) {
    zu::unique_fd from(::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!from || ::fstat(from.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    zu::unique_fd have(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (have && same_content(have.get(), from.get())) return true;
    // same_content may have moved the offset, and copy_in reads from wherever it stands.
    if (::lseek(from.get(), 0, SEEK_SET) != 0) return false;
    if (!have && ::linkat(AT_FDCWD, staged.c_str(), dir, name.c_str(), 0) == 0) return true;
    if (have) {
        const std::string tmp = "." + name + ".link";
        ::unlinkat(dir, tmp.c_str(), 0);
        // linkat does not replace an existing name, so the link is made under a temporary name and
        // renamed over the old file.
        if (::linkat(AT_FDCWD, staged.c_str(), dir, tmp.c_str(), 0) == 0) {
            if (::renameat(dir, tmp.c_str(), dir, name.c_str()) == 0) return true;
            ::unlinkat(dir, tmp.c_str(), 0);
            return false;
        }
    }
    // errno is still that of the failed linkat, so no other call may come in between. Only another
    // file system, refused links or too many links lead to a copy; other errors give up.
    return (errno == EXDEV || errno == EPERM || errno == EMLINK) &&
           copy_in(dir, name, from.get(), durable);
}

// The kept directory of name, made (each level) when missing; -1 with errno.
int open_kept_dir(const std::string &name) {
    // The path grows one level a turn, from /var to /var/cache and on down to the package's
    // directory, and each level is mapped by zum_path and opened. The descriptor of the level
    // above is closed on the way; the last one belongs to the caller. The name must already have
    // passed plain(), as it is joined in unchecked.
    std::string path;
    int fd = -1;
    for (const std::string &part : {std::string("/var"), std::string("/cache"), std::string("/zum"),
                                    std::string("/kept"), "/" + name}) {
        path += part;
        if (fd >= 0) ::close(fd);
        char *real = zum_path(path.c_str());
        fd = real ? zum_open_real_dir(real, 0755) : -1;
        std::free(real);
        if (fd < 0) return -1;
    }
    return fd;
}

} // namespace

// Without a setting the default is used silently; a bad one is logged first. 0 is a valid answer
// and turns keeping off in keep_package_files.
int kept_versions(ekva *conf) {
    const char *v = conf ? ekva_getval(conf, "kept_versions") : nullptr;
    if (!v) return kDefaultKept;
    const std::string_view text(v);
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be used up, so "3x" is refused, as is a number too large for an int.
    if (ec == std::errc() && end == text.data() + text.size() && n >= 0 && n <= kMaxKept) return n;
    zlog(LOG_LVL_WARNING, "pzum: kept_versions %s is not a number from 0 to %d, %d is used", v,
         kMaxKept, kDefaultKept);
    return kDefaultKept;
}

// Returns an empty string when a part cannot be a file name; an empty variant is allowed. It only
// builds the path and does not look whether the file exists.
std::string kept_file(const std::string &name, const std::string &version,
                      const std::string &variant) {
    if (!plain(name) || !plain(version) || (!variant.empty() && !plain(variant))) return "";
    return real_kept_dir() + "/" + name + "/" + kept_name(version, variant);
}

// The staged files must still be in the stage area when this runs. A file that cannot be kept is
// complained about and the loop goes on, so the caller does not learn of it.
void keep_package_files(session &s, const planned &p) {
    if (kept_versions(s.conf()) == 0) return;
    const char *area = s.handle()->dirs ? ekva_getval(s.handle()->dirs, "stagearea") : nullptr;
    if (!area) return;
    zua **raw = nullptr;
    zum_zua_list_add_zut(p.item.get(), &raw);
    unique_zua_list list(raw);
    const bool durable = !s.handle()->unsafe_io;
    for (zua **a = list.get(); a && *a; ++a) {
        const zuk_info *pkg = (*a)->package;
        if ((*a)->action == 'D' || !pkg || !pkg->name || !pkg->version) continue;
        const std::string name = pkg->name;
        const std::string version = pkg->version;
        const std::string variant = pkg->variant ? pkg->variant : "";
        const std::string file = kept_file(name, version, variant);
        const char *pu = zuk_puname(pkg);
        // This test has to come before open_kept_dir, which creates directories from the name.
        if (file.empty() || !pu) continue;
        const std::string staged = std::string(area) + "/" + pu + ".zuk";
        zu::unique_fd dir(open_kept_dir(name));
        const std::string base = kept_name(version, variant);
        if (!dir || !keep_one(dir.get(), base, staged, durable)) {
            complain("cannot keep the package file of %s %s for undo in %s: %s", name.c_str(),
                     version.c_str(), file.c_str(), std::strerror(errno));
            continue;
        }
        // The time it was kept orders the versions for cleanup.
        ::utimensat(dir.get(), base.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
        // The new name lives in the directory, so the directory is flushed as well.
        if (durable) ::fsync(dir.get());
    }
}

// Returns how many files were removed, or with dry_run would be, and -1 when the kept directory
// cannot be read. A missing directory means nothing was kept and gives 0.
int trim_kept_files(session &s, bool dry_run) {
    const std::string top = real_kept_dir();
    const int limit = kept_versions(s.conf());
    zu::unique_fd topfd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!topfd) return errno == ENOENT ? 0 : -1;
    // closedir closes the descriptor it was given, so it gets a duplicate; topfd is still needed
    // for the calls relative to it.
    DIR *d = ::fdopendir(::dup(topfd.get()));
    if (!d) return -1;
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(d))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    ::closedir(d);
    int removed = 0;
    for (const std::string &name : names) {
        zu::unique_fd dir(
            ::openat(topfd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir) continue;
        zu::unique_zui installed(zum_zul_info(s.handle(), name.c_str()));
        // Stays empty when the package is not installed, and then no file is put ahead of the
        // others.
        const std::string mine =
            installed && installed->version
                ? kept_name(installed->version, installed->variant ? installed->variant : "")
                : "";
        // Newest first; the installed version's before all.
        std::vector<std::pair<std::int64_t, std::string>> files;
        DIR *sub = ::fdopendir(::dup(dir.get()));
        if (!sub) continue;
        while (const dirent *e = ::readdir(sub)) {
            const std::string f = e->d_name;
            if (f == "." || f == "..") continue;
            struct stat st {};
            if (::fstatat(dir.get(), f.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // A copy cut short, or something that is no kept file, goes too.
            const bool file = S_ISREG(st.st_mode) && f.front() != '.' && f.ends_with(".zuk");
            // Other kept files rank by modification time in nanoseconds: 5 s and 7 ns give
            // 5000000007. The -1 sorts behind them and INT64_MAX ahead.
            const std::int64_t rank =
                !file       ? -1
                : f == mine ? INT64_MAX
                            : static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                                  st.st_mtim.tv_nsec;
            files.emplace_back(rank, f);
        }
        ::closedir(sub);
        std::sort(files.begin(), files.end(), std::greater<>());
        for (std::size_t i = 0; i < files.size(); ++i) {
            // The installed version takes one of the places. With a limit of 3 and four versions
            // plus a leftover, indexes 0 to 2 stay and 3 and 4 go; a limit of 0 removes the
            // installed version's file too.
            if (files[i].first >= 0 && static_cast<int>(i) < limit) continue;
            ++removed;
            if (dry_run) {
                status("cleanup would remove the kept package file %s/%s/%s", top.c_str(),
                       name.c_str(), files[i].second.c_str());
                continue;
            }
            // The count was raised before the attempt, so a failed removal takes it back.
            if (::unlinkat(dir.get(), files[i].second.c_str(), 0) != 0) --removed;
        }
        if (!dry_run) ::unlinkat(topfd.get(), name.c_str(), AT_REMOVEDIR); // when empty
    }
    return removed;
}

// keep_one hard-links staged files into the kept directory, so both names can share one inode and
// a write in place to the staged name would change the kept file. A shared file that
// zum_stage_have_zuk does not accept for its package loses its staged name here; the kept name
// keeps the content.
void unshare_stale_stage_files(session &s, const planned &p) {
    const char *area = s.handle()->dirs ? ekva_getval(s.handle()->dirs, "stagearea") : nullptr;
    if (!area) return;
    auto check = [&](const zuk_info *zui) {
        const char *pu = zui ? zuk_puname(zui) : nullptr;
        if (!pu) return;
        const std::string file = std::string(area) + "/" + pu + ".zuk";
        struct stat st {};
        // A link count below 2 means that no other name shares the file, so it is left alone.
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2) return;
        if (!zum_stage_have_zuk(file.c_str(), zui)) ::unlink(file.c_str());
    };
    if (!p.item || p.action == 'D') return;
    // The item and each of its dependencies are checked only when they come from the catalogue.
    // The dependency loop stops at ndeps or at a null entry, whichever comes first.
    if (p.item->source == ZUD_CATALOGUE) check(p.item->package);
    for (int i = 0; p.item->deps && i < p.item->ndeps && p.item->deps[i]; ++i)
        if (p.item->deps[i]->status == ZUD_CATALOGUE) check(p.item->deps[i]->package);
}

} // namespace pz
