// The local catalogue cache: every record of the repositories in one LDIF file inside the
// inventory, so that connecting needs neither the indexes nor the package files. Its first
// entry names the repositories it was made from; a cache of other repositories is not used.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "backends/zuc-dirs/zd_internal.h"
#include "engine/paths.h"
#include "engine/zum.h"
#include "foundation/handles.h"
#include "ldif/ldif.h"

namespace zucdirs {

namespace {

constexpr const char *kHeaderDn = "cn=zuc-dirs,dc=zum,dc=catalogue";
constexpr const char *kHeaderClass = "zucDirsCache";
constexpr const char *kRepositoryAttr = "zucDirsRepository";
constexpr const char *kBaseDn = ",dc=zum,dc=catalogue";

std::string cache_path(const connection &conn) {
    return conn.cache_dir + "/" + kCacheName;
}

// The repositories the header entry names, or false when the entry is no header.
bool header_repositories(const char *entry, long len, std::vector<std::string> &dirs) {
    zu::unique_ekva rec(ldif2ekva(entry, len));
    if (!rec) return false;
    const char *cls = ekva_getval(rec.get(), "objectClass");
    if (!cls || std::strcmp(cls, kHeaderClass) != 0) return false;
    for (unsigned i = 0; const char *dir = ekva_getone(rec.get(), kRepositoryAttr, i); ++i)
        dirs.emplace_back(dir);
    return true;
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

bool write_text(const connection &conn, FILE *fp, const record_list &records) {
    entry_writer w(fp);
    w.text("dn", kHeaderDn);
    w.text("objectClass", kHeaderClass);
    for (const repository &repo : conn.repos) w.text(kRepositoryAttr, repo.dir.c_str());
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

cache_state read_cache(connection &conn) {
    const std::string path = cache_path(conn);
    std::string text;
    if (!read_whole(path, text)) {
        const int err = errno;
        if (err == ENOENT) {
            note(conn.log, LOG_LVL_INFO, "zuc-dirs: No catalogue cache %s yet", path.c_str());
            return cache_state::missing;
        }
        note(conn.log, LOG_LVL_WARNING, "zuc-dirs: Cannot read the catalogue cache %s: %s",
             path.c_str(), std::strerror(err));
        return cache_state::unreadable;
    }

    char *entry = nullptr;
    long len = 0;
    const char *after = ldif_get_entry(text.c_str(), static_cast<long>(text.size()), &entry, &len);
    zu::unique_str owned(entry);
    std::vector<std::string> dirs;
    if (!after || !entry || !header_repositories(entry, len, dirs)) {
        note(conn.log, LOG_LVL_WARNING, "zuc-dirs: The catalogue cache %s has no header, not used",
             path.c_str());
        return cache_state::stale;
    }
    std::vector<std::string> configured;
    for (const repository &repo : conn.repos) configured.push_back(repo.dir);
    if (dirs != configured) {
        note(conn.log, LOG_LVL_INFO,
             "zuc-dirs: The catalogue cache %s was made for other repositories, not used",
             path.c_str());
        return cache_state::stale;
    }

    const std::string_view rest(after,
                                static_cast<std::size_t>(text.c_str() + text.size() - after));
    conn.records = parse_catalogue(conn.log, path, rest, [](zuk_info &rec) {
        if (!rec.rel_uri || !plain_name(rec.rel_uri) || !rec.abs_uri) return false;
        const std::string_view abs = rec.abs_uri;
        const std::string tail = std::string("/") + rec.rel_uri;
        return abs.size() > tail.size() && abs.ends_with(tail);
    });
    return cache_state::read;
}

bool write_cache(const connection &conn, const record_list &records) {
    const std::string path = cache_path(conn);
    if (::mkdir(conn.cache_dir.c_str(), 0755) != 0 && errno != EEXIST) {
        const int err = errno;
        note(conn.log, LOG_LVL_ERROR, "zuc-dirs: Cannot create the cache directory %s: %s",
             conn.cache_dir.c_str(), std::strerror(err));
        return false;
    }
    // Written beside the cache and renamed over it, so a reader sees the old or the new.
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        const int err = errno;
        note(conn.log, LOG_LVL_ERROR, "zuc-dirs: Cannot write the catalogue cache %s: %s",
             path.c_str(), std::strerror(err));
        return false;
    }
    int err = 0;
    {
        errno = 0;
        zu::unique_file fp(fdopen(fd, "w"));
        if (!fp) {
            err = errno;
            ::close(fd);
        } else if (fchmod(fd, 0644) != 0 || !write_text(conn, fp.get(), records)) {
            err = errno ? errno : EIO;
        }
        if (fp && std::fclose(fp.release()) != 0 && !err) err = errno ? errno : EIO;
    }
    if (!err && std::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(tmp.c_str());
        note(conn.log, LOG_LVL_ERROR, "zuc-dirs: Cannot write the catalogue cache %s: %s",
             path.c_str(), std::strerror(err));
        return false;
    }
    return true;
}

} // namespace zucdirs
