// Unpacking a package's payload into a directory, after its signature has been checked.
// The payload comes from outside: what it may put on disk is limited to files, directories
// and symbolic links inside the target directory, with no owner, no set-ID bits, no control
// characters in names, and no more bytes or entries than the handle's limits allow.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include "engine/fileops/internal.h"
#include "engine/package_file/data_sink.h"
#include "engine/package_file/declared_size.h"
#include "engine/package_file/internal.h"
#include "engine/package_file/limits.h"
#include "engine/package_file/names.h"
#include "engine/package_file/payload_rules.h"
#include "engine/package_file/payload_stream.h"
#include "engine/zuf.h"
#include "foundation/archive_handles.h"
#include "foundation/c_boundary.h"
#include "foundation/io.h"
#include "foundation/log.h"
#include "foundation/sha1.h"
#include "foundation/unique_fd.h"

namespace {

using namespace zu::zuf;

// Permissions and times are restored, owners never; nothing may land outside the target
// directory, by an absolute path, by "..", or through a symbolic link already on disk.
constexpr int kDiskOptions = ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                             ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                             ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

// The limit of the remembered directory's name.
constexpr std::size_t kPwdSize = 4096;

const char *error_text(archive *a) {
    const char *text = archive_error_string(a);
    return text ? text : "unknown error";
}

// The file bytes a payload may write: its data fork what it declares, the others a fixed
// allowance. Each is counted as it is written.
struct write_bound {
    const char *path;       // the package file, for the message
    std::int64_t declared;  // ezukDataSize; -1: none, only the handle's limits apply
    std::int64_t data = 0;  // written under data/
    std::int64_t other = 0; // written under the other forks

    // Counts size more bytes; false, after the message, when that passes the bound.
    bool admit(bool in_data, std::size_t size) {
        if (declared < 0) return true;
        const auto n = static_cast<std::int64_t>(size);
        std::int64_t &done = in_data ? data : other;
        const std::int64_t limit = in_data ? declared + kDataSlack : kOtherForks;
        if (n > limit - done) {
            if (in_data)
                zlog(LOG_LVL_ERROR,
                     "zum_zuf_extract: Refusing %s: its data files hold more than the %lld "
                     "bytes its signed description declares, stopping",
                     path, static_cast<long long>(declared));
            else
                zlog(LOG_LVL_ERROR,
                     "zum_zuf_extract: Refusing %s: its files outside data/ hold more than "
                     "%lld bytes, stopping",
                     path, static_cast<long long>(kOtherForks));
            return false;
        }
        done += n;
        return true;
    }
};

class unpacker {
  public:
    // sink: where the data files go, or NULL for the target directory.
    unpacker(archive *in, archive *out, zu::zuf::budget &budget, write_bound &bound,
             zu::zuf::data_sink *sink)
        : in_(in), out_(out), budget_(budget), bound_(bound), sink_(sink) {}

