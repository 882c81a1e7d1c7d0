// Package files made at test time: trees packed with the builder library, hand-made
// payloads (for what the builder would never write), a certificate store and an engine
// handle that looks signers up in it.
#ifndef ZUM_TESTS_ENGINE_ZUF_TESTUTIL_H
#define ZUM_TESTS_ENGINE_ZUF_TESTUTIL_H

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/zum.h"
#include "foundation/crypto_handles.h"
#include "foundation/ekva.h"
#include "foundation/handles.h"
#include "support/tmpdir.h"
#include "tools/zuk-build/zb_keys.h"
#include "tools/zuk-build/zb_pack.h"

namespace zuftest {

namespace fs = std::filesystem;

constexpr const char *kSigner = "/C=DE/O=Example/CN=Packager";

// The signing key, made once for the whole test program.
inline EVP_PKEY *signing_key() {
    static zb::pkey_ptr key = zb::make_rsa_key();
    return key.get();
}

inline zb::x509_ptr certificate(const zb::validity &valid = {}, const char *subject = kSigner) {
    return zb::make_certificate(signing_key(), subject, valid);
}

// One archive entry of a hand-made payload.
struct raw_entry {
    std::string path;
    mode_t type = AE_IFREG;
    mode_t perm = 0644;
    std::string data{};
    std::string link{};   // symbolic link target
    std::int64_t ino = 0; // 0: a fresh one
    unsigned nlink = 1;
    std::int64_t uid = 0;
};

// Writes the entries as a gzip'd cpio (newc) archive to path. Entries that share an inode
// number and have more than one link are read back as hard links to the first of them.
inline void write_payload(const std::string &path, const std::vector<raw_entry> &entries) {
    zu::c_ptr<struct archive, archive_write_free> a(archive_write_new());
    if (archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK ||
        archive_write_set_format_cpio_newc(a.get()) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK ||
        archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("cannot start payload");
    std::int64_t ino = 1000;
    for (const raw_entry &r : entries) {
        zu::c_ptr<archive_entry, archive_entry_free> e(archive_entry_new());
        archive_entry_copy_pathname(e.get(), r.path.c_str());
        archive_entry_set_filetype(e.get(), r.type);
        archive_entry_set_perm(e.get(), r.perm);
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(r.data.size()));
        archive_entry_set_ino64(e.get(), r.ino ? r.ino : ino++);
        archive_entry_set_nlink(e.get(), r.nlink);
        archive_entry_set_mtime(e.get(), 1600000000, 0);
        archive_entry_set_uid(e.get(), r.uid);
        archive_entry_set_gid(e.get(), r.uid);
        if (!r.link.empty()) archive_entry_copy_symlink(e.get(), r.link.c_str());
        if (r.type == AE_IFCHR || r.type == AE_IFBLK) archive_entry_set_rdev(e.get(), 0x0103);
        if (archive_write_header(a.get(), e.get()) < ARCHIVE_WARN)
            throw std::runtime_error("cannot add " + r.path);
        if (!r.data.empty()) archive_write_data(a.get(), r.data.data(), r.data.size());
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK) throw std::runtime_error("cannot finish");
}

// The description of a minimal package called name.
inline zb::attributes basic_description(const std::string &name = "hello") {
    return {{"ezumVersion", "2.0"},
            {"ezukName", name},
            {"ezukVersion", "1.0"},
            {"ezukArchitecture", "x86_64"},
            {"ezukDescription", "A test package"}};
}

// 100 kB that do not compress, different for every seed: payloads large enough that a cut
// in the middle lands among the entries, well past what opening the archive reads.
inline std::string noise(unsigned seed) {
    std::string out(100 * 1024, '\0');
    std::uint32_t x = 2463534242u + seed * 7919u;
    for (char &c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// The offset of the payload in a package file.
inline std::size_t payload_offset(const std::string &package) {
    const std::string text = zumtest::read_file(package);
    return 11 + static_cast<std::size_t>(std::stoul(text.substr(6, 5)));
}

inline void write_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Every path below root, relative to it, with "/" after directories.
inline std::set<std::string> tree_of(const fs::path &root) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != decltype(it)();
         it.increment(ec)) {
        std::string rel = it->path().lexically_relative(root).string();
        if (it->symlink_status().type() == fs::file_type::directory) rel += "/";
        out.insert(rel);
    }
    return out;
}

// A scratch area with a certificate store, an engine handle on it, a package tree and the
// packages made from it.
class package_lab {
  public:
    package_lab() : store_(tmp_.file("certstore")) {
        fs::create_directories(store_);
        handle_.dirs = ekva_init(6);
        ekva_addval(&handle_.dirs, "certstore", store_.c_str(), EKVA_REPLACE);
    }
    ~package_lab() { ekva_free(handle_.dirs); }
    package_lab(const package_lab &) = delete;
    package_lab &operator=(const package_lab &) = delete;

    zum_handle *handle() { return &handle_; }
    const zumtest::TmpDir &tmp() const { return tmp_; }
    std::string file(const std::string &name) const { return tmp_.file(name); }

    // Installs cert in the store, as `zuk-build trust` does.
    void trust(const X509 *cert) {
        const std::string pem = tmp_.file("trusted.pem");
        zb::write_certificate(cert, pem);
        zb::trust(pem, store_);
    }

    // A file of the tree to pack (below "tree/"), with its mode.
    std::string put(const std::string &rel, const std::string &content, mode_t mode = 0644) {
        const std::string path = tmp_.write("tree/" + rel, content);
        chmod(path.c_str(), mode);
        return path;
    }
    std::string tree() const { return tmp_.file("tree"); }

    // Packs the tree into name, signed by the key under cert (a valid one by default).
    std::string pack(const std::string &name, const zb::package_fields &fields = {},
                     const X509 *cert = nullptr, int format = 2) {
        zb::x509_ptr fresh;
        if (!cert) cert = (fresh = certificate()).get();
        zb::pack_request req;
        req.dir = tree();
        req.output = tmp_.file(name);
        req.format = format;
        req.fields = fields;
        zb::pack(req, signing_key(), cert);
        return req.output;
    }

    // A signed package whose payload holds exactly entries.
    std::string raw_package(const std::string &name, const std::vector<raw_entry> &entries,
                            zb::attributes desc = basic_description()) {
        const std::string payload = tmp_.file(name + ".payload");
        write_payload(payload, entries);
        const std::string out = tmp_.file(name);
        zb::x509_ptr cert = certificate();
        zb::assemble(out, 2, std::move(desc), payload, signing_key(), cert.get());
        fs::remove(payload);
        return out;
    }

  private:
    zumtest::TmpDir tmp_;
    std::string store_;
    zum_handle handle_{};
};

// A minimal tree: one data file, one info file, a description.
inline void put_basic_tree(package_lab &lab) {
    lab.put("data/usr/bin/tool", "#!/bin/sh\necho tool\n", 0755);
    lab.put("data/etc/tool.conf", "key=value\n");
    lab.put("info/desc.txt", "ezukName: hello\nezukVersion: 1.0\nezukArchitecture: x86_64\n"
                             "ezukDescription: A test package\n");
    lab.put("init/99-add.sh", "#!/bin/sh\n", 0755);
}

} // namespace zuftest

#endif
