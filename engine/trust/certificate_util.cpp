// One-line subject parsing and ASN.1 time conversion for the certificate check.
#include "engine/osslutil.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/objects.h>

#include "foundation/c_boundary.h"
#include "foundation/handles.h"

// Stays NULL until bio_err_open runs for the first time, so code that needs the stream gets it
// through that function.
BIO *bio_err = nullptr;

namespace {

std::once_flag bio_err_once;

// Opens the error stream on demand; when that fails the message is dropped and the caller carries
// on to its own error return.
__attribute__((format(printf, 1, 2))) void complain(const char *fmt, ...) {
    BIO *out = bio_err_open();
    if (!out) return;
    va_list ap;
    va_start(ap, fmt);
    BIO_vprintf(out, fmt, ap);
    va_end(ap);
}

struct element {
    // Holds the text with its escapes already resolved, so a '/' or '=' in it is plain data by
    // now.
    std::string type;
    std::string value;
    bool joins = false; // belongs to the RDN of the element before it
};

// Copies one escaped run into out until an unescaped stop character (consumed, returned)
// or the end of the text (returns '\0'). Returns -1 for a backslash at the very end.
int take_run(const char *&sp, std::string &out, const char *stops) {
    // The loop ends at the terminator, which also keeps strchr from ever being asked for '\0', a
    // character it would find in any stops string.
    while (*sp) {
        if (*sp == '\\') {
            if (!*++sp) return -1;
            // The character after a backslash is taken literally, even a stop: a\/b/ gives "a/b"
            // and returns the second slash.
            out.push_back(*sp++);
        } else if (std::strchr(stops, *sp)) {
            return *sp++;
        } else {
            out.push_back(*sp++);
        }
    }
    return '\0';
}

// Elements of the text after its leading '/', or false after a complaint.
bool split_elements(const char *sp, bool multirdn, std::vector<element> &out) {
    // With multirdn, CN=a+UID=b/O=c yields joins false, true, false: the separator that ends one
    // value decides about the next element.
    bool joins_next = false;
    while (*sp) {
        element e;
        e.joins = joins_next;
        int stop = take_run(sp, e.type, "=");
        if (stop < 0) {
            complain("escape character at end of string\n");
            return false;
        }
        // Fails both when no '=' was found and when '=' is the last character. An empty value
        // followed by another element, as in CN=/O=x, passes here and is skipped in build_name.
        if (stop == '\0' || !*sp) {
            complain("end of string encountered while processing type of subject name element "
                     "#%d\n",
                     static_cast<int>(out.size()));
            return false;
        }
        // Without multirdn a '+' is an ordinary character of the value.
        stop = take_run(sp, e.value, multirdn ? "/+" : "/");
        if (stop < 0) {
            complain("escape character at end of string\n");
            return false;
        }
        joins_next = stop == '+';
        out.push_back(std::move(e));
    }
    return true;
}

int lookup_nid(const char *type) {
    // Unknown names leave errors in the queue; they are ours, not the caller's.
    ERR_set_mark();
    int nid = OBJ_txt2nid(type);
    ERR_pop_to_mark();
    return nid;
}

X509_NAME *build_name(const std::vector<element> &elems, int chtype) {
    zu::c_ptr<X509_NAME, X509_NAME_free> name(X509_NAME_new());
    // The name is owned here until release, so the early return and the throw both free it.
    if (!name) throw std::bad_alloc();
    for (const auto &e : elems) {
        int nid = lookup_nid(e.type.c_str());
        if (nid == NID_undef) {
            complain("Subject Attribute %s has no known NID, skipped\n", e.type.c_str());
            continue;
        }
        if (e.value.empty()) {
            complain("No value provided for Subject Attribute %s, skipped\n", e.type.c_str());
            continue;
        }
        const auto *bytes = reinterpret_cast<const unsigned char *>(e.value.c_str());
        // Length -1 makes OpenSSL measure the string and location -1 appends the entry. The last
        // argument is -1 to join the previous entry's RDN and 0 to start a new one.
        if (!X509_NAME_add_entry_by_NID(name.get(), nid, chtype, bytes, -1, -1, e.joins ? -1 : 0))
            return nullptr;
    }
    return name.release();
}

// Two decimal digits at text[pos], or -1.
int two_digits(const unsigned char *text, int pos) {
    // The caller must have checked that pos + 1 lies within the text; no length is known here.
    auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    if (!digit(text[pos]) || !digit(text[pos + 1])) return -1;
    return (text[pos] - '0') * 10 + (text[pos + 1] - '0');
}

} // namespace

