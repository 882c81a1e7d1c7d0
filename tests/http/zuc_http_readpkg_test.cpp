// Fetching one package file through the HTTP backend: checked by size and SHA-1 as it
// streams, taken from the next mirror when one gives something else, and nothing of a
// failed attempt left in the caller's stream.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/zuc_http_lab.h"

namespace {

using namespace zuchttptest;
using zumtest::NginxServer;
using zumtest::read_file;

using file_ptr = zu::unique_file;

// Starts local nginx servers, refreshes a connection from them so that a package record exists,
// then has zum_zuc_readpkg write the package into a temporary stream. Each test compares the
// returned byte count, the bytes in the stream, the log and the servers' request records. The
// fixture keeps one good repository and a copy to spoil, offered as the first mirror so that the
// fallback to the second is exercised. The echo module named here serves the answers plain files
// cannot give: endless ones and ones that stall.
const char *const kEcho = "load_module /usr/lib/nginx/modules/ngx_http_echo_module.so;";

// The package file a.zuk as the first mirror gets it wrong; the second has it right.
struct package_fault {
    // Shown in the trace, and compared in the loop to pick out the case that also checks the
    // expected hash, so the two spellings must stay equal.
    const char *name;
    // Changes the first mirror's copy of the file; may be empty.
    std::function<void(const std::string &file)> damage;
    const char *server; // more of the first mirror's server block
    // May hold %SIZE% and %CUT%, which the loop replaces with numbers taken from the real file.
    const char *why;    // the start of the reason given
    // Both nginx servers still run then; the connection is given an unused port as its first
    // mirror instead.
    bool down = false;  // the first mirror is not there at all
};

// A size above the present length would pad the file with zeros rather than cut it, so callers
// pass less than the file has.
void cut(const std::string &file, std::uintmax_t size) {
    fs::resize_file(file, size);
}

// Reads from the start whatever the current position, and leaves the stream at its end, so a check
// of the position has to come before this call.
std::string contents(FILE *fp) {
    std::fflush(fp);
    std::string out;
    std::rewind(fp);
    char buf[4096];
    // Appends by count, since package bytes may include zeros; a count of 0 ends the loop.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;) out.append(buf, n);
    return out;
}

class ZucHttpReadpkg : public http_test {
  protected:
    // The good repository, and a copy of it for a first mirror to spoil.
    void SetUp() override {
        good_ = lab_.three("good");
        bad_ = lab_.file("bad");
        // The index and its signature are copied too, so both mirrors offer the same catalogue and
        // just the package file can differ.
        fs::copy(good_, bad_, fs::copy_options::recursive);
        size_ = static_cast<std::int64_t>(fs::file_size(good_ + "/a.zuk"));
    }

    // The record of alpha after a refresh from urls.
    zu::unique_zui alpha(void *conn) {
        if (zum_zuc_refresh(conn) != 0) return nullptr;
        list_ptr found = zuctest::find(conn, "alpha");
        // The list is released when found leaves scope, so the record handed out must be a copy of
        // its own.
        return zu::unique_zui(found ? zuk_info_copy(found.get()[0]) : nullptr);
    }

