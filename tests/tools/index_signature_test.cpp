// The signature file of a catalogue index: its text, its reader's refusals, and the check
// against a certificate store through the process's engine handle.
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/common/index_signature.h"
#include "engine/zuf_testutil.h"
#include "engine/zum.h"
#include "ldif/base64.h"

namespace {

using namespace zuftest;
using zucbase::index_check;

// Signs a small catalogue index with a test key, alters the signature file or the index, and
// checks the verdict and the signer's subject that come back. The fixture puts a handle whose
// store trusts the signer into the global zum, where the check finds it, and restores the old one
// afterwards. Refusals of form are kept apart from failures of trust or signature, because the
// former need no handle. Two further tests need no signature: one for the wording of the verdicts
// and one for the setting that demands signed indexes.
constexpr const char *kIndex = "dn: ezukUid=hello_x86_64_1.0,dc=zum,dc=catalogue\n"
                               "objectClass: ezukPackage\nezukName: hello\n\n";

// Changes the first occurrence and throws when there is none, so that a new layout of the
// signature file cannot leave a case testing an unaltered text.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no " + from + " in the text");
    return text.replace(at, from.size(), to);
}

std::string base64(const std::string &bytes) {
    std::string out(LUTIL_BASE64_ENCODE_LEN(bytes.size()), '\0');
    // The buffer has the size the macro gives for the encoded text; the call returns the length
    // really used, and the string is cut to it. A negative return yields an empty string.
    const int n = lutil_b64_ntop(reinterpret_cast<const unsigned char *>(bytes.data()),
                                 bytes.size(), out.data(), out.size());
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

// A store that trusts the test signer, made the process's engine handle for the test.
class IndexSignatureTest : public testing::Test {
  protected:
    void SetUp() override {
        // The certificate has to be in the store before a check, or the good signature would come
        // out as untrusted.
        lab_.trust(certificate().get());
        zum = lab_.handle();
    }
    // Runs before lab_ is destroyed, so the global does not keep pointing to a handle of a
    // finished test.
    void TearDown() override { zum = saved_; }

    // The subject is merely written into the text; the signature is made with the same test key
    // whatever name is given.
    static std::string signature_of(const std::string &index, const char *subject = kSigner) {
        return zucbase::signature_text(subject,
                                       zb::sign_sha256(signing_key(), index.data(), index.size()));
    }

    package_lab lab_;
    // Initialised when the fixture is constructed, thus before SetUp replaces the global.
    zum_handle *saved_ = zum;
};

TEST_F(IndexSignatureTest, TheTextIsOneEntryThatVerifies) {
    const std::string text = signature_of(kIndex);
    // Finding the text at position 0, with the search limited to that position, is a test for a
    // prefix. The data itself is not compared; the two colons after zucSigData mark a Base64 value
    // in LDIF.
    EXPECT_EQ(text.rfind("dn: cn=catalogue.ldif,dc=zum,dc=signature\n"
                         "objectClass: zucIndexSignature\n"
                         "zucSigAlgorithm: rsa-sha256\n"
                         "zucSigSubject: /C=DE/O=Example/CN=Packager\n"
                         "zucSigData:: ",
                         0),
              0u)
        << text;
    EXPECT_TRUE(text.ends_with("\n\n"));
    std::string signer;
    EXPECT_EQ(zucbase::check_index(kIndex, text, signer), index_check::verified);
    EXPECT_EQ(signer, kSigner);
}

struct text_case {
    const char *label;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    // It gets the good signature file and returns the altered one.
    std::string (*change)(const std::string &sig);
    index_check expected;
    const char *signer; // the subject check_index gives back
};

// The cases come in three groups: changes that do no harm, texts that are refused as malformed and
// give back no subject, and at the end two well-formed texts that fail in the check itself. In the
// first of those two, a single colon makes the Base64 characters the value, so the bytes are no
// longer the signature.
const std::vector<text_case> kTextCases = {
    {"trailing empty lines", [](const std::string &t) { return t + "\n\n\n"; },
     index_check::verified, kSigner},
    {"without the closing empty line",
     [](const std::string &t) { return t.substr(0, t.size() - 1); }, index_check::verified,
     kSigner},
    {"an attribute this reader does not know",
     [](const std::string &t) {
         return replaced(t, "zucSigAlgorithm", "zucSigComment: made by hand\nzucSigAlgorithm");
     },
     index_check::verified, kSigner},
    {"a comment line",
     [](const std::string &t) { return replaced(t, "objectClass", "# a note\nobjectClass"); },
     index_check::verified, kSigner},
    {"another algorithm",
     [](const std::string &t) { return replaced(t, "rsa-sha256", "rsa-sha1"); },
     index_check::malformed, ""},
    {"the algorithm in capitals",
     [](const std::string &t) { return replaced(t, "rsa-sha256", "RSA-SHA256"); },
     index_check::malformed, ""},
    {"another object class",
     [](const std::string &t) { return replaced(t, "zucIndexSignature", "zucOther"); },
     index_check::malformed, ""},
    {"no subject",
     [](const std::string &t) {
         return replaced(t, "zucSigSubject: /C=DE/O=Example/CN=Packager\n", "");
     },
     index_check::malformed, ""},
    {"an empty subject",
     [](const std::string &t) {
         return replaced(t, "zucSigSubject: /C=DE/O=Example/CN=Packager", "zucSigSubject: ");
     },
     index_check::malformed, ""},
    {"a subject of two lines",
     [](const std::string &t) {
         // Base64 can carry a newline that a plain LDIF value could not, so the reader has to
         // judge the subject after decoding it.
         return replaced(t, "zucSigSubject: /C=DE/O=Example/CN=Packager",
                         "zucSigSubject:: " + base64("/C=DE/O=Example/CN=Packager\n/CN=x"));
     },
     index_check::malformed, ""},
    {"the subject twice",
     [](const std::string &t) {
         // A second subject would leave open which signer is meant, so the file is refused, not
         // read by its first or last value.
         return replaced(t, "zucSigData", "zucSigSubject: /CN=Other\nzucSigData");
     },
     index_check::malformed, ""},
    {"no signature data",
     [](const std::string &t) { return t.substr(0, t.find("zucSigData")) + "\n"; },
     index_check::malformed, ""},
    {"bad Base64",
     [](const std::string &t) { return replaced(t, "zucSigData:: ", "zucSigData:: *"); },
     index_check::malformed, ""},
    {"no dn line", [](const std::string &t) { return t.substr(t.find('\n') + 1); },
     index_check::malformed, ""},
    {"a second entry",
     [](const std::string &t) { return t + "dn: cn=more\nzucSigData:: AA==\n\n"; },
     index_check::malformed, ""},
    {"text after the entry", [](const std::string &t) { return t + "garbage"; },
     index_check::malformed, ""},
    {"empty", [](const std::string &) { return std::string(); }, index_check::malformed, ""},
    // What would otherwise be harmless empty lines makes the file larger than any signature.
    {"larger than a signature file",
     [](const std::string &t) { return t + std::string(64 * 1024, '\n'); }, index_check::malformed,
     ""},
    {"the data as text, not Base64",
     [](const std::string &t) { return replaced(t, "zucSigData:: ", "zucSigData: "); },
     index_check::invalid, kSigner},
    {"a signer the store does not know",
     [](const std::string &t) { return replaced(t, "CN=Packager", "CN=Stranger"); },
     index_check::untrusted, "/C=DE/O=Example/CN=Stranger"},
};

TEST_F(IndexSignatureTest, ReadsOnlyWellFormedSignatureFiles) {
    const std::string good = signature_of(kIndex);
    for (const text_case &c : kTextCases) {
        SCOPED_TRACE(c.label);
        // Filled beforehand to show that a malformed file clears the subject and does not leave
        // the caller with an old one.
        std::string signer = "left over";
        EXPECT_EQ(zucbase::check_index(kIndex, c.change(good), signer), c.expected);
        EXPECT_EQ(signer, c.signer);
    }
}

TEST_F(IndexSignatureTest, TheIndexMustBeTheOneSigned) {
    const std::string sig = signature_of(kIndex);
    std::string signer;
    const std::string index = kIndex;
    // One byte more, one byte less, a letter in another case and nothing at all: the signature
    // covers the exact bytes, with no tidying of lines or case.
    for (const std::string &other :
         {index + "\n", index.substr(1), replaced(index, "hello", "hellO"), std::string()}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(zucbase::check_index(other, sig, signer), index_check::invalid);
    }
    // An empty index can be signed like any other.
    EXPECT_EQ(zucbase::check_index("", signature_of(""), signer), index_check::verified);
}

TEST_F(IndexSignatureTest, WithoutAnEngineHandleNothingIsChecked) {
    // TearDown puts the saved handle back, so this does not reach other tests.
    zum = nullptr;
    std::string signer;
    EXPECT_EQ(zucbase::check_index(kIndex, signature_of(kIndex), signer), index_check::unchecked);
    // The subject is read from the text before a handle is needed, so it is given back though
    // nothing was verified. For the same reason a malformed file is still recognised below.
    EXPECT_EQ(signer, kSigner);
    EXPECT_EQ(zucbase::check_index(kIndex, "not one", signer), index_check::malformed);
}

TEST(IndexSignature, EveryResultHasItsOwnDescription) {
    std::set<std::string> seen;
    // insert reports false for a text already in the set, so two verdicts with the same wording
    // fail. A verdict added to the enumeration must be added to this list by hand.
    for (index_check r : {index_check::verified, index_check::malformed, index_check::untrusted,
                          index_check::invalid, index_check::expired, index_check::not_yet_valid,
                          index_check::unchecked})
        EXPECT_TRUE(seen.insert(zucbase::describe(r)).second) << zucbase::describe(r);
    EXPECT_EQ(std::string(zucbase::describe(index_check::invalid)),
              "the signature does not match the index");
}

// Not set: the module's own default; any value that is not a yes or a no asks for signatures.
TEST(IndexSignature, TheSettingIsYesOrNoElseTheFallback) {
    struct setting {
        const char *value; // NULL: not set
        bool fallback;
        bool expected;
    };
    // Spellings of yes and no are paired with the opposite fallback, which shows that the value
    // decides and not the default. An empty value counts as set and asks for signatures, while a
    // null one takes the fallback.
    for (const setting &c : std::vector<setting>{{"yes", false, true},
                                                 {"YES", false, true},
                                                 {"no", true, false},
                                                 {"No", true, false},
                                                 {"1", false, true},
                                                 {"true", false, true},
                                                 {"On", false, true},
                                                 {"0", true, false},
                                                 {"false", true, false},
                                                 {"OFF", true, false},
                                                 {"maybe", false, true},
                                                 {"", false, true},
                                                 {"", true, true},
                                                 {nullptr, false, false},
                                                 {nullptr, true, true}}) {
        // A null pointer must not be streamed as text, hence the substitute.
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        zu::unique_ekva conf(ekva_init(2));
        // ekva_addval gets the address of the pointer and may change it. The owner therefore lets
        // go first and takes back whatever pointer results, so that the list is freed once.
        ekva *rec = conf.release();
        if (c.value) ekva_addval(&rec, "zuc_require_signed_index", c.value, EKVA_REPLACE);
        conf.reset(rec);
        EXPECT_EQ(zucbase::require_signed_index(conf.get(), c.fallback), c.expected);
    }
    // Without any configuration the fallback holds, as for a key that is not set.
    EXPECT_TRUE(zucbase::require_signed_index(nullptr, true));
}

} // namespace
