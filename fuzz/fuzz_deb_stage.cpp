// A Debian package from outside, laid out as a package tree by zuk-build import-deb: the
// input is the data archive (a tar) of a .deb whose container and control archive are made
// here. The layout may fail, but nothing may appear outside the tree, and what is in the
// tree may only be directories, files and the lists the import writes.
#include <sys/stat.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>

#include "tools/zuk-build/zb_deb_stage.h"
#include "tools/zuk-build/zb_files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kControl = "Package: fuzz\nVersion: 1.0-1\nArchitecture: amd64\n"
                                 "Maintainer: Fuzz <fuzz@example.org>\nDescription: fuzzed\n";

// The conffiles every fuzzed package claims: files the seeds hold, with and without set-ID
// bits, a flagged line, one that is not in the package and one that climbs out.
constexpr const char *kConffiles = "/etc/x/x.conf\n/usr/bin/tool\nremove-on-upgrade /etc/old\n"
                                   "/etc/missing\n/../etc/passwd\n/usr/share/doc/fuzz/link\n";

std::string tar_of(const std::initializer_list<std::pair<std::string, std::string>> &files) {
    std::string out(8192, '\0');
    for (const auto &f : files) out.resize(out.size() + f.second.size() * 2);
    size_t used = 0;
    archive *a = archive_write_new();
    archive_write_set_format_ustar(a);
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const auto &[name, content] : files) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
        archive_write_header(a, e);
        archive_write_data(a, content.data(), content.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

// One member of an ar archive: a 60-byte header, the data, padded to an even size.
std::string ar_member(const std::string &name, const std::string &data) {
    char header[61];
    std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0",
                  "0", "100644", data.size());
    std::string out(header, 60);
    out += data;
    if (data.size() % 2) out += '\n';
    return out;
}

struct scratch {
    fs::path dir, deb, tree, outside;
    scratch() {
        std::string tmpl = "/tmp/zum-fuzz-deb.XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        deb = dir / "p.deb";
        tree = dir / "tree";
        outside = dir / "outside";
        fs::create_directories(outside);
    }
    ~scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Gives every directory back to its owner, so that modes from the archive cannot make
// the tree impossible to clear.
void open_up(const fs::path &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    chmod(path.c_str(), 0700);
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(path, ec)) open_up(e.path());
}

void check(const scratch &s) {
    std::set<std::string> top;
    for (const auto &e : fs::directory_iterator(s.dir)) top.insert(e.path().filename());
    if (top != std::set<std::string>{"p.deb", "tree", "outside"}) std::abort();
    if (!fs::is_empty(s.outside)) std::abort();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(s.tree, ec); !ec && it != decltype(it)();
         it.increment(ec)) {
        struct stat st;
        if (lstat(it->path().c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) std::abort();
        if (st.st_mode & (S_ISUID | S_ISGID)) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const scratch s;
    static const std::string control = tar_of(
        {{"./control", kControl}, {"./conffiles", kConffiles}, {"./postinst", "#!/bin/sh\n"}});
    const std::string payload(reinterpret_cast<const char *>(data), size);
    const std::string deb = "!<arch>\n" + ar_member("debian-binary", "2.0\n") +
                            ar_member("control.tar", control) + ar_member("data.tar", payload);
    if (FILE *fp = std::fopen(s.deb.c_str(), "wb")) {
        std::fwrite(deb.data(), 1, deb.size(), fp);
        std::fclose(fp);
    } else {
        return 0;
    }
    open_up(s.tree);
    std::error_code ec;
    fs::remove_all(s.tree, ec);
    fs::create_directories(s.tree);
    try {
        (void)zb::deb::stage(s.deb.string(), s.tree.string());
    } catch (const zb::error &) {
        // Refused: what it left is checked all the same.
    }
    check(s);
    return 0;
}
