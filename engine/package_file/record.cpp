// The record of a package file: its description, where it lies, its size and SHA-1, and
// on request the state of its signature.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <sys/types.h>

#include "engine/package_file/internal.h"
#include "engine/zuf.h"
#include "engine/zus.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"
#include "foundation/sha1.h"

namespace {

using namespace zu::zuf;

constexpr std::size_t kHashChunk = 64 * 1024;

// SHA-1 of the whole file as 40 hex digits, read from the stream already open on it (a
// second open by name could meet another file).
bool hash_whole(FILE *fp, std::string &hex) {
    if (fseeko(fp, 0, SEEK_SET) != 0) return false;
    SHA1_CTX ctx;
    SHA1Init(&ctx);
    std::vector<unsigned char> buf(kHashChunk);
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), fp)) > 0)
        SHA1Update(&ctx, buf.data(), static_cast<uint32_t>(n));
    unsigned char digest[SHA1_DIGEST_LENGTH];
    SHA1Final(digest, &ctx);
    if (std::ferror(fp)) return false;
    static constexpr char kDigits[] = "0123456789abcdef";
    hex.clear();
    for (unsigned char b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xf];
    }
    return true;
}

int check_signature(zum_handle *h, const zuk_info &zui, FILE *fp) {
    if (!zui.sig_subj) {
        zlog(LOG_LVL_WARNING, "No signature subject found");
        return ZUS_MISSING;
    }
    // A package built before the SHA-256 signature has only the SHA-1 one; either will do.
    if ((!zui.sig_data || zui.sig_len < 1) && (!zui.sig_sha256_data || zui.sig_sha256_len < 1)) {
        zlog(LOG_LVL_WARNING, "No signature data found");
        return ZUS_MISSING;
    }
    const off_t at = ftello(fp);
    const int rc = zus_fverify_package(h, &zui, fp);
    if (at >= 0) fseeko(fp, at, SEEK_SET);
    zlog(LOG_LVL_DEBUG, "rc of zus_verify_rsa: %d", rc);
    return rc;
}

zuk_info *package_info(zum_handle *h, const char *path, int verify) {
    header hd;
    if (!read_header(path, reader::info, hd)) return nullptr;
    zuk_info &zui = *hd.info;

    zui.rel_uri = strdup(path);
    zui.abs_uri = realpath(path, nullptr);
    if (!zui.rel_uri) return nullptr;
    zui.file_size = hd.size;

    if (!verify || !h)
        zlog(LOG_LVL_DEBUG, "Not verifying the package signature");
    else
        zui.sig_status = check_signature(h, zui, hd.fp.get());

    // Whatever hash the description claims, the record holds the file's own or none.
    std::free(zui.file_hash);
    zui.file_hash = nullptr;
    std::string hex;
    if (hash_whole(hd.fp.get(), hex)) zui.file_hash = strdup(hex.c_str());
    return hd.info.release();
}

} // namespace

extern "C" zuk_info *zum_zuf_info(zum_handle *h, const char *path, int verify) {
    return zu::c_boundary(nullptr, [&] { return package_info(h, path, verify); });
}
