/*
 * Tests what a power cut could leave behind at one point of a recorded run. run_power brings the
 * root there by killing pzum or letting it finish, and sets a copy aside. For each way the
 * unflushed data may be lost it damages a fresh copy of that tree and passes it to
 * recover_and_judge. These copies keep hard links, so that damage done through one name of a file
 * shows under its others.
 */
#include "crash/power_point.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <utility>

#include "support/tmpdir.h"

namespace crash {

namespace fs = std::filesystem;

namespace {

using file_id = std::pair<dev_t, ino_t>;

void copy_linked(const std::string &src, const std::string &dst,
                 std::map<file_id, std::string> &seen) {
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + src);
    const mode_t mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
        // Created writable and given its real mode after it is filled, since a read-only directory
        // could not take its entries.
        if (::mkdir(dst.c_str(), 0700) != 0) throw std::runtime_error("cannot create " + dst);
        std::vector<std::string> names;
        for (const fs::directory_entry &e : fs::directory_iterator(src))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        for (const std::string &n : names) copy_linked(src + "/" + n, dst + "/" + n, seen);
        if (::chmod(dst.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + dst);
    } else if (S_ISLNK(st.st_mode)) {
        fs::create_symlink(fs::read_symlink(src), dst);
    } else if (S_ISREG(st.st_mode)) {
        const auto it = seen.find({st.st_dev, st.st_ino});
        if (it != seen.end()) {
            if (::link(it->second.c_str(), dst.c_str()) != 0)
                throw std::runtime_error("cannot link " + dst);
            return;
        }
        write_file(dst, zumtest::read_file(src));
        if (::chmod(dst.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + dst);
        // Remembers the first copy of a file with several names; when a later name shows the same
        // device and inode, it is linked to that copy.
        if (st.st_nlink > 1) seen[{st.st_dev, st.st_ino}] = dst;
    } else {
        throw std::runtime_error("unexpected kind of file " + src);
    }
}

// The content the file has after the cut, from what it has now.
std::string after_cut(const std::string &now, const dirty_file &d, bool zeros) {
    // A file written at an unknown place becomes zeros in either case, since its size is already
    // on disk.
    if (d.how != unflushed::appended)
        return zeros || d.how == unflushed::written ? std::string(now.size(), '\0') : std::string();
    // With 100 bytes now and 30 of them appended, 70 are kept, followed by 30 zeros or by nothing.
    // More bytes appended than the file now holds keeps none.
    const std::size_t keep = static_cast<std::size_t>(
        std::max<long long>(0, static_cast<long long>(now.size()) - d.bytes));
    return now.substr(0, keep) + (zeros ? std::string(now.size() - keep, '\0') : std::string());
}

// Writes text into the file in place: every name of it sees the change, its mode stays.
void rewrite(const std::string &path, const std::string &text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fchmod(fd, st.st_mode & 07777) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed.
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot rewrite " + path);
}

std::string keep(const sweep_context &ctx, const slot &s, const point &p, std::size_t state) {
    if (!ctx.opts->keep) return "";
    const std::string dest = ctx.keep_dir + "/" + ctx.sc->name + "-power-" +
                             std::to_string(p.ordinal) + "-" + std::to_string(state);
    fs::create_directories(ctx.keep_dir);
    copy_tree_linked(s.root, dest);
    return " [kept in " + dest + "]";
}

} // namespace

std::vector<power_state> power_states(const std::vector<dirty_file> &dirty, int alone) {
    std::vector<power_state> out;
    if (dirty.empty()) return out;
    power_state all{"all unflushed data lost", {}, false};
    for (const dirty_file &d : dirty) all.lost.push_back(&d);
    power_state zeros = all;
    zeros.name = "all unflushed data zeros";
    zeros.zeros = true;
    out.push_back(all);
    out.push_back(zeros);
    // With one dirty file, losing it alone is the first state again. Otherwise the freshest files
    // come first: 5 dirty files with alone at 2 give 4 states. The states point into dirty, which
    // must outlive them.
    if (dirty.size() > 1)
        for (std::size_t i = 0; i < dirty.size() && i < static_cast<std::size_t>(alone); ++i)
            out.push_back({"the data of " + dirty[i].paths.front() + " lost", {&dirty[i]}, false});
    return out;
}

bool apply_power_state(const std::string &root, const power_state &s) {
    bool changed = false;
    for (const dirty_file *d : s.lost)
        for (const std::string &p : d->paths) {
            struct stat st {};
            const std::string real = root + p;
            // A name that is absent or not a regular file is passed over for the file's next one.
            if (::lstat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            const std::string now = zumtest::read_file(real);
            const std::string cut = after_cut(now, *d, s.zeros);
            if (cut != now) {
                rewrite(real, cut);
                changed = true;
            }
            break; // the other names are the same file
        }
    return changed;
}

void copy_tree_linked(const std::string &src, const std::string &dst) {
    // An existing dst would make the mkdir for the top directory fail.
    remove_tree(dst);
    std::map<file_id, std::string> seen;
    copy_linked(src, dst, seen);
}

std::vector<run_verdict> run_power(const sweep_context &ctx, const slot &s, const point &p) {
    const std::vector<dirty_file> &dirty = (*ctx.unflushed)[p.call];
    run_verdict v{"power", true, "", {}, "", ""};
    copy_tree(s.prepared, s.root);
    // An index equal to the number of calls stands for the end of the run, where pzum must finish
    // with status 0.
    if (p.call < ctx.rec->log.calls.size()) {
        v.failure = kill_at(ctx, s, ctx.rec->log.calls[p.call], v.reached, v.unreached);
    } else {
        const child_result r = run_pzum(*ctx.tools, s.root, s.dir, ctx.sc->command);
        if (!r.exited || r.status != 0)
            v.failure = {"a run that did not repeat the recording", "pzum " + r.how()};
    }
    // Reaching the point earns no verdict of its own; with no dirty files the result is empty.
    if (!v.reached || v.failure) return {v};
    const std::string cut = s.dir + "/power-cut";
    copy_tree_linked(s.root, cut);
    std::vector<run_verdict> out;
    const std::vector<power_state> states = power_states(dirty, ctx.opts->power_files);
    for (std::size_t i = 0; i < states.size(); ++i) {
        // Recovery changes the root, so each state starts again from the copy set aside, which
        // saves running pzum once more.
        copy_tree_linked(cut, s.root);
        // Damage that alters no byte leaves the same tree as a plain kill, so it is not judged
        // again.
        if (!apply_power_state(s.root, states[i])) continue;
        run_verdict sv{"power", true, "", {}, "", states[i].name};
        sv.failure = recover_and_judge(ctx, s, outcome::killed, "");
        // The root kept is the one after recovery; i counts skipped states too, so it matches the
        // position in states.
        if (sv.failure) sv.failure.detail += keep(ctx, s, p, i);
        out.push_back(sv);
    }
    return out;
}

} // namespace crash
