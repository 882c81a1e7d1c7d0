// zuk-build import-deb: Debian packages built here with dpkg-deb, imported, installed with
// the real pzum into a sandbox root and compared with what dpkg-deb itself unpacks; and the
// inputs it must refuse, with nothing written.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/zuf.h"
#include "foundation/archive_handles.h"
#include "pzum/pzum_fixture.h"

// Builds Debian packages in a temporary directory, runs the importer on them as a child process
// and checks what it wrote and said. Well-formed trees go through dpkg-deb; malformed ones are put
// together with libarchive. The fixture holds the signing key, the output directory and a scratch
// directory that each import gets as TMPDIR through the inherited environment. Results are checked
// in three ways: by reading the package file, by installing it into a sandbox and comparing trees,
// and by making sure that a refused run leaves nothing behind.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using zumtest::read_file;

struct proc {
    // Stays -1 when the program could not be started or was ended by a signal, so neither can pass
    // for an exit status of 0 or 1.
    int status = -1;
    std::string out;
    std::string err;
};

// A program found on PATH, run without a shell; its output kept.
proc run(const zumtest::TmpDir &tmp, std::vector<std::string> args) {
    // The pointers lead into args, which is taken by value so that its strings are writable and
    // live until the program has been started.
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The same two files serve every run with this directory and are truncated each time, so runs
    // sharing a directory must follow one another.
    const std::string out = tmp.file("proc.out"), err = tmp.file("proc.err");
    posix_spawn_file_actions_t acts;
    posix_spawn_file_actions_init(&acts);
    // Reading from /dev/null gives end of file at once, so a program that asks a question cannot
    // hang the test.
    posix_spawn_file_actions_addopen(&acts, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acts, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&acts, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    proc r;
    pid_t pid = -1;
    // The current environment is handed on here, which is how the TMPDIR set by import() reaches
    // the importer.
    if (posix_spawnp(&pid, argv[0], &acts, nullptr, argv.data(), environ) == 0) {
        int ws = 0;
        if (waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    }
    posix_spawn_file_actions_destroy(&acts);
    // Read after waitpid has returned, when the program has finished writing.
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

// A package's tree as dpkg-deb --build takes it.
class deb_tree {
  public:
    explicit deb_tree(std::string dir) : dir_(std::move(dir)) {
        fs::create_directories(dir_ + "/DEBIAN");
    }
    const std::string &dir() const { return dir_; }
    // The path starts with a slash and is simply appended to the tree's directory. The mode is set
    // by chmod after writing, because the umask would take bits from a mode given at creation;
    // 04755 arrives with its setuid bit.
    void file(const std::string &path, const std::string &content, mode_t mode = 0644) const {
        const std::string p = dir_ + path;
        fs::create_directories(fs::path(p).parent_path());
        zumtest::sandbox::write(p, content);
        ::chmod(p.c_str(), mode);
    }
    void directory(const std::string &path) const { fs::create_directories(dir_ + path); }
    // The target is stored as given, without the tree's directory in front, so an absolute target
    // means a path on the system where the package is installed.
    void symlink(const std::string &target, const std::string &path) const {
        fs::create_directories(fs::path(dir_ + path).parent_path());
        fs::create_symlink(target, dir_ + path);
    }
    // The existing file must have been added before, and the directory of the new name must be
    // there already; it is not created here.
    void hard_link(const std::string &existing, const std::string &path) const {
        fs::create_hard_link(dir_ + existing, dir_ + path);
    }

  private:
    std::string dir_;
};

// The text in more must be whole lines, each with its newline, since it is put straight before the
// Description field. The description comes last with a continuation line, a lone dot for an empty
// line and a closing line.
std::string control(const std::string &name, const std::string &version, const std::string &arch,
                    const std::string &more = "") {
    return "Package: " + name + "\nVersion: " + version + "\nArchitecture: " + arch +
           "\nMaintainer: Test <test@example.org>\n" + more + "Description: " + name +
           " for the import test\n the long part\n .\n ends here\n";
}

// What a tree holds at a path: its kind, mode, link target or content.
struct node {
    // Remains a question mark for whatever is not a directory, regular file or symbolic link.
    char kind = '?';
    mode_t mode = 0;
    std::string text; // content of a file, target of a link
    // Compares kind, mode and text together; owners and times are not recorded and so not
    // compared.
    bool operator==(const node &) const = default;
};
// Lets a failed comparison print both nodes readably, with the mode in octal; the stream is set
// back to decimal for what follows.
std::ostream &operator<<(std::ostream &o, const node &n) {
    return o << n.kind << " " << std::oct << n.mode << std::dec << " \"" << n.text << "\"";
}

// Keys are paths as seen from the root, such as /usr/bin/demo, so trees unpacked in different
// places can be compared. The walk does not enter symbolic links to directories, which is the
// iterator's default.
std::map<std::string, node> tree_of(const std::string &root) {
    std::map<std::string, node> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = "/" + fs::relative(it->path(), root).string();
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        node n;
        // The mask keeps the setuid, setgid and sticky bits beside the permissions.
        n.mode = st.st_mode & 07777;
        if (S_ISDIR(st.st_mode)) n.kind = 'd';
        if (S_ISREG(st.st_mode)) {
            n.kind = 'f';
            n.text = read_file(it->path().string());
        }
        if (S_ISLNK(st.st_mode)) {
            n.kind = 'l';
            // The mode of a symbolic link carries no meaning on Linux, so it is left out of the
            // comparison.
            n.mode = 0;
            n.text = fs::read_symlink(it->path()).string();
        }
        out[rel] = n;
    }
    return out;
}

// The helpers and members are public because the functions in bad_cases(), which are outside the
// class, use them through a reference to the running test.
class DebImportTest : public testing::Test {
  public:
    DebImportTest() {
        zb::write_key(box.signing_key(), key);
        zb::write_certificate(box.signing_cert(), cert);
        fs::create_directories(out);
        fs::create_directories(scratch);
    }

    std::string build(const deb_tree &t, const std::string &name) {
        const std::string deb = tmp.file(name + ".deb");
        // With --root-owner-group the entries belong to root in the package although the test may
        // run as an ordinary user. A failed build is recorded, but the path is still returned, so
        // the import after it fails too.
        const proc r = run(tmp, {"dpkg-deb", "--root-owner-group", "--build", t.dir(), deb});
        EXPECT_EQ(r.status, 0) << r.err;
        return deb;
    }

    // Runs one import over all the given files and leaves the judgement of the exit status to the
    // caller, since some tests expect a refusal.
    proc import(std::vector<std::string> debs) {
        std::vector<std::string> args = {ZUK_BUILD_EXE, "import-deb", "--key", key,
                                         "--cert",      cert,         "-o",    out};
        args.insert(args.end(), debs.begin(), debs.end());
        // The layouts go to a scratch area of the test's own, to be seen empty afterwards.
        const char *was = std::getenv("TMPDIR");
        // The old value is copied before setenv, which may invalidate the text getenv returned.
        // Afterwards the old pointer is only tested for null, to tell a variable that was unset
        // from one that was empty.
        const std::string before = was ? was : "";
        ::setenv("TMPDIR", scratch.c_str(), 1);
        proc r = run(tmp, args);
        if (was)
            ::setenv("TMPDIR", before.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        return r;
    }

    std::vector<std::string> written() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(out))
            names.push_back(e.path().filename().string());
        // A directory is listed in no particular order; sorting makes the result comparable with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The demonstration package: every kind of entry the import carries over.
    std::string demo_deb() {
        deb_tree t(tmp.file("demo"));
        // The epoch, the tilde and the revision all have to survive the import. demo-base is named
        // in both dependency fields, so it must end up in the list once.
        t.file("/DEBIAN/control",
               control("demo-tool", "1:2.3~rc1-4", "amd64",
                       "Pre-Depends: demo-base:any\n"
                       "Depends: demo-lib (>= 1.0) | other-lib, demo-base (<< 9)\n"));
        // Naming the file here is what makes it a configuration file; it must then be stored apart
        // from the ordinary data.
        t.file("/DEBIAN/conffiles", "/etc/demo/demo.conf\n");
        t.file("/DEBIAN/postinst", "#!/bin/sh\nexit 0\n", 0755);
        t.file("/usr/bin/demo", "the tool\n", 0755);
        t.file("/usr/bin/demo-su", "privileged\n", 04755);
        // Made after the file it links to, and in a directory which that file has already brought
        // into being.
        t.hard_link("/usr/bin/demo", "/usr/bin/demo-again");
        t.symlink("demo", "/usr/bin/demo-alias");                 // inside the fork
        t.symlink("/etc/demo/demo.conf", "/usr/lib/demo/config"); // leaving it
        t.file("/etc/demo/demo.conf", "setting=1\n");
        t.file("/usr/share/doc/demo-tool/README", "read me\n");
        t.directory("/usr/share/demo/empty");
        return build(t, "demo");
    }
    // A minimal package with one file under a directory of its own name, so several can be
    // installed together. The name also serves for the tree and the .deb in the temporary
    // directory, so it should differ within one test.
    std::string small_deb(const std::string &name) {
        deb_tree t(tmp.file(name));
        t.file("/DEBIAN/control", control(name, "1.0-1", "all"));
        t.file("/usr/share/" + name + "/marker", name + "\n");
        return build(t, name);
    }

    zumtest::pzum_box box;
    // Declared before the paths below, whose initialisers call it; members are initialised in the
    // order of declaration.
    zumtest::TmpDir tmp;
    const std::string key = tmp.file("key.pem");
    const std::string cert = tmp.file("cert.pem");
    const std::string out = tmp.file("out");
    const std::string scratch = tmp.file("scratch");
};

TEST_F(DebImportTest, ForksListsAndDescription) {
    const proc r = import({demo_deb()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The colon after the epoch is an underscore in the file name too, and amd64 has become
    // x86_64.
    const std::string zuk = out + "/demo-tool_1_2.3~rc1-4_x86_64.zuk";
    ASSERT_EQ(written(), std::vector<std::string>{"demo-tool_1_2.3~rc1-4_x86_64.zuk"});
    EXPECT_TRUE(zumtest::contains(r.err, "the version constraint (>= 1.0) of demo-lib is dropped"))
        << r.err;
    EXPECT_TRUE(zumtest::contains(r.err, "the version constraint (<< 9) of demo-base is dropped"));
    EXPECT_TRUE(zumtest::contains(
        r.err, "of the alternatives \"demo-lib (>= 1.0) | other-lib\" only demo-lib is kept"));
    EXPECT_TRUE(zumtest::contains(r.err, "the maintainer scripts (postinst) are not carried over"));

    zu::unique_zui zui(zum_zuf_info(nullptr, zuk.c_str(), 0));
    ASSERT_NE(zui, nullptr);
    EXPECT_STREQ(zui->name, "demo-tool");
    EXPECT_STREQ(zui->version, "1_2.3~rc1-4");
    EXPECT_EQ(zui->arch, ZUM_ARCH_X86_64);
    EXPECT_STREQ(zui->description, "demo-tool for the import test");
    EXPECT_STREQ(zui->creator, "Test <test@example.org>");
    std::vector<std::string> deps;
    // The list ends with a null pointer, and the list itself may be null.
    for (char **p = zui->depends; p && *p; ++p) deps.emplace_back(*p);
    // demo-base leads because it comes from Pre-Depends, though Depends names demo-lib first.
    EXPECT_EQ(deps, (std::vector<std::string>{"demo-base", "demo-lib"}));

    const std::string x = tmp.file("x");
    fs::create_directories(x);
    // Unpacked without installing, to look at the layout inside the package: conf, data and info.
    ASSERT_EQ(zum_zuf_extract(nullptr, zuk.c_str(), x.c_str(), 0), 0);
    EXPECT_EQ(read_file(x + "/conf/etc/demo/demo.conf"), "setting=1\n");
    EXPECT_FALSE(fs::exists(x + "/data/etc/demo/demo.conf"));
    // Each line gives the directory, the target and the name of the link, so /usr/bin/demo-alias
    // pointing to demo reads /usr/bin|demo|demo-alias.
    EXPECT_EQ(read_file(x + "/info/link.txt"),
              "/usr/bin|demo|demo-alias\n/usr/lib/demo|/etc/demo/demo.conf|config\n");
    // Just the setuid file is listed; the ordinary 0755 programs are not.
    EXPECT_EQ(read_file(x + "/info/perm.txt"), "/usr/bin/demo-su|4755\n");
    EXPECT_TRUE(fs::is_directory(x + "/data/usr/share/demo/empty"));
    const std::string desc = read_file(x + "/info/desc.txt");
    // The Debian spelling of version and architecture is kept in the description file beside the
    // converted values.
    EXPECT_TRUE(zumtest::contains(desc, "debVersion: 1:2.3~rc1-4\n")) << desc;
    EXPECT_TRUE(zumtest::contains(desc, "debArchitecture: amd64\n")) << desc;
}

// Installed with pzum, the tree is the one dpkg-deb unpacks from the same file: every file
// and link with its mode, content and target. Directories are compared apart: an empty one
// is created on install only with the directory work of another branch, so until that is
// merged an empty directory may be missing here; every other directory must be there with
// its mode.
TEST_F(DebImportTest, InstalledTreeMatchesWhatDpkgUnpacks) {
    const std::string demo = demo_deb();
    // The two small packages satisfy the dependencies of demo-tool, without which the install
    // could not be resolved from this repository.
    const proc r = import({demo, small_deb("demo-lib"), small_deb("demo-base")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string &f : written()) fs::copy_file(out + "/" + f, box.repo() + "/" + f);
    // The index is made after the packages have been copied, so that it lists them.
    box.index();
    const zumtest::run_result inst = box.run({"install", "demo-tool"});
    ASSERT_EQ(inst.status, 0) << zumtest::show(inst);
    EXPECT_EQ(box.installed_version("demo-tool"), "1_2.3~rc1-4");
    EXPECT_EQ(box.installed_version("demo-lib"), "1.0-1");

    const std::string ref = tmp.file("dpkg-x");
    const proc x = run(tmp, {"dpkg-deb", "-x", demo, ref});
    ASSERT_EQ(x.status, 0) << x.err;
    const std::map<std::string, node> want = tree_of(ref);
    const std::map<std::string, node> got = tree_of(box.root());
    std::vector<std::string> missing_dirs;
    // The comparison runs from the dpkg-deb tree to the installed one. Extra entries in the
    // sandbox, such as the files of the two dependencies, are therefore no failure.
    for (const auto &[path, n] : want) {
        const auto it = got.find(path);
        if (n.kind == 'd') {
            if (it == got.end())
                missing_dirs.push_back(path);
            else
                EXPECT_EQ(it->second, n) << path;
            continue;
        }
        // Stops the test here, because the next line would otherwise use the end iterator.
        ASSERT_NE(it, got.end()) << path << " was not installed";
        EXPECT_EQ(it->second, n) << path;
    }
    // The path is compared together with a slash: for /usr/share/demo the first 16 characters must
    // be /usr/share/demo/, so a neighbour like /usr/share/demo-x does not count as being inside.
    for (const std::string &d : missing_dirs) {
        // Only a directory that holds no file or link of the package may be missing.
        for (const auto &[path, n] : want)
            EXPECT_FALSE(n.kind != 'd' && path.compare(0, d.size() + 1, d + "/") == 0)
                << d << " is missing though it holds " << path;
        std::printf("note: directory %s not created (empty directories: other branch)\n",
                    d.c_str());
    }
    // The three files that make sure the comparison saw what matters.
    EXPECT_EQ(got.at("/usr/bin/demo-su").mode, 04755u);
    EXPECT_EQ(got.at("/usr/lib/demo/config").text, "/etc/demo/demo.conf");
    EXPECT_EQ(got.at("/usr/bin/demo-again").text, "the tool\n");

    // Removal takes away the files and the links of the package.
    const zumtest::run_result rm = box.run({"remove", "demo-tool"});
    ASSERT_EQ(rm.status, 0) << zumtest::show(rm);
    for (const char *p :
         {"/usr/bin/demo", "/usr/bin/demo-alias", "/usr/lib/demo/config", "/usr/bin/demo-su"})
        EXPECT_FALSE(box.exists(p)) << p;
}

// A .deb made by hand: the ar container dpkg-deb reads, with a data archive of any entries.
struct raw_entry {
    // The defaults let an entry be written as a path and a type alone. The type is one of
    // libarchive's AE_IF constants.
    raw_entry(std::string p, mode_t t, std::string c = "", std::string l = "")
        : path(std::move(p)), type(t), content(std::move(c)), link(std::move(l)) {}
    std::string path;
    mode_t type;
    std::string content;
    std::string link; // the file a hard link names
};
std::string tar_of(const std::vector<raw_entry> &entries) {
    zu::archive_writer a(archive_write_new());
    archive_write_set_format_gnutar(a.get());
    // The finished archive has to fit into this one mebibyte. libarchive writes straight into the
    // buffer, so it must not be resized while the writer is open.
    std::vector<char> buf(1 << 20);
    size_t used = 0;
    archive_write_open_memory(a.get(), buf.data(), buf.size(), &used);
    for (const raw_entry &r : entries) {
        zu::archive_entry_ptr e(archive_entry_new());
        archive_entry_copy_pathname(e.get(), r.path.c_str());
        archive_entry_set_filetype(e.get(), r.type);
        archive_entry_set_perm(e.get(), r.type == AE_IFDIR ? 0755 : 0644);
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(r.content.size()));
        // A character device needs a device number; 1, 3 is that of /dev/null on Linux.
        if (r.type == AE_IFCHR) archive_entry_set_rdev(e.get(), makedev(1, 3));
        if (!r.link.empty()) archive_entry_copy_hardlink(e.get(), r.link.c_str());
        archive_write_header(a.get(), e.get());
        if (!r.content.empty()) archive_write_data(a.get(), r.content.data(), r.content.size());
    }
    // Closing writes the end of the archive and brings the count in used up to date, so the buffer
    // is read after it.
    archive_write_close(a.get());
    return std::string(buf.data(), used);
}
std::string raw_deb(const zumtest::TmpDir &tmp, const std::string &name,
                    const std::vector<raw_entry> &data) {
    const std::string ctl = control("raw", "1.0", "all");
    // The order matters: a Debian package starts with debian-binary, followed by the control
    // archive and the data archive. Both archives are left uncompressed, as their names without a
    // further suffix say.
    const std::string members[][2] = {
        {"debian-binary", "2.0\n"},
        {"control.tar", tar_of({{"./", AE_IFDIR}, {"./control", AE_IFREG, ctl}})},
        {"data.tar", tar_of(data)}};
    zu::archive_writer a(archive_write_new());
    archive_write_set_format_ar_svr4(a.get());
    const std::string path = tmp.file(name);
    archive_write_open_filename(a.get(), path.c_str());
    for (const auto &m : members) {
        zu::archive_entry_ptr e(archive_entry_new());
        archive_entry_copy_pathname(e.get(), m[0].c_str());
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0644);
        // The size stands in the header of each ar member, so it must be known before the header
        // is written.
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(m[1].size()));
        archive_write_header(a.get(), e.get());
        archive_write_data(a.get(), m[1].data(), m[1].size());
    }
    // Completes the file on disk before its path is given to the importer.
    archive_write_close(a.get());
    return path;
}

// The label appears in messages and, with blanks turned to underscores, in the name of the test,
// so it must be unique and made of letters, digits and blanks.
struct bad_case {
    const char *label;
    // Called inside the running test, so that the file is made in that test's own temporary
    // directory.
    std::function<std::string(DebImportTest &)> make;
    const char *why; // part of the error
};

// The parameter is an index into bad_cases(), not the case itself.
class DebImportRefusal : public DebImportTest, public testing::WithParamInterface<int> {};

// Built at the first call and shared by later ones, so the count used to create the tests and the
// entries they look up come from the same list.
const std::vector<bad_case> &bad_cases() {
    static const std::vector<bad_case> cases = {
        {"not a deb", [](DebImportTest &t) { return t.tmp.write("plain.deb", "just some text\n"); },
         "not a Debian package"},
        {"truncated",
         [](DebImportTest &t) {
             // Half of a real package: it begins as a proper one and breaks off.
             const std::string whole = read_file(t.small_deb("cut"));
             return t.tmp.write("cut-short.deb", whole.substr(0, whole.size() / 2));
         },
         "not a Debian package"},
        {"climbing path",
         [](DebImportTest &t) {
             // Counted from the root, usr goes one down, the first .. returns to the root and the
             // second leaves it.
             return raw_deb(t.tmp, "climb.deb",
                            {{"./", AE_IFDIR}, {"./usr/../../etc/evil", AE_IFREG, "x"}});
         },
         "climbs out of the package's root"},
        {"absolute path",
         [](DebImportTest &t) {
             // Once the leading ./ is taken off, what remains is /etc/evil, which starts with a
             // slash.
             return raw_deb(t.tmp, "abs.deb", {{"./", AE_IFDIR}, {".//etc/evil", AE_IFREG, "x"}});
         },
         "has an absolute path"},
        {"device node",
         [](DebImportTest &t) {
             return raw_deb(t.tmp, "dev.deb", {{"./", AE_IFDIR}, {"./dev/null", AE_IFCHR}});
         },
         "is a device node, FIFO or socket"},
        {"fifo",
         [](DebImportTest &t) {
             return raw_deb(t.tmp, "fifo.deb", {{"./", AE_IFDIR}, {"./run/pipe", AE_IFIFO}});
         },
         "is a device node, FIFO or socket"},
        {"hard link out",
         [](DebImportTest &t) {
             // The entry's own path is harmless; it is the name it links to that leaves the
             // package.
             return raw_deb(t.tmp, "hard.deb",
                            {{"./", AE_IFDIR}, {"./usr/x", AE_IFREG, "", "../etc/shadow"}});
         },
         "is a hard link out of the package"},
    };
    return cases;
}

// Each bad file, alone and after a good one: exit 1, the file named, nothing in DIR.
TEST_P(DebImportRefusal, NamesTheFileAndWritesNothing) {
    const bad_case &c = bad_cases()[static_cast<std::size_t>(GetParam())];
    const std::string bad = c.make(*this);
    const std::string good = small_deb("fine");
    // With the good package first, an importer that wrote each file as soon as it was done would
    // leave one in the output directory. Both rounds use the same directory, which has to stay
    // empty throughout.
    for (const std::vector<std::string> &debs :
         {std::vector<std::string>{bad}, std::vector<std::string>{good, bad}}) {
        const proc r = import(debs);
        EXPECT_EQ(r.status, 1) << c.label << "\n" << r.err;
        // The importer must put the path of the bad file, followed by a colon, in its message,
        // also when a good one was given with it.
        EXPECT_TRUE(zumtest::contains(r.err, bad + ": ")) << c.label << "\n" << r.err;
        EXPECT_TRUE(zumtest::contains(r.err, c.why)) << c.label << "\n" << r.err;
        EXPECT_EQ(written(), std::vector<std::string>{}) << c.label;
    }
    // Nothing of the layouts is left in the scratch area either.
    EXPECT_TRUE(fs::is_empty(scratch)) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Cases, DebImportRefusal,
                         testing::Range(0, static_cast<int>(bad_cases().size())),
                         [](const testing::TestParamInfo<int> &i) {
                             // GoogleTest accepts letters, digits and underscores in a test name,
                             // so "not a deb" becomes not_a_deb.
                             std::string n = bad_cases()[static_cast<std::size_t>(i.param)].label;
                             for (char &ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

} // namespace

namespace {

// The changelog pzum changelog would show of a package file; "(none)" when it has none.
std::string changelog_of(zum_handle *h, const std::string &pkg) {
    char *text = nullptr;
    std::size_t len = 0;
    const int rc = zum_zuf_changelog(h, pkg.c_str(), &text, &len);
    // Takes the text over before the result is looked at, so it is freed on every return. The
    // string returned at the end is a copy made before that.
    const zu::unique_str owned(text);
    if (rc < 0) return "(failed)";
    return rc == 0 ? "(none)" : std::string(text, len);
}

TEST_F(DebImportTest, TheDebianChangelogBecomesThePackagesChangelog) {
    const std::string text = "chl (1.0-1) unstable; urgency=low\n\n  * First.\n\n"
                             " -- A Maker <maker@example.org>  Sun, 03 Jan 2027 12:00:00 +0000\n";
    deb_tree t(tmp.file("chl"));
    t.file("/DEBIAN/control", control("chl", "1.0-1", "all"));
    t.file("/usr/share/doc/chl/changelog.Debian", text);
    // gzip replaces the file by one ending in .gz, and this must happen before the package is
    // built from the tree. With -n neither name nor time is stored in it.
    ASSERT_EQ(run(tmp, {"gzip", "-n", t.dir() + "/usr/share/doc/chl/changelog.Debian"}).status, 0);
    // Not gzip data: said, and left out.
    deb_tree broken(tmp.file("brk"));
    broken.file("/DEBIAN/control", control("brk", "1.0-1", "all"));
    broken.file("/usr/share/doc/brk/changelog.Debian.gz", "plain text\n");
    const proc r = import({build(t, "chl"), build(broken, "brk"), small_deb("nochl")});
    // The file that is not gzip data costs the package its changelog and brings a warning, but the
    // import as a whole succeeds.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("changelog.Debian.gz is not gzip data, it is not carried over"),
              std::string::npos)
        << r.err;
    const std::vector<std::string> files = written();
    ASSERT_EQ(files.size(), 3u);
    for (const std::string &f : files) {
        const std::string got = changelog_of(box.handle(), out + "/" + f);
        // The underscore belongs to the test: it ends the package name, as in chl_1.0-1 and what
        // follows.
        if (f.starts_with("chl_"))
            EXPECT_EQ(got, text);
        else
            EXPECT_EQ(got, "(none)") << f;
    }
}

} // namespace
