// Unpacking and checking a package of many files, as an install does it (signature check,
// extraction, then every fork hashed and compared with its hash list), beside bsdtar
// unpacking the same payload and sha1sum hashing the same files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <strings.h>
#include <unordered_map>

#include "bench_util.h"
#include "engine/fileops.h"
#include "engine/zuf.h"
#include "engine/zum.h"
#include "foundation/ekva.h"

namespace fs = std::filesystem;

namespace zumbench {

namespace {

const char *const forks[] = {"data", "conf", "info", "init", "dump"};

// The fork check: the unpacked tree hashed and compared, entry by entry, with its list.
bool forks_match(const fs::path &unpacked) {
    for (const char *fork : forks) {
        ekva *found = nullptr, *listed = nullptr;
        char *rel = nullptr;
        bool ok = zum_zuf_hash_files((unpacked / fork).c_str(), &rel, &found) == 0 &&
                  zum_zuf_zuk_hashes(unpacked.c_str(), fork, &listed) == 0;
        std::free(rel);
        const int n = ekva_nument(found);
        ok = ok && n == ekva_nument(listed);
        std::unordered_map<std::string_view, std::string_view> want;
        for (int i = 1; ok && i <= n; ++i) want.emplace(listed[i]->value, listed[i]->key);
        for (int i = 1; ok && i <= n; ++i) {
            auto it = want.find(found[i]->value);
            ok = it != want.end() && strcasecmp(it->second.data(), found[i]->key) == 0;
        }
        ekva_free(found);
        ekva_free(listed);
        if (!ok) return false;
    }
    return true;
}

// The payload of a package file: everything after the magic, size field and description.
bool cut_payload(const fs::path &zuk, const fs::path &out) {
    std::ifstream in(zuk, std::ios::binary);
    char head[11];
    if (!in.read(head, sizeof head)) return false;
    const long n = std::strtol(std::string(head + 6, 5).c_str(), nullptr, 10);
    in.seekg(11 + n);
    std::ofstream(out, std::ios::binary) << in.rdbuf();
    return true;
}

} // namespace

void bench_extract(const fs::path &work, const fs::path &zuk, const fs::path &root, int files) {
    zum_handle *h = zum_open((root / "inv").c_str(), (root / "zum.conf").c_str());
    if (!h) {
        std::fprintf(stderr, "cannot open the bench inventory\n");
        return;
    }
    const fs::path target = work / "zum-unpacked";
    bool ok = true;
    double zum_ms = median_ms([&] {
        fs::remove_all(target);
        fs::create_directories(target);
        ok = zum_zuf_extract(h, zuk.c_str(), target.c_str(), 1) == 0 && forks_match(target) && ok;
    });
    zum_close(h);

    const fs::path payload = work / "payload.cpio.gz", peer = work / "peer-unpacked";
    cut_payload(zuk, payload);
    double tar_ms = median_ms([&] {
        fs::remove_all(peer);
        fs::create_directories(peer);
        ok = run_quiet({"bsdtar", "-xzf", payload.string()}, peer.string()) && ok;
    });
    double sum_ms = median_cmd_ms(
        {"sh", "-c", "find . -type f -print0 | xargs -0 sha1sum >/dev/null"}, peer.string());

    std::printf("Unpacking and checking a package of %d files%s\n", files,
                ok ? "" : " (A RUN FAILED: figures are not valid)");
    row("zum: signature check + zum_zuf_extract + fork check", zum_ms);
    row("bsdtar -xzf of the same payload (peer)", tar_ms);
    row("sha1sum of the same files (peer)", sum_ms);
    row("bsdtar + sha1sum together (peer)", tar_ms < 0 || sum_ms < 0 ? -1 : tar_ms + sum_ms);
}

} // namespace zumbench
