// A distribution-sized catalogue: 50,000 records (10,000 names, each in several versions,
// some with a second variant or for another architecture) over one repository, beside an
// inventory of 5,000 installed packages. Measured: the index read alone (the yardstick),
// connecting through the directory backend and filling the cache, the newest-only list of
// installable packages, and planning the update of every installed package.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "engine/findpkg.h"
#include "engine/inventory.h"
#include "engine/plan.h"
#include "engine/zuc.h"
#include "engine/zum.h"
#include "foundation/ekva.h"
#include "foundation/lconf.h"
#include "foundation/sha1.h"
#include "foundation/strlist.h"
#include "ldif/ldif.h"

namespace fs = std::filesystem;

namespace zumbench {

namespace {

constexpr int kNames = 10000;
constexpr int kVersions = 5;

// The index of a repository whose every entry is a hard link to one real package file, so
// that sizes and hashes are true without building 50,000 packages.
void make_repository(const fs::path &repo, const fs::path &zuk) {
    fs::create_directories(repo);
    const auto size = fs::file_size(zuk);
    char hash[SHA1_HEX_SIZE];
    sha1_file(zuk.c_str(), SHA1_FMT_HEX, hash);
    std::ofstream index(repo / "catalogue.ldif", std::ios::binary);
    for (int i = 0; i < kNames; ++i) {
        const std::string name = pkg_name(i);
        for (int v = 0; v < kVersions; ++v) {
            // Version 1.(v*10+i%50); the installed one is 1.(i%50), so most names have
            // newer builds. Every seventh name also comes as a "gtk" variant, every
            // eleventh newest build is for another architecture.
            const bool variant = v == 4 && i % 7 == 0;
            const char *arch = (v == 3 && i % 11 == 0) ? "i686" : (i % 13 == 0 ? "any" : "x86_64");
            const std::string version = "1." + std::to_string(v * 10 + i % 50);
            const std::string file = name + "-" + version + (variant ? "-gtk" : "") + ".zuk";
            fs::create_hard_link(zuk, repo / file);
            index << "dn: ezukUid=" << name << "_" << version << ",dc=zum,dc=catalogue\n"
                  << "objectClass: ezukPackage\nezukName: " << name << "\n"
                  << (variant ? "ezukVariant: gtk\n" : "") << "ezukVersion: " << version
                  << "\nezukArchitecture: " << arch << "\nezukCreator: bench\n"
                  << "ezukDescription: Package " << i << " of a generated catalogue\n"
                  << "ezukDependency: " << pkg_name(i / 2) << "\nezukDataSize: 4096\n"
                  << "ezukFileSize: " << size << "\nezukFileHash: " << hash
                  << "\nezukRelativeURI: " << file << "\n\n";
        }
    }
}

} // namespace

void bench_catalogue(const fs::path &work, const fs::path &zuk, const fs::path &module,
                     int installed) {
    make_inventory(work, installed);
    const fs::path repo = work / "repo";
    make_repository(repo, zuk);
    const fs::path conf_path = work / "zum.conf";
    std::ofstream(conf_path, std::ios::app)
        << "zuc_dirs=" << repo.string() << "\nzuc_cache_dir=" << (work / "catalogue").string()
        << "\n";

    std::string text;
    {
        std::ifstream in(repo / "catalogue.ldif", std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    int entries = 0;
    double ldif_ms = median_ms([&] {
        ekva **list = nullptr;
        entries = ldif2ekva_list(&list, text.c_str(), nullptr);
        ekva_list_free(list);
    });

    void *module_handle = zum_zuc_load(module.c_str());
    zum_handle *h = zum_open((work / "inv").c_str(), conf_path.c_str());
    ekva *conf = lconf_read(nullptr, conf_path.c_str());
    if (!module_handle || !h || !conf) {
        std::fprintf(stderr, "cannot set up the catalogue bench\n");
        return;
    }
    auto connect_fill = [&] {
        zuc = zum_zuc_connect(conf, llog);
        zuc_cache = zum_zuc_cache_fill(zuc);
    };
    auto release = [&] {
        zum_cache_free(zuc_cache);
        zuc_cache = nullptr;
        zum_zuc_release(zuc);
        zuc = nullptr;
    };
    double index_ms = median_ms([&] {
        connect_fill();
        release();
    });
    double refresh_ms = median_ms([&] {
        void *conn = zum_zuc_connect(conf, llog);
        zum_zuc_refresh(conn);
        zum_zuc_release(conn);
    });
    int cached = 0;
    double cache_ms = median_ms([&] {
        connect_fill();
        cached = 0;
        for (zuk_info **p = zuc_cache; p && *p; ++p) ++cached;
        release();
    });
    // The old way: the LDIF cache read, the quick form beside it gone (and written anew by
    // that read), or kept from being written at all (a directory in its place).
    const fs::path quick = work / "catalogue" / "cache.ldif.bin";
    double ldif_rebuild_ms = median_ms([&] {
        fs::remove_all(quick);
        connect_fill();
        release();
    });
    fs::remove_all(quick);
    fs::create_directory(quick);
    double ldif_only_ms = median_ms([&] {
        connect_fill();
        release();
    });
    fs::remove_all(quick);
    connect_fill();
    release();

    connect_fill();
    int installable = 0;
    double newest_ms = median_ms([&] {
        zuk_info **list = nullptr;
        installable = zum_findpkg_new(h, zuc, nullptr, nullptr, nullptr, 1, &list);
        zum_zui_list_free(list);
    });

    char **names = zum_list_arr(h, 1);
    int planned = 0;
    double update_ms = median_ms(
        [&] {
            zua **actions = nullptr;
            planned = 0;
            for (char **n = names; n && *n; ++n) {
                zut *item = nullptr;
                if (zum_pre_update(h, zuc, *n, nullptr, nullptr, nullptr, &item)) {
                    planned = zum_zua_list_add_zut(item, &actions);
                    zut_free(item);
                }
            }
            zum_zua_list_free(actions);
        },
        3);
    arr_free(names);
    release();
    ekva_free(conf);
    zum_close(h);
    zum_zuc_close(module_handle);

    std::printf("A catalogue of %d records (%d names) and %d installed packages\n", entries, kNames,
                installed);
    row("yardstick: the index read into LDIF records alone", ldif_ms);
    row("zuc_connect from the index + zum_zuc_cache_fill", index_ms);
    row("zuc_refresh (checks every file, writes the cache)", refresh_ms);
    row("zuc_connect from the cache + zum_zuc_cache_fill", cache_ms);
    std::printf("  (%d records cached)\n", cached);
    row("  the same from the LDIF cache alone (no quick form)", ldif_only_ms);
    row("  the same, the quick form gone and written anew", ldif_rebuild_ms);
    row("zum_findpkg_new, newest only (the Install view)", newest_ms);
    std::printf("  (%d installable)\n", installable);
    row("zum_pre_update of every installed package, merged", update_ms);
    std::printf("  (%d actions planned)\n", planned);
}

} // namespace zumbench
