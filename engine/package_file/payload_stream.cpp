// The payload decompressed by one reader and handed to the cpio reader by another, with
// every entry header looked at on the way.
#include "engine/package_file/payload_stream.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include <sys/stat.h>

#include "foundation/archive_handles.h"
#include "foundation/log.h"

namespace zu::zuf {

namespace {

constexpr std::size_t kNewcHeader = 110, kMagic = 6;
// Deflate puts out at most 1032 bytes for each byte it reads.
constexpr std::uint64_t kGzipRatio = 1032;
constexpr std::size_t kPiece = 64 * 1024;
constexpr std::string_view kTrailer = "TRAILER!!!";

// The number at p as libarchive reads it: digits of the base up to the first other byte.
std::uint64_t number(const char *p, std::size_t n, int base) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = p[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        if (d >= base) break;
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    return v;
}

std::uint64_t pad4(std::uint64_t n) {
    return (n + 3) & ~std::uint64_t{3};
}

} // namespace

bool cpio_claims::refuse_here(std::uint64_t at) {
    why_ = "no entry header where one belongs, at byte " + std::to_string(at);
    return false;
}

bool cpio_claims::header_done(std::uint64_t most) {
    const std::uint64_t start = passed_ - head_.size();
    // libarchive takes only a header of hex digits for one and searches on past any other.
    if (!std::all_of(head_.begin(), head_.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return refuse_here(start);
    const std::uint64_t data = number(head_.data() + 54, 8, 16);
    const std::uint64_t name = number(head_.data() + 94, 8, 16);
    const std::uint64_t entry = pad4(kNewcHeader + name) + pad4(data);
    head_.clear();
    const std::uint64_t left = most > start ? most - start : 0;
    if (name > left || data > left || entry > left) {
        why_ = "its entry at byte " + std::to_string(start) + " claims " + std::to_string(name) +
               " bytes of name and " + std::to_string(data) +
               " bytes of data, more than the package file can hold";
        return false;
    }
    // libarchive ends the archive at a name 11 bytes long that begins with TRAILER!!!.
    name_.clear();
    name_wanted_ = name == kTrailer.size() + 1 ? kTrailer.size() : 0;
    trailer_ = false;
    skip_ = entry - kNewcHeader;
    return true;
}

bool cpio_claims::look(const unsigned char *p, std::size_t n, std::uint64_t most) {
    while (n > 0 && !ended_) {
        if (skip_ > 0) {
            const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, n));
            if (name_.size() < name_wanted_) {
                name_.append(reinterpret_cast<const char *>(p),
                             std::min(step, name_wanted_ - name_.size()));
                trailer_ = name_ == kTrailer;
            }
            skip_ -= step;
            passed_ += step;
            p += step;
            n -= step;
            continue;
        }
        const std::size_t want = head_.size() < kMagic ? kMagic : kNewcHeader;
        const std::size_t step = std::min(want - head_.size(), n);
        head_.append(reinterpret_cast<const char *>(p), step);
        passed_ += step;
        p += step;
        n -= step;
        if (head_.size() == kMagic && head_ != "070701" && head_ != "070702") {
            // What follows the last entry is no entry. A stream that starts otherwise is no
            // newc archive: libarchive refuses it, or reads one of the other cpio forms,
            // whose names it limits to 256 KiB (and every link target to 1 MiB) itself.
            if (trailer_ || passed_ == kMagic) {
                ended_ = true;
                break;
            }
            return refuse_here(passed_ - kMagic);
        }
        if (head_.size() == kNewcHeader && !header_done(most)) return false;
    }
    return true;
}

namespace {

// The error of the decompressing reader as in's, when it has one to say.
void pass_error(archive *in, archive *outer) {
    if (const char *text = archive_error_string(outer))
        archive_set_error(in, archive_errno(outer), "%s", text);
}

// The decompressing reader on the package file and the claims seen so far.
struct source {
    archive_reader outer;
    std::uint64_t most = 0;
    cpio_claims claims;
    std::unique_ptr<unsigned char[]> piece{new unsigned char[kPiece]};
    bool empty = false; // nothing after the header
};

la_ssize_t read_piece(archive *in, void *data, const void **buf) {
    source &s = *static_cast<source *>(data);
    if (s.empty) return 0;
    const la_ssize_t got = archive_read_data(s.outer.get(), s.piece.get(), kPiece);
    if (got < 0) {
        pass_error(in, s.outer.get());
        return -1;
    }
    if (!s.claims.look(s.piece.get(), static_cast<std::size_t>(got), s.most)) {
        zlog(LOG_LVL_ERROR, "Refusing the package payload: %s", s.claims.why().c_str());
        archive_set_error(in, EINVAL, "%s", s.claims.why().c_str());
        return -1;
    }
    *buf = s.piece.get();
    return got;
}

int close_source(archive *, void *data) {
    delete static_cast<source *>(data);
    return ARCHIVE_OK;
}

} // namespace

int open_payload(archive *in, FILE *fp) {
    auto s = std::make_unique<source>();
    s->outer.reset(archive_read_new());
    if (!s->outer) return ARCHIVE_FATAL;
    archive *outer = s->outer.get();
    struct stat st {};
    const off_t at = ftello(fp);
    const std::uint64_t file_left = fstat(fileno(fp), &st) == 0 && at >= 0 && st.st_size > at
                                        ? static_cast<std::uint64_t>(st.st_size - at)
                                        : 0;
    // Without zlib libarchive falls back to an external gzip and says so with a warning.
    if (archive_read_support_filter_gzip(outer) < ARCHIVE_WARN ||
        archive_read_support_format_raw(outer) != ARCHIVE_OK ||
        archive_read_open_FILE(outer, fp) != ARCHIVE_OK) {
        pass_error(in, outer);
        return ARCHIVE_FATAL;
    }
    archive_entry *entry;
    const int rc = archive_read_next_header(outer, &entry);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN && rc != ARCHIVE_EOF) {
        pass_error(in, outer);
        return ARCHIVE_FATAL;
    }
    s->empty = rc == ARCHIVE_EOF;
    // The rest of the file decompressed is the most the payload can be.
    const bool gzip = archive_filter_code(outer, 0) == ARCHIVE_FILTER_GZIP;
    s->most = gzip ? file_left * kGzipRatio : file_left;
    return archive_read_open(in, s.release(), nullptr, read_piece, close_source);
}

} // namespace zu::zuf
