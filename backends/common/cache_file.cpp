// A backend's catalogue cache inside the inventory: a header entry naming the backend and
// what the cache was made from, then every catalogue record.
#include "backends/common/cache_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backends/common/cache_binary.h"
#include "backends/common/files.h"
#include "backends/common/note.h"
#include "engine/paths.h"
#include "engine/zum.h"
#include "foundation/atomic_file.h"
#include "foundation/handles.h"
#include "foundation/unique_fd.h"
#include "ldif/ldif.h"

namespace zucbase {

namespace {

// Begins with a comma because it is appended directly to an escaped name: module "x" gives the
// header "cn=x,dc=zum,dc=catalogue".
constexpr const char *kBaseDn = ",dc=zum,dc=catalogue";

std::string cache_path(const std::string &dir) {
    return dir + "/" + kCacheName;
}

// The cache file reached through its directory opened without following a link below the
// system root, so that a link planted for the directory cannot move the cache elsewhere.
std::string cache_path_in(const zu::unique_fd &dir) {
    return "/proc/self/fd/" + std::to_string(dir.get()) + "/" + kCacheName;
}

std::string binary_path_in(const zu::unique_fd &dir) {
    return "/proc/self/fd/" + std::to_string(dir.get()) + "/" + kCacheBinaryName;
}

// A DN value with the characters that mean something in a DN escaped.
std::string dn_value(const char *value) {
    std::string out;
    for (const char *p = value; *p; ++p) {
        // The loop stops at the terminating zero, so strchr is never asked for it and cannot match
        // the end of its own list. For example, a+b,c becomes a\+b\,c.
        if (std::strchr(",+\"\\<>;=", *p)) out += '\\';
        out += *p;
    }
    return out;
}

// Writes attribute lines to a stream; the first failure sticks.
class entry_writer {
  public:
    explicit entry_writer(FILE *fp) : fp_(fp) {}
    void text(const char *name, const char *value) {
        // A null value writes no line and leaves ok_ as it was, so a field the record lacks is
        // simply absent from the entry.
        if (ok_ && value) ok_ = ldif_fwrite(fp_, name, value, 0, LDIF_PLAIN) > 0;
    }
    void bytes(const char *name, const unsigned char *value, std::size_t len) {
        if (ok_ && value && len)
            ok_ =
                ldif_fwrite(fp_, name, reinterpret_cast<const char *>(value), len, LDIF_BINARY) > 0;
    }
    void end() {
        // With neither name nor value this writes the empty line that closes an entry. The walk in
        // for_each_entry drops a last entry that lacks it.
        if (ok_) ok_ = ldif_fwrite(fp_, nullptr, nullptr, 0, LDIF_PLAIN) > 0;
    }
    bool ok() const { return ok_; }

