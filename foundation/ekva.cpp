// The record itself: creation, additions, lookups, copies and the header.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/c_boundary.h"
#include "foundation/ekva.h"
#include "foundation/ekva_impl.h"
#include "foundation/handles.h"
#include "foundation/strlist.h"

namespace zu::ekva_detail {

// The loop stops at the end of a or at the first difference, and the last comparison tells the two
// apart: it holds only when both strings ended together. NULL equals nothing, not even another
// NULL.
bool key_equal(const char *a, const char *b) {
    if (!a || !b) return false;
    for (; *a && fold(*a) == fold(*b); ++a, ++b) {
    }
    return fold(*a) == fold(*b);
}

// Uses the same folding as key_equal, so keys that compare equal there give identical strings
// here.
std::string fold_key(std::string_view key) {
    std::string out(key);
    for (char &c : out) c = fold(c);
    return out;
}

// Tests the prefix alone. A key such as "#EKVA_10:x" passes here although read_header does not
// accept it.
bool has_header(const ekva *rec) {
    return rec && rec[0] && rec[0]->key &&
           std::strncmp(rec[0]->key, EKVA_HEADER_PREFIX, sizeof EKVA_HEADER_PREFIX - 1) == 0;
}

header_info read_header(const ekva *rec) {
    header_info h;
    if (!rec || !rec[0]) return h;
    int cap = 0, mode = 0;
    // A capacity below 1 is refused because grown_capacity works by doubling, and zero would never
    // grow.
    if (_ekva_parse_header(rec[0]->key, &cap, &mode) == 1 && cap >= 1) {
        h.valid = true;
        h.cap = cap;
        h.mode = mode;
    }
    return h;
}

// The header is counted too, so the result is also the index of the terminating NULL.
std::size_t positions(const ekva *rec) {
    std::size_t n = 0;
    if (rec)
        while (rec[n]) ++n;
    return n;
}

ekva_entry *make_entry(const char *key, const char *value) {
    auto *e = static_cast<ekva_entry *>(std::malloc(sizeof(ekva_entry)));
    if (!e) return nullptr;
    e->key = strdup(key);
    e->value = value ? strdup(value) : nullptr;
    // Both fields are set before this test, so free_entry can release an entry of which only one
    // copy succeeded.
    if (!e->key || (value && !e->value)) {
        free_entry(e);
        return nullptr;
    }
    return e;
}

void free_entry(ekva_entry *e) {
    if (!e) return;
    std::free(e->key);
    std::free(e->value);
    std::free(e);
}

// Here n is the number of entries already present, and cap must be at least 1. With cap 4, three
// entries keep 4 but four entries give 8. A result of -1 means that doubling would overflow int.
int grown_capacity(int cap, std::size_t n) {
    // The walk doubles before position i whenever cap < i + 1, for i up to n.
    while (static_cast<std::size_t>(cap) < n + 1) {
        if (cap > INT_MAX / 2) return -1;
        cap *= 2;
    }
    return cap;
}

char *header_text(int cap, int mode) {
    std::string text = EKVA_HEADER_PREFIX + std::to_string(cap) + ":" + std::to_string(mode);
    return strdup(text.c_str());
}

// The header text is made before the realloc, so either failure leaves the record and its header
// as they were. On success the block may have moved, and the caller must hand the new address on.
bool regrow(ekva *&rec, int newcap, int mode) {
    char *key = header_text(newcap, mode);
    if (!key) return false;
    // The block always has room for the header, cap entries and the NULL.
    void *p = std::realloc(rec, (static_cast<std::size_t>(newcap) + 2) * sizeof(ekva));
    if (!p) {
        std::free(key);
        return false;
    }
    rec = static_cast<ekva *>(p);
    std::free(rec[0]->key);
    rec[0]->key = key;
    return true;
}

} // namespace zu::ekva_detail

using namespace zu::ekva_detail;

