// A mirror cannot roll a client back: a signed index older than the one held, or expired,
// is refused and the cache kept as it was, even when the mirror answers "unchanged". And an
// index must be whole: one cut short between entries, or empty, is refused, signed or not.
#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "backends/common/index_header.h"
#include "backends/common/index_signature.h"
#include "http/zuc_http_lab.h"
#include "tools/zuk-build/zb_keys.h"

namespace {

using namespace zuchttptest;
using zumtest::NginxServer;
using zumtest::read_file;

// Publishes small repositories through nginx, refreshes a client from them, then swaps in an index
// that is older, expired or cut short and refreshes again. A refused refresh must return -1, log
// its reason and leave the cache file byte for byte as it was. The helpers prepare the bad
// indexes; where one replaces a good index, its file time is moved on as well, so that the mirror
// offers it as changed.
const strings kThree = {"alpha_x86_64_1.0", "beta_x86_64_2.0", "gamma_x86_64_3.0"};
// In the order a search returns them, by name: delta stands before gamma although its package is
// added last.
const strings kFour = {"alpha_x86_64_1.0", "beta_x86_64_2.0", "delta_x86_64_4.0",
                       "gamma_x86_64_3.0"};

// A fixed version number, so that the test knows both sides of the comparison the refusal logs.
zb::index_options version(std::uint64_t v) {
    zb::index_options opt;
    opt.version = v;
    return opt;
}

// The index and signature of a repository, to be put back later as a mirror would.
struct published {
    // Read once, at construction: the object must be made before the next publish overwrites the
    // two files.
    std::string index, sig;
    explicit published(const std::string &repo)
        : index(read_file(repo + "/catalogue.ldif")), sig(read_file(repo + "/catalogue.ldif.sig")) {
    }
    // Index and signature go back together, since a signature fits only the exact bytes it was
    // made for.
    void restore(const std::string &repo) const {
        zuftest::write_bytes(repo + "/catalogue.ldif", index);
        zuftest::write_bytes(repo + "/catalogue.ldif.sig", sig);
        touch_later(repo + "/catalogue.ldif");
    }
};

// The index without its header line, signed as zuk-build signed indexes before they had one.
void publish_without_header(const std::string &repo) {
    std::string text = read_file(repo + "/catalogue.ldif");
    // Cuts up to and including the first newline. If there is none, npos + 1 wraps to 0 and
    // nothing is erased.
    text.erase(0, text.find('\n') + 1);
    zb::x509_ptr cert = zuftest::certificate();
    zuftest::write_bytes(repo + "/catalogue.ldif", text);
    // The signature is made over the shortened text, so the index is refused for its age and not
    // for a signature that does not match.
    zuftest::write_bytes(
        repo + "/catalogue.ldif.sig",
        zucbase::signature_text(zb::subject_line(cert.get()),
                                zb::sign_sha256(zuftest::signing_key(), text.data(), text.size())));
    touch_later(repo + "/catalogue.ldif");
}

using ZucHttpFreshness = http_test;

TEST_F(ZucHttpFreshness, AnOlderSignedIndexIsRefusedAndTheCacheKept) {
    const std::string repo = lab_.repo(
        "repo", {{"a.zuk", "alpha", "1.0"}, {"b.zuk", "beta", "2.0"}, {"c.zuk", "gamma", "3.0"}});
    lab_.publish("repo", true, version(200));
    const published old(repo);
    lab_.add("repo", {"d.zuk", "delta", "4.0"});
    lab_.publish("repo", true, version(300));
    touch_later(repo + "/catalogue.ldif");

    NginxServer ng(roots({repo}));
    zu::unique_ekva conf = lab_.conf({ng.base_url()});
    conn_ptr conn = connect(conf);
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
    const std::string cache = read_file(lab_.cache_file());

    struct {
        const char *name;
        std::function<void()> serve;
        // An index without a header line has no version and counts as 0, hence "0 < 300" in the
        // second case.
        const char *held_over; // "V1 < V2"
    } cases[] = {
        {"the index before", [&] { old.restore(repo); }, "200 < 300"},
        {"the index before without its header line",
         [&] {
             // The strip works on whatever index lies in the repository, so the old one is put
             // back first. This keeps the case independent of the one before it.
             old.restore(repo);
             publish_without_header(repo);
         },
         "0 < 300"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        log_.clear();
        EXPECT_EQ(zum_zuc_refresh(conn.get()), -1);
        EXPECT_TRUE(logged("WARNING", "zuc-http: The index of " + ng.base_url() +
                                          " is older than the one held (" + c.held_over +
                                          "): refused"))
            << all_messages();
        EXPECT_EQ(read_file(lab_.cache_file()), cache);
        EXPECT_EQ(zuctest::punames(zuctest::find(conn.get()).get()), kFour);
        // A new connection starts from the cache file, which shows that the file, and not just the
        // catalogue already loaded in conn, still holds four packages.
        EXPECT_EQ(zuctest::punames(zuctest::find(connect(conf).get()).get()), kFour);
    }

    // Without a cache there is nothing to compare with: the first refresh takes what it gets.
    old.restore(repo);
    fs::remove(lab_.cache_file());
    conn_ptr first = connect(conf);
    ASSERT_EQ(zum_zuc_refresh(first.get()), 0) << all_messages();
    EXPECT_EQ(zuctest::punames(zuctest::find(first.get()).get()), kThree);
}

TEST_F(ZucHttpFreshness, AnExpiredIndexIsRefusedAlsoWhenTheMirrorSaysUnchanged) {
    const std::string repo = lab_.three();
    NginxServer ng(roots({repo}));
    zu::unique_ekva conf = lab_.conf({ng.base_url()});

    // Made 31 days ago, valid for 30.
    zb::index_options opt;
    // With 30 days of validity, an index made 31 days ago ran out one day ago.
    opt.now = static_cast<std::int64_t>(std::time(nullptr)) - 31 * 86400;
    lab_.publish("repo", true, opt);
    zucbase::index_header h;
    ASSERT_EQ(zucbase::read_header(read_file(repo + "/catalogue.ldif"), h),
              zucbase::header_state::read);
    const std::string expired_on = zucbase::utc_text(h.expires);
    conn_ptr conn = connect(conf);
    EXPECT_EQ(zum_zuc_refresh(conn.get()), -1);
    EXPECT_TRUE(logged("WARNING", "zuc-http: The index of " + ng.base_url() + " expired on " +
                                      expired_on + ": refused"))
        << all_messages();
    // A refused first refresh must not leave a cache behind, or later connections would use the
    // expired index.
    EXPECT_FALSE(fs::exists(lab_.cache_file()));

    // A good index held, then its time runs out while the mirror keeps answering 304.
    lab_.publish("repo");
    touch_later(repo + "/catalogue.ldif");
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
    ASSERT_EQ(zucbase::read_header(read_file(repo + "/catalogue.ldif"), h),
              zucbase::header_state::read);
    std::string cache = read_file(lab_.cache_file());
    // The cache keeps the expiry time of the index it was made from. Only this copy is changed
    // below; the mirror's index stays valid and unchanged, which is what lets it answer 304.
    const std::string held = "zucHttpIndexExpires: " + std::to_string(h.expires) + "\n";
    ASSERT_NE(cache.find(held), std::string::npos) << cache;
    // 31 days ago plus one day is 30 days ago, so the time written into the cache has passed.
    const std::int64_t past = opt.now + 86400;
    cache.replace(cache.find(held), held.size(),
                  "zucHttpIndexExpires: " + std::to_string(past) + "\n");
    zuftest::write_bytes(lab_.cache_file(), cache);

    // A new connection is needed for the edited cache file to be read.
    conn_ptr later = connect(conf);
    log_.clear();
    EXPECT_EQ(zum_zuc_refresh(later.get()), -1);
    const std::string port = std::to_string(ng.port());
    // The 304 proves that no index was sent this time, so the refusal rests on the expiry time
    // held in the cache.
    EXPECT_EQ(answers(ng, "/catalogue.ldif", 4).back(), port + " 304");
    EXPECT_TRUE(logged("WARNING", "zuc-http: The index of " + ng.base_url() + " expired on " +
                                      zucbase::utc_text(past) + ": refused"))
        << all_messages();
    EXPECT_EQ(read_file(lab_.cache_file()), cache);
}

// How an unsigned index is cut or emptied on its way.
struct cut_case {
    const char *name;
    std::string (*cut)(const std::string &);
    // Empty for a cut that goes unnoticed, where the refresh is expected to succeed.
    const char *why; // after "is not whole: "
};

// Cuts at the start of the last entry, which leaves alpha and beta of the three packages. A text
// without entries comes back whole, as rfind then gives npos.
std::string drop_last_entry(const std::string &t) {
    return t.substr(0, t.rfind("dn: "));
}

TEST_F(ZucHttpFreshness, AnUnsignedIndexCutShortOrEmptyIsRefused) {
    const cut_case cases[] = {
        {"cut between entries", drop_last_entry, "bytes after its header, which says"},
        {"emptied", [](const std::string &) { return std::string(); },
         "it is empty and has no header saying it has no entries"},
        {"without header, cut between entries",
         [](const std::string &t) { return drop_last_entry(t.substr(t.find('\n') + 1)); }, ""},
        {"without header, emptied to blank lines",
         [](const std::string &) { return std::string("\n\n"); },
         "it is empty and has no header saying it has no entries"},
        {"header saying fewer entries",
         [](const std::string &t) {
             // The byte count is worked out from the shortened body and is right, so only the
             // number of entries, 2 against 3, can give the index away.
             const std::string body = drop_last_entry(t.substr(t.find('\n') + 1));
             return "# zum-index entries=3 bytes=" + std::to_string(body.size()) + "\n" + body;
         },
         "it holds 2 entries, its header says 3"},
        {"malformed header",
         [](const std::string &t) { return "# zum-index entries=three" + t.substr(t.find('\n')); },
         "its header line is malformed"},
    };
    for (const cut_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string repo = lab_.three();
        lab_.publish("repo", false);
        NginxServer ng(roots({repo}));
        // Unsigned indexes have to be allowed here, or the missing signature would be the reason
        // for refusal in place of the cut.
        zu::unique_ekva conf = lab_.conf({ng.base_url()}, {{"zuc_require_signed_index", "no"}});
        conn_ptr conn = connect(conf);
        // The whole index is taken first, so that there is a good cache to compare with after the
        // refusal.
        ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
        const std::string cache = read_file(lab_.cache_file());

        const std::string index = repo + "/catalogue.ldif";
        zuftest::write_bytes(index, c.cut(read_file(index)));
        touch_later(index);
        log_.clear();
        if (!*c.why) {
            // An index of today's zuk-build cut between entries cannot be told from a whole
            // one; it is still read.
            EXPECT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
            EXPECT_EQ(zuctest::punames(zuctest::find(conn.get()).get()).size(), 2u);
        } else {
            EXPECT_EQ(zum_zuc_refresh(conn.get()), -1);
            EXPECT_TRUE(
                logged("WARNING", "zuc-http: The index of " + ng.base_url() + " is not whole: "))
                << all_messages();
            EXPECT_TRUE(logged("WARNING", c.why)) << all_messages();
            EXPECT_TRUE(logged("WARNING", "is refused whole"));
            EXPECT_EQ(read_file(lab_.cache_file()), cache);
            EXPECT_EQ(zuctest::punames(zuctest::find(conn.get()).get()), kThree);
        }
        // The next case builds the same repository again and must start without this one's files
        // or cache.
        fs::remove_all(repo);
        fs::remove(lab_.cache_file());
    }
}

// The counterpart of the emptied index above: with no entries in either, the header's entries=0 is
// what tells an empty repository from a lost body. The refresh succeeds and a search then finds
// nothing, given as a null result.
TEST_F(ZucHttpFreshness, AnIndexOfNoPackagesIsTakenWhenItsHeaderSaysSo) {
    const std::string repo = lab_.repo("repo");
    lab_.publish("repo", false);
    EXPECT_EQ(read_file(repo + "/catalogue.ldif"), "# zum-index entries=0 bytes=0\n");
    NginxServer ng(roots({repo}));
    conn_ptr conn = connect(lab_.conf({ng.base_url()}, {{"zuc_require_signed_index", "no"}}));
    EXPECT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
    EXPECT_EQ(zuctest::find(conn.get()), nullptr);
}

} // namespace
