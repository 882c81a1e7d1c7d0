// The link list of a package (link.txt): directory lines, and the symbolic links to make or
// remove in the current one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops.h"
#include "engine/fileops/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/log.h"

namespace {

using namespace zu::fops;

// Brings the process back to the directory it started in, on every way out.
class cwd_keeper {
  public:
    explicit cwd_keeper(unique_fd start) : start_(std::move(start)) {}
    ~cwd_keeper() {
        // On the way out a failure to go back has nobody left to tell.
        if (start_ && fchdir(start_.get()) != 0) return;
    }
    cwd_keeper(const cwd_keeper &) = delete;
    cwd_keeper &operator=(const cwd_keeper &) = delete;
    bool restore() { return fchdir(start_.get()) == 0; }

  private:
    unique_fd start_;
};

class link_run {
  public:
    link_run(const char *list, bool remove, bool create)
        : list_(list), remove_(remove), create_(create) {}

    // False when the starting chain cannot be made.
    bool start(const unique_fd &start_dir) {
        anchor here;
        here.dir.reset(fcntl(start_dir.get(), F_DUPFD_CLOEXEC, 0));
        here.how = confine::beneath;
        return here.dir && chain_from(here, cur_);
    }

    void line(int no, const std::string &text, bool too_long) {
        std::vector<std::string> f;
        line_fault fault = too_long ? line_fault::too_long : split_fields(text, 3, f);
        if (fault != line_fault::none) {
            malformed(no, fault, text);
            return;
        }
        const std::string &dir = f[0], &ent = f[1], &lnk = f[2];
        if (!dir.empty())
            zlog(LOG_LVL_DEBUG, "zum_zuf_links: Got directory %s, will change to that",
                 dir.c_str());
        if (!ent.empty()) zlog(LOG_LVL_DEBUG, "zum_zuf_links: Got link target %s", ent.c_str());
        if (!lnk.empty()) zlog(LOG_LVL_DEBUG, "zum_zuf_links: Got link name %s", lnk.c_str());
        zlog(LOG_LVL_DEBUG, "zum_zuf_links: line was parse as: dir=<%s>,ent=<%s>,lnk=<%s>",
             dir.c_str(), ent.c_str(), lnk.c_str());

        if (!dir.empty()) change_dir(dir);
        if (ent.empty() || lnk.empty()) return;
        if (skipping_) {
            zlog(LOG_LVL_DEBUG, "zum_zuf_links: Skipping entry, as directory could not be reached");
            return;
        }
        if (remove_) remove_link(lnk);
        if (create_) create_link(ent, lnk);
    }

    int result() const { return result_; }

  private:
    // A line that is not understood cannot say where its links go; when it may have been a
    // directory line, what follows up to the next directory line is skipped as well.
    void malformed(int no, line_fault fault, const std::string &text) {
        bool dir_line = !text.empty() && text.front() != '|';
        if (dir_line) skipping_ = true;
        zlog(LOG_LVL_ERROR, "zum_zuf_links: Line no %d in %s %s, skipping%s", no, list_,
             fault_text(fault), dir_line ? " everything until the next directory entry" : "");
    }

    // The chain a path is walked from: the system root for an absolute path, else the
    // current directory.
    bool base_for(const std::string &path, dir_chain &root, dir_chain *&from) {
        if (path.front() != '/') {
            from = &cur_;
            return true;
        }
        anchor at;
        if (!system_anchor(path, at) || !chain_from(at, root)) return false;
        from = &root;
        return true;
    }

    void change_dir(const std::string &dir) {
        dir_chain root;
        dir_chain *from = nullptr;
        walk_result r;
        bool ok = base_for(dir, root, from) && walk(*from, dir, true, true, r) == 0 &&
                  r.leaf == "." && fchdir(r.top(*from)) == 0;
        if (!ok) {
            skipping_ = true;
            zlog(LOG_LVL_ERROR,
                 "zum_zuf_links: Failed to change to directory %s, skipping everything until "
                 "the next directory entry",
                 dir.c_str());
            return;
        }
        commit(*from, std::move(r));
        if (from != &cur_) cur_ = std::move(root);
        skipping_ = false;
        zlog(LOG_LVL_DEBUG, "zum_zuf_links: Changed to directory %s.", dir.c_str());
    }