namespace {

// Grows a record without a usable header to exactly `slots` pointers.
bool resize_exact(ekva *&rec, std::size_t slots) {
    void *p = std::realloc(rec, slots * sizeof(ekva));
    if (!p) return false;
    rec = static_cast<ekva *>(p);
    return true;
}

// Moves p past the number only on success and leaves whatever follows to the caller. errno is
// cleared first because strtol sets it on overflow but never resets it.
bool parse_int(const char *&p, int *out) {
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    p = end;
    return true;
}

} // namespace

ekva *ekva_new(int cap, int mode) {
    if (cap < 1 || mode < EKVA_KEEP || mode > EKVA_DUPS_ALT) return nullptr;
    // The two extra slots hold the header and the terminating NULL, so capacity 4 takes 6
    // pointers.
    auto *rec =
        static_cast<ekva *>(std::malloc((static_cast<std::size_t>(cap) + 2) * sizeof(ekva)));
    if (!rec) return nullptr;
    zu::unique_str key(header_text(cap, mode));
    ekva_entry *hdr = key ? make_entry(key.get(), nullptr) : nullptr;
    if (!hdr) {
        std::free(rec);
        return nullptr;
    }
    rec[0] = hdr;
    rec[1] = nullptr;
    return rec;
}

ekva *ekva_init(int cap) {
    return ekva_new(cap, EKVA_REPLACE);
}

// Stops at the first NULL, so a record still being filled must be terminated after every step
// before it can be released here.
void ekva_free(ekva *rec) {
    if (!rec) return;
    for (std::size_t i = 0; rec[i]; ++i) free_entry(rec[i]);
    std::free(rec);
}

int ekva_addval(ekva **prec, const char *key, const char *value, int mode) {
    if (!prec || !*prec || !key) return 0;
    ekva *rec = *prec;
    const std::size_t pos = positions(rec);
    const header_info h = read_header(rec);
    int newcap = 0;
    if (h.valid) {
        newcap = grown_capacity(h.cap, pos - 1);
        if (newcap < 0) return 0;
    }

    return zu::c_boundary(0, [&] {
        std::vector<std::size_t> hits;
        for (std::size_t i = 0; i < pos; ++i)
            if (key_equal(rec[i]->key, key)) hits.push_back(i);

        if (!hits.empty() && (mode == EKVA_KEEP || mode == EKVA_REPLACE)) {
            std::vector<zu::unique_str> copies;
            if (mode == EKVA_REPLACE) {
                copies.reserve(hits.size());
                for (std::size_t i = 0; i < hits.size(); ++i) {
                    copies.emplace_back(value ? strdup(value) : nullptr);
                    if (value && !copies.back()) return 0;
                }
            }
            if (h.valid && newcap != h.cap && !regrow(rec, newcap, h.mode)) return 0;
            *prec = rec;
            for (std::size_t i = 0; i < copies.size(); ++i) {
                std::free(rec[hits[i]]->value);
                rec[hits[i]]->value = copies[i].release();
            }
            return static_cast<int>(pos);
        }

        ekva_entry *e = make_entry(key, value);
        if (!e) return 0;
        bool room =
            h.valid ? (newcap == h.cap || regrow(rec, newcap, h.mode)) : resize_exact(rec, pos + 2);
        if (!room) {
            free_entry(e);
            return 0;
        }
        *prec = rec;
        rec[pos] = e;
        rec[pos + 1] = nullptr;
        return static_cast<int>(pos + 1);
    });
}

const char *ekva_getval(ekva *rec, const char *key) {
    return ekva_getone(rec, key, 0);
}

const char *ekva_getone(ekva *rec, const char *key, unsigned int n) {
    if (!rec || !key) return nullptr;
    // n is decremented only on a key match: for n = 1 the first match lowers it to 0 and the
    // second is returned. An entry with an absent value gives NULL, just like a missing key;
    // ekva_cntval can tell them apart.
    for (std::size_t i = 0; rec[i]; ++i)
        if (key_equal(rec[i]->key, key) && n-- == 0) return rec[i]->value;
    return nullptr;
}