    // Writes every entry it may; false when any entry failed or was refused. A payload
    // that goes past the limits stops the walk at once: nothing more is decompressed.
    bool run() {
        int rc;
        archive_entry *entry;
        while ((rc = archive_read_next_header(in_, &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
            if (!budget_.admit_entry(archive_entry_size(entry))) return false;
            one_entry(entry);
            if (stopped_) return false;
        }
        if (rc != ARCHIVE_EOF) {
            // A payload cut short or damaged between entries is not a whole package.
            zlog(LOG_LVL_ERROR, "Failed to read header by archive_read_next_header: %s",
                 zu::zuf::read_error(in_));
            ok_ = false;
        }
        return ok_;
    }

  private:
    void refuse() {
        ok_ = false;
        archive_read_data_skip(in_);
    }

    // Whether the entry may be written at all; a refused entry has been logged and skipped.
    bool admit(archive_entry *entry, const char *name, const std::optional<std::string> &where) {
        if (zu::zuf::has_control_chars(name)) {
            zlog(LOG_LVL_ERROR, "zum_zuf_extract: Refusing %s: its name holds control characters",
                 zu::zuf::printable(name).c_str());
            refuse();
            return false;
        }
        const char *target = archive_entry_hardlink(entry);
        const char *symlink = archive_entry_symlink(entry);
        for (const char *link : {target, symlink}) {
            if (!link || !zu::zuf::has_control_chars(link)) continue;
            zlog(LOG_LVL_ERROR,
                 "zum_zuf_extract: Refusing %s: its link target %s holds control characters", name,
                 zu::zuf::printable(link).c_str());
            refuse();
            return false;
        }
        if (target) {
            // A hard link may only join files of this package, never one already on disk.
            const std::optional<std::string> to = payload_path(target);
            if (!to || !files_.contains(*to)) {
                zlog(LOG_LVL_ERROR,
                     "zum_zuf_extract: Refusing hard link %s to %s, which is not a file of the "
                     "package",
                     name, target);
                refuse();
                return false;
            }
            return true;
        }
        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            zlog(LOG_LVL_ERROR,
                 "zum_zuf_extract: Refusing %s: device nodes, FIFOs and sockets are not "
                 "unpacked",
                 name);
            refuse();
            return false;
        }
        if (where && where->empty()) {
            // The target directory's own mode and times are not the package's to set.
            zlog(LOG_LVL_DEBUG, "zum_zuf_extract: Skipping %s, the target directory itself", name);
            archive_read_data_skip(in_);
            return false;
        }
        return true;
    }

    // Set-ID bits come only from the package's mode list, which the install applies. A
    // symbolic link's entry is stripped too: when it is a hard link to a file of the
    // package, its mode is applied to that file.
    static void strip_set_id(archive_entry *entry, const char *name) {
        const mode_t perm = archive_entry_perm(entry);
        if (!(perm & (S_ISUID | S_ISGID))) return;
        archive_entry_set_perm(entry, perm & ~static_cast<mode_t>(S_ISUID | S_ISGID));
        zlog(LOG_LVL_INFO, "zum_zuf_extract: Cleared set-user-ID and set-group-ID bits of %s",
             name);
    }

    bool copy_data() {
        for (;;) {
            const void *block;
            std::size_t size;
            la_int64_t offset;
            int rc = archive_read_data_block(in_, &block, &size, &offset);
            if (rc == ARCHIVE_EOF) return true;
            if (rc < ARCHIVE_WARN) {
                zlog(LOG_LVL_ERROR, "Failed to copy data: %s", error_text(in_));
                return false;
            }
            if (!bound_.admit(in_data_, size)) {
                stopped_ = true;
                return false;
            }
            rc = static_cast<int>(archive_write_data_block(out_, block, size, offset));
            // A short write only warns, and the file would later fail its hash check as if
            // the package were damaged.
            if (rc < ARCHIVE_OK && disk_full()) {
                zlog(LOG_LVL_ERROR,
                     "zum_zuf_extract: Failed to unpack %s: the disk is full (no space left "
                     "in the stage area)",
                     name_);
                return false;
            }
            if (rc < ARCHIVE_WARN) {
                zlog(LOG_LVL_ERROR, "Failed to copy data: %s", error_text(out_));
                return false;
            }
            if (!budget_.within()) {
                stopped_ = true;
                return false;
            }
        }
    }

    // The parents of the payload path where in the target directory, so that it shows the
    // data fork's directories as an unpacking of the whole file there would.
    void make_parents(const std::string &where) {
        for (std::size_t slash = where.find('/'); slash != std::string::npos;
             slash = where.find('/', slash + 1)) {
            const std::string dir = where.substr(0, slash);
            if (made_.insert(dir).second) ::mkdir(dir.c_str(), 0777);
        }
    }

    // The entry's data written at its offsets to fd, hashed as it goes (a hole as zeros).
    bool stream_to(int fd, SHA1_CTX &ctx, std::int64_t size, const std::string &sys) {
        static const unsigned char zeros[4096] = {};
        std::int64_t pos = 0;
        const auto hash_gap = [&](std::int64_t to) {
            for (; pos < to; pos += std::min<std::int64_t>(to - pos, sizeof zeros))
                SHA1Update(
                    &ctx, zeros,
                    static_cast<std::uint32_t>(std::min<std::int64_t>(to - pos, sizeof zeros)));
        };
        for (;;) {
            const void *block;
            std::size_t n;
            la_int64_t offset;
            const int rc = archive_read_data_block(in_, &block, &n, &offset);
            if (rc == ARCHIVE_EOF) break;
            if (rc < ARCHIVE_WARN || offset < pos) {
                zlog(LOG_LVL_ERROR, "Failed to copy data: %s", error_text(in_));
                return false;
            }
            if (!bound_.admit(in_data_, n)) {
                stopped_ = true;
                return false;
            }
            hash_gap(offset);
            if (!zu::pwrite_all(fd, block, n, offset)) {
                const int err = errno;
                if (err == ENOSPC)
                    zlog(LOG_LVL_ERROR,
                         "zum_zuf_extract: Failed to unpack %s: the disk is full (no space left "
                         "for %s)",
                         name_, sys.c_str());
                else
                    zlog(LOG_LVL_ERROR, "Failed to copy data: %s", std::strerror(err));
                return false;
            }
            for (std::size_t done = 0; done < n;) {
                const std::size_t part = std::min<std::size_t>(n - done, 1u << 30);
                SHA1Update(&ctx, static_cast<const unsigned char *>(block) + done,
                           static_cast<std::uint32_t>(part));
                done += part;
            }
            pos += static_cast<std::int64_t>(n);
            if (!budget_.within()) {
                stopped_ = true;
                return false;
            }
        }
        if (size > pos) {
            hash_gap(size);
            if (::ftruncate(fd, size) != 0) {
                zlog(LOG_LVL_ERROR, "Failed to copy data: %s", std::strerror(errno));
                return false;
            }
        }
        return true;
    }

    // Writes the regular data file of entry (at the payload path where) to fd from the sink.
    void write_direct(archive_entry *entry, const std::string &where, zu::unique_fd fd) {
        const std::string sys = where.substr(4);
        make_parents(where);
        SHA1_CTX ctx;
        SHA1Init(&ctx);
        bool ok = stream_to(fd.get(), ctx, archive_entry_size(entry), sys);
        unsigned char digest[SHA1_DIGEST_LENGTH];
        SHA1Final(digest, &ctx);
        if (ok && ::fchmod(fd.get(), archive_entry_perm(entry) & 07777) != 0) {
            zlog(LOG_LVL_ERROR, "Failed to copy data: %s", std::strerror(errno));
            ok = false;
        }
        if (ok && !fd.close()) {
            zlog(LOG_LVL_ERROR, "Failed to copy data: %s", std::strerror(errno));
            ok = false;
        }
        fd.reset();
        sink_->done(sys, ok, zu::fops::digest_hex(digest));
        if (!ok) {
            ok_ = false;
            if (!stopped_) archive_read_data_skip(in_);
        } else {
            files_.insert(where);
        }
    }

    // Whether the last write failed for want of space: its error says so, or the file
    // system we unpack into (the working directory) has no block left.
    bool disk_full() const {
        if (archive_errno(out_) == ENOSPC) return true;
        struct statvfs sv {};
        return ::statvfs(".", &sv) == 0 && sv.f_bavail == 0;
    }

    void one_entry(archive_entry *entry) {
        const char *raw = archive_entry_pathname(entry);
        const char *name = raw ? raw : "(null)";
        name_ = name;
        const std::optional<std::string> where = payload_path(raw);
        // Whatever was at this path, it is no longer a file this call unpacked.
        if (where) files_.erase(*where);
        in_data_ = where && where->starts_with("data/");
        if (!admit(entry, name, where)) return;
        if (!rules_.admit(entry, name, where)) return refuse();
        strip_set_id(entry, name);
        if (sink_ && in_data_ && archive_entry_filetype(entry) == AE_IFREG &&
            !archive_entry_hardlink(entry)) {
            if (zu::unique_fd fd = sink_->open(where->substr(4)))
                return write_direct(entry, *where, std::move(fd));
        }

        bool written = true;
        const int rc = archive_write_header(out_, entry);
        if (rc < ARCHIVE_WARN) {
            zlog(LOG_LVL_ERROR, "Failed to write header by archive_write_header: %s",
                 error_text(out_));
            written = false;
            // Data sent after a refused header would leave libarchive's writer unusable
            // for every later entry; the refused entry's data is skipped instead.
            archive_read_data_skip(in_);
        } else {
            if (rc == ARCHIVE_WARN)
                zlog(LOG_LVL_WARNING, "zum_zuf_extract: %s: %s", name, error_text(out_));
            written = copy_data();
        }
        if (archive_write_finish_entry(out_) < ARCHIVE_WARN) {
            zlog(LOG_LVL_ERROR, "Failed to write archive by archive_write_finish_entry: %s",
                 error_text(out_));
            written = false;
        }
        if (!written)
            ok_ = false;
        else if (where && archive_entry_filetype(entry) == AE_IFREG)
            files_.insert(*where);
    }

    archive *in_;
    archive *out_;
    zu::zuf::budget &budget_;
    write_bound &bound_;
    zu::zuf::data_sink *sink_;
    std::unordered_set<std::string> made_; // directories made for the sink's files
    bool in_data_ = false;                 // the current entry is under data/
    const char *name_ = "";
    bool ok_ = true;
    bool stopped_ = false;                  // a limit was reached
    std::unordered_set<std::string> files_; // regular files this call has written
    zu::zuf::payload_rules rules_;
};

// Steps after the working directory is the target; true when every entry was written.
bool unpack(zum_handle *h, const char *path, header &hd, std::int64_t declared,
            zu::zuf::data_sink *sink) {
    zu::archive_reader in = payload_reader();
    if (!in || open_payload(in.get(), hd.fp.get()) != ARCHIVE_OK) {
        zlog(LOG_LVL_ERROR, "Failed to read archive by archive_read_open_FILE: %s",
             in ? zu::zuf::read_error(in.get()) : "out of memory");
        return false;
    }
    zu::archive_writer out(archive_write_disk_new());
    if (!out || archive_write_disk_set_options(out.get(), kDiskOptions) != ARCHIVE_OK) {
        std::fputs("Failed to extract archive\n", stderr);
        return false;
    }
    // Never overwrite the package file itself, should an entry name it.
    struct stat st;
    if (fstat(fileno(hd.fp.get()), &st) == 0)
        archive_write_disk_set_skip_file(out.get(), st.st_dev, st.st_ino);

    zu::zuf::budget budget(h, in.get(), "zum_zuf_extract", path);
    write_bound bound{path, declared};
    bool ok = unpacker(in.get(), out.get(), budget, bound, sink).run();
    // Directory modes and times are set at the close; a failure there is a failure too.
    if (archive_write_close(out.get()) < ARCHIVE_WARN) {
        zlog(LOG_LVL_ERROR, "Failed to write archive by archive_write_close: %s",
             error_text(out.get()));
        ok = false;
    }
    out.reset();
    in.reset();
    hd.fp.reset();
    if (!ok) std::fputs("Failed to extract archive\n", stderr);
    return ok;
}

int extract(zum_handle *h, const char *path, const char *dir, int verify,
            zu::zuf::data_sink *sink) {
    if (!dir) return -1;
    header hd;
    if (!read_header(path, reader::extract, hd)) return -1;
    if (verify) {
        if (!payload_signed(h, path, hd)) return -1;
    } else {
        zlog(LOG_LVL_DEBUG, "Not verifying the package signature");
    }
    hd.info.reset();
    // The bound comes from the signed description, not from the header outside the
    // signature; it is read first, writing nothing, since the description follows the data.
    zu::zuf::data_shape shape;
    const std::optional<std::int64_t> declared =
        declared_data_size(h, hd.fp.get(), sink ? &shape : nullptr);
    if (!declared) {
        zlog(LOG_LVL_ERROR, "Failed to read archive by archive_read_open_FILE: %s",
             std::strerror(errno));
        return -1;
    }
    if (sink && !(shape.plain && sink->prepare(shape.files))) sink = nullptr;

    char pwd[kPwdSize];
    // The way back is held open as well: it stays right even if the name changes meanwhile.
    const zu::unique_fd previous(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!getcwd(pwd, sizeof pwd) || !previous) {
        zlog(LOG_LVL_ERROR, "Failed to read pwd");
        return -1;
    }
    if (chdir(dir) != 0) {
        zlog(LOG_LVL_ERROR, "Failed to change to installation dir %s", dir);
        return -1;
    }
    const bool ok = zu::c_boundary(false, [&] { return unpack(h, path, hd, *declared, sink); });
    if (fchdir(previous.get()) != 0) {
        zlog(LOG_LVL_ERROR, "Failed to return to previous dir %s", pwd);
        return -1;
    }
    return ok ? 0 : -1;
}

} // namespace

int zu::zuf::extract_to(zum_handle *h, const char *path, const char *dir, data_sink &sink) {
    return zu::c_boundary(-1, [&] { return extract(h, path, dir, 1, &sink); });
}

extern "C" int zum_zuf_extract(zum_handle *h, const char *path, const char *dir, int verify) {
    return zu::c_boundary(-1, [&] { return extract(h, path, dir, verify, nullptr); });
}
