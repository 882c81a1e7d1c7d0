/*
 * Runs x509_str2subj, asn1_utc_time and utc_offset through tables of inputs and compares results
 * and standard error text exactly. Subject rows go from text to an X509_NAME, then back through
 * OpenSSL's one-line form, so that parsing and escaping are checked together. Time rows are built
 * as raw ASN.1 strings, which lets malformed text reach the conversion. The local zone and the
 * captured error stream belong to the whole process, so zones are set through guards and each
 * capture is closed before the next one starts.
 */
#include "engine/osslutil.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include "foundation/crypto_handles.h"
#include "foundation/handles.h"
#include "support/guards.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

using zumtest::tz_guard;

using asn1_ptr = zu::c_ptr<ASN1_STRING, ASN1_STRING_free>;

std::string oneline(const X509_NAME *name) {
    zu::ossl_str line(X509_NAME_oneline(name, nullptr, 0));
    return line ? line.get() : "<none>";
}

// Where parses is false, line, entries and rdns are not looked at; complaint is compared for every
// row, since a name can parse and still have an attribute skipped.
struct subject_case {
    const char *text;
    int multirdn;
    bool parses;
    const char *line; // one-line form of the parsed name
    int entries;
    int rdns;
    const char *complaint; // everything written to standard error
};

// OpenSSL writes '/' and '+' inside a value escaped, a backslash as it is.
const std::vector<subject_case> kSubjects = {
    {"/C=DE/O=Example/CN=Packager", 0, true, "/C=DE/O=Example/CN=Packager", 3, 3, ""},
    {"/", 0, true, "", 0, 0, ""},
    {"/CN=x/", 0, true, "/CN=x", 1, 1, ""},
    {"/commonName=long form", 0, true, "/CN=long form", 1, 1, ""},
    {"/2.5.4.10=dotted", 0, true, "/O=dotted", 1, 1, ""},
    {"/CN=a\\/b", 0, true, "/CN=a\\/b", 1, 1, ""},
    {"/C\\N=escaped type", 0, true, "/CN=escaped type", 1, 1, ""},
    {"/CN=a\\\\b", 0, true, "/CN=a\\b", 1, 1, ""},
    {"/CN=a=b", 0, true, "/CN=a=b", 1, 1, ""},
    {"/CN=a+O=b", 0, true, "/CN=a\\+O=b", 1, 1, ""},
    {"/CN=a+O=b/C=DE", 1, true, "/CN=a+O=b/C=DE", 3, 2, ""},
    {"/XYZ=1/CN=a", 0, true, "/CN=a", 1, 1, "Subject Attribute XYZ has no known NID, skipped\n"},
    {"/=v/CN=a", 0, true, "/CN=a", 1, 1, "Subject Attribute  has no known NID, skipped\n"},
    {"/CN=/O=b", 0, true, "/O=b", 1, 1, "No value provided for Subject Attribute CN, skipped\n"},
    {"CN=x", 0, false, nullptr, 0, 0, "Subject does not start with '/'.\n"},
    {"", 0, false, nullptr, 0, 0, "Subject does not start with '/'.\n"},
    {"/CN", 0, false, nullptr, 0, 0,
     "end of string encountered while processing type of subject name element #0\n"},
    {"/CN=", 0, false, nullptr, 0, 0,
     "end of string encountered while processing type of subject name element #0\n"},
    {"/O=a/CN=", 0, false, nullptr, 0, 0,
     "end of string encountered while processing type of subject name element #1\n"},
    {"/O=a/C=DE/CN", 0, false, nullptr, 0, 0,
     "end of string encountered while processing type of subject name element #2\n"},
    {"/CN=x\\", 0, false, nullptr, 0, 0, "escape character at end of string\n"},
    {"/C\\", 0, false, nullptr, 0, 0, "escape character at end of string\n"},
    // A country code has two letters; the name cannot take this value.
    {"/C=DEU", 0, false, nullptr, 0, 0, ""},
};

TEST(X509Str2Subj, ParsesOneLineSubjects) {
    for (const auto &c : kSubjects) {
        SCOPED_TRACE(c.text);
        // GoogleTest allows one capture at a time, so the text is fetched straight after the call,
        // before an ASSERT can leave the test.
        CaptureStderr();
        zu::x509_name_ptr name(x509_str2subj(c.text, MBSTRING_ASC, c.multirdn));
        EXPECT_EQ(GetCapturedStderr(), c.complaint);
        ASSERT_EQ(name != nullptr, c.parses);
        if (!name) continue;
        EXPECT_EQ(oneline(name.get()), c.line);
        int n = X509_NAME_entry_count(name.get());
        EXPECT_EQ(n, c.entries);
        if (n > 0) {
            // OpenSSL numbers the sets of a name from 0 in order, so the last entry's set plus one
            // is their count. With multirdn, "/CN=a+O=b/C=DE" has three entries in sets 0, 0 and
            // 1, which makes 2. The name from "/" has no last entry to ask.
            const X509_NAME_ENTRY *last = X509_NAME_get_entry(name.get(), n - 1);
            EXPECT_EQ(X509_NAME_ENTRY_set(last) + 1, c.rdns);
        }
    }
}

// The one-line form puts a backslash before the slash again, so this reads the stored bytes: the
// value must be the three characters a/b. Its length is passed along because an ASN1_STRING
// carries its own.
TEST(X509Str2Subj, EscapedSlashStaysInTheValue) {
    zu::x509_name_ptr name(x509_str2subj("/O=a\\/b/CN=c", MBSTRING_ASC, 0));
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(X509_NAME_entry_count(name.get()), 2);
    const ASN1_STRING *value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name.get(), 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value)),
                          ASN1_STRING_length(value)),
              "a/b");
}

