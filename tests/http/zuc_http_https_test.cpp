// The HTTP backend over TLS: mirrors served by nginx with certificates made at test time, the
// server checked against the bundle zuc_cainfo names (or the system's), and redirects that
// would carry a request from TLS to plain HTTP refused.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/crypto_handles.h"
#include "http/zuc_http_lab.h"

namespace {

using namespace zuchttptest;
using zumtest::NginxServer;
using zumtest::read_file;

using file_ptr = zu::unique_file;

// What the packages of lab_.three() are called once indexed, as name, architecture and version:
// a.zuk, holding alpha 1.0 for x86_64, becomes alpha_x86_64_1.0. Whole lists are compared with
// this, so a missing or extra record fails a test.
const strings kThree = {"alpha_x86_64_1.0", "beta_x86_64_2.0", "gamma_x86_64_3.0"};

zu::pkey_ptr new_key() {
    zu::pkey_ptr key(EVP_EC_gen("P-256"));
    if (!key) throw std::runtime_error("cannot make a key");
    return key;
}

// Builds the extension from its textual value and appends it (-1 means at the end). X509_add_ext
// stores a copy, so ext is still freed here. A value such as "hash" is worked out from the
// certificates in ctx, which must be set up before the call.
void add_extension(X509 *cert, X509V3_CTX &ctx, int nid, const char *value) {
    zu::x509_ext_ptr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1)
        throw std::runtime_error(std::string("cannot add the extension ") + value);
}

// A certificate for key named common_name, signed by issuer_key under issuer (itself when
// issuer is null), with the extensions given as (NID, value in the configuration syntax).
zu::x509_ptr make_cert(EVP_PKEY *key, const std::string &common_name, X509 *issuer,
                       EVP_PKEY *issuer_key, long serial,
                       const std::vector<std::pair<int, const char *>> &extensions) {
    zu::x509_ptr cert(X509_new());
    if (!cert) throw std::runtime_error("no memory for a certificate");
    X509 *c = cert.get();
    X509_NAME *name = X509_get_subject_name(c);
    // The order of this chain matters. name points into the certificate, so adding the CN changes
    // the subject in place, and a self-signed certificate copies its issuer name from there;
    // copied earlier, it would still be empty. The first step that fails stops the chain. Validity
    // runs from one hour ago (-3600 s) to 24 hours ahead (86400 s), so the present lies well
    // inside it.
    const bool ok =
        X509_set_version(c, X509_VERSION_3) == 1 &&
        ASN1_INTEGER_set(X509_get_serialNumber(c), serial) == 1 &&
        X509_gmtime_adj(X509_getm_notBefore(c), -3600) &&
        X509_gmtime_adj(X509_getm_notAfter(c), 86400) && X509_set_pubkey(c, key) == 1 &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>(common_name.c_str()), -1,
                                   -1, 0) == 1 &&
        X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name) == 1;
    if (!ok) throw std::runtime_error("cannot fill in the certificate of " + common_name);
    X509V3_CTX ctx;
    // ctx starts uninitialised. This clears its configuration database pointer, as the extension
    // values are complete in themselves and refer to no configuration section.
    X509V3_set_ctx_nodb(&ctx);
    // Without an issuer the certificate stands as its own. A subject key identifier given as
    // "hash" is computed from the subject's public key, so this and the extensions have to follow
    // X509_set_pubkey.
    X509V3_set_ctx(&ctx, issuer ? issuer : c, c, nullptr, nullptr, 0);
    for (const auto &[nid, value] : extensions) add_extension(c, ctx, nid, value);
    // Signing comes last because the signature covers names, dates, key and extensions; a later
    // change would invalidate it. X509_sign returns the length of the signature, hence the test
    // for zero or less.
    if (X509_sign(c, issuer_key, EVP_sha256()) <= 0)
        throw std::runtime_error("cannot sign the certificate of " + common_name);
    return cert;
}

