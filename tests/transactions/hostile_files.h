// Package files damaged after they were built: a payload rewritten entry by entry (entries
// left out, contents changed, large files of zeros streamed in) and signed again, a header
// that describes another package than the payload's own info/desc.txt, a payload cut
// short, a size field that is no number. What the builders of hardening_payload.h make is
// the starting point, so that every such package differs from a good one only by its fault.
#ifndef ZUM_TESTS_TRANSACTIONS_HOSTILE_FILES_H
#define ZUM_TESTS_TRANSACTIONS_HOSTILE_FILES_H

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "foundation/sha1.h"
#include "tools/zuk-build/zb_pack.h"
#include "transactions/sandbox.h"

namespace zumtest {

// A package file in its three parts, the magic and the size field as they stand.
struct package_parts {
    std::string magic;  // 6 bytes
    std::string size;   // 5 bytes
    std::string header; // the description, signature attributes included
    std::string payload;
};

inline package_parts split_package(const std::string &path) {
    const std::string file = read_file(path);
    if (file.size() < 11) throw std::runtime_error(path + " is no package file");
    const std::size_t n = std::stoul(file.substr(6, 5));
    return {file.substr(0, 6), file.substr(6, 5), file.substr(11, n), file.substr(11 + n)};
}

inline void write_parts(const std::string &path, const package_parts &p) {
    sandbox::write(path, p.magic + p.size + p.header + p.payload);
}

// One entry of a payload as it was read back (payloads of files and directories only).
struct stored_entry {
    std::string path;
    mode_t type;
    mode_t perm;
    std::string data;
    std::string symlink;
};

inline std::vector<stored_entry> read_payload(const std::string &payload) {
    zu::c_ptr<struct archive, archive_read_free> a(archive_read_new());
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_cpio(a.get());
    if (archive_read_open_memory(a.get(), payload.data(), payload.size()) != ARCHIVE_OK)
        throw std::runtime_error("cannot read payload");
    std::vector<stored_entry> out;
    archive_entry *e;
    while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
        stored_entry s{archive_entry_pathname(e), archive_entry_filetype(e), archive_entry_perm(e),
                       "", archive_entry_symlink(e) ? archive_entry_symlink(e) : ""};
        char buf[8192];
        for (la_ssize_t n; (n = archive_read_data(a.get(), buf, sizeof buf)) > 0;)
            s.data.append(buf, static_cast<std::size_t>(n));
        out.push_back(std::move(s));
    }
    return out;
}

// A file of size zero bytes, streamed into the payload and never held in memory.
struct zero_file {
    std::string path; // "data/usr/share/zeros"
    std::int64_t size;
};

inline std::string sha1_of_zeros(std::int64_t size) {
    static const std::vector<unsigned char> zeros(1 << 20);
    SHA1_CTX ctx;
    SHA1Init(&ctx);
    for (std::int64_t left = size; left > 0;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(left, zeros.size()));
        SHA1Update(&ctx, zeros.data(), n);
        left -= n;
    }
    unsigned char digest[SHA1_DIGEST_LENGTH];
    SHA1Final(digest, &ctx);
    std::string hex;
    for (unsigned char c : digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return hex;
}

