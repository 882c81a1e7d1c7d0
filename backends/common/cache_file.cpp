// A backend's catalogue cache inside the inventory: a header entry naming the backend and
// what the cache was made from, then every catalogue record.
#include "backends/common/cache_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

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

constexpr const char *kBaseDn = ",dc=zum,dc=catalogue";

std::string cache_path(const std::string &dir) {
    return dir + "/" + kCacheName;
}

// The cache file reached through its directory opened without following a link below the
// system root, so that a link planted for the directory cannot move the cache elsewhere.
std::string cache_path_in(const zu::unique_fd &dir) {
    return "/proc/self/fd/" + std::to_string(dir.get()) + "/" + kCacheName;
}

// A DN value with the characters that mean something in a DN escaped.
std::string dn_value(const char *value) {
    std::string out;
    for (const char *p = value; *p; ++p) {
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
        if (ok_ && value) ok_ = ldif_fwrite(fp_, name, value, 0, LDIF_PLAIN) > 0;
    }
    void bytes(const char *name, const unsigned char *value, std::size_t len) {
        if (ok_ && value && len)
            ok_ =
                ldif_fwrite(fp_, name, reinterpret_cast<const char *>(value), len, LDIF_BINARY) > 0;
    }
    void end() {
        if (ok_) ok_ = ldif_fwrite(fp_, nullptr, nullptr, 0, LDIF_PLAIN) > 0;
    }
    bool ok() const { return ok_; }

  private:
    FILE *fp_;
    bool ok_ = true;
};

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
    for (char **dep = rec.depends; dep && *dep; ++dep) w.text("ezukDependency", *dep);
    w.text("ezukDataSize", std::to_string(rec.data_size).c_str());
    w.text("ezukFileSize", std::to_string(rec.file_size).c_str());
    w.text("ezukFileHash", rec.file_hash);
    w.text("ezukAbsoluteURI", rec.abs_uri);
    w.text("ezukRelativeURI", rec.rel_uri);
    w.text("ezukRsaSigSubj", rec.sig_subj);
    w.bytes("ezukRsaSigData", rec.sig_data, rec.sig_len);
    w.end();
}

bool write_text(FILE *fp, const char *module, const cache_header &header,
                const record_list &records) {
    entry_writer w(fp);
    const std::string dn = std::string("cn=") + dn_value(module) + kBaseDn;
    w.text("dn", dn.c_str());
    w.text("objectClass", header.object_class.c_str());
    for (const auto &[name, value] : header.attrs) w.text(name.c_str(), value.c_str());
    w.end();
    for (const zu::unique_zui &rec : records) write_record(w, *rec);
    return w.ok() && std::fflush(fp) == 0 && fsync(fileno(fp)) == 0;
}

} // namespace

std::string cache_dir_of(ekva *conf) {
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
    if (!dir_fd || !read_whole(cache_path_in(dir_fd), text)) {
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

    char *entry = nullptr;
    long len = 0;
    const char *after = ldif_get_entry(text.c_str(), static_cast<long>(text.size()), &entry, &len);
    zu::unique_str owned(entry);
    zu::unique_ekva header(after && entry ? ldif2ekva(entry, len) : nullptr);
    const char *cls = header ? ekva_getval(header.get(), "objectClass") : nullptr;
    if (!cls || std::strcmp(cls, object_class) != 0) {
        note(log, LOG_LVL_WARNING, "%s: The catalogue cache %s has no header, not used", module,
             path.c_str());
        out.state = cache_state::stale;
        return out;
    }

    const std::string_view rest(after,
                                static_cast<std::size_t>(text.c_str() + text.size() - after));
    out.parsed = parse_catalogue(path, rest, place);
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
    return true;
}

} // namespace zucbase
