/*
 * Builds, copies and deletes directory trees that stand for a whole system, throwing at the first
 * step that fails. make_root lays a tree out from nothing, while copy_tree clears its target with
 * remove_tree and lets copy_node walk the source recursively, handing each regular file to
 * copy_file_with_mode. No state is kept between calls, and a copy that throws midway leaves its
 * partial target behind.
 */
#include "crash/system_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "tools/zuk-build/zb_keys.h"

namespace crash {

namespace fs = std::filesystem;

namespace {

// O_EXCL makes an existing dst an error. The file starts as 0600 and gets its real mode through
// fchmod, which the umask does not touch.
void copy_file_with_mode(const std::string &src, const std::string &dst, mode_t mode) {
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error("cannot read " + src);
    const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        throw std::runtime_error("cannot create " + dst);
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) ok = false;
        if (n <= 0) break;
        // A short write counts as a failure; the rest is not retried.
        if (::write(out, buf, static_cast<std::size_t>(n)) != n) {
            ok = false;
            break;
        }
    }
    ok = ::fchmod(out, mode) == 0 && ok;
    ::close(in);
    // The close runs even when ok is already false, and its result counts because some write
    // errors surface only here.
    ok = ::close(out) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot copy " + src + " to " + dst);
}

void copy_node(const std::string &src, const std::string &dst) {
    // lstat looks at a link itself, so links are copied as links and not followed.
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + src);
    const mode_t mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
        // The directory stays 0700 until it is filled: a source mode such as 0555 would keep an
        // ordinary user from creating the children. Its own mode comes last.
        if (::mkdir(dst.c_str(), 0700) != 0) throw std::runtime_error("cannot create " + dst);
        std::vector<std::string> names;
        for (const fs::directory_entry &e : fs::directory_iterator(src))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        for (const std::string &n : names) copy_node(src + "/" + n, dst + "/" + n);
        if (::chmod(dst.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + dst);
    } else if (S_ISLNK(st.st_mode)) {
        fs::create_symlink(fs::read_symlink(src), dst);
    } else if (S_ISREG(st.st_mode)) {
        copy_file_with_mode(src, dst, mode);
    } else {
        throw std::runtime_error("unexpected kind of file " + src);
    }
}

} // namespace

void make_root(const std::string &root, const root_layout &layout) {
    const std::string inv = root + kInventory;
    for (const char *d : {"installed", "stagearea", "fileindex", "certstore", "scriptdir"})
        fs::create_directories(inv + "/" + d);
    fs::create_directories(root + "/etc");
    fs::create_directories(root + "/usr/lib/zum");
    fs::create_symlink(layout.ash, inv + "/scriptdir/ash");
    fs::create_symlink(layout.backend, root + "/usr/lib/zum/zuc-dirs.so");
    write_file(root + "/etc/zum.conf",
               "arch_name=x86_64\ndist_name=testdist\ndist_vers=1\nzuc_dirs=" + layout.repo + "\n");
    zb::trust(layout.cert_pem, inv + "/certstore");
}

void copy_tree(const std::string &src, const std::string &dst) {
    // A dst that does not exist is no error here, so the first copy works like later ones; a
    // leftover one would make mkdir fail.
    remove_tree(dst);
    copy_node(src, dst);
}

void write_file(const std::string &path, const std::string &text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing before the test brings buffered write errors out; the destructor would swallow
    // them.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

void remove_tree(const std::string &path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) throw std::runtime_error("cannot remove " + path + ": " + ec.message());
}

std::string find_ash() {
    for (const char *p : {"/bin/busybox", "/usr/bin/busybox", "/bin/dash", "/usr/bin/dash"})
        if (::access(p, X_OK) == 0) return p;
    throw std::runtime_error("neither busybox nor dash is installed");
}

} // namespace crash
