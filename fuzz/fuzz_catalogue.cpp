// A repository and the inventory's catalogue cache, read by the directory backend as at
// connect and at refresh. A first byte below 0x20 chooses the case (bit 0: the repository
// has no index, so the text is its one package file and is scanned; bit 1: a signed index
// is required; bit 2: refresh, so the cache is written and read back in both its forms);
// other inputs are an index with the default case. The text up to "\n%%\n" is the
// repository's, the rest (or all of it) the body of a cache made for that repository.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine/zuc.h"
#include "foundation/ekva.h"
#include "foundation/log.h"

extern "C" {
void *zuc_connect(ekva *conf, log_handle *log);
int zuc_refresh(void *conn);
int zuc_findpkg(void *conn, const char *name, const char *variant, const char *version, int five,
                ekva *attrs, zuk_info ***result);
int64_t zuc_readpkg(void *conn, const zuk_info *zui, FILE *out);
void zuc_release(void *conn);
}

namespace {

namespace fs = std::filesystem;

enum : unsigned { no_index = 1, signed_only = 2, refresh = 4 };

struct scratch {
    fs::path dir = fs::temp_directory_path() / ("zum-fuzz-catalogue." + std::to_string(getpid()));
    fs::path repo = dir / "repo";
    fs::path cache = dir / "cache";
    scratch() {
        fs::create_directories(repo);
        fs::create_directories(cache);
    }
    ~scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void clear() const {
        std::error_code ec;
        for (const fs::path &d : {repo, cache})
            for (const auto &entry : fs::directory_iterator(d, ec)) fs::remove_all(entry, ec);
    }
};

void write(const fs::path &p, const std::string &text) {
    FILE *fp = std::fopen(p.c_str(), "wb");
    if (!fp) return;
    std::fwrite(text.data(), 1, text.size(), fp);
    std::fclose(fp);
}

// The queries a front-end makes, and a download of the first package found.
void query(void *conn) {
    zuk_info **all = nullptr;
    zuc_findpkg(conn, nullptr, nullptr, nullptr, 5, nullptr, &all);
    if (all && all[0]) {
        if (FILE *out = std::tmpfile()) {
            zuc_readpkg(conn, all[0], out);
            std::fclose(out);
        }
        zuk_info **same = nullptr;
        zuc_findpkg(conn, all[0]->name, all[0]->variant, all[0]->version, 0, nullptr, &same);
        zum_zui_list_free(same);
    }
    zum_zui_list_free(all);
    zuk_info **some = nullptr;
    zuc_findpkg(conn, "lib*", "default", nullptr, 5, nullptr, &some);
    zum_zui_list_free(some);
    zuk_info **newest = nullptr;
    zuc_findpkg(conn, "a", nullptr, nullptr, 1, nullptr, &newest);
    zum_zui_list_free(newest);
}

void connect_and_list(const scratch &s, unsigned mode, log_handle *log) {
    ekva *conf = ekva_new(4, EKVA_REPLACE);
    ekva_addval(&conf, "zuc_dirs", s.repo.c_str(), 0);
    ekva_addval(&conf, "zuc_cache_dir", s.cache.c_str(), 0);
    if (mode & signed_only) ekva_addval(&conf, "zuc_require_signed_index", "yes", 0);
    if (void *conn = zuc_connect(conf, log)) {
        query(conn);
        if (mode & refresh && zuc_refresh(conn) == 0) {
            query(conn);
            // The cache just written, read back: first its quick form, then the LDIF alone.
            for (int pass = 0; pass < 2; ++pass) {
                if (void *again = zuc_connect(conf, log)) {
                    query(again);
                    zuc_release(again);
                }
                std::error_code ec;
                for (const auto &entry : fs::directory_iterator(s.cache, ec))
                    if (entry.path().extension() == ".bin") fs::remove(entry.path(), ec);
            }
        }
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
        h->syslog_mask = 0;
        h->stderr_mask = 0;
        return h;
    }();
    unsigned mode = 0;
    if (size > 0 && data[0] < 0x20) {
        mode = data[0];
        ++data;
        --size;
    }
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::size_t cut = text.find("\n%%\n");
    const std::string repo_text = cut == std::string::npos ? text : text.substr(0, cut);
    const std::string cache_text = cut == std::string::npos ? text : text.substr(cut + 4);

    s.clear();
    write(s.repo / ((mode & no_index) ? "p-1.0.zuk" : "catalogue.ldif"), repo_text);
    connect_and_list(s, mode, log);

    s.clear();
    write(s.repo / ((mode & no_index) ? "p-1.0.zuk" : "catalogue.ldif"), repo_text);
    write(s.cache / "cache.ldif", "dn: cn=cache\nobjectClass: zucDirsCache\nzucDirsRepository: " +
                                      s.repo.string() + "\n\n" + cache_text);
    connect_and_list(s, mode & ~refresh, log);
    return 0;
}