  private:
    FILE *fp_;
    bool ok_ = true;
};

// Puts one record out as one entry, dn first. Failures are not returned here: they stay in w,
// which write_text asks once at the end.
void write_record(entry_writer &w, const zuk_info &rec) {
    const std::string dn = "ezukUid=" + dn_value(zuk_puname(&rec)) + kBaseDn;
    w.text("dn", dn.c_str());
    w.text("objectClass", "ezukPackage");
    w.text("ezukName", rec.name);
    w.text("ezukVariant", rec.variant);
    w.text("ezukVersion", rec.version);
    w.text("ezukArchitecture", zum_arch_getname(rec.arch));
    w.text("ezukCreator", rec.creator);
    w.text("ezukDescription", rec.description);
    // The list may be null, and otherwise ends with a null pointer; each dependency gets a line of
    // its own, in order.
    for (char **dep = rec.depends; dep && *dep; ++dep) w.text("ezukDependency", *dep);
    // The temporary string lives until the call returns, so its c_str() stays valid for the write.
    w.text("ezukDataSize", std::to_string(rec.data_size).c_str());
    w.text("ezukFileSize", std::to_string(rec.file_size).c_str());
    w.text("ezukFileHash", rec.file_hash);
    w.text("ezukAbsoluteURI", rec.abs_uri);
    w.text("ezukRelativeURI", rec.rel_uri);
    w.text("ezukRsaSigSubj", rec.sig_subj);
    w.bytes("ezukRsaSigData", rec.sig_data, rec.sig_len);
    w.end();
}

void write_header(entry_writer &w, const char *module, const cache_header &header) {
    const std::string dn = std::string("cn=") + dn_value(module) + kBaseDn;
    w.text("dn", dn.c_str());
    w.text("objectClass", header.object_class.c_str());
    for (const auto &[name, value] : header.attrs) w.text(name.c_str(), value.c_str());
    w.end();
}

bool write_text(FILE *fp, const char *module, const cache_header &header,
                const record_list &records) {
    entry_writer w(fp);
    write_header(w, module, header);
    for (const zu::unique_zui &rec : records) write_record(w, *rec);
    return w.ok() && std::fflush(fp) == 0 && fsync(fileno(fp)) == 0;
}

// The header entry's text as the cache file holds it.
std::string header_text(const char *module, const cache_header &header) {
    char *buf = nullptr;
    std::size_t len = 0;
    zu::unique_file fp(open_memstream(&buf, &len));
    if (!fp) throw std::bad_alloc();
    entry_writer w(fp.get());
    write_header(w, module, header);
    const bool ok = w.ok() && std::fclose(fp.release()) == 0;
    zu::unique_str owned(buf);
    if (!ok) throw std::bad_alloc();
    return std::string(buf, len);
}

// Writes the bytes of a binary form beside the LDIF file and renames them over the old
// form; "" (a form that could not be made) is reported like a failed write. It only saves
// time: where it cannot be written (a reader without the right to), the LDIF is read next
// time too.
void write_bytes(log_handle *log, const char *module, const zu::unique_fd &dir_fd,
                 const std::string &bytes) {
    const int err =
        bytes.empty() ? EFBIG : zu::write_file_atomic(binary_path_in(dir_fd), bytes, 0644, false);
    if (err)
        note(log, LOG_LVL_DEBUG, "%s: The quick form of the catalogue cache was not written: %s",
             module, std::strerror(err));
}

// Writes the binary form of what the LDIF file the stamp names gave.
void write_binary(log_handle *log, const char *module, const zu::unique_fd &dir_fd,
                  const ldif_stamp &stamp, std::string_view header_entry,
                  const parsed_catalogue &parsed) {
    write_bytes(log, module, dir_fd, encode_cache_binary(stamp, header_entry, parsed));
}

// The cache read from its quick form, when that was made from the LDIF file st describes
// and is whole; place decides again on every record, as reading the LDIF would.
bool read_binary(const zu::unique_fd &dir_fd, const struct stat &st,
                 const std::function<bool(zuk_info &)> &place, cache_image &image) {
    const zu::unique_fd in(
        ::openat(dir_fd.get(), kCacheBinaryName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    std::string bytes;
    if (!in || !read_whole(in.get(), bytes)) return false;
    const ldif_stamp stamp = stamp_of(st);
    if (!decode_cache_binary(bytes, &stamp, image)) return false;
    record_list kept;
    kept.reserve(image.parsed.records.size());
    for (zu::unique_zui &rec : image.parsed.records) {
        if (place(*rec))
            kept.push_back(std::move(rec));
        else
            ++image.parsed.rejected;
    }
    image.parsed.records = std::move(kept);
    return true;
}

} // namespace

std::string cache_dir_of(ekva *conf) {
    // An empty zuc_cache_dir counts as not set.
    if (const char *dir = ekva_getval(conf, "zuc_cache_dir"); dir && *dir) return dir;
    // The cache belongs to the inventory the engine has open, else the system's own.
    if (zum && zum->root) return std::string(zum->root) + "/catalogue";
    zu::unique_str root(zum_path(ZUM_INVENTORY_ROOT));
    return std::string(root ? root.get() : ZUM_INVENTORY_ROOT) + "/catalogue";
}

cache_contents read_cache(log_handle *log, const char *module, const std::string &dir,
                          const char *object_class, const std::function<bool(zuk_info &)> &place) {
    cache_contents out;
    const std::string path = cache_path(dir);
    std::string text;
    const zu::unique_fd dir_fd(zum_open_real_dir(dir.c_str(), 0));
    // Not blocking on open: a FIFO in place of the cache must not hang the catalogue.
    const zu::unique_fd ldif(
        dir_fd ? ::open(cache_path_in(dir_fd).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1);
    struct stat st {};
    cache_image image;
    const bool quick = ldif && ::fstat(ldif.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                       read_binary(dir_fd, st, place, image);
    if (!quick && (!ldif || !read_whole(ldif.get(), text))) {
        const int err = errno;
        if (err == ENOENT) {
            note(log, LOG_LVL_INFO, "%s: No catalogue cache %s yet", module, path.c_str());
            out.state = cache_state::missing;
            return out;
        }
        note(log, LOG_LVL_WARNING, "%s: Cannot read the catalogue cache %s: %s", module,
             path.c_str(), std::strerror(err));
        out.state = cache_state::unreadable;
        return out;
    }

    std::string_view rest;
    if (quick) {
        text = std::move(image.header_entry);
    } else {
        char *entry = nullptr;
        long len = 0;
        const char *after =
            ldif_get_entry(text.c_str(), static_cast<long>(text.size()), &entry, &len);
        zu::unique_str owned(entry);
        if (after && entry) {
            rest = std::string_view(after,
                                    static_cast<std::size_t>(text.c_str() + text.size() - after));
            image.header_entry.assign(entry, static_cast<std::size_t>(len));
        }
    }
    const std::string &header_entry = quick ? text : image.header_entry;
    zu::unique_ekva header(
        header_entry.empty()
            ? nullptr
            : ldif2ekva(header_entry.c_str(), static_cast<long>(header_entry.size())));
    const char *cls = header ? ekva_getval(header.get(), "objectClass") : nullptr;
    if (!cls || std::strcmp(cls, object_class) != 0) {
        note(log, LOG_LVL_WARNING, "%s: The catalogue cache %s has no header, not used", module,
             path.c_str());
        out.state = cache_state::stale;
        return out;
    }

    if (quick) {
        out.parsed = std::move(image.parsed);
        note(log, LOG_LVL_DEBUG, "%s: Catalogue cache %s read from its quick form", module,
             path.c_str());
    } else {
        out.parsed = parse_catalogue(path, rest, place);
        write_binary(log, module, dir_fd, stamp_of(st), image.header_entry, out.parsed);
    }
    report_skipped(log, module, path, out.parsed);
    out.header = std::move(header);
    out.state = cache_state::read;
    return out;
}

bool write_cache(log_handle *log, const char *module, const std::string &dir,
                 const cache_header &header, const record_list &records) {
    const std::string path = cache_path(dir);
    const zu::unique_fd dir_fd(zum_open_real_dir(dir.c_str(), 0755));
    if (!dir_fd) {
        const int err = errno;
        note(log, LOG_LVL_ERROR, "%s: Cannot create the cache directory %s: %s", module,
             dir.c_str(), std::strerror(err));
        return false;
    }
    // Written beside the cache and renamed over it, so a reader sees the old or the new.
    zu::atomic_file file;
    int err = file.open(cache_path_in(dir_fd), 0644);
    if (!err) {
        // The stream gets a descriptor of its own; the file's is closed by the commit.
        errno = 0;
        zu::unique_fd dup(::dup(file.fd()));
        zu::unique_file fp(dup ? fdopen(dup.get(), "w") : nullptr);
        if (fp) dup.release();
        if (!fp)
            err = errno ? errno : EIO;
        else if (!write_text(fp.get(), module, header, records))
            err = errno ? errno : EIO;
        if (fp && std::fclose(fp.release()) != 0 && !err) err = errno ? errno : EIO;
    }
    // The data was flushed by write_text; the directory never was.
    if (!err) err = file.commit(false);
    if (err) {
        note(log, LOG_LVL_ERROR, "%s: Cannot write the catalogue cache %s: %s", module,
             path.c_str(), std::strerror(err));
        return false;
    }
    // The quick form names the file just renamed into place; should another writer have
    // replaced it meanwhile, the form names a file that is gone and is not used.
    struct stat st {};
    if (::fstatat(dir_fd.get(), kCacheName, &st, 0) == 0) {
        // As reading the LDIF file gives the records, without a copy of them.
        write_bytes(log, module, dir_fd,
                    encode_cache_binary(stamp_of(st), header_text(module, header),
                                        parsed_catalogue{}, records, false));
    }
    return true;
}

} // namespace zucbase
