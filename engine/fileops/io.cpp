// Data movement for the file operations: whole-file copies that keep holes, SHA-1 of an
// open file, and the bounded line reader of link, mode and hash lists.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops/internal.h"
#include "foundation/io.h"
#include "foundation/sha1.h"

namespace zu::fops {

namespace {

constexpr std::size_t block_size = 64 * 1024;
constexpr std::size_t hash_block = 4096;

// Copies the bytes [from, from + len) of in to the same place in out. The kernel copies
// when it can; a refusal of any kind falls back to reading and writing, which also tells
// which side really failed.
bool copy_range(int in, int out, off_t from, off_t len, bool &kernel_copy, bool &read_failed) {
    off_t pos = from;
    const off_t end = from + len;
    while (kernel_copy && pos < end) {
        loff_t in_off = pos, out_off = pos;
        ssize_t n = copy_file_range(in, &in_off, out, &out_off, static_cast<size_t>(end - pos), 0);
        if (n > 0) {
            pos += n;
            continue;
        }
        if (n == 0) return true; // the source ended early; the caller sets the size
        if (errno == EINTR) continue;
        kernel_copy = false;
    }
    std::vector<char> buf;
    while (pos < end) {
        if (buf.empty()) buf.resize(block_size);
        std::size_t want = static_cast<std::size_t>(std::min<off_t>(end - pos, block_size));
        ssize_t r = pread(in, buf.data(), want, pos);
        if (r < 0) {
            if (errno == EINTR) continue;
            read_failed = true;
            return false;
        }
        if (r == 0) return true;
        if (!zu::pwrite_all(out, buf.data(), static_cast<std::size_t>(r), pos)) {
            read_failed = false;
            return false;
        }
        pos += r;
    }
    return true;
}

} // namespace

int64_t copy_data(int in, int out, bool &read_failed) {
    read_failed = true;
    struct stat st;
    if (fstat(in, &st) != 0) return -1;
    const off_t size = st.st_size;
    bool kernel_copy = true;
    off_t pos = 0;
    while (pos < size) {
        off_t data = lseek(in, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break; // nothing but a hole is left
            data = pos;                // holes not reported: all of it is data
        }
        if (data >= size) break;
        off_t hole = lseek(in, data, SEEK_HOLE);
        if (hole <= data || hole > size) hole = size;
        if (!copy_range(in, out, data, hole - data, kernel_copy, read_failed)) return -1;
        pos = hole;
    }
    // Trailing holes (and a source that shrank meanwhile) still give the full size.
    if (ftruncate(out, size) != 0) {
        read_failed = false;
        return -1;
    }
    return static_cast<int64_t>(size);
}

std::string digest_hex(const unsigned char (&digest)[SHA1_DIGEST_LENGTH]) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : digest) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

bool sha1_fd(int fd, std::string &hex) {
    SHA1_CTX ctx;
    SHA1Init(&ctx);
    unsigned char block[hash_block];
    bool ok = true;
    for (;;) {
        const ssize_t n = zu::read_all(fd, block, sizeof block);
        if (n == 0) break;
        if (n < 0) {
            ok = false;
            break;
        }
        SHA1Update(&ctx, block, static_cast<uint32_t>(n));
    }
    unsigned char digest[SHA1_DIGEST_LENGTH];
    SHA1Final(digest, &ctx);
    if (!ok) return false;
    hex = digest_hex(digest);
    return true;
}

bool read_line(std::FILE *fp, std::size_t limit, std::string &text, bool &too_long) {
    text.clear();
    too_long = false;
    std::size_t raw = 0;
    bool nul_seen = false;
    int c;
    while ((c = getc_unlocked(fp)) != EOF) {
        if (c == '\n') return true;
        if (++raw > limit) {
            too_long = true;
            continue;
        }
        if (c == '\0') nul_seen = true;
        if (!nul_seen) text += static_cast<char>(c);
    }
    return raw > 0;
}

const char *fault_text(line_fault f) {
    switch (f) {
    case line_fault::too_long:
        return "is too long";
    case line_fault::field_too_long:
        return "has a field that is too long";
    default:
        return "has too many fields";
    }
}

zu::unique_file open_list(int dir, const char *path) {
    unique_fd fd(openat(dir, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0) return nullptr;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    zu::unique_file fp(fdopen(fd.get(), "r"));
    if (fp) fd.release();
    return fp;
}

line_fault split_fields(std::string_view line, std::size_t max_fields,
                        std::vector<std::string> &fields) {
    fields.assign(max_fields, std::string());
    std::size_t n = 0;
    for (;;) {
        std::size_t bar = line.find('|');
        std::string_view field = line.substr(0, bar);
        if (field.size() > list_field_limit) return line_fault::field_too_long;
        fields[n++] = field;
        if (bar == std::string_view::npos) return line_fault::none;
        if (n == max_fields) return line_fault::too_many_fields;
        line.remove_prefix(bar + 1);
    }
}

} // namespace zu::fops
