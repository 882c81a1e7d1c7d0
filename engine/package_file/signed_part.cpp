// The signed part of a package file: whether its signature holds, and one file of it read
// straight from the archive, for a check that must not unpack the whole package.
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <archive.h>
#include <archive_entry.h>
#include <sys/types.h>

#include "engine/package_file/internal.h"
#include "engine/package_file/limits.h"
#include "engine/package_file/names.h"
#include "engine/package_file/payload_stream.h"
#include "engine/zus.h"
#include "foundation/archive_handles.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace zu::zuf {

namespace {

const char *error_text(archive *a) {
    const char *text = archive_error_string(a);
    return text ? text : "unknown error";
}

// What the walk has found under the wanted name so far: the last entry decides.
struct found {
    bool seen = false;
    std::optional<std::string> text; // unset when the last entry was no readable file
    const char *why = nullptr;       // why it was not, for the message
};

// Reads the data of the current entry, at most max bytes.
bool read_data(archive *in, std::size_t max, std::string &out) {
    out.clear();
    char buf[8192];
    for (;;) {
        const la_ssize_t n = archive_read_data(in, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0 || out.size() + static_cast<std::size_t>(n) > max) return false;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// The walk over every entry; false when the archive is damaged or passes the limits.
bool walk(zum_handle *h, const char *fn, const char *path, archive *in, std::string_view name,
          std::size_t max, found &f) {
    budget limit(h, in, fn, path);
    int rc;
    archive_entry *entry;
    while ((rc = archive_read_next_header(in, &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        if (!limit.admit_entry(archive_entry_size(entry))) return false;
        const std::optional<std::string> where = payload_path(archive_entry_pathname(entry));
        if (!where || *where != name) continue;
        f.seen = true;
        f.text.reset();
        if (archive_entry_hardlink(entry) || archive_entry_filetype(entry) != AE_IFREG) {
            f.why = "is not a regular file";
            continue;
        }
        if (archive_entry_size(entry) < 0 ||
            static_cast<std::uint64_t>(archive_entry_size(entry)) > max) {
            f.why = "is too long";
            continue;
        }
        std::string text;
        if (!read_data(in, max, text)) {
            zlog(LOG_LVL_ERROR, "%s: Failed to read %s of %s: %s", fn, std::string(name).c_str(),
                 path, error_text(in));
            return false;
        }
        f.text = std::move(text);
    }
    if (rc != ARCHIVE_EOF) {
        zlog(LOG_LVL_ERROR, "Failed to read header by archive_read_next_header: %s",
             error_text(in));
        return false;
    }
    return limit.within();
}

} // namespace

bool payload_signed(zum_handle *h, const char *path, header &hd) {
    const zuk_info &zui = *hd.info;
    zlog(LOG_LVL_DEBUG, "Will verify the package signature");
    if (!zui.sig_subj) {
        zlog(LOG_LVL_ERROR, "No signature subject found");
        return false;
    }
    // A package built before the SHA-256 signature has only the SHA-1 one; either will do.
    if ((!zui.sig_data || zui.sig_len < 1) && (!zui.sig_sha256_data || zui.sig_sha256_len < 1)) {
        zlog(LOG_LVL_ERROR, "No signature data found");
        return false;
    }
    FILE *fp = hd.fp.get();
    const off_t at = ftello(fp);
    const int rc = zus_fverify_package(h, &zui, fp);
    const bool back = at >= 0 && fseeko(fp, at, SEEK_SET) == 0;
    zlog(LOG_LVL_DEBUG, "rc of zus_verify_rsa: %d", rc);
    if (rc != ZUS_VERIFIED || !back) {
        zlog(LOG_LVL_ERROR, "Failure verifying signature of %s", path);
        // Which certificate would have to be trusted.
        if (rc == ZUS_UNTRUSTED)
            zlog(LOG_LVL_ERROR, "Its signer %s is not among the trusted certificates",
                 zui.sig_subj);
        else
            zlog(LOG_LVL_ERROR, "Its signer is %s", zui.sig_subj);
        return false;
    }
    return true;
}

std::optional<std::string> signed_entry(zum_handle *h, const char *fn, const char *path,
                                        std::string_view name, std::size_t max, header &head) {
    bool absent = false;
    return signed_entry_if_present(h, fn, path, name, max, head, absent, false);
}

std::optional<std::string> signed_entry_if_present(zum_handle *h, const char *fn, const char *path,
                                                   std::string_view name, std::size_t max,
                                                   header &head, bool &absent,
                                                   bool absent_is_fine) {
    absent = false;
    return zu::c_boundary(std::nullopt, [&]() -> std::optional<std::string> {
        if (!read_header(path, reader::info, head)) return std::nullopt;
        if (!payload_signed(h, path, head)) return std::nullopt;
        archive_reader in = payload_reader();
        if (!in || open_payload(in.get(), head.fp.get()) != ARCHIVE_OK) {
            zlog(LOG_LVL_ERROR, "Failed to read archive by archive_read_open_FILE: %s",
                 in ? error_text(in.get()) : "out of memory");
            return std::nullopt;
        }
        found f;
        const bool whole = walk(h, fn, path, in.get(), name, max, f);
        in.reset();
        head.fp.reset();
        if (!whole) return std::nullopt;
        absent = !f.seen;
        if (absent && absent_is_fine) return std::nullopt;
        if (!f.text)
            zlog(LOG_LVL_ERROR, "%s: %s of %s %s", fn, std::string(name).c_str(), path,
                 f.seen ? f.why : "is not in the package");
        return f.text;
    });
}

} // namespace zu::zuf
