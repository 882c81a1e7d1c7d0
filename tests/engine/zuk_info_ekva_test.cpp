// Package records in attribute form, unique names and status words.
#include "engine/zuk_info.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/zum.h"
#include "foundation/handles.h"
#include "ldif/ldif.h"
#include "zuk_info_testutil.h"

namespace {

using zuitest::make_record;
using zuitest::owned_info;

using entries = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The entries after the header, values NULL as nullopt.
entries entries_of(ekva *rec) {
    entries out;
    // Element 0 is the header, so the walk starts at 1; a NULL pointer closes the array.
    for (ekva *p = rec + 1; *p; ++p)
        out.emplace_back((*p)->key,
                         (*p)->value ? std::optional<std::string>((*p)->value) : std::nullopt);
    return out;
}

// calloc leaves the slot after the last item NULL, which ends the array. The strings are separate
// strdup copies, like the other strings put into a record here.
char **make_arr(const std::vector<std::string> &items) {
    auto **arr = static_cast<char **>(std::calloc(items.size() + 1, sizeof(char *)));
    for (size_t i = 0; i < items.size(); ++i) arr[i] = strdup(items[i].c_str());
    return arr;
}

// A record with every field set; signature bytes 00 01 02 ff.
owned_info full_record() {
    owned_info zui = make_record("foo", "1.2.3", "gtk", ZUM_ARCH_I686);
    zui->creator = strdup("Jane");
    zui->description = strdup("A test package");
    zui->depends = make_arr({"libc", "zlib"});
    zui->data_size = 123456;
    zui->file_size = 7890;
    zui->file_hash = strdup("0123456789abcdef0123456789abcdef01234567");
    zui->abs_uri = strdup("http://example.org/foo.zuk");
    zui->rel_uri = strdup("foo.zuk");
    zui->install_time = 1700000000;
    // With D the install head shows up in the installed form; the sparse record below uses X,
    // which leaves it out.
    zui->install_type = 'D';
    zui->install_head = strdup("bar");
    // Three zeroed slots for two times: the 0 left in the last slot ends the list, since no count
    // is stored beside it.
    zui->update_times = static_cast<int64_t *>(std::calloc(3, sizeof(int64_t)));
    zui->update_times[0] = 1700000100;
    zui->update_times[1] = 1700000200;
    zui->sig_subj = strdup("/CN=Signer");
    // The first byte is NUL, so code that took the signature for a C string would see it as empty;
    // sig_len has to carry the length. In base64 the four bytes are AAEC/w==.
    const unsigned char sig[] = {0x00, 0x01, 0x02, 0xff};
    zui->sig_data = static_cast<unsigned char *>(std::malloc(sizeof sig));
    std::memcpy(zui->sig_data, sig, sizeof sig);
    zui->sig_len = sizeof sig;
    zui->sig_status = ZUS_VERIFIED;
    return zui;
}

// What all three forms of full_record() begin with, in this order, so a changed value there must
// be changed here too. A list gives one entry per item under the same key, as the two dependencies
// show.
const entries kCommonHead = {
    {"ezukName", "foo"},
    {"ezukVariant", "gtk"},
    {"ezukVersion", "1.2.3"},
    {"ezukArchitecture", "i686"},
    {"ezukCreator", "Jane"},
    {"ezukSignature", "Verified"},
    {"ezukDescription", "A test package"},
    {"ezukDependency", "libc"},
    {"ezukDependency", "zlib"},
    {"ezukDataSize", "123456"},
};

// Takes its first argument by value, so the shared constant is copied and stays as it is for the
// next test.
entries concat(entries a, const entries &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The catalogue form adds signature, file size, hash and both URIs to the common head. The install
// fields are set in the record as well and must not appear, which the comparison of the whole list
// checks.
TEST(ZukInfoEkva, CatalogueForm) {
    owned_info zui = full_record();
    zu::unique_ekva rec(zuk_info_ekva(zui.get(), ZUK_KIND_CATALOGUE));
    ASSERT_TRUE(rec);
    EXPECT_STREQ(rec.get()[0]->key, "#EKVA_10:40:4");
    EXPECT_EQ(rec.get()[0]->value, nullptr);
    EXPECT_EQ(entries_of(rec.get()),
              concat(kCommonHead, {{"ezukRsaSigSubj", "/CN=Signer"},
                                   {"ezukRsaSigData;binary", "AAEC/w=="},
                                   {"ezukFileSize", "7890"},
                                   {"ezukFileHash", "0123456789abcdef0123456789abcdef01234567"},
                                   {"ezukAbsoluteURI", "http://example.org/foo.zuk"},
                                   {"ezukRelativeURI", "foo.zuk"}}));
}

// Size, hash and URIs are set in the record but left out here; of the extra entries only the
// signature's subject and bytes remain.
TEST(ZukInfoEkva, PackageFileForm) {
    owned_info zui = full_record();
    zu::unique_ekva rec(zuk_info_ekva(zui.get(), ZUK_KIND_FILE));
    ASSERT_TRUE(rec);
    EXPECT_EQ(entries_of(rec.get()), concat(kCommonHead, {{"ezukRsaSigSubj", "/CN=Signer"},
                                                          {"ezukRsaSigData;binary", "AAEC/w=="}}));
}

// Subject and signature bytes are dropped in this form, while the status word from the common head
// stays. The zero that ends the update times gives no entry of its own.
TEST(ZukInfoEkva, InstalledForm) {
    owned_info zui = full_record();
    zu::unique_ekva rec(zuk_info_ekva(zui.get(), ZUK_KIND_INSTALLED));
    ASSERT_TRUE(rec);
    EXPECT_EQ(entries_of(rec.get()), concat(kCommonHead, {{"ezukInstallTime", "1700000000"},
                                                          {"ezukUpdateTime", "1700000100"},
                                                          {"ezukUpdateTime", "1700000200"},
                                                          {"ezukInstallType", "D"},
                                                          {"ezukInstallHead", "bar"}}));
}

// A missing string or an empty list keeps its key with an absent value, whereas a number prints as
// 0. Some entries vanish altogether: the status word, the install head for type X and the
// signature bytes.
TEST(ZukInfoEkva, SparseRecordGivesAbsentValues) {
    owned_info zui = make_record("bare", "1", nullptr, ZUM_ARCH_ANY);
    zui->install_type = 'X';
    zui->install_head = strdup("ignored for X");
    zui->sig_subj = strdup("/CN=Signer"); // a subject without bytes gives no binary entry
    // Shared by both forms below. It has no ezukSignature entry, since no status with a word to it
    // was set.
    const entries head = {{"ezukName", "bare"},
                          {"ezukVariant", std::nullopt},
                          {"ezukVersion", "1"},
                          {"ezukArchitecture", "any"},
                          {"ezukCreator", std::nullopt},
                          {"ezukDescription", std::nullopt},
                          {"ezukDependency", std::nullopt},
                          {"ezukDataSize", "0"}};
    zu::unique_ekva installed(zuk_info_ekva(zui.get(), ZUK_KIND_INSTALLED));
    ASSERT_TRUE(installed);
    EXPECT_EQ(entries_of(installed.get()), concat(head, {{"ezukInstallTime", "0"},
                                                         {"ezukUpdateTime", std::nullopt},
                                                         {"ezukInstallType", "X"}}));
    zu::unique_ekva file(zuk_info_ekva(zui.get(), ZUK_KIND_FILE));
    ASSERT_TRUE(file);
    EXPECT_EQ(entries_of(file.get()), concat(head, {{"ezukRsaSigSubj", "/CN=Signer"}}));
}

// Only four states have a word. For the others, expired and not yet valid certificates among them,
// the entry is left out, so a reader of the record cannot tell them from an unchecked signature.
// The bare 42 shows that a number without a word is no error.
TEST(ZukInfoEkva, SignatureWordByStatus) {
    const std::vector<std::pair<int, std::optional<std::string>>> cases = {
        {ZUS_VERIFIED, "Verified"},
        {ZUS_INVALID, "Invalid"},
        {ZUS_UNTRUSTED, "Untrusted"},
        {ZUS_MISSING, "Missing"},
        {ZUS_UNCHECKED, std::nullopt},
        {ZUS_CERT_EXPIRED, std::nullopt},
        {ZUS_CERT_NOT_YET_VALID, std::nullopt},
        {42, std::nullopt},
    };
    for (const auto &[status, word] : cases) {
        owned_info zui = full_record();
        zui->sig_status = status;
        zu::unique_ekva rec(zuk_info_ekva(zui.get(), ZUK_KIND_FILE));
        ASSERT_TRUE(rec);
        // Counting keys tells a left-out entry from one with an absent value, which would still
        // count as 1.
        EXPECT_EQ(ekva_cntval(rec.get(), "ezukSignature"), word ? 1 : 0) << status;
        if (word) {
            EXPECT_EQ(ekva_getval(rec.get(), "ezukSignature"), *word) << status;
            // It stands between the identity and the description.
            EXPECT_EQ(entries_of(rec.get())[5].first, "ezukSignature");
        }
    }
}

// Without a record the function returns the keys of the chosen kind, all with absent values. The
// lists are not those of a filled record: ezukSignature and ezukDataSize are missing, and the
// installed kind names the signature's subject and bytes, which it leaves out for a real record.
TEST(ZukInfoEkva, HeadingForms) {
    const entries common = {{"ezukName", std::nullopt},
                            {"ezukVariant", std::nullopt},
                            {"ezukVersion", std::nullopt},
                            {"ezukArchitecture", std::nullopt},
                            {"ezukCreator", std::nullopt},
                            {"ezukDescription", std::nullopt},
                            {"ezukDependency", std::nullopt},
                            {"ezukRsaSigSubj", std::nullopt},
                            {"ezukRsaSigData;binary", std::nullopt}};
    const std::vector<std::pair<int, entries>> cases = {
        {ZUK_KIND_CATALOGUE, concat(common, {{"ezukFileSize", std::nullopt},
                                             {"ezukFileHash", std::nullopt},
                                             {"ezukAbsoluteURI", std::nullopt},
                                             {"ezukRelativeURI", std::nullopt}})},
        {ZUK_KIND_INSTALLED, concat(common, {{"ezukInstallTime", std::nullopt},
                                             {"ezukUpdateTime", std::nullopt},
                                             {"ezukInstallType", std::nullopt},
                                             {"ezukInstallHead", std::nullopt}})},
        {ZUK_KIND_FILE, common},
    };
    for (const auto &[kind, want] : cases) {
        zu::unique_ekva rec(zuk_info_ekva(nullptr, kind));
        ASSERT_TRUE(rec);
        EXPECT_STREQ(rec.get()[0]->key, "#EKVA_10:40:4");
        EXPECT_EQ(entries_of(rec.get()), want) << kind;
    }
}

// The path runs from record to attributes to LDIF text, through the parser to a second record and
// back to attributes. Comparing attribute lists covers just the fields of the catalogue form;
// install data never enters the text.
TEST(ZukInfoEkva, CatalogueFormReadsBackAsTheSameRecord) {
    owned_info zui = full_record();
    zu::unique_ekva rec(zuk_info_ekva(zui.get(), ZUK_KIND_CATALOGUE));
    ASSERT_TRUE(rec);
    zu::unique_str text(ekva2ldif(rec.get()));
    ASSERT_TRUE(text);
    owned_info back(zuk_info_parse("foo", ZUK_KIND_CATALOGUE, text.get(), nullptr));
    ASSERT_TRUE(back) << text.get();
    zu::unique_ekva again(zuk_info_ekva(back.get(), ZUK_KIND_CATALOGUE));
    ASSERT_TRUE(again);
    // Everything but the status, which is never read.
    entries want = entries_of(rec.get());
    // The second list has no status word, so it must go from the expected one before the two are
    // compared.
    std::erase_if(want, [](const auto &e) { return e.first == "ezukSignature"; });
    EXPECT_EQ(entries_of(again.get()), want);
    // The length has to come from decoding the base64 text; 4 shows that the leading NUL byte did
    // not cut the signature short.
    EXPECT_EQ(back->sig_len, 4u);
}

// The parts are name, variant, architecture and version, joined by underscores. A missing variant
// takes its underscore with it, as in fonts_any_2, and a dash inside a version is kept.
TEST(ZukInfoPuname, NamesTheBuild) {
    struct puname_case {
        const char *name;
        const char *variant;
        int arch;
        const char *version;
        const char *want;
    };
    const std::vector<puname_case> cases = {
        {"bash", nullptr, ZUM_ARCH_X86_64, "5.1", "bash_x86_64_5.1"},
        {"gcc", "cross", ZUM_ARCH_X86_64, "11.2", "gcc_cross_x86_64_11.2"},
        {"fonts", nullptr, ZUM_ARCH_ANY, "2", "fonts_any_2"},
        {"kernel", "smp", ZUM_ARCH_MIPS, "6.1-r2", "kernel_smp_mips_6.1-r2"},
    };
    for (const auto &c : cases) {
        // make_record takes the version second and the architecture last, unlike the order of the
        // fields in puname_case.
        owned_info zui = make_record(c.name, c.version, c.variant, c.arch);
        EXPECT_STREQ(zuk_puname(zui.get()), c.want);
    }
    EXPECT_EQ(zuk_puname(nullptr), nullptr);
}

// A result holds only until the next call, which writes over it, so a caller who needs two names
// at once must copy the first.
TEST(ZukInfoPuname, OneSharedBufferCutAt1023Characters) {
    owned_info a = make_record("a", "1");
    owned_info b = make_record("b", "2");
    const char *first = zuk_puname(a.get());
    // Copied before the second call, after which first points at the text for b.
    const std::string kept = first;
    const char *second = zuk_puname(b.get());
    EXPECT_EQ(first, second);
    EXPECT_EQ(kept, "a_x86_64_1");
    EXPECT_STREQ(second, "b_x86_64_2");

    const std::string long_name(3000, 'n');
    owned_info big = make_record(long_name.c_str(), "1", "v");
    // The cut falls inside the 3000-letter name, so variant, architecture and version are lost:
    // two long names that agree in their first 1023 characters give the same result.
    EXPECT_EQ(std::string(zuk_puname(big.get())), long_name.substr(0, 1023));
}

TEST(ZukInfoStatDesc, WordByLetter) {
    const std::vector<std::pair<char, std::string>> cases = {
        {'I', "installed"},   {'R', "available remotely"}, {'L', "available locally"},
        {'i', "unavailable"}, {'X', "unavailable"},        {'\0', "unavailable"},
    };
    for (const auto &[letter, word] : cases) EXPECT_EQ(zuk_stat_desc(letter), word) << letter;
}

} // namespace
