// The signature file of a repository's index: writing its text, reading it back with every
// field checked, and verifying the index against the engine's certificate store.
#include "backends/common/index_signature.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include <strings.h>

#include "engine/zum.h"
#include "engine/zus.h"
#include "foundation/c_boundary.h"
#include "foundation/conf_flag.h"
#include "foundation/handles.h"
#include "ldif/ldif.h"

namespace zucbase {

namespace {

constexpr const char *kDn = "cn=catalogue.ldif,dc=zum,dc=signature";
constexpr const char *kObjectClass = "zucIndexSignature";
constexpr const char *kAlgorithm = "rsa-sha256";
// A signature file is a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxSignatureText = 64 * 1024;

void append(std::string &out, const char *name, const char *value, std::size_t len, int mode) {
    std::size_t n = 0;
    char *buf = ldif_write(nullptr, &n, name, value, len, mode);
    if (!buf) throw std::bad_alloc();
    out.append(buf, n);
    std::free(buf);
}

// The fields of a signature file, each given exactly once.
struct signature_fields {
    std::optional<std::string> dn, object_class, algorithm, subject, data;
};

std::optional<std::string> *slot(signature_fields &f, const char *name) {
    if (!strcasecmp(name, "dn")) return &f.dn;
    if (!strcasecmp(name, "objectClass")) return &f.object_class;
    if (!strcasecmp(name, "zucSigAlgorithm")) return &f.algorithm;
    if (!strcasecmp(name, "zucSigSubject")) return &f.subject;
    if (!strcasecmp(name, "zucSigData")) return &f.data;
    return nullptr;
}

// The fields of the one entry text holds; nothing when it is no signature file.
std::optional<signature_fields> parse_fields(std::string_view text) {
    if (text.empty() || text.size() > kMaxSignatureText) return std::nullopt;
    char *raw = nullptr;
    long len = 0;
    const char *after = ldif_get_entry(text.data(), static_cast<long>(text.size()), &raw, &len);
    zu::unique_str entry(raw);
    if (!after || !entry || len <= 0) return std::nullopt;
    // One entry and nothing after it but empty lines.
    const std::string_view rest(after, static_cast<std::size_t>(text.data() + text.size() - after));
    if (rest.find_first_not_of(" \t\r\n") != std::string_view::npos) return std::nullopt;

    signature_fields f;
    const char *pos = entry.get();
    const char *const end = entry.get() + len;
    while (pos < end) {
        char *name = nullptr, *value = nullptr;
        std::size_t vlen = 0;
        int binary = 0;
        const char *next =
            ldif_parse(pos, static_cast<long>(end - pos), &name, &value, &vlen, &binary);
        zu::unique_str n(name), v(value);
        // NULL here, with text left, is Base64 that does not decode.
        if (!next || next <= pos) return std::nullopt;
        pos = next;
        if (!*n || !strcmp(n.get(), "#")) continue; // the closing empty line, a comment
        std::optional<std::string> *field = slot(f, n.get());
        if (!field) continue; // room for fields this reader does not know
        if (*field) return std::nullopt;
        *field = std::string(v.get(), vlen);
    }
    if (!f.dn || !f.object_class || !f.algorithm || !f.subject || !f.data) return std::nullopt;
    if (*f.object_class != kObjectClass || *f.algorithm != kAlgorithm) return std::nullopt;
    // A subject is one line of text; the signature some bytes.
    if (f.subject->empty() ||
        f.subject->find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
        return std::nullopt;
    if (f.data->empty()) return std::nullopt;
    return f;
}

index_check from_status(int status) {
    switch (status) {
    case ZUS_VERIFIED:
        return index_check::verified;
    case ZUS_UNTRUSTED:
        return index_check::untrusted;
    case ZUS_INVALID:
        return index_check::invalid;
    case ZUS_CERT_EXPIRED:
        return index_check::expired;
    case ZUS_CERT_NOT_YET_VALID:
        return index_check::not_yet_valid;
    default:
        return index_check::unchecked;
    }
}

} // namespace

std::string signature_text(const std::string &subject, const std::vector<unsigned char> &sig) {
    std::string out;
    append(out, "dn", kDn, 0, LDIF_PLAIN);
    append(out, "objectClass", kObjectClass, 0, LDIF_PLAIN);
    append(out, "zucSigAlgorithm", kAlgorithm, 0, LDIF_PLAIN);
    append(out, "zucSigSubject", subject.c_str(), 0, LDIF_PLAIN);
    append(out, "zucSigData", reinterpret_cast<const char *>(sig.data()), sig.size(), LDIF_BINARY);
    append(out, nullptr, nullptr, 0, LDIF_PLAIN);
    return out;
}

const char *describe(index_check result) {
    switch (result) {
    case index_check::verified:
        return "the index is signed by a trusted, valid certificate";
    case index_check::malformed:
        return "the signature file is malformed";
    case index_check::untrusted:
        return "the signer is not in the certificate store";
    case index_check::invalid:
        return "the signature does not match the index";
    case index_check::expired:
        return "the signer's certificate has expired";
    case index_check::not_yet_valid:
        return "the signer's certificate is not valid yet";
    case index_check::unchecked:
        break;
    }
    return "the signature could not be checked";
}

index_check check_index(std::string_view index, std::string_view sig_text, std::string &signer) {
    signer.clear();
    return zu::c_boundary(index_check::unchecked, [&] {
        const std::optional<signature_fields> f = parse_fields(sig_text);
        if (!f) return index_check::malformed;
        signer = *f->subject;
        if (!zum) return index_check::unchecked;
        // Opened for reading only, so the index's bytes are never written through it.
        static char nothing = 0;
        char *bytes = index.empty() ? &nothing : const_cast<char *>(index.data());
        zu::unique_file fp(fmemopen(bytes, index.size(), "r"));
        if (!fp) return index_check::unchecked;
        const std::string &data = *f->data;
        return from_status(zus_fverify_rsa_sha256(
            zum, signer.c_str(), reinterpret_cast<const unsigned char *>(data.data()),
            static_cast<uint32_t>(data.size()), fp.get()));
    });
}

bool require_signed_index(ekva *conf, bool fallback) {
    const char *value = conf ? ekva_getval(conf, "zuc_require_signed_index") : nullptr;
    if (!value) return fallback;
    // Not a yes or a no: asking for signatures is the side a mistake must fall on.
    return zu::parse_flag(value).value_or(true);
}

} // namespace zucbase
