// Package files that the builder would never write, made entry by entry with libarchive and
// signed by the sandbox's trusted key: a well-formed package (description, hash lists of
// every regular file) with hostile entries added, so that only the engine's own checks of
// what it unpacks can stop it.
#ifndef ZUM_TESTS_TRANSACTIONS_HARDENING_PAYLOAD_H
#define ZUM_TESTS_TRANSACTIONS_HARDENING_PAYLOAD_H

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "foundation/sha1.h"
#include "tools/zuk-build/zb_pack.h"
#include "transactions/sandbox.h"

namespace zumtest {

// One entry of a hand-made payload, its path as the archive names it ("data/usr/bin/x").
struct payload_entry {
    std::string path;
    mode_t type = AE_IFREG;
    mode_t perm = 0644;
    std::string data{};
    std::string symlink{}; // target of a symbolic link
    bool listed = true;    // a regular file appears in its fork's hash list
    // Entries that share an inode number and have more than one link are read back as hard
    // links to the first of them (0: an inode of its own).
    std::int64_t ino = 0;
    unsigned nlink = 1;
};

struct hostile_recipe {
    std::string name;
    std::string version = "1.0";
    std::vector<payload_entry> entries = {};
    std::string file = ""; // name of the package file in the repository; "": NAME-VERSION.zuk
    // The ezukDataSize written; -1: the bytes of its data files, as the builder counts them.
    std::int64_t declared = -1;
};

inline std::int64_t data_size_of(const hostile_recipe &recipe) {
    if (recipe.declared >= 0) return recipe.declared;
    std::int64_t sum = 0;
    for (const payload_entry &r : recipe.entries)
        if (r.type == AE_IFREG && r.path.rfind("data/", 0) == 0)
            sum += static_cast<std::int64_t>(r.data.size());
    return sum;
}

inline std::string sha1_of(const std::string &text) {
    char hex[SHA1_HEX_SIZE];
    sha1_data(text.data(), static_cast<unsigned>(text.size()), SHA1_FMT_HEX, hex);
    return hex;
}

inline void add_entry(struct archive *a, const payload_entry &r, std::int64_t &next_ino) {
    zu::c_ptr<archive_entry, archive_entry_free> e(archive_entry_new());
    archive_entry_copy_pathname(e.get(), r.path.c_str());
    archive_entry_set_filetype(e.get(), r.type);
    archive_entry_set_perm(e.get(), r.perm);
    archive_entry_set_mtime(e.get(), 1600000000, 0);
    archive_entry_set_nlink(e.get(), r.nlink);
    archive_entry_set_ino64(e.get(), r.ino ? r.ino : next_ino++);
    if (!r.symlink.empty()) archive_entry_copy_symlink(e.get(), r.symlink.c_str());
    if (r.type == AE_IFCHR || r.type == AE_IFBLK) archive_entry_set_rdev(e.get(), 0x0103);
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(r.data.size()));
    if (archive_write_header(a, e.get()) < ARCHIVE_WARN)
        throw std::runtime_error("cannot add " + r.path + ": " + archive_error_string(a));
    if (!r.data.empty()) archive_write_data(a, r.data.data(), r.data.size());
}

// Writes the package of recipe to the sandbox's repository and returns its path. The
// description comes first in info/, the hash lists last in hash/, the entries between them.
inline std::string hostile_package(sandbox &sb, const hostile_recipe &recipe) {
    const zb::attributes attrs = {{"ezumVersion", "2.0"},
                                  {"ezukName", recipe.name},
                                  {"ezukVersion", recipe.version},
                                  {"ezukArchitecture", "x86_64"},
                                  {"ezukCreator", "Test Packager"},
                                  {"ezukDescription", "a hostile package"},
                                  {"ezukDataSize", std::to_string(data_size_of(recipe))}};
    const std::string desc = zb::ldif_text(attrs);

    std::map<std::string, std::string> lists; // fork -> hash list text
    lists["info"] = sha1_of(desc) + ":desc.txt\n";
    for (const payload_entry &r : recipe.entries) {
        const std::size_t slash = r.path.find('/');
        if (r.type != AE_IFREG || !r.listed || slash == std::string::npos) continue;
        lists[r.path.substr(0, slash)] += sha1_of(r.data) + ":" + r.path.substr(slash + 1) + "\n";
    }

    const std::string payload = sb.tmp().file(recipe.name + ".payload");
    {
        zu::c_ptr<struct archive, archive_write_free> a(archive_write_new());
        if (archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK ||
            archive_write_set_format_cpio_newc(a.get()) != ARCHIVE_OK ||
            archive_write_open_filename(a.get(), payload.c_str()) != ARCHIVE_OK)
            throw std::runtime_error("cannot start payload");
        std::int64_t ino = 100000;
        add_entry(a.get(), {"info", AE_IFDIR, 0755}, ino);
        add_entry(a.get(), {"info/desc.txt", AE_IFREG, 0644, desc}, ino);
        for (const payload_entry &r : recipe.entries) add_entry(a.get(), r, ino);
        add_entry(a.get(), {"hash", AE_IFDIR, 0755}, ino);
        for (const auto &[fork, text] : lists)
            add_entry(a.get(), {"hash/" + fork + ".txt", AE_IFREG, 0644, text}, ino);
        if (archive_write_close(a.get()) != ARCHIVE_OK)
            throw std::runtime_error("cannot finish payload");
    }
    const std::string out =
        sb.repo() + "/" +
        (recipe.file.empty() ? recipe.name + "-" + recipe.version + ".zuk" : recipe.file);
    zb::assemble(out, 2, attrs, payload, sb.signing_key(), sb.signing_cert());
    std::filesystem::remove(payload);
    return out;
}

} // namespace zumtest

#endif
