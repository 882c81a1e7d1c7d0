// A repository's catalogue index and the inventory's catalogue cache, read by the directory
// backend as at connect: the input is the index of one repository, then the body of a
// cache made for that repository.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine/zuc.h"
#include "foundation/ekva.h"
#include "foundation/log.h"

extern "C" {
// Runs each input through the backend twice, first as a repository index with no cache file
// present, then with the same text also planted as the cache body. The scratch directories and the
// silent log handle are built once per process and reused, so the files must be reset for each
// input. Both passes go through connect_and_list, which connects, runs two queries and releases
// everything it obtained.
void *zuc_connect(ekva *conf, log_handle *log);
int zuc_findpkg(void *conn, const char *name, const char *variant, const char *version, int five,
                ekva *attrs, zuk_info ***result);
void zuc_release(void *conn);
}

namespace {

namespace fs = std::filesystem;

// The process id in the name keeps parallel fuzzers apart. dir must stay the first member, because
// repo and cache are initialised from it in declaration order.
struct scratch {
    fs::path dir = fs::temp_directory_path() / ("zum-fuzz-catalogue." + std::to_string(getpid()));
    fs::path repo = dir / "repo";
    fs::path cache = dir / "cache";
    scratch() {
        fs::create_directories(repo);
        fs::create_directories(cache);
    }
};

void write(const fs::path &p, const std::string &text) {
    FILE *fp = std::fopen(p.c_str(), "wb");
    if (!fp) return;
    std::fwrite(text.data(), 1, text.size(), fp);
    std::fclose(fp);
}

// The first query sets no name or variant, the second sets both, so filtered and unfiltered
// lookups are exercised.
void connect_and_list(const scratch &s, const fs::path &cache_dir, log_handle *log) {
    ekva *conf = ekva_new(4, EKVA_REPLACE);
    ekva_addval(&conf, "zuc_dirs", s.repo.c_str(), 0);
    ekva_addval(&conf, "zuc_cache_dir", cache_dir.c_str(), 0);
    if (void *conn = zuc_connect(conf, log)) {
        zuk_info **all = nullptr;
        zuc_findpkg(conn, nullptr, nullptr, nullptr, 5, nullptr, &all);
        zum_zui_list_free(all);
        zuk_info **some = nullptr;
        zuc_findpkg(conn, "lib*", "default", nullptr, 5, nullptr, &some);
        zum_zui_list_free(some);
        zuc_release(conn);
    }
    ekva_free(conf);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const scratch s;
    // Warnings about bad entries are expected; nothing is shown.
    static log_handle *log = [] {
        log_handle *h = log_init(nullptr, 1, 1, 1, nullptr);
        // Cleared after log_init, since passing it a mask of 0 would select the default levels
        // instead of silence.
        h->syslog_mask = 0;
        h->stderr_mask = 0;
        return h;
    }();
    const std::string text(reinterpret_cast<const char *>(data), size);

    std::error_code ec;
    // A cache left by the previous input would otherwise influence the first pass.
    fs::remove(s.cache / "cache.ldif", ec);
    write(s.repo / "catalogue.ldif", text);
    connect_and_list(s, s.cache, log);

    // The header names this repository, and the blank line ends that entry before the input text
    // begins.
    write(s.cache / "cache.ldif", "dn: cn=cache\nobjectClass: zucDirsCache\nzucDirsRepository: " +
                                      s.repo.string() + "\n\n" + text);
    connect_and_list(s, s.cache, log);
    return 0;
}