    // The directory holding lnk and its last name, or errno.
    int find(const std::string &lnk, unique_fd &dir, std::string &leaf) {
        dir_chain root;
        dir_chain *from = nullptr;
        if (!base_for(lnk, root, from)) return errno;
        walk_result r;
        if (int err = walk(*from, lnk, false, false, r)) return err;
        dir.reset(fcntl(r.top(*from), F_DUPFD_CLOEXEC, 0));
        if (!dir) return errno;
        leaf = r.leaf;
        return 0;
    }

    void remove_link(const std::string &lnk) {
        zlog(LOG_LVL_DEBUG, "zum_zuf_links: Will remove symbolic link named %s", lnk.c_str());
        unique_fd dir;
        std::string leaf;
        struct stat st;
        int err = find(lnk, dir, leaf);
        if (!err && fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) err = errno;
        if (err) {
            zlog(LOG_LVL_DEBUG, "zum_zuf_links: %s does not exist, or is not accessible: %s",
                 lnk.c_str(), err_text(err).c_str());
            result_ = -1;
            return;
        }
        result_ = 0;
        if (!S_ISLNK(st.st_mode)) {
            zlog(LOG_LVL_DEBUG,
                 "zum_zuf_links: %s exists, but is not a symbolic link, refusing "
                 "to delete",
                 lnk.c_str());
            return;
        }
        if (unlinkat(dir.get(), leaf.c_str(), 0) != 0) {
            zlog(LOG_LVL_DEBUG, "zum_zuf_links: Failed to remove symbolic link named %s: %s",
                 lnk.c_str(), err_text(errno).c_str());
            result_ = -1;
        }
    }

    void create_link(const std::string &ent, const std::string &lnk) {
        zlog(LOG_LVL_DEBUG, "zum_zuf_links: Will create symbolic link named %s pointing to %s",
             lnk.c_str(), ent.c_str());
        unique_fd dir;
        std::string leaf;
        int err = find(lnk, dir, leaf);
        if (!err && symlinkat(ent.c_str(), dir.get(), leaf.c_str()) != 0) err = errno;
        if (err) {
            zlog(LOG_LVL_ERROR,
                 "zum_zuf_links: Failed to create symbolic link named %s pointing to %s: %s",
                 lnk.c_str(), ent.c_str(), err_text(err).c_str());
            result_ = -1;
            return;
        }
        result_ = 0;
    }

    const char *list_;
    bool remove_, create_;
    dir_chain cur_;
    bool skipping_ = false;
    int result_ = 0;
};

int apply_links(const char *path, int remove, int create) {
    zu::unique_str pwd(getcwd(nullptr, 0));
    unique_fd start_dir(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!pwd || !start_dir) {
        zlog(LOG_LVL_ERROR, "zum_zuf_links: Failed to read pwd");
        return -1;
    }
    zu::unique_file fp = path ? open_list(AT_FDCWD, path) : nullptr;
    if (!fp) {
        zlog(LOG_LVL_ERROR, "zum_zuf_links: Failed to open link file %s", path ? path : "(null)");
        return -1;
    }
    link_run run(path, remove != 0, create != 0);
    unique_fd keep(fcntl(start_dir.get(), F_DUPFD_CLOEXEC, 0));
    if (!keep || !run.start(start_dir)) {
        zlog(LOG_LVL_ERROR, "zum_zuf_links: Failed to read pwd");
        return -1;
    }
    cwd_keeper guard(std::move(keep));

    std::string text;
    bool too_long = false;
    for (int no = 1; read_line(fp.get(), list_line_limit, text, too_long); ++no) {
        if (text.empty() && !too_long) {
            zlog(LOG_LVL_DEBUG, "zum_zuf_links: Skipping empty line no %d in %s", no, path);
            continue;
        }
        run.line(no, text, too_long);
    }
    fp.reset();
    if (!guard.restore()) {
        zlog(LOG_LVL_ERROR, "Failed to change to initial directory %s", pwd.get());
        return -1;
    }
    return run.result();
}

} // namespace

extern "C" int zum_zuf_links(const char *path, int remove, int create) {
    return zu::c_boundary(-1, [&] { return apply_links(path, remove, create); });
}