BIO *bio_err_open(void) {
    // The stream is created once, even with several threads calling. BIO_NOCLOSE leaves stderr
    // open when the BIO is freed.
    std::call_once(bio_err_once, [] { bio_err = BIO_new_fp(stderr, BIO_NOCLOSE); });
    return bio_err;
}

X509_NAME *x509_str2subj(const char *subject, int chtype, int multirdn) {
    if (!subject) return nullptr;
    return zu::c_boundary(
        nullptr,
        [&]() -> X509_NAME * {
            if (*subject != '/') {
                complain("Subject does not start with '/'.\n");
                return nullptr;
            }
            std::vector<element> elems;
            if (!split_elements(subject + 1, multirdn != 0, elems)) return nullptr;
            return build_name(elems, chtype);
        },
        [&] { complain("malloc error\n"); });
}

time_t asn1_utc_time(const ASN1_TIME *t) {
    if (!t) return 0;
    const int len = ASN1_STRING_length(t);
    const unsigned char *text = ASN1_STRING_get0_data(t);
    // Twelve characters are the two-digit year and five two-digit fields, the least that the reads
    // below need.
    if (!text || len < 12) return 0;

    int year;
    int pos;
    if (ASN1_STRING_type(t) == V_ASN1_UTCTIME) {
        year = two_digits(text, 0);
        if (year < 0) return 0;
        // Two digits leave the century open: 24 becomes 2024 and 99 becomes 1999.
        year += year < 70 ? 2000 : 1900;
        pos = 2;
    } else if (ASN1_STRING_type(t) == V_ASN1_GENERALIZEDTIME) {
        // Four year digits make the fields two characters longer.
        if (len < 14) return 0;
        int hi = two_digits(text, 0);
        int lo = two_digits(text, 2);
        if (hi < 0 || lo < 0) return 0;
        year = hi * 100 + lo;
        pos = 4;
    } else {
        return 0;
    }
    int field[5];
    for (int i = 0; i < 5; ++i) {
        // Month, day, hour, minute and second in turn; with pos 2 the last read ends at character
        // 12, with pos 4 at character 14.
        field[i] = two_digits(text, pos + 2 * i);
        if (field[i] < 0) return 0;
    }

    std::tm tm{};
    tm.tm_year = year - 1900;
    // struct tm counts months from 0 and years from 1900, so March 2024 is stored as 2 and 124.
    tm.tm_mon = field[0] - 1;
    tm.tm_mday = field[1];
    tm.tm_hour = field[2];
    tm.tm_min = field[3];
    tm.tm_sec = field[4];
    tm.tm_isdst = -1;
    // mktime takes the fields as local time. Two hours east of UTC, 12:00 comes out 7200 seconds
    // early, and adding the offset of 7200 makes up for it.
    return std::mktime(&tm) + utc_offset();
}

long utc_offset(void) {
    // localtime_r need not notice a changed TZ by itself.
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm as_utc{};
    std::tm as_local{};
    if (!gmtime_r(&now, &as_utc) || !localtime_r(&now, &as_local)) return 0;
    // gmtime_r sets this flag to 0, which would make mktime read the UTC fields as standard time.
    // During summer time at UTC+2 the difference would then be 3600 instead of 7200.
    as_utc.tm_isdst = -1;
    as_local.tm_isdst = -1;
    return static_cast<long>(std::mktime(&as_local) - std::mktime(&as_utc));
}
