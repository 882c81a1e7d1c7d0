// The engine session both front-ends start up with, against a sandboxed system root with the
// directory backend in the root's backend directory: what a failed open says and leaves
// behind, what it tells of the backend, the catalogue cache with its name index, the
// reconnect after a refresh, and the globals after the tear-down.
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/findpkg.h"
#include "engine/scripts.h"
#include "engine/session.h"
#include "engine/zuc.h"
#include "foundation/log.h"
#include "transactions/sandbox.h"

namespace zumtest {
namespace {

// A system root whose backend directory holds the directory backend, and a repository of
// two packages, indexed.
class session_box : public sandbox {
  public:
    // The link can only be made once its directory exists. It carries the file name zuc-dirs.so,
    // which is what an open takes when the configuration names no backend. Indexing comes last so
    // that the index covers both packages. The tests rely on exactly these two being there from
    // the start.
    session_box() {
        fs::create_directories(real("/usr/lib/zum"));
        fs::create_symlink(ZUC_DIRS_MODULE, real("/usr/lib/zum/zuc-dirs.so"));
        build({.name = "alpha", .description = "The first"});
        build({.name = "beta", .version = "2.0", .description = "The second"});
        zb::index(repo());
    }
    // Appends by reading the whole file and writing it back with one more line, so earlier
    // settings stay. The existing text has to end in a newline, or the new line would run on from
    // the last one. The method is const because it changes the file and not the object. An open
    // session does not see the change, so call it before zum_session_open.
    void configure(const std::string &line) const {
        write(conf(), read_file(conf()) + line + "\n");
    }
};

const zum_session_options kWithBackend = {.with_backend = 1, .tell_backend = ZUM_SESSION_QUIET};

// Errors only, on standard error; nothing in a file or syslog.
const zum_session_log kQuietLog = {.file = nullptr,
                                   .file_mask = 0,
                                   .syslog_mask = 0,
                                   .stderr_mask = LOG_LVL_ERROR,
                                   .ident = nullptr,
                                   .syslog_off = 1};

// Walks a list that ends in a null pointer. A null list gives an empty vector. A record without a
// name gives an empty string instead of being skipped, so the positions in the result match those
// in the list and the comparisons check order as well as content.
std::vector<std::string> names_in(zuk_info **list) {
    std::vector<std::string> names;
    for (zuk_info **p = list; p && *p; ++p) names.emplace_back((*p)->name ? (*p)->name : "");
    return names;
}

// Searches through the global zuc, not through a session argument, so it answers for whichever
// connection is in place at the moment of the call. The tests use that to see whether a refresh, a
// reconnect or an adopted link has taken effect. The result list belongs to the caller and is
// freed here; only the count is returned.
int count_named(const char *name) {
    zuk_info **found = nullptr;
    const int n = zum_findpkg(zuc, name, nullptr, nullptr, 5, nullptr, &found);
    zum_zui_list_free(found);
    return n;
}

// Uses EXPECT throughout, so one run reports every global that was left set instead of stopping at
// the first. A failure is reported at a line in here, not at the caller's.
void expect_globals_clear() {
    EXPECT_EQ(zum, nullptr);
    EXPECT_EQ(llog, nullptr);
    EXPECT_EQ(zuc, nullptr);
    EXPECT_EQ(zuc_cache, nullptr);
    EXPECT_EQ(have_so, 0);
    EXPECT_EQ(zum_zuc_connect, nullptr);
    EXPECT_EQ(zum_zuc_findpkg, nullptr);
}

// One way to make zum_session_open fail. Each string in said must occur somewhere in the captured
// standard error, but other output around it and the order of the strings are not checked.
struct open_failure {
    // Also becomes the test name, so two cases must still differ after everything except letters
    // and digits has turned into an underscore.
    const char *what;
    // Runs once, before the first attempt, so both attempts meet the same damage.
    std::function<void(session_box &)> spoil;
    int code;
    std::vector<std::string> said; // "{root}" stands for the system root
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// open_failure. Without it a failing case would be printed as raw bytes, since the struct has no
// stream operator.
void PrintTo(const open_failure &c, std::ostream *os) {
    *os << c.what;
}

class SessionOpenFailure : public testing::TestWithParam<open_failure> {};

TEST_P(SessionOpenFailure, SaysWhyAndLeavesNothingBehind) {
    session_box box;
    GetParam().spoil(box);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Not NULL beforehand, to see the open clear it.
        zum_session *s = reinterpret_cast<zum_session *>(&box);
        testing::internal::CaptureStderr();
        const int rc = zum_session_open(&kWithBackend, &s);
        const std::string err = testing::internal::GetCapturedStderr();
        // The same answer the second time: a failed open holds nothing that makes it busy.
        EXPECT_EQ(rc, GetParam().code) << err;
        EXPECT_EQ(s, nullptr);
        // Copied by value because the placeholder is replaced in place and the parameter is const.
        for (std::string want : GetParam().said) {
            // Replaces the first placeholder only; 6 is the length of "{root}". With a root of
            // /tmp/x, "{root}/etc/zum.conf" becomes "/tmp/x/etc/zum.conf".
            if (const std::size_t at = want.find("{root}"); at != std::string::npos)
                want.replace(at, 6, box.root());
            EXPECT_NE(err.find(want), std::string::npos) << want << "\n" << err;
        }
        // Checked inside the loop, so the second attempt is known to start from clear globals and
        // cannot pass on leftovers of the first.
        expect_globals_clear();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionOpenFailure,
    testing::Values(open_failure{"no configuration",
                                 [](session_box &b) { fs::remove(b.conf()); },
                                 ZUM_SESSION_NO_CONFIG,
                                 {"Failed to read zum config {root}/etc/zum.conf\n"}},
                    open_failure{
                        "backend module missing",
                        [](session_box &b) { fs::remove(b.real("/usr/lib/zum/zuc-dirs.so")); },
                        ZUM_SESSION_NO_BACKEND,
                        {"Failed to load catalogue backend zuc-dirs.so!\n"}},
                    open_failure{"backend module broken",
                                 [](session_box &b) {
                                     // The broken module is linked next to the working one under a
                                     // name of its own, so it is loaded only because the
                                     // configuration line below asks for it.
                                     fs::create_symlink(ZUC_MISSING_SYMBOL_MODULE,
                                                        b.real("/usr/lib/zum/zuc-broken.so"));
                                     b.configure("zuc_backend=zuc-broken.so");
                                 },
                                 ZUM_SESSION_NO_BACKEND,
                                 {"Failure resolving zum_zuc_readpkg: ",
                                  "Failed to load catalogue backend zuc-broken.so!\n"}},
                    open_failure{"inventory cannot be opened",
                                 [](session_box &b) { b.configure("arch_name=vax"); },
                                 ZUM_SESSION_NO_INVENTORY,
                                 {"Failed to open local package inventory\n"}}),
    [](const testing::TestParamInfo<open_failure> &info) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so "backend
        // module missing" becomes "backend_module_missing".
        for (const char *p = info.param.what; *p; ++p) name += std::isalnum(*p) ? *p : '_';
        return name;
    });

// One reporting mode with the complete text expected for it. Unlike the strings in open_failure,
// this is compared for equality, so an extra line on standard error fails the test.
struct telling {
    int mode;
    const char *said; // "{root}" stands for the system root
};

// Only the file name of the configured backend counts, whatever directory it names.
TEST(SessionOpen, TellsOfTheBackendAsAsked) {
    session_box box;
    box.configure("zuc_backend=/opt/elsewhere/zuc-dirs.so");
    // All three modes run against the same sandbox. The session of one pass is closed when its
    // owner goes out of scope at the end of the pass; otherwise the next open would answer
    // ZUM_SESSION_BUSY.
    for (const telling &t :
         {telling{ZUM_SESSION_QUIET, ""},
          telling{ZUM_SESSION_TELL, "zuc-dirs.so specified as catalogue "
                                    "backend\nLoading zum backend "
                                    "/usr/lib/zum/zuc-dirs.so\n"},
          telling{ZUM_SESSION_TELL_REAL, "zuc-dirs.so specified as catalogue backend\nLoading zum "
                                         "backend {root}/usr/lib/zum/zuc-dirs.so\n"}}) {
        std::string want = t.said;
        if (const std::size_t at = want.find("{root}"); at != std::string::npos)
            want.replace(at, 6, box.root());
        const zum_session_options o = {.with_backend = 1, .tell_backend = t.mode};
        zum_session *raw = nullptr;
        testing::internal::CaptureStderr();
        const int rc = zum_session_open(&o, &raw);
        // Fetched before any ASSERT, because a return with the capture still running would swallow
        // the output of later tests and make the next CaptureStderr fail.
        const std::string err = testing::internal::GetCapturedStderr();
        // Takes ownership before the result is checked, so a failed ASSERT further down still
        // closes the session.
        zu::unique_session s(raw);
        ASSERT_EQ(rc, ZUM_SESSION_OK) << err;
        EXPECT_EQ(err, want) << t.mode;
        EXPECT_STREQ(zum_session_backend_file(s.get()), "zuc-dirs.so");
        // The stored path leaves out the system root in every mode, even when the message printed
        // for ZUM_SESSION_TELL_REAL includes it.
        EXPECT_STREQ(zum_session_backend_path(s.get()), "/usr/lib/zum/zuc-dirs.so");
    }
}

TEST(SessionOpen, WithoutAConfiguredBackendTakesTheDirectoryBackend) {
    session_box box;
    const zum_session_options o = {.with_backend = 1, .tell_backend = ZUM_SESSION_TELL};
    zum_session *raw = nullptr;
    testing::internal::CaptureStderr();
    const int rc = zum_session_open(&o, &raw);
    const std::string err = testing::internal::GetCapturedStderr();
    zu::unique_session s(raw);
    ASSERT_EQ(rc, ZUM_SESSION_OK) << err;
    // Compared byte for byte with the engine's message, so a change of wording there has to be
    // repeated here.
    EXPECT_EQ(err, "No catalogue backend speficied, using zuc-dirs.so\nLoading zum backend "
                   "/usr/lib/zum/zuc-dirs.so\n");
    EXPECT_NE(zum_session_module(s.get()), nullptr);
    // The backend's functions are already resolved into the globals by the open, before any call
    // to zum_session_connect.
    EXPECT_NE(zum_zuc_connect, nullptr);
    // The engine handle is the process's, on the sandbox's inventory.
    ASSERT_NE(zum_session_handle(s.get()), nullptr);
    EXPECT_EQ(zum, zum_session_handle(s.get()));
    EXPECT_EQ(std::string(zum->root), box.inventory());
    EXPECT_STREQ(ekva_getval(zum_session_conf(s.get()), "dist_name"), "testdist");
}

TEST(SessionOpen, OneAtATime) {
    session_box box;
    zum_session *first = nullptr;
    ASSERT_EQ(zum_session_open(&kWithBackend, &first), ZUM_SESSION_OK);
    zu::unique_session owner(first);
    zum_session *second = nullptr;
    EXPECT_EQ(zum_session_open(&kWithBackend, &second), ZUM_SESSION_BUSY);
    EXPECT_EQ(second, nullptr);
    // The first one is untouched.
    EXPECT_EQ(zum, zum_session_handle(first));
    EXPECT_NE(zum_zuc_connect, nullptr);
    // Closes the first session, which leaves the pointer first dangling; it must not be used from
    // here on. The open that follows shows that the refusal lasted only as long as that session.
    owner.reset();
    ASSERT_EQ(zum_session_open(&kWithBackend, &second), ZUM_SESSION_OK);
    zum_session_close(second);
}

TEST(SessionOpen, WithoutTheBackendCannotConnect) {
    session_box box;
    const zum_session_options o = {.with_backend = 0, .tell_backend = ZUM_SESSION_TELL};
    zum_session *raw = nullptr;
    testing::internal::CaptureStderr();
    const int rc = zum_session_open(&o, &raw);
    // Asked to tell of the backend, the open still prints nothing, because no backend is loaded.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    zu::unique_session s(raw);
    ASSERT_EQ(rc, ZUM_SESSION_OK);
    EXPECT_EQ(zum_session_module(s.get()), nullptr);
    EXPECT_EQ(zum_session_backend_file(s.get()), nullptr);
    EXPECT_EQ(zum_session_connect(s.get(), 1), ZUM_SESSION_NO_BACKEND);
    EXPECT_EQ(zuc, nullptr);
    EXPECT_EQ(zuc_cache, nullptr);
}

TEST(SessionLog, IsTheProcessLogUntilTheSessionCloses) {
    session_box box;
    const std::string file = box.tmp().file("session.log");
    zum_session *raw = nullptr;
    ASSERT_EQ(zum_session_open(&kWithBackend, &raw), ZUM_SESSION_OK);
    zu::unique_session s(raw);
    const zum_session_log log = {.file = file.c_str(),
                                 .file_mask = 15,
                                 .syslog_mask = 3,
                                 .stderr_mask = LOG_LVL_ERROR,
                                 .ident = "session-test",
                                 .syslog_off = 1};
    ASSERT_EQ(zum_session_start_log(s.get(), &log), ZUM_SESSION_OK);
    ASSERT_NE(llog, nullptr);
    // The options ask for syslog mask 3, but syslog_off wins and the handle ends up with mask 0.
    // The file mask is taken as given.
    EXPECT_EQ(llog->syslog_mask, 0);
    EXPECT_EQ(llog->file_mask, 15);
    const log_handle *started = llog;
    // A second start is refused and leaves the running log alone, which the pointer comparison
    // below confirms.
    EXPECT_EQ(zum_session_start_log(s.get(), &log), ZUM_SESSION_BUSY);
    EXPECT_EQ(llog, started);
    zlog(LOG_LVL_INFO, "a line of the session");
    // Closed before the file is read, so the line must have reached the file by the time the log
    // handle is gone.
    s.reset();
    EXPECT_EQ(llog, nullptr);
    EXPECT_NE(read_file(file).find("a line of the session"), std::string::npos);
}

TEST(SessionConnect, FillsTheCacheWithItsNameIndex) {
    session_box box;
    zum_session *raw = nullptr;
    ASSERT_EQ(zum_session_open(&kWithBackend, &raw), ZUM_SESSION_OK);
    zu::unique_session s(raw);
    ASSERT_EQ(zum_session_start_log(s.get(), &kQuietLog), ZUM_SESSION_OK);

    ASSERT_EQ(zum_session_connect(s.get(), 1), ZUM_SESSION_OK);
    ASSERT_NE(zum_session_connection(s.get()), nullptr);
    EXPECT_EQ(zuc, zum_session_connection(s.get()));
    zuk_info **cache = zum_session_cache(s.get());
    EXPECT_EQ(zuc_cache, cache);
    ASSERT_EQ(names_in(cache), (std::vector<std::string>{"alpha", "beta"}));

    // An exact name is answered from the index, which holds positions: with the two records
    // swapped behind its back, "alpha" leads to beta's record and matches nothing, where a
    // walk of the cache would find it.
    EXPECT_EQ(count_named("alpha"), 1);
    std::swap(cache[0], cache[1]);
    EXPECT_EQ(count_named("alpha"), 0);
    // Puts the records back where the index expects them. Without this the lookups below would go
    // to the wrong record: "beta" has position 1, which holds alpha while the two are swapped.
    std::swap(cache[0], cache[1]);
    EXPECT_EQ(count_named("beta"), 1);

    // Connected already: the same connection and cache.
    void *conn = zum_session_connection(s.get());
    EXPECT_EQ(zum_session_connect(s.get(), 1), ZUM_SESSION_OK);
    EXPECT_EQ(zum_session_connection(s.get()), conn);
    EXPECT_EQ(zum_session_cache(s.get()), cache);
}

// What pzum refresh does: a connection, and no records read into a cache.
TEST(SessionConnect, WithoutTheCacheForARefresh) {
    session_box box;
    zum_session *raw = nullptr;
    ASSERT_EQ(zum_session_open(&kWithBackend, &raw), ZUM_SESSION_OK);
    zu::unique_session s(raw);
    ASSERT_EQ(zum_session_connect(s.get(), 0), ZUM_SESSION_OK);
    EXPECT_NE(zuc, nullptr);
    EXPECT_EQ(zum_session_cache(s.get()), nullptr);
    EXPECT_EQ(zuc_cache, nullptr);
    // The cache can follow on the same connection.
    void *conn = zuc;
    // Asking for the cache on a session that is already connected adds the cache and keeps the
    // connection, so a caller that began without one need not reconnect.
    ASSERT_EQ(zum_session_connect(s.get(), 1), ZUM_SESSION_OK);
    EXPECT_EQ(zuc, conn);
    EXPECT_EQ(names_in(zuc_cache), (std::vector<std::string>{"alpha", "beta"}));
}

TEST(SessionReconnect, AfterARefreshHoldsTheNewCatalogueEntry) {
    session_box box;
    zum_session *raw = nullptr;
    ASSERT_EQ(zum_session_open(&kWithBackend, &raw), ZUM_SESSION_OK);
    zu::unique_session s(raw);
    ASSERT_EQ(zum_session_start_log(s.get(), &kQuietLog), ZUM_SESSION_OK);
    ASSERT_EQ(zum_session_connect(s.get(), 1), ZUM_SESSION_OK);
    ASSERT_EQ(zum_zuc_refresh(zuc), 0);

    box.build({.name = "gamma", .version = "3.0", .description = "The third"});
    // The index has to be written again before the refresh, since the one made by session_box
    // lists only alpha and beta.
    zb::index(box.repo());
    ASSERT_EQ(zum_zuc_refresh(zuc), 0);
    // The cache is what the connection read when it was made.
    EXPECT_EQ(names_in(zuc_cache), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(count_named("gamma"), 0);

    ASSERT_EQ(zum_session_reconnect(s.get()), ZUM_SESSION_OK);
    // The reconnect replaces both the connection and the cache, so the globals must agree with the
    // session again. Pointers fetched from either before the call should not be kept.
    EXPECT_EQ(zuc, zum_session_connection(s.get()));
    EXPECT_EQ(zuc_cache, zum_session_cache(s.get()));
    EXPECT_EQ(names_in(zuc_cache), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(count_named("gamma"), 1);
}

TEST(SessionCache, DroppedWhileTheConnectionStays) {
    session_box box;
    zum_session *raw = nullptr;
    ASSERT_EQ(zum_session_open(&kWithBackend, &raw), ZUM_SESSION_OK);
    zu::unique_session s(raw);
    ASSERT_EQ(zum_session_connect(s.get(), 1), ZUM_SESSION_OK);
    void *conn = zuc;
    // Only the records go: both the session and the global lose the cache, while the connection
    // remains the same pointer.
    zum_session_drop_cache(s.get());
    EXPECT_EQ(zum_session_cache(s.get()), nullptr);
    EXPECT_EQ(zuc_cache, nullptr);
    EXPECT_EQ(zuc, conn);
    EXPECT_EQ(zum_session_connection(s.get()), conn);
}

TEST(SessionClose, LeavesTheGlobalsClear) {
    session_box box;
    // Held as a raw pointer because the test closes the session itself; an owner would close it a
    // second time.
    zum_session *s = nullptr;
    ASSERT_EQ(zum_session_open(&kWithBackend, &s), ZUM_SESSION_OK);
    ASSERT_EQ(zum_session_start_log(s, &kQuietLog), ZUM_SESSION_OK);
    ASSERT_EQ(zum_session_connect(s, 1), ZUM_SESSION_OK);
    ASSERT_EQ(zum_lock(zum_session_handle(s)), 0);
    // Set by hand so that the check after the close proves a reset and not just a value that was
    // zero all along. The three assertions below serve the same purpose for the other globals.
    have_so = 1;
    ASSERT_NE(zum, nullptr);
    ASSERT_NE(llog, nullptr);
    ASSERT_NE(zuc_cache, nullptr);
    zum_session_close(s);
    expect_globals_clear();
    // The lock went with the handle.
    EXPECT_TRUE(box.lock());
    // Closing a null session must simply return; getting past this line is the test.
    zum_session_close(nullptr);
}

TEST(SessionApi, NullArgumentsGiveTheDocumentedAnswers) {
    // No sandbox is set up in this test, so each call has to turn down its null argument before it
    // needs a system root.
    EXPECT_EQ(zum_session_open(&kWithBackend, nullptr), ZUM_SESSION_FAILED);
    zum_session *s = nullptr;
    EXPECT_EQ(zum_session_open(nullptr, &s), ZUM_SESSION_FAILED);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(zum_session_start_log(nullptr, &kQuietLog), ZUM_SESSION_FAILED);
    EXPECT_EQ(zum_session_connect(nullptr, 1), ZUM_SESSION_FAILED);
    EXPECT_EQ(zum_session_reconnect(nullptr), ZUM_SESSION_FAILED);
    zum_session_drop_cache(nullptr);
    EXPECT_EQ(zum_session_handle(nullptr), nullptr);
    EXPECT_EQ(zum_session_conf(nullptr), nullptr);
    EXPECT_EQ(zum_session_connection(nullptr), nullptr);
    EXPECT_EQ(zum_session_cache(nullptr), nullptr);
    EXPECT_EQ(zum_session_backend_path(nullptr), nullptr);
}

// A link prepared on another thread while this one goes on searching the old cache: put in
// place, it is what a reconnect would have left.
TEST(SessionPreparedLink, MadeOnAnotherThreadTakesThePlaceOfTheOldOne) {
    session_box box;
    zum_session *raw = nullptr;
    ASSERT_EQ(zum_session_open(&kWithBackend, &raw), ZUM_SESSION_OK);
    zu::unique_session s(raw);
    ASSERT_EQ(zum_session_start_log(s.get(), &kQuietLog), ZUM_SESSION_OK);
    ASSERT_EQ(zum_session_connect(s.get(), 1), ZUM_SESSION_OK);
    box.build({.name = "gamma", .version = "3.0", .description = "The third"});
    zb::index(box.repo());
    ASSERT_EQ(zum_zuc_refresh(zuc), 0);

    zum_session_link *link = nullptr;
    // The worker writes link and this thread reads it only after join, which orders the two
    // accesses, so no lock is needed.
    std::thread worker([&] { link = zum_session_prepare_link(s.get()); });
    // Uses EXPECT, not ASSERT: an early return would destroy a thread that is still joinable, and
    // that ends the process. The searches go through the global zuc, so preparing a link must
    // leave the globals alone.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(count_named("alpha"), 1);
    worker.join();
    ASSERT_NE(link, nullptr);
    // Nothing changed for the session until the link is put in place.
    EXPECT_EQ(names_in(zuc_cache), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(count_named("gamma"), 0);

    // Adopting hands the link over to the session, so the test does not free it afterwards.
    ASSERT_EQ(zum_session_adopt_link(s.get(), link), ZUM_SESSION_OK);
    EXPECT_EQ(zuc, zum_session_connection(s.get()));
    EXPECT_EQ(zuc_cache, zum_session_cache(s.get()));
    EXPECT_EQ(names_in(zuc_cache), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    // Indexed: exact names are found.
    EXPECT_EQ(count_named("gamma"), 1);
    EXPECT_EQ(count_named("beta"), 1);
}

TEST(SessionPreparedLink, WithoutABackendOrASession) {
    session_box box;
    const zum_session_options bare = {.with_backend = 0, .tell_backend = ZUM_SESSION_QUIET};
    zum_session *raw = nullptr;
    ASSERT_EQ(zum_session_open(&bare, &raw), ZUM_SESSION_OK);
    zu::unique_session s(raw);
    EXPECT_EQ(zum_session_prepare_link(s.get()), nullptr);
    EXPECT_EQ(zum_session_prepare_link(nullptr), nullptr);
    // With a live session the null link is answered by ZUM_SESSION_NO_BACKEND; with no session
    // either, the missing session decides and the answer is ZUM_SESSION_FAILED.
    EXPECT_EQ(zum_session_adopt_link(s.get(), nullptr), ZUM_SESSION_NO_BACKEND);
    EXPECT_EQ(zuc, nullptr);
    EXPECT_EQ(zuc_cache, nullptr);
    EXPECT_EQ(zum_session_adopt_link(nullptr, nullptr), ZUM_SESSION_FAILED);
    zum_session_link_free(nullptr);
}

} // namespace
} // namespace zumtest
