// Catalogue repositories made at test time (package files packed and indexed with the
// builder library) and the directory backend module loaded for real through the engine.
#ifndef ZUM_TESTS_ENGINE_ZUC_TESTUTIL_H
#define ZUM_TESTS_ENGINE_ZUC_TESTUTIL_H

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/zuc.h"
#include "engine/zuf_testutil.h"
#include "foundation/crypto_handles.h"
#include "foundation/ekva.h"
#include "foundation/handles.h"
#include "foundation/sha1.h"
#include "tools/zuk-build/zb_index.h"

namespace zuctest {

namespace fs = std::filesystem;

using list_ptr = zu::c_ptr<zuk_info *, zum_zui_list_free>;
using conn_ptr = std::unique_ptr<void, void (*)(void *)>;

// The backend module, loaded with zum_zuc_load for the life of the object.
class loaded_module {
  public:
    explicit loaded_module(const char *path = ZUC_DIRS_MODULE) : handle_(zum_zuc_load(path)) {
        if (!handle_) throw std::runtime_error(std::string("cannot load ") + path);
    }
    ~loaded_module() { zum_zuc_close(handle_); }
    loaded_module(const loaded_module &) = delete;
    loaded_module &operator=(const loaded_module &) = delete;
    void *handle() const { return handle_; }

  private:
    void *handle_;
};

// A connection through the loaded module's entry points, released when it goes.
inline conn_ptr connect(ekva *conf, log_handle *log = llog) {
    return conn_ptr(zum_zuc_connect(conf, log), [](void *c) {
        if (c) zum_zuc_release(c);
    });
}

// What a package file of a repository is made from.
struct pkg {
    std::string file; // its name in the repository
    std::string name;
    std::string version = "1.0";
    std::string variant = ""; // "" is the default variant
    std::string description = "A test package";
    std::string arch = "x86_64";
    std::vector<std::string> depends = {};
};

// Repositories, an inventory with room for the catalogue cache, and the configuration
// naming them.
class catalogue_lab {
  public:
    catalogue_lab() {
        zuftest::put_basic_tree(lab_);
        fs::create_directories(inventory());
    }

    std::string file(const std::string &name) const { return lab_.file(name); }
    std::string inventory() const { return lab_.file("inventory"); }
    std::string cache_dir() const { return inventory() + "/catalogue"; }
    std::string cache_file() const { return cache_dir() + "/cache.ldif"; }

    // The repository directory dir (created), with the packages packed into it.
    std::string repo(const std::string &dir, const std::vector<pkg> &pkgs = {}) {
        const std::string path = lab_.file(dir);
        fs::create_directories(path);
        for (const pkg &p : pkgs) add(dir, p);
        return path;
    }
    std::string add(const std::string &dir, const pkg &p) {
        zb::package_fields f;
        f.name = p.name;
        f.version = p.version;
        f.variant = p.variant;
        f.description = p.description;
        f.arch = p.arch;
        if (!p.depends.empty()) f.depends = p.depends;
        return lab_.pack(dir + "/" + p.file, f);
    }
    // Writes the repository's catalogue.ldif, as `zuk-build index` does.
    std::string index(const std::string &dir) { return zb::index(lab_.file(dir)).path; }
    // The same with its signature beside it, by the test key under cert (a valid certificate
    // of the test signer by default), stating the version and validity of opt; the index's path.
    std::string signed_index(const std::string &dir, const X509 *cert = nullptr,
                             const zb::index_options &opt = {}) {
        zb::x509_ptr fresh;
        if (!cert) cert = (fresh = zuftest::certificate()).get();
        const zb::index_signer signer{zuftest::signing_key(), cert};
        return zb::index(lab_.file(dir), &signer, opt).path;
    }

    // The engine handle on the lab's certificate store, and a certificate trusted in it.
    zum_handle *handle() { return lab_.handle(); }
    void trust(const X509 *cert) { lab_.trust(cert); }

    // A configuration naming the directories (as given) and this lab's cache directory.
    zu::unique_ekva conf(const std::vector<std::string> &dirs, bool with_cache_dir = true) const {
        std::string joined;
        for (const std::string &d : dirs) joined += (joined.empty() ? "" : ":") + d;
        ekva *rec = ekva_init(4);
        ekva_addval(&rec, "arch_name", "x86_64", EKVA_REPLACE);
        ekva_addval(&rec, "zuc_dirs", joined.c_str(), EKVA_REPLACE);
        if (with_cache_dir) ekva_addval(&rec, "zuc_cache_dir", cache_dir().c_str(), EKVA_REPLACE);
        return zu::unique_ekva(rec);
    }

  private:
    zuftest::package_lab lab_;
};

// Every field the catalogue keeps, as one text, to compare records read different ways;
// the absolute URI only when with_abs_uri, since it says where the record was read from.
inline std::string fields_of(const zuk_info &z, bool with_abs_uri = true) {
    auto s = [](const char *p) { return std::string(p ? p : "(null)"); };
    std::string out = s(z.name) + "|" + s(z.variant) + "|" + s(z.version) + "|" +
                      std::to_string(z.arch) + "|" + s(z.creator) + "|" + s(z.description) + "|";
    for (char **d = z.depends; d && *d; ++d) out += std::string(*d) + ",";
    out += "|" + std::to_string(z.data_size) + "|" + std::to_string(z.file_size) + "|" +
           s(z.file_hash) + "|" + (with_abs_uri ? s(z.abs_uri) + "|" : "") + s(z.rel_uri) + "|" +
           s(z.sig_subj) + "|";
    if (z.sig_data) out.append(reinterpret_cast<const char *>(z.sig_data), z.sig_len);
    return out;
}

inline std::vector<std::string> fields_of(zuk_info *const *list, bool with_abs_uri = true) {
    std::vector<std::string> out;
    for (zuk_info *const *p = list; p && *p; ++p) out.push_back(fields_of(**p, with_abs_uri));
    return out;
}

// Every record of the connection, in the order findpkg gives them.
inline list_ptr find(void *conn, const char *name = nullptr, const char *variant = nullptr,
                     const char *version = nullptr, ekva *attrs = nullptr, int *count = nullptr) {
    zuk_info **list = nullptr;
    const int n = zum_zuc_findpkg(conn, name, variant, version, 5, attrs, &list);
    if (count) *count = n;
    return list_ptr(list);
}

inline std::vector<std::string> punames(zuk_info *const *list) {
    std::vector<std::string> out;
    for (zuk_info *const *p = list; p && *p; ++p) out.emplace_back(zuk_puname(*p));
    return out;
}

inline std::string sha1_of(const std::string &path) {
    char hex[SHA1_HEX_SIZE];
    return sha1_file(path.c_str(), SHA1_FMT_HEX, hex) ? hex : "";
}

inline std::int64_t size_of(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

} // namespace zuctest

#endif
