// SHA-1 digests over OpenSSL's EVP interface, in binary or lowercase hexadecimal form.
#include "foundation/sha1.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>

#include "foundation/handles.h"

namespace {

constexpr size_t file_block = 4096;

EVP_MD_CTX *md_of(SHA1_CTX *ctx) {
    return ctx ? static_cast<EVP_MD_CTX *>(ctx->md) : nullptr;
}

// Writes the digest into out in the form fmt asks for.
void put_digest(const unsigned char (&digest)[SHA1_DIGEST_LENGTH], int fmt, char *out) {
    if (fmt == SHA1_FMT_HEX) {
        static constexpr char digits[] = "0123456789abcdef";
        for (size_t i = 0; i < SHA1_DIGEST_LENGTH; ++i) {
            out[2 * i] = digits[digest[i] >> 4];
            out[2 * i + 1] = digits[digest[i] & 0x0f];
        }
        out[2 * SHA1_DIGEST_LENGTH] = '\0';
    } else {
        std::memcpy(out, digest, SHA1_DIGEST_LENGTH);
    }
}

} // namespace

extern "C" {

void SHA1Init(SHA1_CTX *ctx) {
    if (!ctx) return;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    if (md && EVP_DigestInit_ex(md, EVP_sha1(), nullptr) != 1) {
        EVP_MD_CTX_free(md);
        md = nullptr;
    }
    // Without a context Update does nothing and Final gives an all-zero digest.
    ctx->md = md;
}

void SHA1Update(SHA1_CTX *ctx, const unsigned char *data, uint32_t len) {
    EVP_MD_CTX *md = md_of(ctx);
    if (!md || !data || len == 0) return;
    if (EVP_DigestUpdate(md, data, len) != 1) {
        // A digest that missed bytes must not pass for a good one.
        EVP_MD_CTX_free(md);
        ctx->md = nullptr;
    }
}

void SHA1Final(unsigned char digest[SHA1_DIGEST_LENGTH], SHA1_CTX *ctx) {
    EVP_MD_CTX *md = md_of(ctx);
    unsigned char result[SHA1_DIGEST_LENGTH] = {};
    if (md) {
        unsigned int n = 0;
        if (EVP_DigestFinal_ex(md, result, &n) != 1 || n != SHA1_DIGEST_LENGTH)
            std::memset(result, 0, sizeof result);
        EVP_MD_CTX_free(md);
        ctx->md = nullptr;
    }
    if (digest) std::memcpy(digest, result, sizeof result);
}

char *sha1_file(const char *path, int fmt, char *out) {
    if (!path || !out) return nullptr;
    zu::unique_file fp(std::fopen(path, "rb"));
    if (!fp) return nullptr;
    SHA1_CTX ctx;
    SHA1Init(&ctx);
    unsigned char block[file_block];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, fp.get())) > 0)
        SHA1Update(&ctx, block, static_cast<uint32_t>(n));
    unsigned char digest[SHA1_DIGEST_LENGTH];
    SHA1Final(digest, &ctx);
    // A file that stops reading half-way has no digest; a partial one would pass for it.
    if (std::ferror(fp.get())) return nullptr;
    put_digest(digest, fmt, out);
    return out;
}

char *sha1_data(const void *data, unsigned int len, int fmt, char *out) {
    if (!out) return nullptr;
    SHA1_CTX ctx;
    SHA1Init(&ctx);
    SHA1Update(&ctx, static_cast<const unsigned char *>(data), len);
    unsigned char digest[SHA1_DIGEST_LENGTH];
    SHA1Final(digest, &ctx);
    put_digest(digest, fmt, out);
    return out;
}

} // extern "C"
