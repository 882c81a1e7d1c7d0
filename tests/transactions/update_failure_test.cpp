// Every way an update can fail before the new registration is in place leaves the system
// and the inventory as they were: the old version registered, every file back with its
// content and mode.
#include <archive.h>
#include <archive_entry.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/sha1.h"
#include "support/tmpfs_mount.h"
#include "tools/zuk-build/zb_pack.h"
#include "transactions/update_fixture.h"

namespace {

using namespace updtest;

// Makes an update fail at chosen points and compares the system and the inventory with snapshots
// taken just before it ran. Each row of cases() brings hooks and expectations, and
// LeavesTheOldVersionInPlace applies them in a fixed order: edit the recipes, install 1.0, build
// 2.0, plan, disturb the system, take the snapshots, update. The snapshots come after the
// disturbance, so an obstacle put there by a hook belongs to the expected state. The last test
// stands apart because it needs a mount over the installed registration between planning and
// updating.
std::string sha1_hex(const std::string &text) {
    SHA1_CTX ctx;
    SHA1Init(&ctx);
    SHA1Update(&ctx, reinterpret_cast<const unsigned char *>(text.data()),
               static_cast<uint32_t>(text.size()));
    unsigned char digest[SHA1_DIGEST_LENGTH];
    SHA1Final(digest, &ctx);
    std::string hex;
    for (unsigned char b : digest) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Version 2.0 of app signed by the trusted signer, whose data file does not have the content
// its hash list names: the fork check must refuse it.
void build_mismatching_v2(update_test &t) {
    // The payload is written by hand below, so describe gets an empty directory and the data size
    // is passed as a number.
    const std::string empty = t.sb.tmp().file("empty-tree");
    fs::create_directories(empty);
    zb::package_fields fields;
    fields.name = "app";
    fields.version = "2.0";
    fields.arch = "x86_64";
    fields.description = "a package whose hash list lies";
    fields.creator = "Test Packager";
    const std::string data = "app two\n";
    zb::attributes attrs = zb::describe(empty, fields, 2, data.size());
    // The same text is stored as info/desc.txt and hashed for hash/info.txt, so the two must come
    // from this one string.
    const std::string desc = zb::ldif_text(attrs);

    struct entry {
        std::string path;
        std::string content;
        bool dir;
    };
    // Directories stand before the files they hold. The one false entry is in hash/data.txt: it
    // gives the digest of "something else\n" for usr/bin/app, whose content is "app two\n". The
    // digest in hash/info.txt is right, so the refusal comes from the data file alone.
    const std::vector<entry> entries = {
        {"data", "", true},
        {"data/usr", "", true},
        {"data/usr/bin", "", true},
        {"data/usr/bin/app", data, false},
        {"info", "", true},
        {"info/desc.txt", desc, false},
        {"hash", "", true},
        {"hash/data.txt", sha1_hex("something else\n") + ":usr/bin/app\n", false},
        {"hash/info.txt", sha1_hex(desc) + ":desc.txt\n", false},
    };
    const std::string payload = t.sb.tmp().file("mismatch.payload");
    // The owner frees the archive also when an ASSERT below returns early. Such a return leaves
    // only this function, and the calling test goes on.
    zu::c_ptr<struct archive, archive_write_free> a(archive_write_new());
    ASSERT_EQ(archive_write_add_filter_gzip(a.get()), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_format_cpio_newc(a.get()), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a.get(), payload.c_str()), ARCHIVE_OK);
    for (const entry &e : entries) {
        zu::c_ptr<archive_entry, archive_entry_free> ae(archive_entry_new());
        archive_entry_copy_pathname(ae.get(), e.path.c_str());
        archive_entry_set_filetype(ae.get(), e.dir ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(ae.get(), e.dir ? 0755 : 0644);
        // The size goes into the cpio header, so it has to be set before the header is written and
        // must equal the bytes that follow.
        archive_entry_set_size(ae.get(), static_cast<la_int64_t>(e.content.size()));
        ASSERT_EQ(archive_write_header(a.get(), ae.get()), ARCHIVE_OK);
        if (!e.content.empty()) archive_write_data(a.get(), e.content.data(), e.content.size());
    }
    // Closing writes the cpio trailer and flushes the gzip stream; assemble takes the payload by
    // path and needs the complete file.
    ASSERT_EQ(archive_write_close(a.get()), ARCHIVE_OK);
    zb::assemble(t.sb.repo() + "/app-2.0.zuk", 2, attrs, payload, t.sb.signing_key(),
                 t.sb.signing_cert());
}

// Puts the lines of the file index of name in the order given (the test decides which
// obsolete file comes first).
void reorder_index(update_test &t, const std::vector<std::string> &first) {
    std::vector<std::string> lines = first;
    // The index is read in full before the write below replaces it. Paths already in first are
    // skipped, so they are not listed twice; the rest follow in sorted order.
    for (const std::string &p : t.index_of("app"))
        if (std::find(first.begin(), first.end(), p) == first.end()) lines.push_back(p);
    std::string text;
    for (const std::string &l : lines) text += l + "\n";
    zumtest::sandbox::write(t.sb.file_index("app"), text);
}

// Stands for "any nonzero result" in a row's rc, for failures whose exact code is not part of the
// expectation.
constexpr int kAnyFailure = INT_MIN;

// One row of the table. The defaults fit the common case: result -1, a message at ERROR, no stage
// directory left and no file-size limit. The rows use designated initializers, which must follow
// the order of declaration, so moving a field here means reordering the rows too.
struct failure_case {
    std::string name;
    // Changes the two versions (and the system) before version 1.0 is installed.
    std::function<void(update_test &, pkg_recipe &, pkg_recipe &)> edit = {};
    // Builds version 2.0 instead of the sandbox builder.
    std::function<void(update_test &)> build_v2 = {};
    // Changes the system after the update was planned.
    std::function<void(update_test &)> before_run = {};
    int rc = -1;
    std::string level = "ERROR";
    std::string message; // the whole text, or its beginning when it ends with "*"
    bool stage_left = false;
    rlim_t fsize = 0;   // a file-size limit during the update
    std::string also{}; // one more message that must be logged
    // A system directory on a tmpfs of its own ("" none): the backups of its files are
    // copies, which the limit can stop (a link writes no data).
    std::string tmpfs{};
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case name instead of
// the raw bytes of the struct.
void PrintTo(const failure_case &c, std::ostream *os) {
    *os << c.name;
}

// Every row gets a fixture of its own, so the sandbox one case has spoiled is not seen by the
// next.
class update_failure : public update_test, public testing::WithParamInterface<failure_case> {};

// A text ending in "*" matches any message of that level that starts with the part before it:
// "Failure installing *" accepts "Failure installing " followed by anything. Other texts go to
// has() unchanged; testing for empty first keeps back() off an empty string.
bool logged(const zumtest::log_capture &log, const std::string &level, const std::string &text) {
    if (text.empty() || text.back() != '*') return log.has(level, text);
    const std::string head = text.substr(0, text.size() - 1);
    for (const std::string &m : log.texts(level))
        if (m.compare(0, head.size(), head) == 0) return true;
    return false;
}

TEST_P(update_failure, LeavesTheOldVersionInPlace) {
    const failure_case &c = GetParam();
    pkg_recipe v1 = app_v1(), v2 = app_v2();
    if (c.edit) c.edit(*this, v1, v2);
    // Declared at test scope so that the mount lasts through the update and the checks. It has to
    // be in place before the install, or the files of 1.0 would end up beneath it.
    std::optional<zumtest::tmpfs_mount> mounted;
    if (!c.tmpfs.empty()) {
        mounted.emplace(sb.real(c.tmpfs));
        if (!mounted->mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(mounted->error());
    }
    ASSERT_EQ(install(v1), 0);
    // Version 2.0 is built only now, so the install above could not pick it from the repository.
    if (c.build_v2)
        c.build_v2(*this);
    else
        sb.build(v2);
    unique_zut item = plan("app");
    ASSERT_TRUE(item);
    if (c.before_run) c.before_run(*this);
    const tree system_before = system_tree();
    const tree inventory_before = inventory_tree();
    // Messages from the install and the planning must not satisfy the checks below.
    log.clear();

    int rc;
    {
        // The inner scope ends the limit right after the update, before the trees are read and the
        // results reported.
        std::optional<fsize_limit> limit;
        if (c.fsize) limit.emplace(c.fsize);
        // Called directly and not through execute(), which would take the lock again and so defeat
        // the no_lock case.
        rc = zum_exe_update(h(), item.get(), zuc, 0);
    }

    if (c.rc == kAnyFailure)
        EXPECT_NE(rc, 0);
    else
        EXPECT_EQ(rc, c.rc);
    EXPECT_TRUE(logged(log, c.level, c.message)) << c.message;
    if (!c.also.empty()) {
        EXPECT_TRUE(logged(log, "DEBUG", c.also)) << c.also;
    }
    // The comparison covers kind, content or link target, and mode of each path; owners and times
    // are not compared.
    EXPECT_EQ(system_tree(), system_before);
    EXPECT_EQ(inventory_tree(), inventory_before);
    EXPECT_EQ(installed_version("app"), "1.0");
    // The inventory snapshot holds only installed and fileindex, so the stage area needs its own
    // check. It works both ways: a directory left behind unexpectedly fails the test, and so does
    // a missing one that was expected.
    EXPECT_EQ(stage_dir_left("app_x86_64_2.0"), c.stage_left);
    EXPECT_EQ(sb.action_log().find("updated app"), std::string::npos);
}

const std::vector<failure_case> &cases() {
    static const std::vector<failure_case> all = {
        {.name = "no_lock",
         .before_run = [](update_test &t) { zum_unlock(t.h()); },
         .message = "zum_exe_update: no lock on local repository"},
        {.name = "staging",
         .before_run = [](update_test &t) { fs::remove(t.sb.repo() + "/app-2.0.zuk"); },
         .message = "zum_exe_update: Failed to get *"},
        {.name = "unpacking",
         .before_run =
             [](update_test &t) {
                 // The certificates go only after planning has succeeded, so it is the unpacking
                 // during the update that fails.
                 for (auto &e : fs::directory_iterator(t.sb.inventory() + "/certstore"))
                     fs::remove_all(e.path());
             },
         .rc = kAnyFailure,
         .message = "zum_update_zuk: Failure unpacking *",
         .stage_left = true},
        {.name = "fork_check",
         .build_v2 = build_mismatching_v2,
         .rc = kAnyFailure,
         .message = "zum_update_zuk: Failure checking files for *",
         .stage_left = true},
        {.name = "pre_install_script",
         .edit =
             [](update_test &, pkg_recipe &, pkg_recipe &v2) {
                 // Exit status 3 arrives in the high byte of the wait status, so the expected
                 // result is 3 << 8 = 768.
                 v2.init = {{"/00-add.sh", "exit 3\n", 0755}};
             },
         // The status as the shell call reports it.
         .rc = 3 << 8,
         .message = "Pre-Install script ended with errors, aborting update"},
        {.name = "file_decisions",
         .edit =
             [](update_test &t, pkg_recipe &, pkg_recipe &v2) {
                 // Another package already owns this path with different content, which makes app
                 // 2.0 conflict with it.
                 ASSERT_EQ(t.install({.name = "other", .data = {{"/usr/share/o.txt", "o\n"}}}), 0);
                 v2.data.push_back({"/usr/share/o.txt", "app's\n"});
             },
         .message = "Failure processing update, rc=-1"},
        {.name = "obsolete_backup",
         .edit =
             [](update_test &, pkg_recipe &v1, pkg_recipe &) {
                 // Neither file is in 2.0, so both become obsolete. With the limit of 102400 bytes
                 // the 6-byte copy fits, while the 204800-byte one cannot be written.
                 v1.data.push_back({"/usr/share/app/aaa.txt", "small\n", 0600});
                 v1.data.push_back({"/usr/share/app/big.bin", std::string(200 * 1024, 'b')});
             },
         .before_run =
             [](update_test &t) {
                 // The small file must come first: its backup then exists when the big one fails,
                 // and the rollback has something to restore.
                 reorder_index(t, {"/usr/share/app/aaa.txt", "/usr/share/app/big.bin"});
             },
         .message = "Failure backing up previous version of /usr/share/app/big.bin, will "
                    "rollback and abort.",
         .fsize = 100 * 1024,
         .also = "zum_install_rollback: Found /usr/share/app/aaa.txt to restore",
         .tmpfs = "/usr/share/app"},
        {.name = "data_copy",
         .edit =
             [](update_test &, pkg_recipe &, pkg_recipe &v2) {
                 // The hook below puts a regular file at /usr/share/app/blocked, so the directory
                 // this path needs cannot be made.
                 v2.data.push_back({"/usr/share/app/blocked/f.txt", "f\n"});
             },
         .before_run = [](update_test &t) { t.sb.put("/usr/share/app/blocked", "in the way\n"); },
         .message = "Failure installing *"},
        {.name = "conf_copy",
         .edit =
             [](update_test &, pkg_recipe &, pkg_recipe &v2) {
                 // Same obstacle for a configuration file. The restored /usr/bin/app shows that
                 // data files had been replaced by then.
                 v2.conf.push_back({"/etc/app.d/x.conf", "x\n"});
             },
         .before_run = [](update_test &t) { t.sb.put("/etc/app.d", "in the way\n"); },
         .message = "zum_update_zuk: Failed to install *",
         .also = "zum_install_rollback: Found /usr/bin/app to restore"},
        {.name = "post_install_script",
         .edit =
             [](update_test &, pkg_recipe &, pkg_recipe &v2) {
                 // Unlike the pre-install case the result is the plain -1, not the script's
                 // status, and the obsolete old.txt has to come back.
                 v2.init = {{"/99-add.sh", "exit 1\n", 0755}};
             },
         .message = "Post-Install script ended with errors, aborting update",
         .also = "zum_install_rollback: Found /usr/share/app/old.txt to restore"},
        {.name = "registration_info",
         .edit =
             [](update_test &, pkg_recipe &, pkg_recipe &v2) {
                 v2.info.push_back({"/hash", "in the way\n"});
             },
         .message = "Failed to register package app_x86_64_2.0 in local inventory"},
        {.name = "registration_conf",
         .edit =
             [](update_test &, pkg_recipe &, pkg_recipe &v2) {
                 // A plain file called conf blocks the place for the configuration copies; app 2.0
                 // has /etc/app.conf, so there is one to copy.
                 v2.info.push_back({"/conf", "in the way\n"});
             },
         .message = "zum_update_zuk: Failed to copy conf files for package app_x86_64_2.0"},
        {.name = "registration_inst",
         .edit =
             [](update_test &, pkg_recipe &, pkg_recipe &v2) {
                 // This path turns inst.txt into a directory, so no file of that name can be
                 // written.
                 v2.info.push_back({"/inst.txt/x", "in the way\n"});
             },
         .message = "zum_update_zuk: Failed to write install info for package app_x86_64_2.0"},
        {.name = "registration_index",
         .before_run =
             [](update_test &t) {
                 // A directory holding an entry can be neither opened for writing nor replaced by
                 // a file. It lies inside the inventory snapshot, so it must still be there after
                 // the rollback.
                 fs::create_directories(t.sb.inventory() + "/fileindex/.app.new/in-the-way");
             },
         .message = "zum_update_zuk: Failed to write fileindex for package app_x86_64_2.0"},
    };
    return all;
}

INSTANTIATE_TEST_SUITE_P(table, update_failure, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<failure_case> &i) {
                             // The row name becomes part of the test name, so it must be unique
                             // and use only letters, digits and underscores.
                             return i.param.name;
                         });

// The installed registration cannot be moved aside (it is a mount point here): the update
// is rolled back and the old registration stays.
TEST_F(update_test, SwapThatCannotMoveTheOldRegistrationRollsBack) {
    ASSERT_EQ(install(app_v1()), 0);
    sb.build(app_v2());
    unique_zut item = plan("app");
    ASSERT_TRUE(item);
    const std::string pkgdir = sb.pkgdir("app");
    const std::string saved = sb.tmp().file("saved-pkgdir");
    // The mount will hide the registration, so its content is saved first and copied onto the
    // tmpfs afterwards; the update then still finds 1.0 there. Renaming a mount point fails, which
    // is what stops the swap.
    fs::copy(pkgdir, saved, fs::copy_options::recursive);
    if (::mount("tmpfs", pkgdir.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    fs::copy(saved, pkgdir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const tree system_before = system_tree();

    // The result is held while the tmpfs is unmounted, so the checks read the original directory
    // beneath it.
    const int rc = execute(item.get());
    ::umount(pkgdir.c_str());

    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(logged(log, "ERROR",
                       "zum_update_zuk: Failed to exchange " + sb.inventory() +
                           "/installed/.app.new and " + pkgdir + ": *"));
    EXPECT_EQ(system_tree(), system_before);
    // Both halves of the prepared registration, the directory and the file index, have to be
    // cleaned up.
    EXPECT_FALSE(fs::exists(sb.inventory() + "/installed/.app.new"));
    EXPECT_FALSE(fs::exists(sb.inventory() + "/fileindex/.app.new"));
    EXPECT_EQ(installed_version("app"), "1.0");
}

} // namespace
