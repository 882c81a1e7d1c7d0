// pzum trust shows a certificate before adding it, lists the store and takes a certificate
// out by its fingerprint; an untrusted package's error names its signer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "pzum/pzum_fixture.h"

namespace zumtest {
namespace {

// Runs pzum on a sandboxed box and checks what its trust command prints and what it leaves in the
// box's certstore directory. second_signer writes a fresh certificate into the box's temporary
// files for a test to hand over, and openssl_fingerprint gives the fingerprint to expect, so the
// tests that use it are skipped where openssl_here finds no program. The last two tests do without
// it: they prepare the store by copying or deleting files directly, then look at how pzum copes.
constexpr uid_t kNobody = 65534;

// The fingerprint as the openssl program prints it, for an opinion independent of ours.
std::string openssl_fingerprint(const std::string &pem) {
    // The program prints a label, '=' and the hex pairs, and only what follows the first '=' is
    // returned, without its newline. The result is empty if the command cannot be started or
    // prints no '='. The single quotes suit only a path that contains none itself.
    const std::string cmd = "openssl x509 -noout -fingerprint -sha256 -in '" + pem + "'";
    std::FILE *p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    char buf[256] = {};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    ::pclose(p);
    std::string line = got ? buf : "";
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return {};
    line = line.substr(eq + 1);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// The key's initializer runs before the constructor body, which needs the key for the certificate.
// The file lies among the box's temporary files, so the box must be made first.
struct second_signer {
    zb::pkey_ptr key = zb::make_rsa_key();
    zb::x509_ptr cert;
    std::string pem;
    second_signer(const pzum_box &box, const std::string &subject, const std::string &file) {
        cert = zb::make_certificate(key.get(), subject, {});
        pem = box.tmp().file(file);
        zb::write_certificate(cert.get(), pem);
    }
};

bool openssl_here() {
    return ::access("/usr/bin/openssl", X_OK) == 0;
}

TEST(PzumTrustDetails, ShowsSubjectFingerprintAndValidityBeforeTrusting) {
    if (!openssl_here()) GTEST_SKIP() << "no openssl program";
    pzum_box box;
    const second_signer other(box, "/C=DE/O=Other/CN=Second", "second.pem");
    const std::string fp = openssl_fingerprint(other.pem);
    // 32 bytes of SHA-256 make 64 hex digits and 31 colons, 95 characters; an empty result from
    // the helper stops the test here.
    ASSERT_EQ(fp.size(), 95u) << fp;
    const run_result r = box.run({"trust", other.pem});
    ASSERT_EQ(r.status, 0) << show(r);
    const std::size_t subject = r.out.find("subject:     /C=DE/O=Other/CN=Second\n");
    const std::size_t print = r.out.find("fingerprint: " + fp + " (SHA-256)\n");
    const std::size_t valid = r.out.find("valid:       from ");
    const std::size_t trusting = r.out.find("pzum: trusting ");
    EXPECT_NE(subject, std::string::npos) << show(r);
    EXPECT_NE(print, std::string::npos) << show(r);
    EXPECT_NE(valid, std::string::npos) << show(r);
    // This has to be fatal: npos is the largest size_t, so the comparison below would pass if the
    // line were absent.
    ASSERT_NE(trusting, std::string::npos) << show(r);
    EXPECT_LT(valid, trusting);
    EXPECT_TRUE(contains(r.out, " UTC until ")) << show(r);
}

TEST(PzumTrustList, OneLinePerTrustedCertificateAndReadableByAnyone) {
    if (!openssl_here()) GTEST_SKIP() << "no openssl program";
    pzum_box box;
    const second_signer other(box, "/C=DE/O=Other/CN=Second", "second.pem");
    ASSERT_EQ(box.run({"--yes", "trust", other.pem}).status, 0);
    const run_result r = box.run({"trust", "--list"});
    ASSERT_EQ(r.status, 0) << show(r);
    const auto lines = r.out_lines();
    // One line is for the signer the box trusts from the start, the other for the certificate just
    // added.
    ASSERT_EQ(lines.size(), 2u) << show(r);
    bool found_other = false;
    for (const std::string &line : lines) {
        EXPECT_TRUE(contains(line, "  valid from ")) << line;
        if (line.starts_with(openssl_fingerprint(other.pem) + "  /C=DE/O=Other/CN=Second  "))
            found_other = true;
    }
    EXPECT_TRUE(found_other) << show(r);
    EXPECT_TRUE(contains(r.out, "  " + std::string(sandbox::kSigner) + "  ")) << show(r);

    // Only root can start pzum under another uid, so for other users the test ends here, passed
    // with the checks made so far.
    if (::geteuid() != 0) return;
    run_opts o;
    o.uid = kNobody;
    const run_result nobody = box.run({"trust", "--list"}, o);
    EXPECT_EQ(nobody.status, 0) << show(nobody);
    EXPECT_EQ(nobody.out, r.out);
}

TEST(PzumTrustRemove, TakesTheCertificateOutByItsFingerprint) {
    if (!openssl_here()) GTEST_SKIP() << "no openssl program";
    pzum_box box;
    const second_signer other(box, "/C=DE/O=Other/CN=Second", "second.pem");
    ASSERT_EQ(box.run({"--yes", "trust", other.pem}).status, 0);
    const std::string stored = box.inventory() + "/certstore/" + zb::store_name(other.cert.get());
    ASSERT_TRUE(fs::exists(stored));
    // Lower case without colons names it too.
    std::string bare;
    // "AB:CD" becomes "abcd", and the 95 characters shrink to 64. The cast to unsigned char
    // matters because tolower is undefined for negative values.
    for (char c : openssl_fingerprint(other.pem))
        if (c != ':') bare += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    // A dry run has to succeed and still leave the file, or the real removal below would have
    // nothing to take out.
    const run_result dry = box.run({"--dry-run", "trust", "--remove", bare});
    EXPECT_EQ(dry.status, 0) << show(dry);
    EXPECT_TRUE(fs::exists(stored));

    const run_result r = box.run({"trust", "--remove", bare});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_FALSE(fs::exists(stored));
    EXPECT_TRUE(
        contains(r.out, "pzum: no longer trusting /C=DE/O=Other/CN=Second (" + stored + ")\n"))
        << show(r);
    // The box's own signer remains, so the removal took only the certificate that was named.
    EXPECT_EQ(box.run({"trust", "--list"}).out_lines().size(), 1u);

    const run_result again = box.run({"trust", "--remove", bare});
    // A fingerprint without a match is a failed request, status 1, and the message repeats it as
    // typed; leaving it out altogether is a usage error, status 2.
    EXPECT_EQ(again.status, 1) << show(again);
    EXPECT_EQ(again.err, "pzum: no trusted certificate has the fingerprint " + bare +
                             " (pzum trust --list shows them)\n");
    EXPECT_EQ(box.run({"trust", "--remove"}).status, 2);
}

TEST(PzumTrustRemove, ANumberedNameLeavesNoGapBeforeTheNextOne) {
    pzum_box box;
    const std::string store = box.inventory() + "/certstore/";
    const second_signer a(box, "/CN=A", "a.pem");
    const second_signer b(box, "/CN=B", "b.pem");
    const second_signer c(box, "/CN=C", "c.pem");
    // Names as subjects whose hashes collide would get them.
    const std::string hash = zb::store_name(a.cert.get()).substr(0, 8);
    // The three subjects differ, so their names are forced to share one hash here. The first name
    // bears no number, the second gets .0 and the third .1.
    fs::copy_file(a.pem, store + hash + ".crt");
    fs::copy_file(b.pem, store + hash + ".0.crt");
    fs::copy_file(c.pem, store + hash + ".1.crt");
    const run_result list = box.run({"trust", "--list"});
    std::string fp_b;
    for (const std::string &line : list.out_lines())
        if (contains(line, "  /CN=B  ")) fp_b = line.substr(0, line.find(' '));
    // The fingerprint comes from pzum's own list, so this test needs no openssl program; an empty
    // one would make the removal below meaningless.
    ASSERT_FALSE(fp_b.empty()) << show(list);

    const run_result r = box.run({"trust", "--remove", fp_b});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_TRUE(fs::exists(store + hash + ".0.crt"));
    EXPECT_FALSE(fs::exists(store + hash + ".1.crt"));
    // That .0 exists proves little, as B had that name before; the subject shows that C moved down
    // from .1.
    EXPECT_EQ(zb::subject_line(zb::load_certificate(store + hash + ".0.crt").get()), "/CN=C");
}

TEST(PzumUntrusted, TheErrorNamesTheSigner) {
    pzum_box box;
    const std::string file =
        box.build({.name = "editor", .data = {{"/usr/bin/editor", "#e\n", 0755}}});
    // The store is emptied only after the package is built, so the package is signed but its
    // signer is unknown at install time. Even --yes must not get past that.
    for (const auto &e : fs::directory_iterator(box.inventory() + "/certstore"))
        fs::remove(e.path());
    const run_result r = box.run({"--yes", "install", file});
    EXPECT_EQ(r.status, 1) << show(r);
    EXPECT_TRUE(contains(r.err, "Failure verifying signature of ")) << show(r);
    EXPECT_TRUE(contains(r.err, "Its signer " + std::string(sandbox::kSigner) +
                                    " is not among the trusted certificates\n"))
        << show(r);
}

} // namespace
} // namespace zumtest