std::string pem_of(X509 *cert) {
    zu::bio_ptr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        throw std::runtime_error("cannot write a certificate");
    char *data = nullptr;
    // The pointer is only lent and leads into the BIO's buffer, so the string is copied out before
    // bio is released.
    const long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

// The key is written without cipher or passphrase, so nginx can load it at start without asking
// for one.
std::string pem_of(EVP_PKEY *key) {
    zu::bio_ptr bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("cannot write a key");
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

// What a TLS server presents: its certificate and key, in PEM.
struct server_identity {
    std::string cert;
    std::string key;
};

// A certificate authority of its own, issuing server certificates.
class test_ca {
  public:
    // Self-signed: no issuer, and its own key as the signing key. CA:TRUE with keyCertSign is what
    // lets a verifier accept it as the issuer of other certificates.
    explicit test_ca(const std::string &common_name)
        : key_(new_key()), cert_(make_cert(key_.get(), common_name, nullptr, key_.get(), 1,
                                           {{NID_basic_constraints, "critical,CA:TRUE"},
                                            {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                            {NID_subject_key_identifier, "hash"}})) {}

    std::string cert_pem() const { return pem_of(cert_.get()); }

    // A server certificate for the subjectAltName alt_name ("IP:127.0.0.1").
    server_identity issue(const char *alt_name) {
        // Each certificate gets a key of its own and the next serial. serial_ starts at 1, the
        // CA's own serial, and is raised before use, so the first server certificate has serial 2.
        zu::pkey_ptr key = new_key();
        zu::x509_ptr cert = make_cert(key.get(), "zum test server", cert_.get(), key_.get(),
                                      ++serial_, server_extensions(alt_name));
        return {pem_of(cert.get()), pem_of(key.get())};
    }

    // A server certificate that vouches for itself, no authority above it.
    static server_identity self_signed(const char *alt_name) {
        // No member is used, so no authority object is needed. The key signs its own certificate,
        // and a client can be made to accept it by having this very certificate in its bundle.
        zu::pkey_ptr key = new_key();
        zu::x509_ptr cert = make_cert(key.get(), "zum self-signed server", nullptr, key.get(), 7,
                                      server_extensions(alt_name));
        return {pem_of(cert.get()), pem_of(key.get())};
    }

  private:
    // Marks a leaf certificate: not a CA, and meant for TLS servers. alt_name is kept as a bare
    // pointer, so it must stay valid until make_cert has returned.
    static std::vector<std::pair<int, const char *>> server_extensions(const char *alt_name) {
        return {{NID_basic_constraints, "critical,CA:FALSE"},
                {NID_key_usage, "critical,digitalSignature"},
                {NID_ext_key_usage, "serverAuth"},
                {NID_subject_alt_name, alt_name}};
    }

    // Declared before cert_ because members are initialised in declaration order and the
    // constructor signs cert_ with this key. Swapping the two would hand make_cert a key not yet
    // made.
    zu::pkey_ptr key_;
    zu::x509_ptr cert_;
    long serial_ = 1;
};

// nginx speaking TLS on every server block, with the identity written into its prefix.
NginxServer::Options tls(const server_identity &id) {
    NginxServer::Options o;
    o.ssl = true;
    o.files = {{"server.crt", id.cert}, {"server.key", id.key}};
    // The file names here must agree with those in files. The directives stand at the http level,
    // from which nginx server blocks inherit them, so a server with several blocks needs only one
    // identity.
    o.http_lines = "ssl_certificate @PREFIX@/server.crt;\nssl_certificate_key @PREFIX@/server.key;";
    return o;
}

// The contents of a stream, read from its start.
std::string contents(FILE *fp) {
    // The stream was last written to, and C wants a flush or a repositioning before it is read.
    // The loop below ends on a zero count, which fread gives at the end of the file and on an
    // error.
    std::fflush(fp);
    std::rewind(fp);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;) out.append(buf, n);
    return out;
}

class ZucHttpHttps : public http_test {
  protected:
    void SetUp() override {
        repo_ = lab_.three();
        ca_file_ = bundle("ca.pem", ca_.cert_pem());
    }

    // A CA bundle file in the lab.
    std::string bundle(const std::string &name, const std::string &pem) {
        const std::string path = lab_.file(name);
        zuftest::write_bytes(path, pem);
        return path;
    }

    // Fetches the package of name through conn; its bytes, or nothing when readpkg fails.
    std::string fetched(void *conn, const char *name, std::int64_t &result) {
        // The list has to stay alive through the call, as readpkg is handed a record out of it.
        // The bytes are read back whatever result says, so a test of a refusal also sees whether
        // something was written.
        list_ptr found = zuctest::find(conn, name);
        if (!found) throw std::runtime_error(std::string("no record of ") + name);
        file_ptr out(std::tmpfile());
        result = zum_zuc_readpkg(conn, found.get()[0], out.get());
        return contents(out.get());
    }

    // Whether a warning, for url, says something about a certificate.
    bool certificate_warning(const std::string &url) const {
        const std::string start = "zuc-http: " + url + ": ";
        // rfind at position 0 is a prefix test. The search for the word starts behind the prefix,
        // so a URL that happens to contain "certificate" is no match.
        for (const std::string &t : log_.texts("WARNING"))
            if (t.rfind(start, 0) == 0 && t.find("certificate", start.size()) != std::string::npos)
                return true;
        return false;
    }

    // Made anew with the fixture for each test, and before SetUp writes its certificate out as the
    // bundle.
    test_ca ca_{"zum test CA"};
    std::string repo_, ca_file_;
};

TEST_F(ZucHttpHttps, AServerTheBundleVouchesForGivesTheCatalogueAndItsFiles) {
    const struct {
        const char *name;
        bool self_signed; // the server's own certificate is the bundle, no authority
    } cases[] = {{"issued by a CA in the bundle", false}, {"self-signed, itself the bundle", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const server_identity id =
            c.self_signed ? test_ca::self_signed("IP:127.0.0.1") : ca_.issue("IP:127.0.0.1");
        const std::string trusted = c.self_signed ? bundle("self.pem", id.cert) : ca_file_;
        NginxServer ng(roots({repo_}), tls(id));
        const std::string base = ng.base_url();
        // Makes sure TLS is in play, as a catalogue fetched over plain HTTP would say nothing
        // about certificates.
        ASSERT_EQ(base.rfind("https://127.0.0.1:", 0), 0u);
        zu::unique_ekva conf = lab_.conf({base}, {{"zuc_cainfo", trusted}});

        conn_ptr conn = connect(conf);
        ASSERT_NE(conn, nullptr);
        ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
        EXPECT_TRUE(log_.has("INFO", "zuc-http: Catalogue cache written, 3 packages from " + base))
            << all_messages();
        list_ptr all = zuctest::find(conn.get());
        ASSERT_EQ(zuctest::punames(all.get()), kThree);
        EXPECT_EQ(std::string(all.get()[0]->abs_uri), base + "/a.zuk");
        EXPECT_STREQ(all.get()[0]->sig_subj, zuftest::kSigner);

        // Each package comes whole over the same kind of connection.
        for (const auto &[name, file] :
             {std::pair{"alpha", "a.zuk"}, std::pair{"gamma", "c.zuk"}}) {
            SCOPED_TRACE(name);
            std::int64_t result = 0;
            const std::string got = fetched(conn.get(), name, result);
            const std::string expected = read_file(repo_ + "/" + file);
            // readpkg reports how many bytes it delivered, so the result has to equal the size of
            // the file in the repository.
            EXPECT_EQ(result, static_cast<std::int64_t>(expected.size())) << all_messages();
            EXPECT_EQ(got, expected);
        }
        const std::string port = std::to_string(ng.port());
        // Each list must have exactly one entry: index, signature and package were asked for once,
        // without a retry. nginx is started anew for each case, so its log holds this case alone.
        EXPECT_EQ(answers(ng, "/catalogue.ldif", 1), strings{port + " 200"});
        EXPECT_EQ(answers(ng, "/catalogue.ldif.sig", 1), strings{port + " 200"});
        EXPECT_EQ(answers(ng, "/a.zuk", 1), strings{port + " 200"});
        EXPECT_EQ(log_.texts("WARNING"), strings{});
        // Cache and log outlive the round. The next case has to fetch the index itself, and its
        // check for no warnings must not depend on this one.
        fs::remove(lab_.cache_file());
        log_.clear();
    }
}

TEST_F(ZucHttpHttps, AServerNoBundleVouchesForIsRefusedAndTheCacheKept) {
    NginxServer ng(roots({repo_}), tls(ca_.issue("IP:127.0.0.1")));
    const std::string base = ng.base_url();
    // Fills the cache over a verified connection. The connection ends with the statement; the
    // cache file remains, and its bytes are the reference for each refused attempt below.
    ASSERT_EQ(zum_zuc_refresh(connect(lab_.conf({base}, {{"zuc_cainfo", ca_file_}})).get()), 0)
        << all_messages();
    const std::string cache = read_file(lab_.cache_file());

    // The repository moves on, so any refresh that got through would change the cache.
    lab_.add("repo", {"d.zuk", "delta", "4.0"});
    lab_.publish("repo");
    touch_later(repo_ + "/catalogue.ldif");

    // Both bundles are well formed but hold other keys than the server's chain. The server's
    // certificate does name the right address, so the missing trust is the one thing left to
    // refuse it for.
    test_ca stranger("some other CA");
    const std::string other_ca = bundle("other-ca.pem", stranger.cert_pem());
    const std::string other_self =
        bundle("other-self.pem", test_ca::self_signed("IP:127.0.0.1").cert);
    const struct {
        const char *name;
        const char *cainfo; // nullptr: no zuc_cainfo, the system's bundle
    } cases[] = {
        {"the system's bundle", nullptr},
        {"another CA", other_ca.c_str()},
        {"another self-signed certificate", other_self.c_str()},
        {"a bundle that is not there", "/nonexistent/ca.pem"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings more;
        if (c.cainfo) more.emplace_back("zuc_cainfo", c.cainfo);
        conn_ptr conn = connect(lab_.conf({base}, more));
        ASSERT_NE(conn, nullptr);
        // Each case logs the same texts, so without this a message of an earlier case could
        // satisfy the checks below.
        log_.clear();
        EXPECT_EQ(zum_zuc_refresh(conn.get()), -1);
        EXPECT_TRUE(certificate_warning(base + "/catalogue.ldif")) << all_messages();
        EXPECT_TRUE(log_.has(
            "ERROR",
            "zuc-http: No mirror gave a usable index, the catalogue cache is left as it was"));
        EXPECT_EQ(read_file(lab_.cache_file()), cache);
        // The records of the cache stay, and their files are not fetched either.
        ASSERT_EQ(zuctest::punames(zuctest::find(conn.get()).get()), kThree);
        std::int64_t result = 0;
        // The cached record still names its file on this server, so the fetch meets the same
        // certificate. Result -1 with no bytes shows that package files are held to the same check
        // as the index.
        EXPECT_EQ(fetched(conn.get(), "alpha", result), "");
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(certificate_warning(base + "/a.zuk")) << all_messages();
    }

    // With the right bundle the new index comes; no refused attempt had reached the server.
    ASSERT_EQ(zum_zuc_refresh(connect(lab_.conf({base}, {{"zuc_cainfo", ca_file_}})).get()), 0)
        << all_messages();
    // No zuc_cainfo is needed here, as connecting takes the records from the cache.
    EXPECT_EQ(
        zuctest::punames(zuctest::find(connect(lab_.conf({base})).get()).get()),
        (strings{"alpha_x86_64_1.0", "beta_x86_64_2.0", "delta_x86_64_4.0", "gamma_x86_64_3.0"}));
    const std::string port = std::to_string(ng.port());
    // The two answers belong to the first refresh and the last; the four refused cases ended in
    // the handshake, before a request was sent. The last is 200 and not 304 because the index had
    // changed.
    EXPECT_EQ(answers(ng, "/catalogue.ldif", 2), (strings{port + " 200", port + " 200"}));
    EXPECT_EQ(answers(ng, ".zuk"), strings{});
}

TEST_F(ZucHttpHttps, ACertificateForAnotherAddressIsRefusedThoughItsIssuerIsTrusted) {
    NginxServer ng(roots({repo_}), tls(ca_.issue("IP:127.0.0.2")));
    conn_ptr conn = connect(lab_.conf({ng.base_url()}, {{"zuc_cainfo", ca_file_}}));
    EXPECT_EQ(zum_zuc_refresh(conn.get()), -1);
    EXPECT_TRUE(certificate_warning(ng.base_url() + "/catalogue.ldif")) << all_messages();
    EXPECT_TRUE(log_.has("ERROR", "zuc-http: No mirror gave a usable index, the catalogue cache "
                                  "is left as it was"));
    // Nothing was cached before in this test, so a refused refresh must not create the file
    // either.
    EXPECT_FALSE(fs::exists(lab_.cache_file()));
}

TEST_F(ZucHttpHttps, AnHttpsMirrorRedirectingToPlainHttpIsRefused) {
    // The same repository in the clear, where the TLS mirror sends requests.
    NginxServer plain(roots({repo_}));
    const std::string to = plain.base_url();
    // Block 0 redirects whatever it is asked for, the index included. Block 1 serves index and
    // signature itself and redirects only paths ending in .zuk, so the rule can be tried on a
    // refresh and on a package fetch separately.
    NginxServer ng(
        {"return 302 " + to + "$request_uri;",
         "root " + repo_ + ";\nlocation ~ \\.zuk$ { return 302 " + to + "$request_uri; }"},
        tls(ca_.issue("IP:127.0.0.1")));

    // The index asked for.
    conn_ptr conn = connect(lab_.conf({ng.base_url(0)}, {{"zuc_cainfo", ca_file_}}));
    EXPECT_EQ(zum_zuc_refresh(conn.get()), -1);
    EXPECT_TRUE(
        log_.has("WARNING", "zuc-http: " + ng.base_url(0) + "/catalogue.ldif: redirected to " + to +
                                "/catalogue.ldif, a scheme that is not allowed here, refused"))
        << all_messages();
    EXPECT_FALSE(fs::exists(lab_.cache_file()));

    // A package file asked for, from a mirror whose index is served over TLS.
    conn_ptr files = connect(lab_.conf({ng.base_url(1)}, {{"zuc_cainfo", ca_file_}}));
    ASSERT_EQ(zum_zuc_refresh(files.get()), 0) << all_messages();
    std::int64_t result = 0;
    EXPECT_EQ(fetched(files.get(), "alpha", result), "");
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(log_.has("WARNING", "zuc-http: " + ng.base_url(1) + "/a.zuk: redirected to " + to +
                                        "/a.zuk, a scheme that is not allowed here, refused"))
        << all_messages();

    // Nothing went out in the clear: the plain server's first request is this one.
    fs::remove(lab_.cache_file());
    ASSERT_EQ(zum_zuc_refresh(connect(lab_.conf({to})).get()), 0) << all_messages();
    // Exactly two answers, for the index and its signature. Had a redirect been followed earlier,
    // its request would stand in this log too and the lists would differ.
    EXPECT_EQ(answers(plain, "", 2), (strings{std::to_string(plain.port()) + " 200",
                                              std::to_string(plain.port()) + " 200"}));
}

TEST_F(ZucHttpHttps, ARedirectThatStaysOnTlsIsFollowed) {
    // Block 0 sends requests on to block 1 of the same nginx. One certificate does for both, since
    // it names an address and no port.
    NginxServer ng({"return 302 https://127.0.0.1:@PORT1@$request_uri;", "root " + repo_ + ";"},
                   tls(ca_.issue("IP:127.0.0.1")));
    // From plain HTTP to TLS is no loss either.
    NginxServer plain("return 301 " + ng.base_url(1) + "$request_uri;");
    const std::string target = std::to_string(ng.port(1)) + " 200";
    const struct {
        const char *name;
        std::string from;
        std::string redirect; // the answer the first server gives, as "PORT STATUS"
        const NginxServer &first;
    } cases[] = {
        {"https to https", ng.base_url(0), std::to_string(ng.port(0)) + " 302", ng},
        {"http to https", plain.base_url(), std::to_string(plain.port()) + " 301", plain},
    };
    // Both cases end at block 1 of ng, whose log keeps growing: each file has been answered there
    // once after the first case and twice after the second.
    std::size_t done = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        conn_ptr conn = connect(lab_.conf({c.from}, {{"zuc_cainfo", ca_file_}}));
        ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
        EXPECT_EQ(zuctest::punames(zuctest::find(conn.get()).get()), kThree);
        std::int64_t result = 0;
        const std::string expected = read_file(repo_ + "/a.zuk");
        EXPECT_EQ(fetched(conn.get(), "alpha", result), expected);
        EXPECT_EQ(result, static_cast<std::int64_t>(expected.size())) << all_messages();
        ++done;
        for (const char *file : {"/catalogue.ldif", "/a.zuk"}) {
            SCOPED_TRACE(file);
            // The redirecting server is a different one in each case, so it shows one answer per
            // file, while the target must show done equal ones.
            EXPECT_EQ(answers(c.first, file, 1, c.first.port(0)), strings{c.redirect});
            EXPECT_EQ(answers(ng, file, done, ng.port(1)), strings(done, target));
        }
        fs::remove(lab_.cache_file());
    }
}

} // namespace
