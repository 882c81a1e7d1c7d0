// Link and mode lists as a package ships them, applied inside a scratch system root. The
// first byte chooses remove and create; the rest is the link list, then (after a 0xff
// byte) the mode list. Afterwards the working directory must be the one the call began in,
// and a directory outside the root, reachable through a link planted in it, unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/fileops.h"
#include "engine/paths.h"
#include "foundation/log.h"

namespace fs = std::filesystem;

namespace {

std::string scratch;

void remove_scratch() {
    std::error_code ec;
    fs::remove_all(scratch, ec);
}

// Gives every directory under path back to its owner, so a mode list cannot make the
// scratch tree impossible to clear.
void open_up(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    chmod(path.c_str(), 0700);
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(path, ec)) open_up(e.path().string());
}

void write_file(const std::string &path, const uint8_t *data, size_t size) {
    FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp) std::abort();
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);
}

void setup_once() {
    static bool done = false;
    if (done) return;
    done = true;
    std::string tmpl = "/tmp/zum-fuzz-lists.XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    scratch = tmpl;
    std::atexit(remove_scratch);
    fs::create_directories(scratch + "/outside");
    fs::create_directories(scratch + "/lists");
    write_file(scratch + "/outside/victim", reinterpret_cast<const uint8_t *>("v"), 1);
    chmod((scratch + "/outside/victim").c_str(), 0644);
    zum_set_sysroot((scratch + "/root").c_str());
    llog = log_init("/dev/null", 15, 0, 0, nullptr);
    llog->syslog_mask = 0;
    llog->stderr_mask = 0;
}

// A small installed system: directories, a library, and links that point out of the root.
void fresh_tree() {
    for (const char *d : {"/root", "/work"}) {
        open_up(scratch + d);
        std::error_code ec;
        fs::remove_all(scratch + d, ec);
    }
    const std::string root = scratch + "/root";
    fs::create_directories(root + "/usr/lib");
    fs::create_directories(root + "/etc");
    fs::create_directories(scratch + "/work/sub");
    write_file(root + "/usr/lib/libx.so.1", reinterpret_cast<const uint8_t *>("x"), 1);
    fs::create_symlink(scratch + "/outside", root + "/usr/evil");
    fs::create_symlink("../../../../../../../../../..", root + "/usr/up");
    fs::create_symlink(scratch + "/outside/victim", root + "/etc/victim");
    fs::create_symlink(scratch + "/outside", scratch + "/work/evil");
}

bool outside_untouched() {
    struct stat st;
    if (lstat((scratch + "/outside/victim").c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0644 || st.st_size != 1) return false;
    int n = 0;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(scratch + "/outside", ec)) {
        (void)e;
        ++n;
    }
    return n == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    setup_once();
    fresh_tree();
    const int remove = data[0] & 1, create = (data[0] >> 1) & 1;
    const uint8_t *rest = data + 1;
    size_t len = size - 1;
    const void *mark = std::memchr(rest, 0xff, len);
    size_t link_len = mark ? static_cast<size_t>(static_cast<const uint8_t *>(mark) - rest) : len;
    const std::string link_list = scratch + "/lists/link.txt";
    const std::string perm_list = scratch + "/lists/perm.txt";
    write_file(link_list, rest, link_len);
    write_file(perm_list, rest + link_len + (mark ? 1 : 0), len - link_len - (mark ? 1 : 0));

    char *before = getcwd(nullptr, 0);
    if (!before || chdir((scratch + "/work").c_str()) != 0) std::abort();
    int rc = zum_zuf_links(link_list.c_str(), remove, create);
    if (rc != 0 && rc != -1) std::abort();
    char *after = getcwd(nullptr, 0);
    if (!after || std::strcmp(after, (scratch + "/work").c_str()) != 0) std::abort();
    std::free(after);
    rc = zum_zuf_perms(perm_list.c_str());
    if (rc != 0 && rc != -1) std::abort();
    if (chdir(before) != 0) std::abort();
    std::free(before);
    if (!outside_untouched()) std::abort();
    return 0;
}
