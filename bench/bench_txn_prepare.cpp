// The scenarios of the transaction benchmarks: package trees in two builds with the same
// paths, each packed four ways from the same files: a signed .zuk (zuk-build pack), a .deb
// (dpkg-deb --build), a pacman package (bsdtar -czf of a .PKGINFO and the data) and a gzip'd
// tarball of the data alone (bsdtar -czf). The packing runs as parallel child processes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "bench_txn.h"

// Builds the input of the transaction benchmarks and the empty system roots they run in. make_big
// and make_many lay out directories, write the package trees of versions 1.0 and 2.0 to disk and
// queue the packing commands as they go. run_all then carries out the whole queue at once, so the
// package paths stored in the returned scenario name finished files only after it. The scenario
// also carries a file count and a probe file whose text differs between the builds, by which the
// sides check their results. The fresh_* functions wipe a root and recreate the minimum its tool
// is started with.
extern char **environ;

namespace zumbench::txn {

namespace {

using command = std::vector<std::string>;

// Starts the command without waiting for it and returns its pid, or -1 when it cannot start. Only
// standard output is discarded, so a packer's error messages stay visible. The caller has to reap
// the child.
pid_t spawn_quiet(const command &argv) {
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp returns its error instead of setting errno, and pid is unspecified after a
    // failure, hence the reset.
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Runs the commands, as many at a time as there are cores; throws when one fails.
void run_all(const std::vector<command> &cmds) {
    // sysconf may return -1; with no slot at all the loop below would start nothing.
    const long slots = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    std::size_t next = 0, running = 0, failed = 0;
    // Fills the free slots, then waits for one child to make room: with 10 commands and 4 cores, 4
    // start at once and each exit lets one more in. A failure is counted but does not stop the
    // rest. wait takes any child of the process, so no other child may be running meanwhile.
    while (next < cmds.size() || running > 0) {
        while (next < cmds.size() && static_cast<long>(running) < slots) {
            if (spawn_quiet(cmds[next]) < 0) {
                ++failed;
            } else {
                ++running;
            }
            ++next;
        }
        // Reached when the last starts all failed: there is no child to wait for.
        if (running == 0) break;
        int status = 0;
        if (::wait(&status) < 0) break;
        --running;
        // Death by a signal counts as a failure too, not only a nonzero exit status.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    if (failed) throw std::runtime_error(std::to_string(failed) + " packing commands failed");
}

void write_file(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string join(const std::vector<std::string> &v, const char *sep) {
    std::string s;
    for (const auto &x : v) s += (s.empty() ? "" : sep) + x;
    return s;
}

// One package of one build: its tree (data files as given, info/desc.txt), the .deb and
// pacman trees beside it (DEBIAN/control or .PKGINFO and hard links to the same data files),
// and the commands that pack them and the payload.
struct package_job {
    std::string name;
    std::vector<std::string> depends;
    std::vector<std::pair<std::string, std::string>> data; // path under data/, content
};

// Writes the trees at once but only queues the packing, adding the future output paths to b.
// prepare_dirs must have set b.version and b.repo before.
void add_package(const fs::path &dir, const tools &t, const package_job &p, build &b,
                 std::vector<command> &cmds) {
    const std::string id = p.name + "-" + b.version;
    const fs::path tree = dir / "trees" / id, deb = dir / "debtrees" / id,
                   pac = dir / "pactrees" / id;
    // Leftovers of an earlier run would be packed as well, and making a hard link fails where the
    // name already exists.
    fs::remove_all(tree);
    fs::remove_all(deb);
    fs::remove_all(pac);
    write_file(tree / "info/desc.txt",
               "dn: ezukName=" + p.name + "\nezukDescription: generated benchmark package\n");
    for (const auto &[path, text] : p.data) write_file(tree / "data" / path, text);

    std::string control = "Package: " + p.name + "\nVersion: " + b.version +
                          "\nArchitecture: amd64\nMaintainer: Bench <bench@example.org>\n";
    if (!p.depends.empty()) control += "Depends: " + join(p.depends, ", ") + "\n";
    control += "Description: generated benchmark package\n";
    write_file(deb / "DEBIAN/control", control);
    // The payload size in bytes, for the size field of .PKGINFO. The release "-1" added to pkgver
    // there recurs in the package's file name and in the directory pacman_registered looks for, as
    // in bigpkg-1.0-1.
    std::size_t bytes = 0;
    for (const auto &entry : p.data) bytes += entry.second.size();
    std::string pkginfo = "pkgname = " + p.name + "\npkgver = " + b.version +
                          "-1\npkgdesc = generated benchmark package\nbuilddate = 1\n"
                          "packager = Bench\nsize = " +
                          std::to_string(bytes) + "\narch = x86_64\n";
    for (const auto &d : p.depends) pkginfo += "depend = " + d + "\n";
    write_file(pac / ".PKGINFO", pkginfo);
    // A package without files has no data directory, and copying a missing one would throw. Hard
    // links need all the trees on one file system.
    if (!p.data.empty()) {
        fs::copy(tree / "data", deb,
                 fs::copy_options::recursive | fs::copy_options::create_hard_links);
        fs::copy(tree / "data", pac,
                 fs::copy_options::recursive | fs::copy_options::create_hard_links);
    }

    const fs::path zuk = b.repo / (id + ".zuk");
    command pack = {t.zuk_build.string(),
                    "pack",
                    "--key",
                    t.key.string(),
                    "--cert",
                    t.cert.string(),
                    "--name",
                    p.name,
                    "--version",
                    b.version,
                    "--arch",
                    "x86_64"};
    if (!p.depends.empty()) pack.insert(pack.end(), {"--depends", join(p.depends, ",")});
    pack.insert(pack.end(), {"-o", zuk.string(), tree.string()});
    cmds.push_back(pack);
    // The order of the calls is the order of the list: zum_install takes element 0 as the main
    // package, and zum_update pairs each element with the name at the same index.
    b.zuks.push_back(zuk);

    const fs::path debfile = dir / "debs" / (id + ".deb");
    cmds.push_back(
        {"dpkg-deb", "--root-owner-group", "-Zgzip", "--build", deb.string(), debfile.string()});
    b.debs.push_back(debfile);

    const fs::path pkgfile = dir / "pkgs" / (id + "-1-x86_64.pkg.tar.gz");
    command pacpack = {"bsdtar", "-czf", pkgfile.string(), "-C", pac.string(), ".PKGINFO"};
    // Data paths must all start with usr/, the one top-level entry packed beside .PKGINFO.
    if (!p.data.empty()) pacpack.push_back("usr");
    cmds.push_back(pacpack);
    b.pkgs.push_back(pkgfile);

    // The meta package gets no tarball, so tgzs can be shorter than the other lists and its
    // indexes need not match the names.
    if (!p.data.empty()) {
        const fs::path tgz = dir / "tgz" / (id + ".tar.gz");
        cmds.push_back({"bsdtar", "-czf", tgz.string(), "-C", (tree / "data").string(), "."});
        b.tgzs.push_back(tgz);
    }
}

void prepare_dirs(const fs::path &dir, scenario &s) {
    for (int v = 0; v < 2; ++v) {
        s.builds[v].version = v == 0 ? "1.0" : "2.0";
        s.builds[v].repo = dir / ("repo-" + s.builds[v].version);
        fs::create_directories(s.builds[v].repo);
    }
    fs::create_directories(dir / "debs");
    fs::create_directories(dir / "pkgs");
    fs::create_directories(dir / "tgz");
}

// Fills the digits from the right, padding with zeros: 7 at width 3 with prefix "d" gives "d007".
// Leading digits beyond the width are dropped, so i must stay below 10 to the power of width for
// names to be unique.
std::string numbered(const char *prefix, int i, int width) {
    std::string s(width, '0');
    for (int k = width - 1; k >= 0; --k, i /= 10) s[k] = static_cast<char>('0' + i % 10);
    return prefix + s;
}

} // namespace

// Gives 1 to 40 lines depending on i: one for 0, forty for 39, one again for 40. Each file's text
// differs between the builds, so an update has to replace every file.
std::string file_text(int version, int i) {
    const std::string line =
        "line " + std::to_string(i) + " of a small file" + (version ? ", second build" : "") + "\n";
    std::string text;
    for (int k = 0; k < 1 + i % 40; ++k) text += line;
    return text;
}

// Spreads the files over up to 200 directories: file 201 becomes d001/f00201.txt. files must be at
// least 1, since the last file serves as the probe.
scenario make_big(const fs::path &dir, const tools &t, int files) {
    scenario s;
    s.title = "one package of " + std::to_string(files) + " files";
    s.main = "bigpkg";
    s.names = {s.main};
    s.files = files;
    prepare_dirs(dir, s);
    std::vector<command> cmds;
    for (int v = 0; v < 2; ++v) {
        package_job p{s.main, {}, {}};
        for (int i = 0; i < files; ++i)
            p.data.emplace_back("usr/share/bigpkg/" + numbered("d", i % 200, 3) + "/" +
                                    numbered("f", i, 5) + ".txt",
                                file_text(v, i));
        s.builds[v].probe_text = p.data.back().second;
        s.probe = "/" + p.data.back().first;
        add_package(dir, t, p, s.builds[v], cmds);
    }
    run_all(cmds);
    return s;
}

// Makes a meta package without files that depends on all the others. packages and per_package must
// be at least 1 for a probe to exist.
scenario make_many(const fs::path &dir, const tools &t, int packages, int per_package) {
    scenario s;
    s.title = std::to_string(packages) + " packages of " + std::to_string(per_package) + " files";
    s.main = "bench-all";
    s.names = {s.main};
    for (int k = 0; k < packages; ++k) s.names.push_back(numbered("bench-p", k, 3));
    s.files = packages * per_package;
    prepare_dirs(dir, s);
    std::vector<command> cmds;
    for (int v = 0; v < 2; ++v) {
        // The meta package goes first, matching names[0]; its dependencies are the names after it.
        add_package(dir, t, {s.main, {s.names.begin() + 1, s.names.end()}, {}}, s.builds[v], cmds);
        for (int k = 0; k < packages; ++k) {
            const std::string &name = s.names[k + 1];
            package_job p{name, {}, {}};
            // The text index runs on across packages: with 10 files each, file 4 of package 3 uses
            // index 34 and gets 35 lines.
            for (int i = 0; i < per_package; ++i)
                p.data.emplace_back("usr/share/" + name + "/" + numbered("f", i, 2) + ".txt",
                                    file_text(v, k * per_package + i));
            if (k + 1 == packages) {
                s.builds[v].probe_text = p.data.back().second;
                s.probe = "/" + p.data.back().first;
            }
            add_package(dir, t, p, s.builds[v], cmds);
        }
    }
    run_all(cmds);
    return s;
}

// Returns 0 without a usr directory and -1 when the walk fails, which matches no expected count.
int count_files(const fs::path &root) {
    std::error_code ec;
    if (!fs::exists(root / "usr", ec)) return 0;
    int n = 0;
    for (auto it = fs::recursive_directory_iterator(root / "usr", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) ++n;
    return ec ? -1 : n;
}

// A file that cannot be opened reads as empty, so a check on its content simply fails.
std::string read_text(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void fresh_zum_root(const fs::path &root, const tools &t, bool unsafe_io) {
    fs::remove_all(root);
    const fs::path inv = root / "var/lib/zum";
    for (const char *d : {"installed", "stagearea", "fileindex", "scriptdir"})
        fs::create_directories(inv / d);
    fs::copy(t.certstore, inv / "certstore", fs::copy_options::recursive);
    // The first shell that is executable becomes scriptdir/ash; with none found, no link is made.
    for (const char *ash : {"/bin/busybox", "/usr/bin/busybox", "/bin/dash", "/usr/bin/dash"})
        if (::access(ash, X_OK) == 0) {
            fs::create_symlink(ash, inv / "scriptdir/ash");
            break;
        }
    write_file(root / "etc/zum.conf",
               std::string("arch_name=x86_64\ndist_name=bench\ndist_vers=1\n") +
                   (unsafe_io ? "unsafe_io = yes\n" : ""));
}

void fresh_dpkg_root(const fs::path &root) {
    fs::remove_all(root);
    const fs::path admin = root / "var/lib/dpkg";
    fs::create_directories(admin / "info");
    fs::create_directories(admin / "updates");
    fs::create_directories(root / "var/log");
    write_file(admin / "status", "");
    write_file(admin / "available", "");
}

// The configuration goes beside the root, where pacman_step looks for it, so roots with the same
// parent share it.
void fresh_pacman_root(const fs::path &root) {
    fs::remove_all(root);
    fs::create_directories(root / "var/lib/pacman");
    fs::create_directories(root / "var/log");
    // Signatures off: the packages are unsigned; no space check, as the others make none.
    write_file(root.parent_path() / "pacman.conf",
               "[options]\nArchitecture = auto\nSigLevel = Never\nLocalFileSigLevel = Never\n");
}

void fresh_plain_root(const fs::path &root) {
    fs::remove_all(root);
    fs::create_directories(root);
}

} // namespace zumbench::txn
