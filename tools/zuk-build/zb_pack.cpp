// Packing a tree into a signed package file: payload first (in a scratch file beside the
// output), then its signature, then the file itself, put in place by a rename.
#include "tools/zuk-build/zb_pack.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops.h"
#include "engine/zuf.h"
#include "foundation/atomic_file.h"
#include "foundation/handles.h"
#include "foundation/io.h"
#include "foundation/sha1.h"
#include "foundation/unique_fd.h"
#include "tools/zuk-build/zb_pack_internal.h"

namespace zb {

namespace {

using detail::fd_owner;

// Builds the payload archive, signs it and writes the finished package. Requests enter at pack,
// which checks the key, tree, output place and changelog before it creates anything. It then feeds
// the forks in kForks order into a detail::payload over a scratch file, collecting a hash list for
// each as it goes, and adds the lists last under hash/. The archive and the scratch file must be
// closed before assemble runs, because signing and copying reopen the payload by its path.
// assemble appends the signature attributes to the description, and write_package puts magic, size
// field, header and payload into the output.
constexpr std::size_t kChunk = 64 * 1024;
constexpr mode_t kPackageMode = 0644;
constexpr mode_t kListMode = 0644;
constexpr mode_t kDirMode = 0755;

// A scratch file beside a path, read back by name and removed when it goes out of scope.
class scratch_file {
  public:
    // mkstemp overwrites the six X characters inside path_ itself, so path() gives the real name
    // afterwards. path_ must stay declared before fd_: members are initialised in that order. If
    // creation fails the constructor throws and the destructor does not run, so no file of that
    // name is unlinked.
    explicit scratch_file(const std::string &beside) : path_(beside + ".XXXXXX") {
        fd_.reset(mkstemp(path_.data()));
        if (!fd_) fail_errno("cannot create a file beside " + beside);
    }
    // Runs on exceptions as well, so a pack that fails half way leaves no payload file behind.
    // After finish() the descriptor is already closed and the file is still there until this
    // point.
    ~scratch_file() {
        fd_.reset();
        ::unlink(path_.c_str());
    }
    // A copy would unlink the same path a second time, and the first of the two to go would take
    // the file from the other.
    scratch_file(const scratch_file &) = delete;
    scratch_file &operator=(const scratch_file &) = delete;

    int fd() const { return fd_.get(); }
    const std::string &path() const { return path_; }
    // Closes the descriptor; a late write error shows here.
    void finish() {
        if (!fd_.close()) fail_errno("cannot write " + path_);
    }

