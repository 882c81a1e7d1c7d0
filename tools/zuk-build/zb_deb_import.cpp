/*
 * Makes signed package files from .deb files in two passes: the first stages each input in a
 * scratch directory of its own, the second packs the staged trees. Key, certificate and output
 * directory are checked before either. The scratch directories are held beside the staged packages
 * under the same index, since a tree must stay on disk until it is packed.
 */
#include "tools/zuk-build/zb_deb_import.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "tools/zuk-build/zb_deb_stage.h"
#include "tools/zuk-build/zb_files.h"

namespace zb::deb {

namespace {

// A directory of its own under TMPDIR, removed with all it holds when it goes.
class scratch_dir {
  public:
    scratch_dir() {
        const char *tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the X's inside path_ itself, so path_ then holds the real name.
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zuk-import-XXXXXX";
        if (!mkdtemp(path_.data())) fail_errno("cannot make a scratch directory " + path_);
    }
    ~scratch_dir() {
        // The error code keeps remove_all from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

} // namespace

std::vector<imported> import_debs(const std::vector<std::string> &debs, const std::string &out_dir,
                                  EVP_PKEY *key, const X509 *cert) {
    if (!key || !cert) throw error("no key or no certificate");
    if (EVP_PKEY_eq(X509_get0_pubkey(cert), key) != 1)
        throw error("the key does not belong to the certificate");
    struct stat st {};
    if (::stat(out_dir.c_str(), &st) != 0) fail_errno("cannot use " + out_dir);
    if (!S_ISDIR(st.st_mode)) throw error(out_dir + " is not a directory");

    // Held by pointer because a scratch_dir can be neither copied nor moved.
    std::vector<std::unique_ptr<scratch_dir>> dirs;
    std::vector<staged_package> staged;
    std::set<std::string> names;
    for (const std::string &deb : debs) {
        dirs.push_back(std::make_unique<scratch_dir>());
        staged.push_back(stage(deb, dirs.back()->path()));
        if (!names.insert(staged.back().file_name).second)
            throw error(deb + ": another file of this run also makes " + staged.back().file_name);
    }

    std::vector<imported> out;
    for (std::size_t i = 0; i < staged.size(); ++i) {
        staged_package &s = staged[i];
        pack_request req;
        req.dir = s.tree;
        req.output = out_dir + "/" + s.file_name;
        req.fields = s.fields;
        imported done;
        done.packed = pack(req, key, cert);
        done.deb = s.deb;
        done.output = req.output;
        done.fields = std::move(s.fields);
        done.warnings = std::move(s.warnings);
        out.push_back(std::move(done));
        // Frees the disk space of this tree at once; after an exception the vector's destructor
        // removes those that remain.
        dirs[i].reset();
    }
    return out;
}

} // namespace zb::deb
