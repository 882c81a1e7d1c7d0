// The catalogue index of a directory of package files.
#include "tools/zuk-build/zb_index.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>

#include "backends/common/index_header.h"
#include "backends/common/index_signature.h"
#include "engine/zuf.h"
#include "engine/zum.h"
#include "foundation/handles.h"
#include "tools/zuk-build/zb_pack.h"

namespace zb {

namespace {

// Turns the package files of one directory into a single LDIF text behind a header line, and signs
// it when a signer is given. index drives the work: package_files supplies the names, zum_zuf_info
// reads each record and catalogue_entry renders it. The text and its signature are complete in
// memory before the new index is written, so an unreadable package or a failed signing leaves the
// earlier index in place.
constexpr const char *kBaseDn = "dc=zum,dc=catalogue";
constexpr std::string_view kSuffix = ".zuk";

// A DN value with the characters that have a meaning in a DN escaped.
std::string dn_value(const std::string &value) {
    std::string out;
    for (char c : value) {
        // A backslash goes before each special character, so a+b becomes a\+b and is read as one
        // value, not as two parts of a DN.
        if (std::strchr(",+\"\\<>;=", c)) out += '\\';
        out += c;
    }
    return out;
}

// Package files directly in dir, by name; links are not followed.
std::vector<std::string> package_files(const std::string &dir) {
    zu::unique_dir d(opendir(dir.c_str()));
    if (!d) fail_errno("cannot read " + dir);
    std::vector<std::string> names;
    while (const dirent *e = readdir(d.get())) {
        const std::string name = e->d_name;
        // The suffix alone does not count as a package: .zuk has 4 characters and is skipped,
        // while a.zuk has 5 and is compared from position 1. The size test also keeps the
        // subtraction from wrapping on shorter names.
        if (name.size() <= kSuffix.size() ||
            name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
            continue;
        struct stat st;
        // A file that vanishes between readdir and this call fails the whole listing instead of
        // being silently left out.
        if (fstatat(dirfd(d.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            fail_errno("cannot examine " + dir + "/" + name);
        if (S_ISREG(st.st_mode)) names.push_back(name);
    }
    // readdir promises no order; sorting makes the same set of names give the same order of
    // entries.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::string catalogue_entry(const zuk_info &zui, const std::string &file_name) {
    if (!zui.name || !zui.version || !zui.description)
        throw error(file_name + " lacks a name, version or description");
    const char *arch = zum_arch_getname(zui.arch);
    if (!arch) throw error(file_name + " has an unknown architecture");
    attributes attrs;
    // Only the package's own part is escaped, since the commas that join it to kBaseDn must stay
    // separators.
    attrs.push_back({"dn", "ezukUid=" + dn_value(zuk_puname(&zui)) + "," + kBaseDn});
    attrs.push_back({"objectClass", "ezukPackage"});
    attrs.push_back({"ezukName", zui.name});
    if (zui.variant) attrs.push_back({"ezukVariant", zui.variant});
    attrs.push_back({"ezukVersion", zui.version});
    attrs.push_back({"ezukArchitecture", arch});
    if (zui.creator) attrs.push_back({"ezukCreator", zui.creator});
    attrs.push_back({"ezukDescription", zui.description});
    // depends may be null; otherwise a null pointer ends the array. Each dependency becomes an
    // attribute of its own, in the record's order.
    for (char **dep = zui.depends; dep && *dep; ++dep) attrs.push_back({"ezukDependency", *dep});
    attrs.push_back({"ezukDataSize", std::to_string(zui.data_size)});
    attrs.push_back({"ezukFileSize", std::to_string(zui.file_size)});
    if (zui.file_hash) attrs.push_back({"ezukFileHash", zui.file_hash});
    attrs.push_back({"ezukRelativeURI", file_name});
    if (zui.sig_subj) attrs.push_back({"ezukRsaSigSubj", zui.sig_subj});
    // The signature is raw bytes that may include zeros, so the string is built with sig_len and
    // not up to a terminator.
    if (zui.sig_data && zui.sig_len > 0)
        attrs.push_back({"ezukRsaSigData",
                         std::string(reinterpret_cast<const char *>(zui.sig_data), zui.sig_len),
                         true});
    return ldif_text(attrs) + "\n";
}

index_result index(const std::string &dir, const index_signer *signer, const index_options &opt) {
    index_result result;
    result.path = dir + "/" + kCatalogueName;
    const std::string sig_path = dir + "/" + zucbase::kIndexSignatureName;
    std::string subject;
    if (signer) {
        if (!signer->key || !signer->cert) throw error("no key or certificate to sign with");
        // A signature the certificate cannot check would only be refused by every reader.
        if (X509_check_private_key(signer->cert, signer->key) != 1) {
            // Clears what the mismatch left on OpenSSL's queue, which a later failure message
            // would otherwise pick up.
            ERR_clear_error();
            throw error("the key does not belong to the certificate");
        }
        subject = subject_line(signer->cert);
    }
    std::string body;
    for (const std::string &name : package_files(dir)) {
        const std::string path = dir + "/" + name;
        zu::unique_zui zui(zum_zuf_info(nullptr, path.c_str(), 0));
        if (!zui) throw error(path + " is not a readable package file");
        // catalogue_entry merely omits a missing hash, so the requirement that indexed packages
        // have one is enforced here.
        if (!zui->file_hash) throw error("cannot hash " + path);
        body += catalogue_entry(*zui, name);
        ++result.packages;
    }
    zucbase::index_header header;
    header.entries = result.packages;
    // Counts the entries alone, not the header line that is put in front of them.
    header.bytes = body.size();
    if (signer) {
        if (opt.valid_days < 1) throw error("an index must be valid for at least one day");
        // With now at 1700000000, no version given and 30 days of validity, the version is
        // 1700000000 and the expiry 1700000000 + 30 * 86400 = 1702592000.
        const std::int64_t now = opt.now ? opt.now : static_cast<std::int64_t>(std::time(nullptr));
        header.fresh = true;
        header.version = opt.version ? opt.version : static_cast<std::uint64_t>(now);
        header.expires = now + static_cast<std::int64_t>(opt.valid_days) * 86400;
    }
    const std::string text = zucbase::header_line(header) + body;
    if (!signer) {
        // Having no old signature is fine; any other failure stops here, before the index is
        // touched.
        if (::unlink(sig_path.c_str()) != 0 && errno != ENOENT)
            fail_errno("cannot remove the old signature " + sig_path);
        write_whole(result.path, text, 0644);
        return result;
    }
    // The signature covers the header line as well as the entries, so version and expiry cannot
    // change without breaking it.
    const std::string sig_text =
        zucbase::signature_text(subject, sign_sha256(signer->key, text.data(), text.size()));
    write_whole(result.path, text, 0644);
    write_whole(sig_path, sig_text, 0644);
    result.signature = sig_path;
    return result;
}

} // namespace zb