  private:
    std::string path_;
    zu::unique_fd fd_;
};

void write_all(int fd, const void *data, std::size_t len, const std::string &shown) {
    if (!zu::write_all(fd, data, len)) fail_errno("cannot write " + shown);
}

bool is_fork(const std::string &name) {
    for (const char *f : kForks)
        if (name == f) return true;
    return false;
}

// The tree may hold the forks and an old hash/ (which is made anew), nothing else; a fork
// must be a directory of its own, not a link to one elsewhere.
void check_top_level(int root_fd, const std::string &dir) {
    // Opening "." gives the directory stream a descriptor of its own: closedir closes the one it
    // was given, and root_fd has to stay open for the caller.
    const int fd = openat(root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail_errno("cannot open " + dir);
    zu::unique_dir d(fdopendir(fd));
    if (!d) {
        ::close(fd);
        fail_errno("cannot read " + dir);
    }
    while (const dirent *e = readdir(d.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == "hash") continue;
        if (!is_fork(name))
            throw error(dir + "/" + name +
                        " is not a fork: a package tree holds data/ conf/ info/ init/ dump/");
        struct stat st;
        // Without AT_SYMLINK_NOFOLLOW a link named data that points to a directory would pass the
        // S_ISDIR test below.
        if (fstatat(root_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            fail_errno("cannot examine " + dir + "/" + name);
        if (!S_ISDIR(st.st_mode)) throw error(dir + "/" + name + " is not a directory");
    }
}

// The output must not lie inside the tree, or the walk would pack the scratch files.
void check_output_outside(const std::string &dir, const std::string &output) {
    zu::unique_str root(realpath(dir.c_str(), nullptr));
    if (!root) fail_errno("cannot resolve " + dir);
    const std::size_t slash = output.rfind('/');
    // The slash is kept, so "/x.zuk" gives the parent "/" and not an empty string; a bare "x.zuk"
    // gives ".". The parent is resolved and not the output itself, which need not exist yet.
    const std::string parent = slash == std::string::npos ? "." : output.substr(0, slash + 1);
    zu::unique_str where(realpath(parent.c_str(), nullptr));
    if (!where) fail_errno("cannot resolve " + parent);
    const std::string r = root.get();
    const std::string w = where.get();
    // The character after the common prefix decides: with the tree /srv/tree, an output in
    // /srv/tree/data is refused because w[9] is '/', while /srv/tree-old passes because w[9] is
    // '-'. The root directory needs its own case, as "/" already ends in the slash that is looked
    // for.
    if (w == r ||
        (w.size() > r.size() && w.compare(0, r.size(), r) == 0 && (r == "/" || w[r.size()] == '/')))
        throw error("the package " + output + " would lie inside the tree " + dir);
}

// The hash list file of one fork: "<sha1>:<path>" per file, sorted by path. The engine's
// own walker makes the list, so the list is what the fork check will compute.
std::string hash_list(const std::string &fork_dir, const std::string &fork,
                      const std::vector<std::pair<std::string, std::string>> &own) {
    ekva *list = nullptr;
    char *rel = nullptr;
    const int rc = zum_zuf_hash_files(fork_dir.c_str(), &rel, &list);
    std::free(rel);
    // Takes ownership before rc is tested, so a list handed back along with an error is released
    // too.
    zu::unique_ekva owner(list);
    if (rc != 0)
        throw error("cannot hash the files of " + fork_dir +
                    ": every entry must be a file, a directory, or a symbolic link to a file "
                    "of the same fork (links elsewhere belong in info/link.txt)");
    std::vector<std::pair<std::string, std::string>> lines; // path, hash
    for (int i = 1; list && list[i]; ++i) {
        std::string path = list[i]->value ? list[i]->value : "";
        // Brings the walker's paths to the form used in own: "/desc.txt" becomes "desc.txt".
        // Otherwise the comparison below would miss it and the file would be listed twice.
        if (!path.empty() && path.front() == '/') path.erase(0, 1);
        bool replaced = false;
        for (const auto &o : own) replaced = replaced || o.first == path;
        if (replaced) continue;
        lines.emplace_back(std::move(path), list[i]->key);
    }
    // These files are packed from memory, so their hashes come from that text and not from
    // whatever the tree holds under the same name. They are listed even when the tree has no such
    // file.
    for (const auto &[path, text] : own) {
        char hex[SHA1_HEX_SIZE];
        sha1_data(text.data(), static_cast<unsigned int>(text.size()), SHA1_FMT_HEX, hex);
        lines.emplace_back(path, hex);
    }
    // Needed after the merge, since the entries of own were appended behind the walker's.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto &[path, hash] : lines) {
        // The reader's line limit, less the hash and the colon.
        if (path.size() > 4192 - 41)
            throw error("the path " + fork + "/" + path + " is too long for a hash list");
        out += hash;
        out += ':';
        out += path;
        out += '\n';
    }
    return out;
}

// Attributes for directories that have no counterpart in the tree: hash/, and info/ when it is
// missing. Apart from mode and modification time the fields stay zero, so owner and group are 0.
struct stat directory_now() {
    struct stat st {};
    st.st_mode = S_IFDIR | kDirMode;
    st.st_mtim.tv_sec = std::time(nullptr);
    return st;
}

} // namespace

// Reads the payload file twice from its start, once per digest, so it must be complete on disk by
// now. The signatures are raw bytes carried in strings and are marked binary for ldif_text.
attributes signature_attributes(EVP_PKEY *key, const X509 *cert, const std::string &payload) {
    if (!cert) throw error("no certificate");
    const std::vector<unsigned char> sig = sign_file(key, payload);
    const std::vector<unsigned char> strong = sign_file(key, payload, 0, digest::sha256);
    return {{"ezukRsaSigSubj", subject_line(cert)},
            {"ezukRsaSigData", std::string(sig.begin(), sig.end()), true},
            {"ezukRsaSha256SigData", std::string(strong.begin(), strong.end()), true}};
}

void write_package(const std::string &out, int format, const std::string &header,
                   const std::string &payload) {
    if (format != 1 && format != 2) throw error("the format must be 1 or 2");
    // Checked before the output is touched. The limit covers the whole header, including the
    // signatures in Base64, so a description that fits alone can still be too long here.
    if (header.size() > kMaxDescription)
        throw error("the description has " + std::to_string(header.size()) +
                    " bytes; a package can hold " + std::to_string(kMaxDescription));
    fd_owner in(open(payload.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) fail_errno("cannot open " + payload);

    zu::atomic_file file;
    // atomic_file returns the error number, and fail_errno reads errno, hence the assignment; the
    // commit below does the same.
    if (const int err = file.open(out, kPackageMode)) {
        errno = err;
        fail_errno("cannot create a file beside " + out);
    }
    char size_field[ZUF_SIZE_LEN + 1];
    // Padded with zeros to a fixed width: a header of 345 bytes is announced as "00345". The limit
    // checked above keeps the number within five digits.
    std::snprintf(size_field, sizeof size_field, "%05zu", header.size());
    write_all(file.fd(), format == 1 ? ZUF_MAGIC_V1 : ZUF_MAGIC_V2, ZUF_MAGIC_LEN, out);
    write_all(file.fd(), size_field, ZUF_SIZE_LEN, out);
    write_all(file.fd(), header.data(), header.size(), out);
    std::vector<char> buf(kChunk);
    for (;;) {
        const ssize_t n = zu::read_all(in.get(), buf.data(), buf.size());
        if (n < 0) fail_errno("cannot read " + payload);
        if (n == 0) break;
        write_all(file.fd(), buf.data(), static_cast<std::size_t>(n), out);
    }
    // Not flushed: a build's outputs are made again should the machine stop.
    if (const int err = file.commit(false)) {
        errno = err;
        fail_errno("cannot write " + out);
    }
}

void assemble(const std::string &out, int format, attributes attrs, const std::string &payload,
              EVP_PKEY *key, const X509 *cert) {
    // The signature attributes go after the description, whose own copies of them were dropped
    // when desc.txt was parsed.
    for (attribute &a : signature_attributes(key, cert, payload)) attrs.push_back(std::move(a));
    write_package(out, format, ldif_text(attrs), payload);
}

pack_result pack(const pack_request &req, EVP_PKEY *key, const X509 *cert) {
    if (req.format != 1 && req.format != 2) throw error("the format must be 1 or 2");
    if (!key || !cert) throw error("no key or no certificate");
    // EVP_PKEY_eq also returns 0 or negative values for different key types and unsupported
    // comparisons, so anything but 1 is refused.
    if (EVP_PKEY_eq(X509_get0_pubkey(cert), key) != 1)
        throw error("the key does not belong to the certificate");
    fd_owner root(open(req.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) fail_errno("cannot open " + req.dir);
    check_top_level(root.get(), req.dir);
    check_output_outside(req.dir, req.output);
    if (req.changelog) {
        if (req.changelog->size() > ZUF_CHANGELOG_MAX)
            throw error("the changelog has " + std::to_string(req.changelog->size()) +
                        " bytes; a package can hold " + std::to_string(ZUF_CHANGELOG_MAX));
        struct stat st {};
        // The link itself is examined, so even a dangling link counts as an existing changelog.
        // Packing both would put two entries of the same name into the archive.
        if (fstatat(root.get(), "info/changelog.txt", &st, AT_SYMLINK_NOFOLLOW) == 0)
            throw error(req.dir + "/info/changelog.txt exists: give it or --changelog, not both");
    }

    pack_result result;
    attributes description;
    // Declared before p, so the descriptor p writes to outlives it.
    scratch_file payload_file(req.output + ".payload");
    detail::payload p(payload_file.fd());
    std::vector<std::pair<std::string, std::string>> lists; // fork, hash list
    for (const char *fork : kForks) {
        const bool info = std::strcmp(fork, "info") == 0;
        fd_owner fd(openat(root.get(), fork, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A missing fork is fine and is left out, except info, which is always made. Any other
        // failure, such as a link caught by O_NOFOLLOW, stops the build.
        if (!fd && errno != ENOENT) fail_errno("cannot open " + req.dir + "/" + fork);
        if (info) {
            // The description needs the data size, so data/ goes first.
            description = describe(req.dir, req.fields, req.format, result.data_size);
            result.description = ldif_text(description);
            if (fd)
                detail::add_tree(p, fd.get(), fork, "desc.txt");
            else
                p.directory(fork, directory_now());
            p.text("info/desc.txt", result.description, kListMode);
            if (req.changelog) p.text("info/changelog.txt", *req.changelog, kListMode);
        } else if (fd) {
            const std::uint64_t bytes = detail::add_tree(p, fd.get(), fork, nullptr);
            if (std::strcmp(fork, "data") == 0) result.data_size = bytes;
        }
        if (fd || info) {
            const std::string fork_dir = req.dir + "/" + fork;
            std::vector<std::pair<std::string, std::string>> own;
            if (info) own.emplace_back("desc.txt", result.description);
            if (info && req.changelog) own.emplace_back("changelog.txt", *req.changelog);
            lists.emplace_back(fork, hash_list(fork_dir, fork, own));
        }
    }
    // Comes last because the lists are complete only after the loop. Each packed fork gets one
    // file, such as hash/data.txt for data; hash/ itself has no list.
    p.directory("hash", directory_now());
    for (const auto &[fork, text] : lists) p.text("hash/" + fork + ".txt", text, kListMode);
    p.close();
    payload_file.finish();
    result.entries = p.entries();

    assemble(req.output, req.format, std::move(description), payload_file.path(), key, cert);
    return result;
}

} // namespace zb
