// A system root for transaction tests: an inventory with its script directory (a real ash),
// a configuration file, a trusted signing certificate, a directory of package files built
// from recipes with the builder library, and readers for what the system holds afterwards.
#ifndef ZUM_TESTS_TRANSACTIONS_SANDBOX_H
#define ZUM_TESTS_TRANSACTIONS_SANDBOX_H

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/paths.h"
#include "engine/zuc.h"
#include "engine/zum.h"
#include "foundation/crypto_handles.h"
#include "foundation/lconf.h"
#include "support/pkg_recipe.h"
#include "support/sysroot_guard.h"
#include "support/tmpdir.h"
#include "tools/zuk-build/zb_index.h"
#include "tools/zuk-build/zb_keys.h"
#include "tools/zuk-build/zb_pack.h"

namespace zumtest {

namespace fs = std::filesystem;

// The ash of the script directory: busybox's when there is one, else the system's dash.
inline std::string system_ash() {
    for (const char *p : {"/bin/busybox", "/usr/bin/busybox", "/bin/dash", "/usr/bin/dash"})
        if (::access(p, X_OK) == 0) return p;
    throw std::runtime_error("neither busybox nor dash is installed");
}

class sandbox {
  public:
    static constexpr const char *kSigner = "/C=DE/O=Example/CN=Packager";

    sandbox() : root_(tmp_.file("root")), repo_(tmp_.file("repo")), guard_(root_) {
        inventory_ = root_ + ZUM_INVENTORY_ROOT;
        for (const char *d : {"installed", "stagearea", "fileindex", "certstore", "scriptdir"})
            fs::create_directories(inventory_ + "/" + d);
        fs::create_directories(repo_);
        fs::create_directories(root_ + "/etc");
        fs::create_symlink(system_ash(), inventory_ + "/scriptdir/ash");
        conf_ = root_ + ZUM_CONF_PATH;
        write(conf_, "arch_name=x86_64\ndist_name=testdist\ndist_vers=1\nzuc_dirs=" + repo_ +
                         "\nzuc_cache_dir=" + inventory_ + "/catalogue\n");
        key_ = zb::make_rsa_key();
        cert_ = zb::make_certificate(key_.get(), kSigner, {});
        const std::string pem = tmp_.file("signer.pem");
        zb::write_certificate(cert_.get(), pem);
        zb::trust(pem, inventory_ + "/certstore");
        handle_ = zum_open(inventory_.c_str(), conf_.c_str());
        if (!handle_) throw std::runtime_error("cannot open the sandbox inventory");
    }
    ~sandbox() {
        drop_catalogue();
        if (module_) zum_zuc_close(module_);
        zum_close(handle_);
    }
    sandbox(const sandbox &) = delete;
    sandbox &operator=(const sandbox &) = delete;

    zum_handle *handle() const { return handle_; }
    bool lock() { return zum_lock(handle_) == 0; }
    const std::string &root() const { return root_; }
    const std::string &inventory() const { return inventory_; }
    const std::string &conf() const { return conf_; }
    const std::string &repo() const { return repo_; }
    const TmpDir &tmp() const { return tmp_; }
    // The trusted signer's key and certificate, for package files made by hand.
    EVP_PKEY *signing_key() const { return key_.get(); }
    const X509 *signing_cert() const { return cert_.get(); }

    // The real path of a system path.
    std::string real(const std::string &sys) const { return root_ + sys; }

    // Packs recipe into repo/NAME-VERSION.zuk (or file, when given) and returns its path.
    std::string build(const pkg_recipe &recipe, const std::string &file = "") {
        const std::string tree = tmp_.file("trees/" + recipe.name + "-" + recipe.version +
                                           (recipe.variant.empty() ? "" : "-" + recipe.variant));
        const std::string output =
            file.empty() ? repo_ + "/" + recipe.name + "-" + recipe.version +
                               (recipe.variant.empty() ? "" : "_" + recipe.variant) + ".zuk"
                         : file;
        pack_recipe(recipe, tree, output, key_.get(), cert_.get());
        return output;
    }

    // Indexes the repository and connects to it through the directory backend module
    // (ZUC_DIRS_MODULE), filling zuc and the catalogue cache; released with the sandbox.
    void *catalogue() {
        drop_catalogue();
        zb::index(repo_);
        if (!module_) module_ = zum_zuc_load(ZUC_DIRS_MODULE);
        if (!module_) throw std::runtime_error("cannot load the directory backend");
        conf_rec_ = lconf_read(nullptr, conf_.c_str());
        zuc = zum_zuc_connect(conf_rec_, llog);
        if (!zuc) throw std::runtime_error("cannot connect to the sandbox catalogue");
        zuc_cache = zum_zuc_cache_fill(zuc);
        return zuc;
    }

    // Reading the system afterwards (system paths).
    bool exists(const std::string &sys) const {
        struct stat st {};
        return ::lstat(real(sys).c_str(), &st) == 0;
    }
    std::string content(const std::string &sys) const { return read_file(real(sys)); }
    mode_t mode(const std::string &sys) const {
        struct stat st {};
        return ::lstat(real(sys).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    void put(const std::string &sys, const std::string &text, mode_t m = 0644) const {
        fs::create_directories(fs::path(real(sys)).parent_path());
        write(real(sys), text);
        ::chmod(real(sys).c_str(), m);
    }

    // Inventory entries (real paths under the inventory).
    std::string pkgdir(const std::string &name) const { return inventory_ + "/installed/" + name; }
    std::string file_index(const std::string &name) const {
        return inventory_ + "/fileindex/" + name;
    }
    bool installed(const std::string &name) const { return fs::exists(pkgdir(name) + "/desc.txt"); }
    std::string action_log() const {
        return fs::exists(root_ + ZUM_ACTION_LOG_PATH) ? read_file(root_ + ZUM_ACTION_LOG_PATH)
                                                       : "";
    }

    static void write(const std::string &path, const std::string &text) {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) throw std::runtime_error("cannot write " + path);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

  private:
    void drop_catalogue() {
        if (zuc_cache) zum_cache_free(zuc_cache);
        zuc_cache = nullptr;
        if (zuc) zum_zuc_release(zuc);
        zuc = nullptr;
        if (conf_rec_) ekva_free(conf_rec_);
        conf_rec_ = nullptr;
    }

    TmpDir tmp_;
    std::string root_;
    std::string repo_;
    sysroot_guard guard_;
    std::string inventory_;
    std::string conf_;
    zb::pkey_ptr key_;
    zb::x509_ptr cert_;
    zum_handle *handle_ = nullptr;
    void *module_ = nullptr;
    ekva *conf_rec_ = nullptr;
};

} // namespace zumtest

#endif
