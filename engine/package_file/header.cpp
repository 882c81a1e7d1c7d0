// The header of a package file: magic, description size, description. Shared by the three
// readers, which then go on from the first payload byte.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/package_file/internal.h"
#include "engine/zuf.h"
#include "foundation/archive_handles.h"
#include "foundation/log.h"
#include "foundation/unique_fd.h"
#include "ldif/ldif.h"

namespace zu::zuf {

namespace {

// Only a regular file is a package. Opening without blocking keeps a FIFO named as a
// package from stalling the reader; the flag is dropped again for the reads.
unique_file open_package(const char *path) {
    zu::unique_fd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return {};
    struct stat st;
    const int flags = fcntl(fd.get(), F_GETFL);
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return {};
    unique_file fp(fdopen(fd.get(), "rb"));
    if (fp) fd.release();
    return fp;
}

// The description size: decimal digits, with blanks before or after them and nothing
// else (no sign, no other text), at most what the five bytes can say. -1 for any other
// field: a size that is not plainly a number is not one to allocate and read by.
long description_size(const char (&field)[ZUF_SIZE_LEN]) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    while (i < ZUF_SIZE_LEN && blank(field[i])) ++i;
    long n = 0;
    std::size_t digits = 0;
    for (; i < ZUF_SIZE_LEN && field[i] >= '0' && field[i] <= '9'; ++i, ++digits)
        n = n * 10 + (field[i] - '0');
    while (i < ZUF_SIZE_LEN && blank(field[i])) ++i;
    if (digits == 0 || i < ZUF_SIZE_LEN || n > ZUF_DESC_MAX) return -1;
    return n;
}

bool learn_size(const char *path, FILE *fp, std::int64_t &size) {
    if (fseeko(fp, 0, SEEK_END) != 0) {
        zlog(LOG_LVL_ERROR, "Failure going to end of %s: %s", path, std::strerror(errno));
        return false;
    }
    size = ftello(fp);
    if (size < 0 || fseeko(fp, 0, SEEK_SET) != 0) {
        zlog(LOG_LVL_ERROR, "Failure going to start of %s of size %lld: %s", path,
             static_cast<long long>(size), std::strerror(errno));
        return false;
    }
    return true;
}

bool read_magic(const char *path, reader who, FILE *fp, int &version) {
    char magic[ZUF_MAGIC_LEN];
    clearerr(fp);
    errno = 0;
    const std::size_t got = std::fread(magic, 1, sizeof magic, fp);
    if (got < sizeof magic) {
        if (who == reader::extract)
            zlog(LOG_LVL_ERROR, "Only %d of 6 bytes read in %s: %s", static_cast<int>(got), path,
                 std::strerror(errno));
        else
            zlog(LOG_LVL_ERROR, "Only %d of 6 bytes read", static_cast<int>(got));
        return false;
    }
    if (std::memcmp(magic, ZUF_MAGIC_V1, ZUF_MAGIC_LEN) == 0)
        version = 1;
    else if (std::memcmp(magic, ZUF_MAGIC_V2, ZUF_MAGIC_LEN) == 0)
        version = 2;
    else {
        zlog(LOG_LVL_ERROR, "Not a valid/supported package file");
        return false;
    }
    zlog(LOG_LVL_DEBUG, "Package version: %d", version);
    return true;
}

bool read_description(FILE *fp, std::string &text) {
    char field[ZUF_SIZE_LEN];
    const std::size_t got = std::fread(field, 1, sizeof field, fp);
    if (got < sizeof field) {
        zlog(LOG_LVL_ERROR, "Only %d of 5 bytes read", static_cast<int>(got));
        return false;
    }
    const long n = description_size(field);
    if (n < 0) {
        zlog(LOG_LVL_ERROR, "Failed to read description size");
        return false;
    }
    // The bound on the size keeps a size that lies from costing more than this buffer.
    text.assign(static_cast<std::size_t>(n), '\0');
    const std::size_t read = std::fread(text.data(), 1, text.size(), fp);
    if (read < text.size()) {
        zlog(LOG_LVL_ERROR, "Only %d of %d bytes read", static_cast<int>(read),
             static_cast<int>(n));
        return false;
    }
    // The record parser reads a C string: the text ends at its first NUL.
    text.resize(std::strlen(text.c_str()));
    return true;
}

} // namespace

bool read_header(const char *path, reader who, header &out) {
    if (!path) return false;
    if (who != reader::extract) {
        struct stat st;
        if (stat(path, &st) != 0) {
            zlog(LOG_LVL_ERROR, "Failed to stat %s", path);
            return false;
        }
        out.size = st.st_size;
    }
    unique_file fp = open_package(path);
    if (!fp) {
        zlog(LOG_LVL_ERROR, "Failed to open %s for reading", path);
        return false;
    }
    if (who == reader::extract && !learn_size(path, fp.get(), out.size)) return false;
    if (!read_magic(path, who, fp.get(), out.version)) return false;

    std::string text;
    if (!read_description(fp.get(), text)) return false;
    // A package's description must never make the engine read a local file.
    if (ldif_refers_to_files(text.c_str(), static_cast<long>(text.size()))) {
        zlog(LOG_LVL_ERROR, "Description of %s takes values from local files, refusing it", path);
    } else {
        out.info.reset(zuk_info_parse(path, ZUK_KIND_FILE, text.c_str(), nullptr));
    }
    if (!out.info) {
        if (who == reader::extract) zlog(LOG_LVL_ERROR, "Failed to parse package header");
        return false;
    }
    out.fp = std::move(fp);
    return true;
}

zu::archive_reader payload_reader() {
    zu::archive_reader ar(archive_read_new());
    if (!ar) return {};
    // The payload comes decompressed from open_payload, which looks at its entry headers.
    if (archive_read_support_format_cpio(ar.get()) != ARCHIVE_OK) return {};
    return ar;
}

} // namespace zu::zuf
