// The HTTP backend loaded with dlopen: connecting from the cache, refreshing it from mirrors
// served by a real nginx, and searching what it holds; mirrors that fail in every way a
// mirror can, one after the other.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/crypto_handles.h"
#include "http/zuc_http_lab.h"

namespace {

using namespace zuchttptest;
using zumtest::NginxServer;
using zumtest::read_file;

const strings kThree = {"alpha_x86_64_1.0", "beta_x86_64_2.0", "gamma_x86_64_3.0"};

// The fields of records read from different mirrors, which differ only in the absolute URI.
strings fields_of(zuk_info *const *list) {
    return zuctest::fields_of(list, false);
}

// Sets an environment variable for one test and puts the old value back.
class env_guard {
  public:
    env_guard(const char *name, const std::string &value) : name_(name) {
        // The old value is copied into a string because the storage getenv points to may be
        // changed by the setenv that follows. had_ is noted separately, so that a variable set to
        // nothing can be told from one that was not set.
        if (const char *old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    // A variable that did not exist before is removed again, as leaving it behind with some value
    // could steer later tests in the same process.
    ~env_guard() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    // A copy would put the old value back a second time, at a moment when another guard may hold
    // the variable.
    env_guard(const env_guard &) = delete;
    env_guard &operator=(const env_guard &) = delete;

  private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // guard; a string literal does.
    const char *name_;
    std::string old_;
    bool had_ = false;
};

using ZucHttp = http_test;

TEST_F(ZucHttp, RefreshFetchesTheIndexThatSearchAndConnectingThenUse) {
    const std::string repo = lab_.three();
    NginxServer ng(roots({repo}));
    const std::string base = ng.base_url();
    // The mirror is given with a trailing slash, yet the URIs expected below have a single one
    // between base and file name: the slash is dropped before paths are appended.
    zu::unique_ekva conf = lab_.conf({base + "/"});

    conn_ptr conn = connect(conf);
    ASSERT_NE(conn, nullptr);
    // With no cache there is nothing to search, and find gives a null list. The connection itself
    // is still made, so that a refresh can fill it.
    EXPECT_EQ(zuctest::find(conn.get()), nullptr);
    EXPECT_TRUE(log_.has("INFO", "zuc-http: No catalogue cache " + lab_.cache_file() + " yet"));
    // Connecting never touches the network.
    EXPECT_EQ(ng.requests().size(), 0u);

    // The refresh also updates the connection it is called on, which is why the search below finds
    // the records without connecting again.
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
    EXPECT_TRUE(log_.has("INFO", "zuc-http: Catalogue cache written, 3 packages from " + base));
    int count = 0;
    list_ptr all = zuctest::find(conn.get(), nullptr, nullptr, nullptr, nullptr, &count);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(zuctest::punames(all.get()), kThree);
    const char *files[] = {"a.zuk", "b.zuk", "c.zuk"};
    // files is in the order of kThree, so index i means the same package in both. Size and hash
    // are compared with the file on disk, which shows that the index carried them through
    // unchanged.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i]);
        const zuk_info &z = *all.get()[i];
        EXPECT_STREQ(z.rel_uri, files[i]);
        EXPECT_EQ(std::string(z.abs_uri), base + "/" + files[i]);
        EXPECT_EQ(z.file_size, zuctest::size_of(repo + "/" + files[i]));
        EXPECT_EQ(std::string(z.file_hash), zuctest::sha1_of(repo + "/" + files[i]));
        EXPECT_STREQ(z.sig_subj, zuftest::kSigner);
    }
    EXPECT_EQ(answers(ng, "/catalogue.ldif", 1), strings{std::to_string(ng.port()) + " 200"});
    EXPECT_EQ(answers(ng, "/catalogue.ldif.sig", 1), strings{std::to_string(ng.port()) + " 200"});
    EXPECT_EQ(log_.texts("WARNING"), strings{});

    // Searching is the catalogue search: patterns, variants, versions, attributes.
    EXPECT_EQ(zuctest::punames(zuctest::find(conn.get(), "b*").get()), strings{"beta_x86_64_2.0"});
    // alpha exists only as 1.0, and without a gtk variant, so a wrong version or variant gives no
    // match although the name is right.
    EXPECT_EQ(zuctest::find(conn.get(), "alpha", nullptr, "2.0"), nullptr);
    EXPECT_EQ(zuctest::find(conn.get(), "alpha", "gtk"), nullptr);
    ekva *filter = ekva_init(2);
    ekva_addval(&filter, "ezukDescription", "Thi*", EKVA_REPLACE);
    // ekva_addval takes the address of the pointer and so can replace it; ownership passes to
    // attrs only once the entry is in.
    zu::unique_ekva attrs(filter);
    // No package is called "nothing", yet gamma is found through its description "Third", which
    // matches Thi*. A matching attribute is thus enough where the name does not match.
    EXPECT_EQ(
        zuctest::punames(zuctest::find(conn.get(), "nothing", nullptr, nullptr, attrs.get()).get()),
        strings{"gamma_x86_64_3.0"});

    // A new connection reads the cache and asks nobody.
    const std::size_t asked = ng.requests(2).size();
    conn_ptr again = connect(conf);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(fields_of(zuctest::find(again.get()).get()), fields_of(all.get()));
    EXPECT_EQ(zuctest::find(again.get(), "gamma").get()[0]->abs_uri, base + "/c.zuk");
    EXPECT_EQ(ng.requests().size(), asked);
}

TEST_F(ZucHttp, AnIndexSentCompressedIsDecodedAndCachedAsSent) {
    const std::string repo = lab_.three();
    // Two mirrors of the same directory, one compressing everything it sends.
    NginxServer ng({"root " + repo + ";", "root " + repo +
                                              ";\ngzip on;\ngzip_types application/octet-stream;\n"
                                              "gzip_min_length 1;"});
    conn_ptr plain = connect(lab_.conf({ng.base_url(0)}));
    ASSERT_EQ(zum_zuc_refresh(plain.get()), 0) << all_messages();
    const strings expected = fields_of(zuctest::find(plain.get()).get());
    ASSERT_EQ(expected.size(), 3u);

    conn_ptr gz = connect(lab_.conf({ng.base_url(1)}));
    // The cache on disk was made for the other mirror and does not serve this one, so the index is
    // fetched whole, this time compressed.
    ASSERT_EQ(zum_zuc_refresh(gz.get()), 0) << all_messages();
    EXPECT_EQ(fields_of(zuctest::find(gz.get()).get()), expected);
    // Reads back what the refresh just before wrote, so it would show if the compressed bytes had
    // been stored in place of the decoded index.
    conn_ptr cached = connect(lab_.conf({ng.base_url(1)}));
    EXPECT_EQ(fields_of(zuctest::find(cached.get()).get()), expected);

    // The plain mirror sent the index as it is, the other one compressed.
    const long size = static_cast<long>(fs::file_size(repo + "/catalogue.ldif"));
    // Four requests are due by now, index and signature from each of the two mirrors; the
    // connection named cached added none.
    ng.requests(4);
    const auto plain_sent = ng.requests_for("/catalogue.ldif", ng.port(0));
    const auto gz_sent = ng.requests_for("/catalogue.ldif", ng.port(1));
    ASSERT_EQ(plain_sent.size(), 1u);
    ASSERT_EQ(gz_sent.size(), 1u);
    EXPECT_EQ(plain_sent[0].bytes, size);
    // Compares bytes sent with the size of the file: for an index of 1000 bytes the compressed
    // answer must stay below 750. Without this check the test could pass with nginx not
    // compressing at all.
    EXPECT_LT(gz_sent[0].bytes, size * 3 / 4);
}

TEST_F(ZucHttp, AnUnchangedIndexIsNotFetchedAgain) {
    const struct {
        const char *name;
        const char *server;
    } cases[] = {
        {"plain", ""},
        {"compressed", "gzip on;\ngzip_types application/octet-stream;\ngzip_min_length 1;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a directory of its own, so the delta package added at the end of the first
        // does not turn up in the second.
        const std::string repo = lab_.three(std::string("repo-") + c.name);
        NginxServer ng(roots({repo}, c.server));
        const std::string port = std::to_string(ng.port());
        zu::unique_ekva conf = lab_.conf({ng.base_url()});
        conn_ptr conn = connect(conf);
        ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
        const std::string cache = read_file(lab_.cache_file());

        // Asked again, with the validators kept in the cache, from a fresh connection.
        conn_ptr second = connect(conf);
        ASSERT_EQ(zum_zuc_refresh(second.get()), 0) << all_messages();
        EXPECT_TRUE(
            log_.has("INFO", "zuc-http: " + ng.base_url() +
                                 "/catalogue.ldif: unchanged, the catalogue cache is kept"));
        EXPECT_EQ(answers(ng, "/catalogue.ldif", 2), (strings{port + " 200", port + " 304"}));
        // A 304 ends the refresh before the signature is asked for, so the single request is that
        // of the first refresh.
        EXPECT_EQ(answers(ng, "/catalogue.ldif.sig").size(), 1u);
        EXPECT_EQ(read_file(lab_.cache_file()), cache);
        EXPECT_EQ(zuctest::punames(zuctest::find(second.get()).get()), kThree);

        // A new index is fetched whole again.
        lab_.add(std::string("repo-") + c.name, {"d.zuk", "delta", "4.0"});
        lab_.publish(std::string("repo-") + c.name);
        // The validators from the first fetch must no longer fit, or nginx would answer 304 again
        // and the new package would go unnoticed.
        touch_later(repo + "/catalogue.ldif");
        ASSERT_EQ(zum_zuc_refresh(second.get()), 0) << all_messages();
        EXPECT_EQ(answers(ng, "/catalogue.ldif", 3),
                  (strings{port + " 200", port + " 304", port + " 200"}));
        // Connects anew, so the four records come from the cache file and not from the memory of
        // the connection that was refreshed.
        EXPECT_EQ(zuctest::punames(zuctest::find(connect(conf).get()).get()),
                  (strings{"alpha_x86_64_1.0", "beta_x86_64_2.0", "delta_x86_64_4.0",
                           "gamma_x86_64_3.0"}));
        fs::remove(lab_.cache_file());
        log_.clear();
    }
}

// What the first of two mirrors does wrong; the second serves the repository.
struct mirror_fault {
    const char *name;
    const char *server; // the first mirror's server block; "" for a port nobody listens on
    const char *why;    // the reason given for it, after "URL: "
};

TEST_F(ZucHttp, AMirrorThatFailsIsPassedForTheNext) {
    const std::string repo = lab_.three();
    // A repository directory without packages or index; nginx serving it answers 404 for the
    // catalogue.
    const std::string empty = lab_.repo("empty");
    const mirror_fault faults[] = {
        {"down", "", "cannot connect ("},
        {"not found", "root @EMPTY@;", "HTTP 404"},
        {"server error", "return 500;", "HTTP 500"},
        {"forbidden", "return 403;", "HTTP 403"},
        {"not modified unasked", "return 304;", "HTTP 304"},
        {"redirect to ftp", "return 302 ftp://127.0.0.1/catalogue.ldif;",
         "redirected to ftp://127.0.0.1/catalogue.ldif, a scheme that is not allowed here, "
         "refused"},
        {"redirect to a file", "return 302 file:///etc/passwd;",
         "redirected to file:///etc/passwd, a scheme that is not allowed here, refused"},
        {"redirect loop", "location / { return 302 /again$request_uri; }",
         "more than 5 redirects, giving up"},
    };
    for (const mirror_fault &f : faults) {
        SCOPED_TRACE(f.name);
        std::string first = f.server;
        // Puts the directory's path in place of the marker, which is 7 characters long: in "root
        // @EMPTY@;" it starts at 5, and positions 5 to 11 are replaced. Faults without the marker
        // are used as they stand.
        if (const std::size_t at = first.find("@EMPTY@"); at != std::string::npos)
            first.replace(at, 7, empty);
        // For the mirror that is down, block 0 is a mere filler that keeps the good mirror at
        // index 1. It is not asked, because bad then names a port outside this nginx.
        NginxServer ng({first.empty() ? "return 444;" : first, "root " + repo + ";"});
        const std::string bad = first.empty()
                                    ? "http://127.0.0.1:" + std::to_string(NginxServer::free_port())
                                    : ng.base_url(0);
        conn_ptr conn = connect(lab_.conf({bad, ng.base_url(1)}));
        ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
        // The mirror at fault must be named with its own reason. That the refresh succeeds would
        // not show whether the first mirror was tried at all.
        EXPECT_TRUE(logged("WARNING", "zuc-http: " + bad + "/catalogue.ldif: " + f.why))
            << all_messages();
        EXPECT_EQ(zuctest::punames(zuctest::find(conn.get()).get()), kThree);
        // Records name their file on the first mirror; fetching tries each in turn.
        EXPECT_EQ(std::string(zuctest::find(conn.get(), "alpha").get()[0]->abs_uri),
                  bad + "/a.zuk");
        // With a cache left over, the next round could send validators or find records without a
        // fetch. The 304 case above depends on this: with nothing cached, "not modified" gives no
        // index to fall back on, so the mirror is passed over.
        fs::remove(lab_.cache_file());
        log_.clear();
    }
}

TEST_F(ZucHttp, AMirrorRedirectingToAnotherIsFollowed) {
    const std::string repo = lab_.three();
    // nginx puts the requested path behind the target, so /catalogue.ldif and /catalogue.ldif.sig
    // are each sent to the same path on block 1.
    NginxServer ng({"return 301 http://127.0.0.1:@PORT1@$request_uri;", "root " + repo + ";"});
    conn_ptr conn = connect(lab_.conf({ng.base_url(0)}));
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
    EXPECT_EQ(zuctest::punames(zuctest::find(conn.get()).get()), kThree);
    // Requests for the signature end in .sig and do not match this suffix. What is left is one
    // redirect from the first server and one full answer from the second.
    EXPECT_EQ(answers(ng, "/catalogue.ldif", 2),
              (strings{std::to_string(ng.port(0)) + " 301", std::to_string(ng.port(1)) + " 200"}));
}

TEST_F(ZucHttp, AServerThatStopsAnsweringIsGivenUpOn) {
    const std::string repo = lab_.three();
    // Connecting succeeds, as the kernel accepts on behalf of the socket, so it is the wait for
    // data that runs out and not the connection attempt. The test takes at least the two seconds
    // set below.
    silent_port silent;
    NginxServer ng(roots({repo}));
    conn_ptr conn = connect(lab_.conf({silent.url(), ng.base_url()}, {{"zuc_timeout", "2"}}));
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
    EXPECT_TRUE(log_.has("WARNING", "zuc-http: " + silent.url() +
                                        "/catalogue.ldif: no data for 2 seconds, giving up"))
        << all_messages();
    EXPECT_EQ(zuctest::punames(zuctest::find(conn.get()).get()), kThree);
}

TEST_F(ZucHttp, WithEveryMirrorFailingTheCacheIsLeftAsItWas) {
    const std::string repo = lab_.three();
    NginxServer ng(roots({repo}));
    zu::unique_ekva conf = lab_.conf({ng.base_url()});
    conn_ptr conn = connect(conf);
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
    const std::string cache = read_file(lab_.cache_file());

    // The directory stays served and only the index is gone, so the mirror is reachable and
    // answers 404.
    fs::remove(repo + "/catalogue.ldif");
    const std::string down = "http://127.0.0.1:" + std::to_string(NginxServer::free_port());
    // The same mirrors, so the cache is theirs; the first one is down, the second lost its index.
    for (const strings &urls : {strings{ng.base_url()}, strings{down, ng.base_url()}}) {
        SCOPED_TRACE(urls.size());
        zu::unique_ekva c = lab_.conf(urls);
        conn_ptr again = connect(c);
        // Cleared for each list of mirrors, because both rounds expect the same messages.
        log_.clear();
        EXPECT_EQ(zum_zuc_refresh(again.get()), -1);
        EXPECT_TRUE(log_.has(
            "ERROR",
            "zuc-http: No mirror gave a usable index, the catalogue cache is left as it was"));
        EXPECT_TRUE(logged("WARNING", ng.base_url() + "/catalogue.ldif: HTTP 404"));
        EXPECT_EQ(read_file(lab_.cache_file()), cache);
    }
    // The connection that had the records still has them.
    EXPECT_EQ(zuctest::punames(zuctest::find(conn.get()).get()), kThree);
}

// A damage done to a published repository after a first refresh.
struct index_fault {
    const char *name;
    // Called with the lab and the path of the repository once the good index has been cached, so
    // there is something that the refusal must preserve.
    std::function<void(http_lab &, const std::string &)> damage;
    const char *why; // part of the warning
    // Set to false for faults in the index text itself. Editing the text also breaks the
    // signature, and with signatures required the refusal would come from there and the fault in
    // the text would not be reached.
    bool require_signed = true;
};

// Replaces the first occurrence only and works on its own copy of the text. A missing from is
// thrown, as an index left unedited would be accepted and the test would fail far from the cause.
std::string with_entry_changed(std::string text, const std::string &from, const std::string &to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no " + from + " in the index");
    return text.replace(at, from.size(), to);
}

void rewrite(const std::string &path, const std::function<std::string(std::string)> &edit) {
    zuftest::write_bytes(path, edit(read_file(path)));
    // The refresh that follows asks with the validators of the good index. An edit that keeps the
    // size, made within the same second, could look unchanged to nginx, and the answer 304 would
    // count as success.
    touch_later(path);
}

TEST_F(ZucHttp, AnIndexThatIsNotTrustworthyOrNotCleanIsRefusedWhole) {
    const auto index_of = [](const std::string &repo) { return repo + "/catalogue.ldif"; };
    const index_fault faults[] = {
        {"changed after signing",
         [&](http_lab &, const std::string &r) {
             // "Second" and "Sec0nd" have the same length, so the index stays well formed and
             // equally long, and the signature is what gives the change away.
             rewrite(index_of(r),
                     [](std::string t) { return with_entry_changed(t, "Second", "Sec0nd"); });
         },
         "is refused: the signature does not match the index"},
        {"unsigned",
         [&](http_lab &lab, const std::string &) {
             // The added package makes this a new index, so the server sends it whole and the
             // refresh goes on to ask for the signature, which is not there.
             lab.add("repo", {"d.zuk", "delta", "4.0"});
             lab.publish("repo", false);
         },
         "catalogue.ldif.sig: HTTP 404, the index of"},
        {"signed by a stranger",
         [&](http_lab &lab, const std::string &r) {
             // The signature fits the index, but its certificate is not the one the lab trusts. s
             // holds a plain pointer to stranger, which must live until zb::index has signed.
             zb::x509_ptr stranger = zuftest::certificate({}, "/C=DE/O=Elsewhere/CN=Stranger");
             const zb::index_signer s{zuftest::signing_key(), stranger.get()};
             lab.add("repo", {"d.zuk", "delta", "4.0"});
             zb::index(r, &s);
         },
         "is refused: the signer is not in the certificate store, signer "
         "/C=DE/O=Elsewhere/CN=Stranger"},
        {"signature not one",
         [&](http_lab &, const std::string &r) {
             zuftest::write_bytes(r + "/catalogue.ldif.sig", "no signature at all\n");
             // The index itself has not changed. Without a new date the server would answer 304,
             // and the broken signature would not be fetched.
             touch_later(index_of(r));
         },
         "is refused: the signature file is malformed"},
        {"stray text",
         [&](http_lab &, const std::string &r) {
             rewrite(index_of(r), [](std::string t) { return t + "stray words\n\n"; });
         },
         "is refused whole", false},
        {"cut off",
         [&](http_lab &, const std::string &r) {
             rewrite(index_of(r), [](std::string t) { return t.substr(0, t.size() - 40); });
         },
         "is refused whole", false},
        {"an entry without a name",
         [&](http_lab &, const std::string &r) {
             rewrite(index_of(r), [](std::string t) {
                 // Renaming the attribute leaves the entry in place but without an ezukName. alpha
                 // and gamma are still in order, yet the index is refused as a whole and not just
                 // this entry.
                 return with_entry_changed(t, "ezukName: beta", "ezukTitle: beta");
             });
         },
         "is refused whole", false},
        {"a file outside the mirror",
         [&](http_lab &, const std::string &r) {
             rewrite(index_of(r), [](std::string t) {
                 // Appended to a mirror's URL, this path would climb out of the repository, so the
                 // relative URI has to be checked before it is used.
                 return with_entry_changed(t, "ezukRelativeURI: b.zuk",
                                           "ezukRelativeURI: ../b.zuk");
             });
         },
         "is refused whole", false},
        {"one file listed twice",
         [&](http_lab &, const std::string &r) {
             rewrite(index_of(r), [](std::string t) {
                 // Two entries now claim b.zuk, so the file could not be matched to one record.
                 return with_entry_changed(t, "ezukRelativeURI: c.zuk", "ezukRelativeURI: b.zuk");
             });
         },
         "is refused whole", false},
    };
    for (const index_fault &f : faults) {
        SCOPED_TRACE(f.name);
        // Packed and published anew in the same directory for each fault, with the first refresh
        // below giving a good cache to compare with.
        const std::string repo = lab_.three();
        NginxServer ng(roots({repo}));
        zu::unique_ekva conf = lab_.conf(
            {ng.base_url()}, {{"zuc_require_signed_index", f.require_signed ? "yes" : "no"}});
        conn_ptr conn = connect(conf);
        ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
        const std::string cache = read_file(lab_.cache_file());

        f.damage(lab_, repo);
        log_.clear();
        EXPECT_EQ(zum_zuc_refresh(conn.get()), -1);
        EXPECT_TRUE(logged("WARNING", f.why)) << all_messages();
        EXPECT_TRUE(logged("ERROR", "No mirror gave a usable index"));
        EXPECT_EQ(read_file(lab_.cache_file()), cache);
        // The connection that was refused keeps its records in memory; the next line makes a new
        // connection and so checks the cache on disk.
        EXPECT_EQ(zuctest::punames(zuctest::find(conn.get()).get()), kThree);
        EXPECT_EQ(zuctest::punames(zuctest::find(connect(conf).get()).get()), kThree);
        // Some faults add d.zuk or change the signature, so the whole directory goes and not just
        // the index.
        fs::remove_all(repo);
        fs::remove(lab_.cache_file());
    }
}

TEST_F(ZucHttp, AnUnsignedIndexIsTakenOnlyWhenSignaturesAreNotRequired) {
    const std::string repo = lab_.repo("repo", {{"a.zuk", "alpha", "1.0"}});
    lab_.publish("repo", false);
    NginxServer ng(roots({repo}));
    const struct {
        const char *value; // zuc_require_signed_index, nullptr for none
        // No setting behaves like yes, and upper or lower case makes no difference. Only no, in
        // either spelling, lets the unsigned index through.
        int result;
    } cases[] = {{nullptr, -1}, {"yes", -1}, {"YES", -1}, {"no", 0}, {"No", 0}};
    std::size_t asked = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        settings more;
        if (c.value) more.emplace_back("zuc_require_signed_index", c.value);
        conn_ptr conn = connect(lab_.conf({ng.base_url()}, more));
        EXPECT_EQ(zum_zuc_refresh(conn.get()), c.result) << all_messages();
        // A failed refresh leaves this connection without records, since the cache is removed
        // after each round; one package is expected after a successful one.
        EXPECT_EQ(zuctest::punames(zuctest::find(conn.get()).get()).size(),
                  c.result == 0 ? 1u : 0u);
        if (c.result != 0) ++asked;
        fs::remove(lab_.cache_file());
    }
    // Without the requirement the signature is not even asked for.
    EXPECT_EQ(answers(ng, "/catalogue.ldif", std::size(cases)).size(), std::size(cases));
    // Five rounds ask for the index, but only the three that require a signature ask for it. An
    // exact count of 3 shows that the two rounds with no left it alone.
    EXPECT_EQ(answers(ng, ".sig", asked).size(), asked);
}

TEST_F(ZucHttp, AnIndexLargerThanTheLimitIsRefused) {
    const std::string repo = lab_.three();
    const long size = static_cast<long>(fs::file_size(repo + "/catalogue.ldif"));
    // The limit is on what the index is, not on what it takes on the wire.
    NginxServer ng(
        roots({repo}, "gzip on;\ngzip_types application/octet-stream;\ngzip_min_length 1;"));
    const struct {
        long limit;
        // The limit is inclusive: an index of exactly size bytes passes and one byte less is
        // refused. size is that of the file before compression, so the limit size - 1 would not be
        // exceeded if the bytes on the wire were counted.
        int result;
    } cases[] = {{100, -1}, {size - 1, -1}, {size, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        conn_ptr conn =
            connect(lab_.conf({ng.base_url()}, {{"zuc_max_index_size", std::to_string(c.limit)}}));
        log_.clear();
        EXPECT_EQ(zum_zuc_refresh(conn.get()), c.result);
        if (c.result != 0) {
            EXPECT_TRUE(log_.has("WARNING", "zuc-http: " + ng.base_url() +
                                                "/catalogue.ldif: index larger than " +
                                                std::to_string(c.limit) + " bytes, refused"))
                << all_messages();
        }
        fs::remove(lab_.cache_file());
    }
}

TEST_F(ZucHttp, ACacheOfOtherMirrorsIsNotUsed) {
    const std::string repo = lab_.three();
    NginxServer ng({"root " + repo + ";", "root " + repo + ";"});
    conn_ptr first = connect(lab_.conf({ng.base_url(0)}));
    ASSERT_EQ(zum_zuc_refresh(first.get()), 0) << all_messages();

    // Another mirror, both mirrors in the other order, and the cached mirror with one more behind
    // it. Even the last is refused, so the list has to agree as a whole and not just in its first
    // entry.
    for (const strings &urls : {strings{ng.base_url(1)}, strings{ng.base_url(1), ng.base_url(0)},
                                strings{ng.base_url(0), ng.base_url(1)}}) {
        SCOPED_TRACE(urls.back());
        log_.clear();
        conn_ptr other = connect(lab_.conf(urls));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(zuctest::find(other.get()), nullptr);
        EXPECT_TRUE(log_.has("INFO", "zuc-http: The catalogue cache in " + lab_.cache_dir() +
                                         " was made for other mirrors, not used"));
    }
    // A refresh for other mirrors asks for the whole index, not for what changed.
    conn_ptr other = connect(lab_.conf({ng.base_url(1)}));
    ASSERT_EQ(zum_zuc_refresh(other.get()), 0);
    // Both mirrors serve the same files, so a request carrying the validators of the first fetch
    // could have been answered 304 by the second. The 200 shows that none were sent.
    EXPECT_EQ(answers(ng, "/catalogue.ldif", 2),
              (strings{std::to_string(ng.port(0)) + " 200", std::to_string(ng.port(1)) + " 200"}));
}

TEST_F(ZucHttp, SettingsThatCannotBeUsedAreWarnedAboutAndLeftOut) {
    const std::string repo = lab_.three();
    NginxServer ng(roots({repo}));
    const std::string good = ng.base_url();
    // The first five are skipped, each for a reason of its own. The last stays: conf() joins the
    // list with blanks, so the extra ones around it are only separators, and its trailing slashes
    // are dropped.
    conn_ptr conn = connect(lab_.conf({"ftp://127.0.0.1/repo", "file:///srv/repo", "no-url",
                                       good + "/?x=1", good + "/#top", "  " + good + "//  "},
                                      {{"zuc_timeout", "0"}, {"zuc_max_index_size", "-5"}}));
    ASSERT_NE(conn, nullptr);
    const strings expected = {
        "zuc-http: Mirror ftp://127.0.0.1/repo skipped: only http:// and https:// mirrors are "
        "used",
        "zuc-http: Mirror file:///srv/repo skipped: only http:// and https:// mirrors are used",
        "zuc-http: Mirror no-url skipped: it is not a URL",
        "zuc-http: Mirror " + good + "/?x=1 skipped: a mirror's URL has no query or fragment",
        "zuc-http: Mirror " + good + "/#top skipped: a mirror's URL has no query or fragment",
        "zuc-http: zuc_timeout 0 is not a number of seconds from 1 to 3600, 30 is used",
        "zuc-http: zuc_max_index_size -5 is not a number of bytes, 536870912 is used",
    };
    // The whole list is compared: first the mirrors in the order given, then the two numbers, and
    // nothing about the mirror that is kept.
    EXPECT_EQ(log_.texts("WARNING"), expected);
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
    EXPECT_EQ(zuctest::find(conn.get(), "alpha").get()[0]->abs_uri, good + "/a.zuk");

    log_.clear();
    // The only mirror has a scheme that is not used, which leaves none. Connecting still works,
    // with a warning, so that a cache could be searched; a refresh has nobody to ask and fails
    // with an error.
    conn_ptr none = connect(lab_.conf({"gopher://127.0.0.1/"}));
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(log_.has("WARNING", "zuc-http: No mirrors configured (zuc_urls)"));
    EXPECT_EQ(zum_zuc_refresh(none.get()), -1);
    EXPECT_TRUE(log_.has("ERROR", "zuc-http: No mirrors configured (zuc_urls)"));
    EXPECT_EQ(zum_zuc_connect(nullptr, llog), nullptr);
    EXPECT_TRUE(log_.has("ERROR", "zuc-http: No configuration to connect with"));
}

TEST_F(ZucHttp, OnlyTheConfiguredProxyIsUsedWhateverTheEnvironmentSays) {
    const std::string repo = lab_.three();
    // Server 0 is the mirror, server 1 a forward proxy to it that logs what passes.
    NginxServer ng({"root " + repo + ";", "location / { proxy_pass http://127.0.0.1:@PORT0@; }"});
    const std::string proxy = ng.base_url(1);
    const std::string port0 = std::to_string(ng.port(0)), port1 = std::to_string(ng.port(1));

    {
        // A caller's environment must not steer where the catalogue comes from.
        env_guard h("http_proxy", proxy), a("ALL_PROXY", proxy), n("no_proxy", "");
        conn_ptr direct = connect(lab_.conf({ng.base_url(0)}));
        ASSERT_EQ(zum_zuc_refresh(direct.get()), 0) << all_messages();
        // Two requests in all, index and signature, both on the mirror. Had the proxy been used,
        // each would have been logged twice, once by either server.
        EXPECT_EQ(answers(ng, "", 2).size(), 2u);
        EXPECT_EQ(answers(ng, "", 0, ng.port(1)), strings{});
    }
    fs::remove(lab_.cache_file());
    {
        // A name only the proxy can reach: through it, or not at all; no_proxy does not count.
        env_guard n("no_proxy", "*");
        // Names under .invalid are reserved and do not resolve, so a refresh that succeeds must
        // have left the name to the proxy. no_proxy set to * would exempt each host if it were
        // heeded.
        conn_ptr proxied =
            connect(lab_.conf({"http://mirror.zum.invalid"}, {{"zuc_proxy", proxy}}));
        ASSERT_EQ(zum_zuc_refresh(proxied.get()), 0) << all_messages();
        // Port 0 answered the direct refresh and then the request passed on by the proxy; port 1
        // is the proxy's own answer, which is complete only after that of the mirror behind it.
        EXPECT_EQ(answers(ng, "/catalogue.ldif", 3),
                  (strings{port0 + " 200", port0 + " 200", port1 + " 200"}));
    }
}

} // namespace