inline void write_payload(const std::string &file, const std::vector<stored_entry> &entries,
                          const std::vector<zero_file> &zeros) {
    static const std::vector<char> block(1 << 20);
    zu::c_ptr<struct archive, archive_write_free> a(archive_write_new());
    if (archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK ||
        archive_write_set_format_cpio_newc(a.get()) != ARCHIVE_OK ||
        archive_write_open_filename(a.get(), file.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("cannot start payload");
    std::int64_t ino = 500000;
    auto header = [&](const std::string &path, mode_t type, mode_t perm, std::int64_t size,
                      const std::string &symlink) {
        zu::c_ptr<archive_entry, archive_entry_free> e(archive_entry_new());
        archive_entry_copy_pathname(e.get(), path.c_str());
        archive_entry_set_filetype(e.get(), type);
        archive_entry_set_perm(e.get(), perm);
        archive_entry_set_mtime(e.get(), 1600000000, 0);
        archive_entry_set_ino64(e.get(), ino++);
        archive_entry_set_nlink(e.get(), 1);
        if (!symlink.empty()) archive_entry_copy_symlink(e.get(), symlink.c_str());
        archive_entry_set_size(e.get(), size);
        if (archive_write_header(a.get(), e.get()) < ARCHIVE_WARN)
            throw std::runtime_error("cannot add " + path + ": " + archive_error_string(a.get()));
    };
    bool zeros_done = false;
    for (const stored_entry &s : entries) {
        // The streamed files go just before the hash lists, as a builder would pack them.
        if (!zeros_done && s.path.rfind("hash", 0) == 0) {
            for (const zero_file &z : zeros) {
                header(z.path, AE_IFREG, 0644, z.size, "");
                for (std::int64_t left = z.size; left > 0;) {
                    const auto n = static_cast<std::size_t>(
                        std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size())));
                    if (archive_write_data(a.get(), block.data(), n) < 0)
                        throw std::runtime_error("cannot stream " + z.path);
                    left -= static_cast<std::int64_t>(n);
                }
            }
            zeros_done = true;
        }
        header(s.path, s.type, s.perm, static_cast<std::int64_t>(s.data.size()), s.symlink);
        if (!s.data.empty()) archive_write_data(a.get(), s.data.data(), s.data.size());
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        throw std::runtime_error("cannot finish payload");
}

// A package file at out: description (the header without its signature), then the
// signature of the payload file by the sandbox's trusted key.
inline void sign_package(const sandbox &sb, const std::string &out, const std::string &description,
                         const std::string &payload_file) {
    const std::string header =
        description +
        zb::ldif_text(zb::signature_attributes(sb.signing_key(), sb.signing_cert(), payload_file));
    zb::write_package(out, 2, header, payload_file);
}

inline const stored_entry *find_entry(const std::vector<stored_entry> &entries,
                                      const std::string &path) {
    for (const stored_entry &s : entries)
        if (s.path == path) return &s;
    return nullptr;
}

// What to change in a package's payload; what is not named stays as it was.
struct payload_edit {
    std::vector<std::string> drop = {};               // entries left out
    std::map<std::string, std::string> content = {};  // new data of regular files
    std::vector<zero_file> zeros = {};                // listed in hash/data.txt, truthfully
    std::function<std::string(std::string)> header{}; // rewrites the signed description
};

// Raises the ezukDataSize of description by the zeros added, truthfully, in the payload's
// info/desc.txt and its line of hash/info.txt too.
inline void declare_zeros(std::vector<stored_entry> &entries, std::string &description,
                          const std::vector<zero_file> &zeros) {
    const std::string key = "ezukDataSize: ";
    const std::size_t at = description.find(key);
    if (at == std::string::npos) return;
    const std::size_t end = description.find('\n', at);
    std::int64_t size = std::stoll(description.substr(at + key.size(), end - at - key.size()));
    for (const zero_file &z : zeros) size += z.size;
    std::string text = description;
    text.replace(at + key.size(), end - at - key.size(), std::to_string(size));
    for (stored_entry &s : entries) {
        if (s.path == "hash/info.txt") {
            const std::size_t line = s.data.find(sha1_of(description));
            if (line != std::string::npos) s.data.replace(line, 40, sha1_of(text));
        } else if (s.path == "info/desc.txt" && s.data == description) {
            s.data = text;
        }
    }
    description = text;
}

// Rewrites the package file at path with edit and signs it again; its header is the
// payload's info/desc.txt, passed through edit.header when given.
inline void repack(const sandbox &sb, const std::string &path, const payload_edit &edit) {
    std::vector<stored_entry> entries = read_payload(split_package(path).payload);
    const stored_entry *desc = find_entry(entries, "info/desc.txt");
    if (!desc) throw std::runtime_error(path + " has no info/desc.txt");
    std::string description = edit.header ? edit.header(desc->data) : desc->data;
    if (!edit.zeros.empty()) declare_zeros(entries, description, edit.zeros);
    std::erase_if(entries, [&](const stored_entry &s) {
        return std::find(edit.drop.begin(), edit.drop.end(), s.path) != edit.drop.end();
    });
    for (stored_entry &s : entries)
        if (auto it = edit.content.find(s.path); it != edit.content.end()) s.data = it->second;
    if (!edit.zeros.empty()) {
        stored_entry *list = nullptr;
        for (stored_entry &s : entries)
            if (s.path == "hash/data.txt") list = &s;
        if (!list) throw std::runtime_error(path + " has no hash/data.txt");
        for (const zero_file &z : edit.zeros)
            list->data += sha1_of_zeros(z.size) + ":" + z.path.substr(5) + "\n";
    }
    const std::string payload = sb.tmp().file("repacked.payload");
    write_payload(payload, entries, edit.zeros);
    sign_package(sb, path, description, payload);
    std::filesystem::remove(payload);
}

// Cuts the payload of the package file at path to keep bytes; with resign the cut payload
// is signed again (over the payload's own description), else the old signature stays.
inline void cut_payload(const sandbox &sb, const std::string &path, std::size_t keep, bool resign) {
    package_parts p = split_package(path);
    if (!resign) {
        p.payload.resize(keep);
        write_parts(path, p);
        return;
    }
    const stored_entry *desc = nullptr;
    const std::vector<stored_entry> entries = read_payload(p.payload);
    desc = find_entry(entries, "info/desc.txt");
    if (!desc) throw std::runtime_error(path + " has no info/desc.txt");
    const std::string payload = sb.tmp().file("cut.payload");
    sandbox::write(payload, p.payload.substr(0, keep));
    sign_package(sb, path, desc->data, payload);
    std::filesystem::remove(payload);
}

// Puts field (five bytes) in place of the description size of the package file at path.
inline void replace_size_field(const std::string &path, const std::string &field) {
    if (field.size() != 5) throw std::runtime_error("a size field has five bytes");
    package_parts p = split_package(path);
    p.size = field;
    write_parts(path, p);
}

} // namespace zumtest

#endif