    std::string good_, bad_;
    // Length of the good a.zuk, signed like the result of zum_zuc_readpkg, which is -1 on failure.
    std::int64_t size_ = 0;
};

TEST_F(ZucHttpReadpkg, EachFileComesWholeFromTheFirstMirror) {
    NginxServer ng(roots({good_}));
    conn_ptr conn = connect(lab_.conf({ng.base_url()}));
    ASSERT_EQ(zum_zuc_refresh(conn.get()), 0) << all_messages();
    list_ptr all = zuctest::find(conn.get());
    // A null list skips the loop without a failure; the count of three answers at the end catches
    // that.
    for (zuk_info *const *p = all.get(); p && *p; ++p) {
        SCOPED_TRACE((*p)->rel_uri);
        file_ptr out(std::tmpfile());
        const std::string expected = read_file(good_ + "/" + (*p)->rel_uri);
        EXPECT_EQ(zum_zuc_readpkg(conn.get(), *p, out.get()),
                  static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(contents(out.get()), expected);
    }
    EXPECT_EQ(log_.texts("WARNING"), strings{});
    EXPECT_EQ(answers(ng, ".zuk", 3).size(), 3u);
}

TEST_F(ZucHttpReadpkg, AMirrorGivingAnythingElseIsPassedForTheNext) {
    const std::string hash = zuctest::sha1_of(good_ + "/a.zuk");
    // An empty damage leaves the copy intact and lets the server block cause the fault. The
    // endless case sends 1000000 times ten bytes, 10,000,000 in all, with no length announced, so
    // the excess can be noticed only while data arrives.
    const package_fault faults[] = {
        {"missing", [](const std::string &f) { fs::remove(f); }, "", "HTTP 404"},
        {"cut short", [&](const std::string &f) { cut(f, size_ - 100); }, "",
         "short: %CUT% of %SIZE% bytes"},
        {"other content of the right size",
         [](const std::string &f) {
             std::string bytes = read_file(f);
             // XOR with a nonzero value always changes the byte while the length stays, so the
             // size check passes and the hash has to find the fault.
             bytes[bytes.size() / 2] ^= 0x55;
             zuftest::write_bytes(f, bytes);
         },
         "", "hash mismatch: SHA-1 "},
        {"longer, by its length",
         [](const std::string &f) { zuftest::write_bytes(f, read_file(f) + "0123456789"); }, "",
         "too long: more than %SIZE% bytes"},
        {"endless, without a length",
         {},
         "location = /a.zuk { echo_duplicate 1000000 \"0123456789\"; }",
         "too long: more than %SIZE% bytes"},
        {"server error", {}, "location = /a.zuk { return 500; }", "HTTP 500"},
        {"redirect to ftp",
         {},
         "location = /a.zuk { return 302 ftp://127.0.0.1/a.zuk; }",
         "redirected to ftp://127.0.0.1/a.zuk, a scheme that is not allowed here, refused"},
        {"down", {}, "", "cannot connect (", true},
    };
    for (const package_fault &f : faults) {
        SCOPED_TRACE(f.name);
        // Undoes the damage of the case before. The old copy has to go first, because fs::copy
        // without an overwrite option fails on files that exist.
        fs::remove_all(bad_);
        fs::copy(good_, bad_, fs::copy_options::recursive);
        // Calling an empty std::function would throw.
        if (f.damage) f.damage(bad_ + "/a.zuk");
        NginxServer ng({"root " + bad_ + ";\n" + f.server, "root " + good_ + ";"}, {kEcho, ""});
        const std::string first =
            f.down ? "http://127.0.0.1:" + std::to_string(NginxServer::free_port())
                   : ng.base_url(0);
        conn_ptr conn = connect(lab_.conf({first, ng.base_url(1)}));
        zu::unique_zui rec = alpha(conn.get());
        ASSERT_NE(rec, nullptr) << all_messages();
        // The refresh may have warned about the first mirror already, as in the case where it is
        // down; clearing leaves just the messages of the package fetch.
        log_.clear();

        file_ptr out(std::tmpfile());
        EXPECT_EQ(zum_zuc_readpkg(conn.get(), rec.get(), out.get()), size_) << all_messages();
        // Bytes the first mirror sent before it was given up must not precede or follow the good
        // ones.
        EXPECT_EQ(contents(out.get()), read_file(good_ + "/a.zuk"));
        std::string why = f.why;
        // With a size_ of 5000, "short: %CUT% of %SIZE% bytes" becomes "short: 4900 of 5000
        // bytes". One occurrence of each placeholder is replaced.
        for (const auto &[from, to] :
             {std::pair<std::string, std::string>{"%SIZE%", std::to_string(size_)},
              {"%CUT%", std::to_string(size_ - 100)}})
            if (const std::size_t at = why.find(from); at != std::string::npos)
                why.replace(at, from.size(), to);
        EXPECT_TRUE(logged("WARNING", "zuc-http: " + first + "/a.zuk: " + why)) << all_messages();
        if (std::string(f.name) == "other content of the right size") {
            EXPECT_TRUE(logged("WARNING", ", expected " + hash));
        }
        EXPECT_EQ(answers(ng, "/a.zuk", 1, ng.port(1)).size(), 1u);
    }
}

TEST_F(ZucHttpReadpkg, AServerThatStallsInTheMiddleIsGivenUpOn) {
    // Sends 500 bytes at once, then pauses for 4 seconds, longer than the 2 second timeout set
    // below, so the transfer is given up after it has begun.
    NginxServer ng({"root " + bad_ +
                        ";\nlocation = /a.zuk { echo_duplicate 500 \"x\"; echo_flush; "
                        "echo_sleep 4; }",
                    "root " + good_ + ";"},
                   {kEcho, ""});
    conn_ptr conn = connect(lab_.conf({ng.base_url(0), ng.base_url(1)}, {{"zuc_timeout", "2"}}));
    zu::unique_zui rec = alpha(conn.get());
    ASSERT_NE(rec, nullptr) << all_messages();
    file_ptr out(std::tmpfile());
    EXPECT_EQ(zum_zuc_readpkg(conn.get(), rec.get(), out.get()), size_);
    EXPECT_EQ(contents(out.get()), read_file(good_ + "/a.zuk"));
    EXPECT_TRUE(log_.has("WARNING", "zuc-http: " + ng.base_url(0) +
                                        "/a.zuk: no data for 2 seconds, giving up"))
        << all_messages();
}

TEST_F(ZucHttpReadpkg, WhenEveryMirrorFailsTheStreamIsAsItWas) {
    // Cut before the copy is made, so both mirrors hold the same half file while the index still
    // states the full size.
    cut(bad_ + "/a.zuk", static_cast<std::uintmax_t>(size_ / 2));
    const std::string other = lab_.file("other");
    fs::copy(bad_, other, fs::copy_options::recursive);
    NginxServer ng(roots({bad_, other}));
    conn_ptr conn = connect(lab_.conf({ng.base_url(0), ng.base_url(1)}));
    zu::unique_zui rec = alpha(conn.get());
    ASSERT_NE(rec, nullptr) << all_messages();

    // With "HEAD" the stream starts at position 4, so a failed fetch must go back to there and not
    // to the beginning.
    for (const std::string &before : {std::string(), std::string("HEAD")}) {
        SCOPED_TRACE(before);
        log_.clear();
        file_ptr out(std::tmpfile());
        std::fputs(before.c_str(), out.get());
        EXPECT_EQ(zum_zuc_readpkg(conn.get(), rec.get(), out.get()), -1);
        // Has to precede contents(), which moves the position.
        EXPECT_EQ(std::ftell(out.get()), static_cast<long>(before.size()));
        EXPECT_EQ(contents(out.get()), before);
        EXPECT_EQ(log_.texts("WARNING").size(), 2u);
        EXPECT_TRUE(
            log_.has("ERROR", "zuc-http: alpha_x86_64_1.0 could not be fetched from any mirror"));
    }
}

TEST_F(ZucHttpReadpkg, ARecordThatCannotBeCheckedIsNotFetched) {
    NginxServer ng(roots({good_}));
    conn_ptr conn = connect(lab_.conf({ng.base_url()}));
    zu::unique_zui rec = alpha(conn.get());
    ASSERT_NE(rec, nullptr) << all_messages();
    const struct {
        const char *name;
        std::function<void(zuk_info &)> change;
        const char *why;
    } cases[] = {
        {"a path", [](zuk_info &z) { z.rel_uri = strdup("../good/a.zuk"); },
         "it names no file of a mirror"},
        {"no file name", [](zuk_info &z) { z.rel_uri = nullptr; }, "it names no file of a mirror"},
        {"no size", [](zuk_info &z) { z.file_size = -1; }, "its file size is not known"},
        {"a hash in capitals",
         [](zuk_info &z) {
             // Edits the string in place, so the pointer stays the same and nothing is freed for
             // this case below.
             for (char *c = z.file_hash; *c; ++c) *c = static_cast<char>(std::toupper(*c));
         },
         "its file hash is not a SHA-1"},
        {"no hash", [](zuk_info &z) { z.file_hash = nullptr; }, "its file hash is not a SHA-1"},
    };
    // Compared again at the end: refusing these records must not cost a single request.
    const std::size_t asked = ng.requests().size();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zu::unique_zui copy(zuk_info_copy(rec.get()));
        // A change may swap a pointer for a new string or null. The copy then releases just the
        // new one, so the old string is freed here, and left alone if the pointer is unchanged.
        char *rel = copy->rel_uri, *hash = copy->file_hash;
        c.change(*copy);
        if (copy->rel_uri != rel) std::free(rel);
        if (copy->file_hash != hash) std::free(hash);
        file_ptr out(std::tmpfile());
        EXPECT_EQ(zum_zuc_readpkg(conn.get(), copy.get(), out.get()), -1);
        EXPECT_TRUE(log_.has(
            "ERROR", std::string("zuc-http: alpha_x86_64_1.0 cannot be fetched: ") + c.why));
    }
    // A null record and a null connection each give -1 as well, before the null stream matters.
    EXPECT_EQ(zum_zuc_readpkg(conn.get(), nullptr, nullptr), -1);
    EXPECT_EQ(zum_zuc_readpkg(nullptr, rec.get(), nullptr), -1);
    EXPECT_EQ(ng.requests().size(), asked);
}

} // namespace
