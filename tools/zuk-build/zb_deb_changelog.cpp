// Unpacking the Debian changelog with libarchive's gzip filter, at most the bytes a package's
// changelog may have.
#include "tools/zuk-build/zb_deb_changelog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <new>
#include <optional>

#include "engine/zuf.h"
#include "foundation/archive_handles.h"
#include "foundation/io.h"
#include "foundation/unique_fd.h"
#include "tools/zuk-build/zb_files.h"

namespace zb::deb {

namespace {

// The directories of the tree were made by the layout; a link among them is not followed.
zu::unique_fd open_in(int dir, const std::vector<std::string> &parts) {
    // The walk starts from a duplicate, so that reset() can close each directory in turn without
    // closing the caller's dir. A failed open leaves at empty, which ends the loop and is what the
    // caller gets.
    zu::unique_fd at(::dup(dir));
    for (std::size_t i = 0; at && i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // O_NONBLOCK on the last part keeps the open from hanging on a FIFO; carry_changelog turns
        // away what is not a regular file afterwards.
        at.reset(::openat(at.get(), parts[i].c_str(),
                          O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (last ? O_NONBLOCK : O_DIRECTORY)));
    }
    return at;
}

// The gunzipped text, or nullopt with why set.
std::optional<std::string> gunzip(int fd, std::string &why) {
    zu::archive_reader in(archive_read_new());
    if (!in) throw std::bad_alloc();
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_raw(in.get());
    archive_entry *entry = nullptr;
    // The raw format takes any bytes as one entry, so without the filter check a text that was
    // never compressed would be carried over as well.
    if (archive_read_open_fd(in.get(), fd, 16384) != ARCHIVE_OK ||
        archive_read_next_header(in.get(), &entry) != ARCHIVE_OK ||
        archive_filter_code(in.get(), 0) != ARCHIVE_FILTER_GZIP) {
        why = "is not gzip data";
        return std::nullopt;
    }
    std::string text;
    char buf[16384];
    for (;;) {
        const la_ssize_t n = archive_read_data(in.get(), buf, sizeof buf);
        if (n == 0) return text;
        if (n < 0) {
            why = "cannot be unpacked";
            return std::nullopt;
        }
        // Checked before the append, so text never grows past the limit, however far a small file
        // unpacks.
        if (text.size() + static_cast<std::size_t>(n) > ZUF_CHANGELOG_MAX) {
            why = "is longer than the " + std::to_string(ZUF_CHANGELOG_MAX) +
                  " bytes a package's changelog may have";
            return std::nullopt;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
}

} // namespace

void carry_changelog(const std::string &tree, const std::string &name,
                     std::vector<std::string> &warnings) {
    const zu::unique_fd root(::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) fail_errno("cannot open " + tree);
    const zu::unique_fd fd =
        open_in(root.get(), {"data", "usr", "share", "doc", name, "changelog.Debian.gz"});
    struct stat st {};
    // A package without this file, or with something other than a regular file there, is no error
    // and gets no warning.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::string why;
    const std::optional<std::string> text = gunzip(fd.get(), why);
    if (!text) {
        warnings.push_back("the changelog usr/share/doc/" + name + "/changelog.Debian.gz " + why +
                           ", it is not carried over");
        return;
    }
    // info/ must exist already: stage() calls layout::lists(), which makes it, before this. O_EXCL
    // refuses a file already there, and the result of close() counts because a write error may
    // first show there.
    zu::unique_fd out(::openat(root.get(), "info/changelog.txt",
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out || !zu::write_all(out.get(), text->data(), text->size()) || !out.close())
        fail_errno("cannot lay out info/changelog.txt");
}

} // namespace zb::deb
