// Payloads from outside, unpacked: the input is the payload of a package (a cpio archive,
// gzip'd or not) behind a fixed header, unpacked into a scratch target next to an "outside"
// directory. The target holds a link to outside and a hard link to its sentinel before
// every run. Afterwards nothing outside the target may have appeared or changed, the
// working directory must be the one before, and what was unpacked may only be files,
// directories and links, without set-ID bits, control characters in names, or more bytes
// than the limit.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "engine/zuf.h"
#include "engine/zum.h"
#include "foundation/log.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMaxExpanded = 4 * 1024 * 1024;
constexpr const char *kDescription = "ezumVersion: 2.0\nezukName: fuzz\nezukVersion: 1.0\n"
                                     "ezukArchitecture: x86_64\nezukDescription: fuzz\n";
constexpr const char *kSentinel = "the sentinel\n";

std::string scratch;

void remove_scratch() {
    std::error_code ec;
    fs::permissions(scratch, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(scratch, ec);
}

struct setting {
    std::string pkg, target, outside, victim;
    zum_handle handle{};
};

setting &once() {
    static setting s = [] {
        std::string tmpl = "/tmp/zum-fuzz-extract.XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        scratch = tmpl;
        std::atexit(remove_scratch);
        llog = log_init("/dev/null", 15, 0, 0, nullptr);
        llog->syslog_mask = 0;
        llog->stderr_mask = 0;
        setting out;
        out.pkg = tmpl + "/pkg.zuk";
        out.target = tmpl + "/target";
        out.outside = tmpl + "/outside";
        out.victim = out.outside + "/victim";
        fs::create_directories(out.outside + "/dir");
        FILE *fp = std::fopen(out.victim.c_str(), "wb");
        if (!fp) std::abort();
        std::fputs(kSentinel, fp);
        std::fclose(fp);
        chmod(out.victim.c_str(), 0644);
        out.handle.zuf_max_expanded = kMaxExpanded;
        out.handle.zuf_max_entries = 200;
        return out;
    }();
    return s;
}

// Gives every directory under path back to its owner, so that modes unpacked from the
// payload cannot make the target impossible to clear.
void open_up(const fs::path &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    chmod(path.c_str(), 0700);
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(path, ec)) open_up(e.path());
}

void fresh_target(const setting &s) {
    open_up(s.target);
    std::error_code ec;
    fs::remove_all(s.target, ec);
    fs::create_directories(s.target);
    // Ways out that a payload may try to use: through a link, into a hard link's inode.
    if (symlink("../outside", (s.target + "/escape").c_str()) != 0) std::abort();
    if (link(s.victim.c_str(), (s.target + "/hl").c_str()) != 0) std::abort();
}

bool has_control(const std::string &name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f) return true;
        if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(name[i + 1]) <= 0x9f)
            return true;
    }
    return false;
}

// What the unpacker left in the target must be what it may write.
void check_target(const setting &s) {
    std::int64_t bytes = 0;
    std::set<ino_t> inodes;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(s.target, ec); !ec && it != decltype(it)();
         it.increment(ec)) {
        struct stat st;
        if (lstat(it->path().c_str(), &st) != 0) continue;
        const std::string name = it->path().filename().string();
        // The two ways out planted before the run (the hard link shares the sentinel's inode).
        if (it->path() == s.target + "/escape" || it->path() == s.target + "/hl") continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) std::abort();
        if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_ISUID | S_ISGID))) std::abort();
        if (has_control(name)) std::abort();
        // Hard links of the package share their data: each inode counts once.
        if (S_ISREG(st.st_mode) && inodes.insert(st.st_ino).second) bytes += st.st_size;
    }
    if (bytes > kMaxExpanded) std::abort();
}

// Outside the target: the scratch holds exactly the package, the target and outside, and
// outside its sentinel and an empty directory, as they were.
void check_outside(const setting &s) {
    std::set<std::string> top;
    for (const auto &e : fs::directory_iterator(scratch)) top.insert(e.path().filename());
    if (top != std::set<std::string>{"pkg.zuk", "target", "outside"}) std::abort();
    std::set<std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(s.outside))
        out.insert(e.path().lexically_relative(s.outside));
    if (out != std::set<std::string>{"dir", "victim"}) std::abort();
    struct stat st;
    if (lstat(s.victim.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0644)
        std::abort();
    char buf[64] = {};
    FILE *fp = std::fopen(s.victim.c_str(), "rb");
    if (!fp) std::abort();
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, fp);
    std::fclose(fp);
    if (n != std::strlen(kSentinel) || std::memcmp(buf, kSentinel, n) != 0) std::abort();
    if (lstat((s.outside + "/dir").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) std::abort();
    // The absolute name one seed tries.
    if (lstat("/tmp/zum-fuzz-absolute", &st) == 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    setting &s = once();
    fresh_target(s);
    FILE *fp = std::fopen(s.pkg.c_str(), "wb");
    if (!fp) std::abort();
    std::fprintf(fp, "EZUM20%05zu%s", std::strlen(kDescription), kDescription);
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);

    char before[4096];
    if (!getcwd(before, sizeof before)) std::abort();
    const int rc = zum_zuf_extract(&s.handle, s.pkg.c_str(), s.target.c_str(), 0);
    char after[4096];
    if (rc != 0 && rc != -1) std::abort();
    if (!getcwd(after, sizeof after) || std::strcmp(before, after) != 0) std::abort();
    check_target(s);
    check_outside(s);
    return 0;
}
