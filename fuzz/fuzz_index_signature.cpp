// A repository's index signature file, read and checked as a catalogue backend does: the
// input is the signature file's text, checked against a fixed index with a certificate store
// that trusts one signer, so that hostile subjects and signature bytes reach the check. The
// same input also becomes a file as the builder writes one (the first line the subject, the
// rest the signature's bytes) and a value of the setting that asks for signed indexes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "backends/common/index_signature.h"
#include "engine/osslutil.h"
#include "engine/zum.h"
#include "foundation/crypto_handles.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kSigner = "/C=DE/O=Example/CN=Packager";
constexpr const char *kIndex = "dn: ezukUid=hello_x86_64_1.0,dc=zum,dc=catalogue\n"
                               "objectClass: ezukPackage\nezukName: hello\n\n";

// A certificate store holding a self-signed certificate of kSigner, named as the check
// looks it up.
std::string make_store() {
    const fs::path dir =
        fs::temp_directory_path() / ("zum-fuzz-index-signature." + std::to_string(getpid()));
    fs::create_directories(dir);
    zu::pkey_ptr key(EVP_RSA_gen(2048));
    zu::x509_ptr cert(X509_new());
    zu::x509_name_ptr name(x509_str2subj(kSigner, MBSTRING_ASC, 0));
    if (!key || !cert || !name) return dir.string();
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 86400);
    X509_set_subject_name(cert.get(), name.get());
    X509_set_issuer_name(cert.get(), name.get());
    X509_set_pubkey(cert.get(), key.get());
    X509_sign(cert.get(), key.get(), EVP_sha256());
    char hash[32];
    std::snprintf(hash, sizeof hash, "%08lx.crt", X509_NAME_hash(name.get()));
    if (FILE *fp = std::fopen((dir / hash).c_str(), "w")) {
        PEM_write_X509(fp, cert.get());
        std::fclose(fp);
    }
    return dir.string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static zum_handle handle = [] {
        // The subject parser's complaints about bad subjects are expected here.
        stderr = std::fopen("/dev/null", "w");
        zum_handle h{};
        h.dirs = ekva_init(2);
        ekva_addval(&h.dirs, "certstore", make_store().c_str(), EKVA_REPLACE);
        return h;
    }();
    zum = &handle;
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string signer;
    const zucbase::index_check result = zucbase::check_index(kIndex, text, signer);
    // Only a file that names a signer gets as far as a check.
    if (result == zucbase::index_check::malformed && !signer.empty()) __builtin_trap();
    zucbase::describe(result);

    const std::size_t eol = text.find('\n');
    const std::string subject = eol == std::string::npos ? kSigner : text.substr(0, eol);
    const std::string rest = eol == std::string::npos ? text : text.substr(eol + 1);
    const std::vector<unsigned char> sig(rest.begin(), rest.end());
    std::string written_signer;
    const zucbase::index_check written =
        zucbase::check_index(kIndex, zucbase::signature_text(subject, sig), written_signer);
    if (written == zucbase::index_check::malformed && !written_signer.empty()) __builtin_trap();
    zucbase::describe(written);

    ekva *conf = ekva_init(2);
    ekva_addval(&conf, "zuc_require_signed_index", subject.c_str(), EKVA_REPLACE);
    (void)zucbase::require_signed_index(conf, false);
    ekva_free(conf);
    return 0;
}