char **ekva_getvals(ekva *rec, const char *key) {
    int n = ekva_cntval(rec, key);
    if (n == 0) return nullptr;
    // The zeroed array is terminated at every stage, so arr_free can release it half filled.
    auto **arr = static_cast<char **>(std::calloc(static_cast<std::size_t>(n) + 1, sizeof(char *)));
    if (!arr) return nullptr;
    std::size_t k = 0;
    for (std::size_t i = 0; rec[i]; ++i) {
        if (!key_equal(rec[i]->key, key)) continue;
        // An absent value still takes its place, as an empty string.
        arr[k] = strdup(rec[i]->value ? rec[i]->value : "");
        if (!arr[k]) {
            arr_free(arr);
            return nullptr;
        }
        ++k;
    }
    return arr;
}

const char *ekva_getkey(ekva *rec, const char *value) {
    if (!rec || !value) return nullptr;
    for (std::size_t i = first_pos(rec); rec[i]; ++i)
        if (rec[i]->value && key_equal(rec[i]->value, value)) return rec[i]->key;
    return nullptr;
}

int ekva_cntval(ekva *rec, const char *key) {
    if (!rec || !key) return 0;
    int n = 0;
    for (std::size_t i = 0; rec[i]; ++i)
        if (key_equal(rec[i]->key, key)) ++n;
    return n;
}

int ekva_nument(ekva *rec) {
    if (!rec) return 0;
    return static_cast<int>(positions(rec) - first_pos(rec));
}

// The header is copied unchanged, so the block must really have the capacity it states: with
// capacity 4 and two entries, 6 slots are allocated rather than the 4 in use.
ekva *ekva_dup(ekva *rec) {
    if (!rec) return nullptr;
    const std::size_t pos = positions(rec);
    const header_info h = read_header(rec);
    std::size_t slots = pos + 1;
    if (h.valid && static_cast<std::size_t>(h.cap) + 2 > slots)
        slots = static_cast<std::size_t>(h.cap) + 2;
    auto *out = static_cast<ekva *>(std::malloc(slots * sizeof(ekva)));
    if (!out) return nullptr;
    out[0] = nullptr;
    for (std::size_t i = 0; i < pos; ++i) {
        out[i] = make_entry(rec[i]->key, rec[i]->value);
        if (!out[i]) {
            ekva_free(out);
            return nullptr;
        }
        out[i + 1] = nullptr;
    }
    return out;
}

ekva *ekva_copy(ekva *rec) {
    int n = ekva_nument(rec);
    // A NULL record counts as zero entries and returns here before rec[0] is read.
    if (n == 0 || !rec[0]) return nullptr;
    int cap = 0, mode = 0;
    if (_ekva_parse_header(rec[0]->key, &cap, &mode) != 1) return nullptr;
    // The source's spare capacity is not carried over: three entries give capacity 3, and the next
    // ekva_addval doubles it to 6.
    ekva *out = ekva_new(n, mode);
    if (!out) return nullptr;
    // The copy is sized to the entries, so appending in order never grows it.
    std::size_t k = 1;
    for (std::size_t i = first_pos(rec); rec[i]; ++i, ++k) {
        out[k] = make_entry(rec[i]->key, rec[i]->value);
        if (!out[k]) {
            ekva_free(out);
            return nullptr;
        }
        out[k + 1] = nullptr;
    }
    return out;
}

// Without the prefix the outputs stay untouched; with the prefix but malformed numbers both become
// 0. Text after the second number is ignored, and ranges are left to the callers, so a capacity of
// 0 still returns 1.
int _ekva_parse_header(const char *text, int *cap, int *mode) {
    constexpr std::size_t plen = sizeof EKVA_HEADER_PREFIX - 1;
    if (!text || std::strncmp(text, EKVA_HEADER_PREFIX, plen) != 0) return 0;
    const char *p = text + plen;
    int c = 0, m = 0;
    if (!parse_int(p, &c) || *p != ':' || !parse_int(++p, &m)) {
        if (cap) *cap = 0;
        if (mode) *mode = 0;
        return 0;
    }
    if (cap) *cap = c;
    if (mode) *mode = m;
    return 1;
}
