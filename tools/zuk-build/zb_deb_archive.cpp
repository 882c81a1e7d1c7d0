// dpkg-deb runs as a child without a shell, its argument vector given whole; its standard
// output is the tar stream, its standard error goes to an anonymous file read afterwards,
// so that its reason can be told with ours.
#include "tools/zuk-build/zb_deb_archive.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/archive_handles.h"
#include "foundation/display_text.h"
#include "foundation/io.h"
#include "foundation/unique_fd.h"
#include "tools/zuk-build/zb_files.h"

extern char **environ;

namespace zb::deb {

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kMaxReason = 4096;

// The running dpkg-deb: waited for on every way out, so that no child is left behind.
class child {
  public:
    child(const std::string &deb, member which) : deb_(deb) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) fail_errno("cannot start dpkg-deb for " + deb);
        read_.reset(out[0]);
        zu::unique_fd write_end(out[1]);
        errors_.reset(memfd_create("dpkg-deb-errors", MFD_CLOEXEC));
        if (!errors_) fail_errno("cannot start dpkg-deb for " + deb);

        posix_spawn_file_actions_t acts;
        posix_spawn_file_actions_init(&acts);
        posix_spawn_file_actions_addopen(&acts, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&acts, write_end.get(), 1);
        posix_spawn_file_actions_adddup2(&acts, errors_.get(), 2);
        // A name that begins with '-' must not pass for an option.
        const std::string path = deb.front() == '-' ? "./" + deb : deb;
        std::vector<std::string> args = {
            "dpkg-deb", which == member::control ? "--ctrl-tarfile" : "--fsys-tarfile", path};
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int err = posix_spawnp(&pid_, "dpkg-deb", &acts, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&acts);
        if (err != 0) {
            pid_ = -1;
            errno = err;
            fail_errno("cannot run dpkg-deb for " + deb);
        }
    }
    ~child() { finish(); }
    child(const child &) = delete;
    child &operator=(const child &) = delete;

    int fd() const { return read_.get(); }

    // Closes the stream (a dpkg-deb still writing then stops) and waits; true when
    // dpkg-deb succeeded.
    bool finish() {
        read_.reset();
        if (pid_ < 0) return ok_;
        int st = 0;
        while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        ok_ = WIFEXITED(st) && WEXITSTATUS(st) == 0;
        return ok_;
    }

    // The last line dpkg-deb wrote to its standard error, shown safely.
    std::string reason() const {
        std::string text(kMaxReason, '\0');
        const ssize_t n = pread(errors_.get(), text.data(), text.size(), 0);
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        if (const std::size_t nl = text.rfind('\n'); nl != std::string::npos) text.erase(0, nl + 1);
        return text.empty() ? "dpkg-deb failed" : zu::display_text(text);
    }

  private:
    std::string deb_;
    zu::unique_fd read_;
    zu::unique_fd errors_;
    pid_t pid_ = -1;
    bool ok_ = false;
};

} // namespace

void read_member(const std::string &deb, member which,
                 const std::function<void(struct archive *, struct archive_entry *)> &each) {
    if (deb.empty()) throw error("an empty file name is not a Debian package");
    child c(deb, which);
    zu::archive_reader a(archive_read_new());
    if (!a) throw error("out of memory");
    archive_read_support_format_tar(a.get());
    if (archive_read_open_fd(a.get(), c.fd(), kBlock) != ARCHIVE_OK) {
        const std::string why = archive_error_string(a.get()) ? archive_error_string(a.get()) : "";
        a.reset();
        if (!c.finish())
            throw error(deb + ": not a Debian package, or a damaged one: " + c.reason());
        throw error(deb + ": cannot read its " + (which == member::control ? "control" : "data") +
                    " archive: " + why);
    }
    std::string why;
    for (;;) {
        archive_entry *e = nullptr;
        const int rc = archive_read_next_header(a.get(), &e);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) {
            why = archive_error_string(a.get()) ? archive_error_string(a.get()) : "unknown error";
            break;
        }
        each(a.get(), e);
    }
    a.reset();
    const bool child_ok = c.finish();
    if (!child_ok) throw error(deb + ": not a Debian package, or a damaged one: " + c.reason());
    if (!why.empty())
        throw error(deb + ": its " + std::string(which == member::control ? "control" : "data") +
                    " archive is damaged: " + why);
}

} // namespace zb::deb