// Null and "" both give no name, but only "" is complained about.
TEST(X509Str2Subj, NullTextGivesNullQuietly) {
    CaptureStderr();
    EXPECT_EQ(x509_str2subj(nullptr, MBSTRING_ASC, 0), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(X509Str2Subj, ComplaintsGoToTheSharedStream) {
    CaptureStderr();
    EXPECT_EQ(x509_str2subj("no slash", MBSTRING_ASC, 0), nullptr);
    // Fetched only to end the capture; the pointers are what matters here. After a complaint
    // bio_err is set, and bio_err_open must hand back that same stream.
    GetCapturedStderr();
    EXPECT_NE(bio_err, nullptr);
    EXPECT_EQ(bio_err_open(), bio_err);
}

// ASN1_STRING_set stores the bytes without checking that they form a time, which the malformed
// rows need. Length -1 makes it measure the text itself. A failed allocation or copy gives null.
asn1_ptr make_time(int type, const char *text) {
    asn1_ptr t(ASN1_STRING_type_new(type));
    if (t && ASN1_STRING_set(t.get(), text, -1) != 1) t.reset();
    return t;
}

struct time_case {
    int type;
    const char *text;
    // 0 means both the epoch and text that gives no instant.
    time_t expected;
};

// The valid rows sit near edges: "991231235959Z" is the last second before 2000, and
// "20380119031408.25Z" is 2^31 with its fraction dropped, one more than a signed 32-bit time can
// hold.
const std::vector<time_case> kTimes = {
    {V_ASN1_UTCTIME, "700101000000Z", 0},
    {V_ASN1_UTCTIME, "700102000000Z", 86400},
    {V_ASN1_UTCTIME, "991231235959Z", 946684799},
    {V_ASN1_UTCTIME, "690101000000Z", 3124224000},
    {V_ASN1_UTCTIME, "491231235959Z", 2524607999},
    {V_ASN1_UTCTIME, "230101000000", 1672531200},
    {V_ASN1_UTCTIME, "230101000000+0200", 1672531200},
    {V_ASN1_GENERALIZEDTIME, "20500101000000Z", 2524608000},
    {V_ASN1_GENERALIZEDTIME, "20380119031408.25Z", 2147483648},
    {V_ASN1_GENERALIZEDTIME, "19700102000000Z", 86400},
    // Too short, or not digits where a field is: no instant.
    {V_ASN1_UTCTIME, "2301010000Z", 0},
    {V_ASN1_UTCTIME, "23010100000", 0},
    {V_ASN1_UTCTIME, "", 0},
    {V_ASN1_UTCTIME, "2301010000xZ", 0},
    {V_ASN1_UTCTIME, "-30101000000Z", 0},
    {V_ASN1_GENERALIZEDTIME, "2050010100000", 0},
    {V_ASN1_GENERALIZEDTIME, "2050010100000Z", 0},
    {V_ASN1_GENERALIZEDTIME, "20 0010100000Z", 0},
    {V_ASN1_OCTET_STRING, "20500101000000Z", 0},
};

TEST(Asn1UtcTime, ConvertsTimesToUtcInstants) {
    // Fixed-offset zones only: the conversion uses today's offset, which is exact without
    // daylight saving.
    for (const char *tz : {"UTC0", "XST-5:30", "YST8"}) {
        // The expected instants are the same in all three zones, so a local offset leaking into
        // the result shows up as a mismatch.
        tz_guard zone(tz);
        for (const auto &c : kTimes) {
            SCOPED_TRACE(std::string(tz) + " " + c.text);
            asn1_ptr t = make_time(c.type, c.text);
            // Needed because asn1_utc_time gives 0 for null, which would let the rows that expect
            // 0 pass after a failed setup.
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(asn1_utc_time(t.get()), c.expected);
        }
    }
}

TEST(Asn1UtcTime, NullGivesZero) {
    EXPECT_EQ(asn1_utc_time(nullptr), 0);
}

TEST(Asn1UtcTime, ReadsTimesOpenSslMade) {
    tz_guard zone("UTC0");
    zu::c_ptr<ASN1_TIME, ASN1_TIME_free> t(ASN1_TIME_set(nullptr, 1700000000));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(asn1_utc_time(t.get()), 1700000000);
    // ASN1_TIME_set writes years from 2050 on as GeneralizedTime and nearer ones as UTCTime.
    // 2600000000 falls in 2052 and 1700000000 in 2023, so both forms are read.
    t.reset(ASN1_TIME_set(nullptr, 2600000000));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ASN1_STRING_type(t.get()), V_ASN1_GENERALIZEDTIME);
    EXPECT_EQ(asn1_utc_time(t.get()), 2600000000);
}

// POSIX zone texts count hours west of UTC as positive, the reverse of the result. "XST-5:30" is
// therefore east: 5 * 3600 + 30 * 60 = 19800.
TEST(UtcOffset, IsLocalMinusUtc) {
    struct zone {
        const char *tz;
        long offset;
    };
    for (const auto &z : std::vector<zone>{
             {"UTC0", 0}, {"XST-5:30", 19800}, {"EST5", -18000}, {"ABC+11", -39600}}) {
        SCOPED_TRACE(z.tz);
        tz_guard guard(z.tz);
        EXPECT_EQ(utc_offset(), z.offset);
    }
}

TEST(UtcOffset, AgreesWithTheCLibraryInTheCallersZone) {
    tz_guard zone("XST-9");
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ASSERT_NE(localtime_r(&now, &local), nullptr);
    // tm_gmtoff counts seconds east of UTC, 32400 in this zone, so the sign is checked as well as
    // the size.
    EXPECT_EQ(utc_offset(), local.tm_gmtoff);
}

} // namespace
