// The binary form of a catalogue cache. Little-endian throughout:
//   header (112 bytes): magic "ZUMCBIN\n", version u32, records u32, dependencies u32,
//     architectures u32, text pool size u64, the LDIF's stamp (dev, ino, size, mtime s/ns,
//     ctime s/ns; 7 x 64 bits), skipped counts (malformed, rejected, stray) u32 each, the
//     complete flag u32, the header entry's text as a reference
//   architectures: one reference per name
//   records (120 bytes each): references to name, variant, version, creator, description,
//     file hash, absolute URI, relative URI, signer subject, SHA-1 and SHA-256 signatures;
//     architecture index u32, first dependency u32, dependency count u32, zero u32, data
//     size i64, file size i64
//   dependencies: one reference each
//   the text pool, then a checksum u64 over everything before it.
// A reference is an offset and a length (u32 each) into the pool; absent: offset ~0, length 0.
#include "backends/common/cache_binary.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <vector>

#include "engine/zum.h"

namespace zucbase {

namespace {

// The reader compares these eight bytes before it looks at any other field. They are followed by
// the version at offset 8, so the two checks together refuse a foreign file before its counts are
// used.
constexpr char kMagic[8] = {'Z', 'U', 'M', 'C', 'B', 'I', 'N', '\n'};
// The sum of the fixed fields: 8 (magic) + 16 (four u32) + 8 (pool size) + 56 (stamp) + 16 (three
// counts and the flag) + 8 (reference) = 112. The writer appends the fields one by one and the
// reader uses literal offsets, so a change of layout touches both functions, this constant and
// kCacheBinaryVersion.
constexpr std::size_t kHeaderSize = 112;
constexpr std::size_t kRefSize = 8;
constexpr std::size_t kRecordSize = 120;
// Eleven references take 88 bytes, four u32 another 16 and two i64 another 16, which gives the 120
// of kRecordSize.
constexpr std::size_t kRecordRefs = 11;
// Doubles as the upper limit for pool offsets and table counts: since real offsets stay below it,
// an offset can never be mistaken for the mark of an absent value.
constexpr std::uint32_t kAbsent = 0xffffffffu;

// Shifting the value instead of copying its memory keeps the output the same on every host:
// 0x01020304 becomes the bytes 04 03 02 01.
void put32(std::string &out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put64(std::string &out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
std::uint32_t get32(const unsigned char *p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
std::uint64_t get64(const unsigned char *p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

struct ref {
    std::uint32_t off = kAbsent, len = 0;
};

// Gathers the text pool while the tables are laid out.
class pool_builder {
  public:
    bool fits = true;
    std::string text;
    // Appends the bytes and returns where they went. When the pool would reach 4 GiB - 1 it
    // returns an absent reference and clears fits, which is never set again; the encoder goes on
    // and checks fits once, after the last record. An empty text is still present: its offset is
    // the current pool size and its length 0.
    ref add(const char *data, std::size_t len) {
        if (text.size() + len >= kAbsent) {
            fits = false;
            return {};
        }
        const ref r{static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(len)};
        text.append(data, len);
        return r;
    }
    // NULL and "" stay distinct: NULL becomes an absent reference, "" a present one of length 0.
    ref str(const char *s) { return s ? add(s, std::strlen(s)) : ref{}; }
    // Unlike str, an empty value is written as absent here, so reader::blob can refuse a present
    // reference of length 0.
    ref bytes(const unsigned char *b, std::uint32_t len) {
        return b && len ? add(reinterpret_cast<const char *>(b), len) : ref{};
    }
};

void put_ref(std::string &out, ref r) {
    put32(out, r.off);
    put32(out, r.len);
}

bool fits32(std::size_t n) {
    return n < kAbsent;
}

// Reads the tables of a form whose size and checksum have been checked.
class reader {
  public:
    reader(const unsigned char *pool, std::uint64_t pool_size)
        : pool_(pool), pool_size_(pool_size) {}

    // The reference at p, when it lies inside the pool (and, for text, holds no NUL).
    bool at(const unsigned char *p, bool text, const unsigned char *&data, std::uint32_t &len,
            bool &present) const {
        // When this returns true with present false, data has not been set; callers test present
        // before touching it.
        const std::uint32_t off = get32(p);
        len = get32(p + 4);
        present = off != kAbsent;
        if (!present) return len == 0;
        // Widened to 64 bits before adding: in 32 bits, offset 0xfffffff0 with length 0x20 would
        // wrap to 0x10 and pass.
        if (static_cast<std::uint64_t>(off) + len > pool_size_) return false;
        data = pool_ + off;
        // A NUL inside a text would silently shorten the C string made from it, so it counts as
        // damage. Signatures are binary and skip this test.
        return !text || !std::memchr(data, 0, len);
    }
    // A new C string of the reference at p (NULL when absent); false when it is damaged.
    bool string(const unsigned char *p, char *&out) const {
        const unsigned char *data = nullptr;
        std::uint32_t len = 0;
        bool present = false;
        if (!at(p, true, data, len, present)) return false;
        // Leaves out untouched, so the caller must have set it to NULL beforehand; read_record
        // relies on the zeroed record, the other callers on their own initialised pointers.
        if (!present) return true;
        // One byte more than the pool holds, for the terminator the pool does not store. The
        // caller owns the result and releases it with free.
        out = static_cast<char *>(std::malloc(std::size_t{len} + 1));
        if (!out) throw std::bad_alloc();
        std::memcpy(out, data, len);
        out[len] = '\0';
        return true;
    }
    bool blob(const unsigned char *p, unsigned char *&out, std::uint32_t &out_len) const {
        const unsigned char *data = nullptr;
        std::uint32_t len = 0;
        bool present = false;
        if (!at(p, false, data, len, present)) return false;
        if (!present) return true;
        if (len == 0) return false;
        out = static_cast<unsigned char *>(std::malloc(len));
        if (!out) throw std::bad_alloc();
        std::memcpy(out, data, len);
        out_len = len;
        return true;
    }

  private:
    const unsigned char *pool_;
    std::uint64_t pool_size_;
};

// Fills a zeroed record from its 120 bytes at p. Fields already filled when it returns false stay
// in rec, whose owner in decode_cache_binary disposes of them.
bool read_record(const reader &r, const unsigned char *p, const std::vector<int> &arches,
                 const unsigned char *deps, std::uint32_t dep_total, zuk_info &rec) {
    // Must list the fields in the same order as the array in encode_cache_binary, as the position
    // in the array is the only thing that ties a reference to its field.
    char **strings[] = {&rec.name,      &rec.variant, &rec.version, &rec.creator, &rec.description,
                        &rec.file_hash, &rec.abs_uri, &rec.rel_uri, &rec.sig_subj};
    for (std::size_t i = 0; i < std::size(strings); ++i)
        if (!r.string(p + i * kRefSize, *strings[i])) return false;
    if (!r.blob(p + 9 * kRefSize, rec.sig_data, rec.sig_len) ||
        !r.blob(p + 10 * kRefSize, rec.sig_sha256_data, rec.sig_sha256_len))
        return false;
    // What the LDIF reader never gives cannot come from its binary form either.
    if (!rec.name || !rec.version || !rec.description || (rec.variant && !*rec.variant))
        return false;
    // The eleven references end at byte 88; the offsets below count from there.
    const unsigned char *q = p + kRecordRefs * kRefSize;
    const std::uint32_t arch = get32(q);
    const std::uint32_t first = get32(q + 4);
    const std::uint32_t count = get32(q + 8);
    if (arch >= arches.size() || get32(q + 12) != 0) return false;
    rec.arch = arches[arch];
    // Written as a subtraction so that nothing can wrap. With 10 dependencies in the table, first
    // 8 and count 3 are refused because 3 > 10 - 8. The first test keeps the subtraction from
    // going below zero.
    if (first > dep_total || count > dep_total - first) return false;
    if (count) {
        // The extra zeroed slot is the NULL that ends the list. As all slots start as NULL, the
        // list is also properly ended when a damaged reference stops the loop halfway.
        rec.depends = static_cast<char **>(std::calloc(std::size_t{count} + 1, sizeof(char *)));
        if (!rec.depends) throw std::bad_alloc();
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!r.string(deps + (std::size_t{first} + i) * kRefSize, rec.depends[i])) return false;
            // An absent name would read as the end of the list and hide the dependencies after it.
            if (!rec.depends[i]) return false;
        }
    }
    rec.data_size = static_cast<std::int64_t>(get64(q + 16));
    rec.file_size = static_cast<std::int64_t>(get64(q + 24));
    return true;
}

} // namespace

// The change time is taken along with the modification time because a program can set the latter
// back after rewriting a file, but not the former.
ldif_stamp stamp_of(const struct stat &st) {
    ldif_stamp s;
    s.dev = static_cast<std::uint64_t>(st.st_dev);
    s.ino = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.mtime_sec = st.st_mtim.tv_sec;
    s.mtime_nsec = st.st_mtim.tv_nsec;
    s.ctime_sec = st.st_ctim.tv_sec;
    s.ctime_nsec = st.st_ctim.tv_nsec;
    return s;
}

std::uint64_t cache_binary_checksum(std::string_view bytes) {
    // FNV-style over 64-bit words: cheap next to reading the file, and any damaged byte
    // changes it.
    std::uint64_t h = 0xcbf29ce484222325ull ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, bytes.data() + i, 8);
        // For a given word, both this step and the shift below can be undone, as the multiplier is
        // odd. Two different states therefore never merge, and a change confined to one word
        // always reaches the result.
        h = (h ^ w) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    // The bytes left over after the last whole word go in singly: 20 bytes are two words and four
    // single bytes.
    for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 0x100000001b3ull;
    return h;
}

std::string encode_cache_binary(const ldif_stamp &stamp, std::string_view header_entry,
                                const parsed_catalogue &parsed) {
    return encode_cache_binary(stamp, header_entry, parsed, parsed.records, true);
}

std::string encode_cache_binary(const ldif_stamp &stamp, std::string_view header_entry,
                                const parsed_catalogue &counts, const record_list &list,
                                bool with_sha256) {
    const parsed_catalogue &parsed = counts;
    // These numbers are narrowed to u32 further down; a larger one would be cut off silently, so
    // the form is given up instead.
    if (!fits32(list.size()) || !fits32(parsed.malformed) || !fits32(parsed.rejected) ||
        !fits32(parsed.stray))
        return {};
    pool_builder pool;
    std::map<int, std::uint32_t> arch_index;
    std::vector<ref> arch_names;
    std::vector<ref> deps;
    // The record table is built apart from the output because the architecture table, whose size
    // is known only after the last record, goes before it.
    std::string records;
    records.reserve(list.size() * kRecordSize);
    const ref header = pool.add(header_entry.data(), header_entry.size());
    for (const zu::unique_zui &owned : list) {
        const zuk_info &rec = *owned;
        // An architecture gets its index when first seen: records of architectures A, B, A store
        // 0, 1, 0, and the table holds two names.
        auto [it, added] = arch_index.try_emplace(rec.arch, arch_names.size());
        if (added) {
            const char *name = zum_arch_getname(rec.arch);
            // The reader turns the name back into a number with zum_arch_getid, so a name that
            // does not lead back to the same number would change the record.
            if (!name || zum_arch_getid(name) != rec.arch) return {};
            arch_names.push_back(pool.str(name));
        }
        const char *strings[] = {rec.name,    rec.variant,     rec.version,
                                 rec.creator, rec.description, rec.file_hash,
                                 rec.abs_uri, rec.rel_uri,     rec.sig_subj};
        for (const char *s : strings) put_ref(records, pool.str(s));
        put_ref(records, pool.bytes(rec.sig_data, rec.sig_len));
        put_ref(records, with_sha256 ? pool.bytes(rec.sig_sha256_data, rec.sig_sha256_len) : ref{});
        // The record's dependencies are one run in the shared table: with 5 entries already there
        // and 2 added, it stores first 5 and count 2.
        const std::size_t first = deps.size();
        for (char **d = rec.depends; d && *d; ++d) deps.push_back(pool.str(*d));
        if (!fits32(deps.size())) return {};
        put32(records, it->second);
        put32(records, static_cast<std::uint32_t>(first));
        put32(records, static_cast<std::uint32_t>(deps.size() - first));
        put32(records, 0);
        put64(records, static_cast<std::uint64_t>(rec.data_size));
        put64(records, static_cast<std::uint64_t>(rec.file_size));
    }
    if (!pool.fits) return {};

    std::string out;
    out.reserve(kHeaderSize + (arch_names.size() + deps.size()) * kRefSize + records.size() +
                pool.text.size() + 8);
    out.append(kMagic, sizeof kMagic);
    put32(out, kCacheBinaryVersion);
    put32(out, static_cast<std::uint32_t>(list.size()));
    put32(out, static_cast<std::uint32_t>(deps.size()));
    put32(out, static_cast<std::uint32_t>(arch_names.size()));
    put64(out, pool.text.size());
    const ldif_stamp &s = stamp;
    for (std::uint64_t v : {s.dev, s.ino, s.size}) put64(out, v);
    for (std::int64_t v : {s.mtime_sec, s.mtime_nsec, s.ctime_sec, s.ctime_nsec})
        put64(out, static_cast<std::uint64_t>(v));
    put32(out, static_cast<std::uint32_t>(parsed.malformed));
    put32(out, static_cast<std::uint32_t>(parsed.rejected));
    put32(out, static_cast<std::uint32_t>(parsed.stray));
    put32(out, parsed.complete ? 1 : 0);
    put_ref(out, header);
    for (ref r : arch_names) put_ref(out, r);
    out += records;
    for (ref r : deps) put_ref(out, r);
    out += pool.text;
    // The checksum is computed before put64 appends to out, so it covers all bytes but its own
    // eight.
    put64(out, cache_binary_checksum(out));
    return out;
}

// The checks run from cheap to costly: size, magic, version, table sizes, checksum, stamp, then
// contents. out is reset first and filled along the way, so after false it may hold a stamp or a
// header entry and must not be used.
bool decode_cache_binary(std::string_view bytes, const ldif_stamp *expected, cache_image &out) {
    out = cache_image{};
    if (bytes.size() < kHeaderSize + 8) return false;
    const auto *base = reinterpret_cast<const unsigned char *>(bytes.data());
    if (std::memcmp(base, kMagic, sizeof kMagic) != 0 || get32(base + 8) != kCacheBinaryVersion)
        return false;
    const std::uint64_t records = get32(base + 12);
    const std::uint64_t dep_total = get32(base + 16);
    const std::uint64_t arch_total = get32(base + 20);
    const std::uint64_t pool_size = get64(base + 24);
    // Every table and the pool must fill the file exactly; none of these sums can overflow.
    const std::uint64_t tables =
        kHeaderSize + (arch_total + dep_total) * kRefSize + records * kRecordSize;
    // Bounding pool_size first keeps the sum from wrapping, as it is the one 64-bit number taken
    // from the file. One architecture, one record, two dependencies and 50 bytes of text need 112
    // + 24 + 120 + 50 + 8 = 314 bytes.
    if (pool_size > bytes.size() || tables + pool_size + 8 != bytes.size()) return false;
    if (get64(base + bytes.size() - 8) != cache_binary_checksum(bytes.substr(0, bytes.size() - 8)))
        return false;

    ldif_stamp &s = out.stamp;
    s.dev = get64(base + 32);
    s.ino = get64(base + 40);
    s.size = get64(base + 48);
    s.mtime_sec = static_cast<std::int64_t>(get64(base + 56));
    s.mtime_nsec = static_cast<std::int64_t>(get64(base + 64));
    s.ctime_sec = static_cast<std::int64_t>(get64(base + 72));
    s.ctime_nsec = static_cast<std::int64_t>(get64(base + 80));
    if (expected && !(*expected == s)) return false;
    parsed_catalogue &parsed = out.parsed;
    parsed.malformed = get32(base + 88);
    parsed.rejected = get32(base + 92);
    parsed.stray = get32(base + 96);
    const std::uint32_t complete = get32(base + 100);
    if (complete > 1) return false;
    parsed.complete = complete == 1;

    const unsigned char *arch_table = base + kHeaderSize;
    const unsigned char *record_table = arch_table + arch_total * kRefSize;
    const unsigned char *dep_table = record_table + records * kRecordSize;
    const unsigned char *pool = dep_table + dep_total * kRefSize;
    // The reader only points into bytes, but each value it hands out is a copy, so the image may
    // outlive the buffer.
    const reader r(pool, pool_size);

    char *header = nullptr;
    if (!r.string(base + 104, header) || !header) {
        std::free(header);
        return false;
    }
    out.header_entry = header;
    std::free(header);

    // Maps the file's architecture indices to the engine's numbers, in table order; read_record
    // indexes it.
    std::vector<int> arches;
    for (std::uint64_t i = 0; i < arch_total; ++i) {
        char *name = nullptr;
        if (!r.string(arch_table + i * kRefSize, name) || !name) {
            std::free(name);
            return false;
        }
        const int id = zum_arch_getid(name);
        std::free(name);
        if (id == ZUM_ARCH_UNKNOWN) return false;
        arches.push_back(id);
    }

    // The count can be reserved as it stands: the size check has shown that the file really holds
    // this many records of 120 bytes.
    parsed.records.reserve(records);
    for (std::uint64_t i = 0; i < records; ++i) {
        // Must be zeroed, since read_record leaves absent fields as they are.
        zu::unique_zui rec(static_cast<zuk_info *>(std::calloc(1, sizeof(zuk_info))));
        if (!rec) throw std::bad_alloc();
        if (!read_record(r, record_table + i * kRecordSize, arches, dep_table,
                         static_cast<std::uint32_t>(dep_total), *rec)) {
            // One damaged record voids the whole form; the records read before it are dropped so
            // that no partial list remains.
            parsed.records.clear();
            return false;
        }
        parsed.records.push_back(std::move(rec));
    }
    return true;
}

} // namespace zucbase
