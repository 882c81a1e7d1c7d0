// The package builder: packing trees, indexing a repository, and the zuk-build command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/common/index_signature.h"
#include "engine/fileops.h"
#include "engine/zuf.h"
#include "engine/zuf_testutil.h"
#include "engine/zum.h"
#include "engine/zus.h"
#include "foundation/crypto_handles.h"
#include "foundation/sha1.h"
#include "foundation/strlist.h"
#include "ldif/ldif.h"
#include "support/strarr.h"
#include "tools/zuk-build/zb_index.h"

// zuk_build passes this to posix_spawn, so the child command runs with the environment of the test
// process.
extern char **environ;

namespace {

using namespace zuftest;
using zumtest::take_strings;

// Files of a directory that are not in keep: scratch files left behind.
std::vector<std::string> leftovers(const std::string &dir, const std::set<std::string> &keep) {
    // Only the top level of dir is read, hidden names included. The order of the result is
    // whatever the directory gives, which does not matter because callers compare it with an empty
    // vector; on failure the vector then prints the names of the stray files.
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (!keep.count(name)) out.push_back(name);
    }
    return out;
}

class PackTest : public testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so each test starts with its own lab
    // and cannot see files another one packed.
    package_lab lab_;
};

// Checks how the request's fields and the tree's info/desc.txt are merged: a field that is set
// wins over the tree (name "hello" over "old"), an unset one falls back to it (creator,
// description), and an attribute with no field here, such as ezukUrl, is carried over.
TEST_F(PackTest, OptionsCompleteAndReplaceTheDescription) {
    lab_.put("info/desc.txt", "ezukName: old\nezukDescription: From the tree\nezukCreator: "
                              "Tree\nezukDataSize: 1\nezukUrl: https://example.org/\n");
    lab_.put("data/usr/bin/tool", "12345");
    lab_.put("data/usr/share/doc", "678");
    // The link target is relative and stays inside the data fork. A link leading out of its fork
    // is refused, as the case link_out_of_its_fork shows.
    fs::create_symlink("tool", lab_.tree() + "/data/usr/bin/alias");
    zb::package_fields f;
    f.name = "hello";
    f.version = "2.1";
    f.arch = "i686";
    f.variant = "gtk";
    f.depends = std::vector<std::string>{"libc", "libm"};
    const std::string path = lab_.pack("hello.zuk", f);

    zu::unique_zui zui(zum_zuf_info(nullptr, path.c_str(), 0));
    ASSERT_NE(zui, nullptr);
    EXPECT_STREQ(zui->name, "hello");
    EXPECT_STREQ(zui->version, "2.1");
    EXPECT_STREQ(zui->variant, "gtk");
    EXPECT_EQ(zui->arch, ZUM_ARCH_I686);
    EXPECT_STREQ(zui->creator, "Tree");
    EXPECT_STREQ(zui->description, "From the tree");
    EXPECT_EQ(take_strings(zui->depends ? arr_copy(zui->depends) : nullptr),
              (std::vector<std::string>{"libc", "libm"}));
    // The data size counts files, not the link; the tree's own figure is replaced.
    EXPECT_EQ(zui->data_size, 8);
    EXPECT_STREQ(zui->sig_subj, kSigner);
    EXPECT_GT(zui->sig_len, 0u);

    // The packed info/desc.txt is the completed description, without the signature.
    const std::string target = lab_.file("unpacked");
    fs::create_directories(target);
    ASSERT_EQ(zum_zuf_extract(nullptr, path.c_str(), target.c_str(), 0), 0);
    const std::string desc = zumtest::read_file(target + "/info/desc.txt");
    // Comparing the whole text pins the order as well as the values. The tree gave Description,
    // Creator, DataSize and Url, yet Creator comes out before Description, so the builder writes
    // its own order rather than the tree's.
    EXPECT_EQ(desc, "ezumVersion: 2.0\nezukName: hello\nezukVariant: gtk\nezukVersion: 2.1\n"
                    "ezukArchitecture: i686\nezukCreator: Tree\nezukDescription: From the tree\n"
                    "ezukDependency: libc\nezukDependency: libm\nezukDataSize: 8\n"
                    "ezukUrl: https://example.org/\n");
    EXPECT_EQ(fs::read_symlink(target + "/data/usr/bin/alias"), "tool");
}

TEST_F(PackTest, FormatSetsMagicAndDescriptionVersion) {
    put_basic_tree(lab_);
    // Both formats are packed from the same tree with no fields set, so what is compared below
    // depends on the format number alone.
    for (int format : {1, 2}) {
        const std::string path =
            lab_.pack("f" + std::to_string(format) + ".zuk", {}, nullptr, format);
        const std::string bytes = zumtest::read_file(path);
        EXPECT_EQ(bytes.substr(0, 6), format == 1 ? "EZUM10" : "EZUM20");
        // The description text starts at byte 11, behind the 6 bytes of magic and 5 more, and runs
        // up to the payload. Its length is therefore the payload offset less 11.
        const std::string desc = bytes.substr(11, payload_offset(path) - 11);
        // rfind with position 0 can only match at the very start, so this is a "begins with" test.
        // The version line has to be the first line of the description.
        EXPECT_EQ(desc.rfind(format == 1 ? "ezumVersion: 1.0\n" : "ezumVersion: 2.0\n", 0), 0u);
        zu::unique_zui zui(zum_zuf_info(nullptr, path.c_str(), 0));
        EXPECT_NE(zui, nullptr);
    }
}

TEST_F(PackTest, HashListsAreWhatTheForkCheckComputes) {
    put_basic_tree(lab_);
    // Two files with equal content have equal hashes. The list must still carry one line for each
    // path, so a list keyed by hash would lose one of them.
    lab_.put("data/usr/share/a", "same");
    lab_.put("data/usr/share/b", "same");
    lab_.put("hash/data.txt", "stale list that is replaced\n");
    const std::string path = lab_.pack("hello.zuk");
    const std::string target = lab_.file("unpacked");
    fs::create_directories(target);
    ASSERT_EQ(zum_zuf_extract(nullptr, path.c_str(), target.c_str(), 0), 0);

    char hex[SHA1_HEX_SIZE];
    // The length 4 leaves out the terminating zero, as the file on disk has none. The digest is
    // written to hex as text, which then begins the expected list line.
    sha1_data("same", 4, SHA1_FMT_HEX, hex);
    const std::string list = zumtest::read_file(target + "/hash/data.txt");
    EXPECT_NE(list.find(std::string(hex) + ":usr/share/a\n"), std::string::npos) << list;
    EXPECT_NE(list.find(std::string(hex) + ":usr/share/b\n"), std::string::npos) << list;
    // Paths in the list are relative to their fork: "usr/share/a", not "/usr/share/a". A leading
    // slash would show up as ":/" behind a hash.
    EXPECT_EQ(list.find(":/"), std::string::npos);
    EXPECT_FALSE(fs::exists(target + "/hash/conf.txt")); // the tree has no conf fork
    sha1_file((target + "/info/desc.txt").c_str(), SHA1_FMT_HEX, hex);
    // The hash is taken from the unpacked desc.txt, so the list must cover the completed
    // description and not the one the tree started with. Equality with the whole file also shows
    // that desc.txt is its only entry.
    EXPECT_EQ(zumtest::read_file(target + "/hash/info.txt"), std::string(hex) + ":desc.txt\n");
}

// With no info/desc.txt to fall back on, the four fields set here have to supply the whole
// description. The builder then creates both the info fork and the hash list that covers it.
TEST_F(PackTest, TreeWithoutInfoGetsOne) {
    lab_.put("data/x", "x");
    zb::package_fields f;
    f.name = "bare";
    f.version = "1";
    f.arch = "any";
    f.description = "No info fork in the tree";
    const std::string path = lab_.pack("bare.zuk", f);
    const std::string target = lab_.file("unpacked");
    fs::create_directories(target);
    ASSERT_EQ(zum_zuf_extract(nullptr, path.c_str(), target.c_str(), 0), 0);
    EXPECT_TRUE(fs::is_regular_file(target + "/info/desc.txt"));
    EXPECT_TRUE(fs::is_regular_file(target + "/hash/info.txt"));
    // The index lists installed paths: the file data/x appears as "/x", without the fork's name.
    // The info and hash files are packed but do not appear.
    EXPECT_EQ(take_strings(zum_zuf_index(nullptr, path.c_str())), std::vector<std::string>{"/x"});
}

// One tree or output path that the builder must refuse. PackRefusalTest runs prepare on an empty
// lab, packs, and looks for reason in the error text.
struct refusal {
    const char *label;
    // Puts the faulty tree together in the lab it is given. It runs inside the test, not when the
    // table is built, so each case gets a fresh directory.
    std::function<void(package_lab &)> prepare;
    std::string reason; // part of the error
    // Relative to the lab's directory, next to the tree. Only the case about an output inside the
    // tree sets another value.
    std::string output = "out.zuk";
};

// Test names show the label, not the bytes of the case.
void PrintTo(const refusal &c, std::ostream *os) {
    *os << c.label;
}

std::vector<refusal> refusals() {
    // The lambdas below capture this helper and the text in good by value, because they are called
    // long after refusals() has returned and its locals are gone.
    auto desc = [](package_lab &lab, const std::string &text) { lab.put("info/desc.txt", text); };
    // A description that is complete on its own. Cases that start from it have exactly one fault,
    // so the refusal cannot come from a missing attribute instead.
    const std::string good = "ezukName: p\nezukVersion: 1\nezukArchitecture: x86_64\n"
                             "ezukDescription: d\n";
    return {
        {"no_name",
         [=](package_lab &lab) {
             desc(lab, "ezukVersion: 1\nezukArchitecture: x86_64\n"
                       "ezukDescription: d\n");
         },
         "the package has no name: give --name or ezukName in info/desc.txt"},
        {"unknown_architecture",
         [=](package_lab &lab) {
             // This and the two name cases spell out the full description and spoil one value,
             // since appending a second line to good would trip the check for repeated attributes
             // first.
             desc(lab, "ezukName: p\nezukVersion: 1\nezukArchitecture: sparc\n"
                       "ezukDescription: d\n");
         },
         "unknown architecture \"sparc\""},
        {"name_with_a_slash",
         [=](package_lab &lab) {
             desc(lab, "ezukName: ../p\nezukVersion: 1\nezukArchitecture: x86_64\n"
                       "ezukDescription: d\n");
         },
         "the name \"../p\" must be printable ASCII without blanks or '/'"},
        {"name_like_an_option",
         [=](package_lab &lab) {
             desc(lab, "ezukName: --yes\nezukVersion: 1\nezukArchitecture: x86_64\n"
                       "ezukDescription: d\n");
         },
         "the name \"--yes\" must not begin with '-'"},
        {"name_twice", [=](package_lab &lab) { desc(lab, good + "ezukName: q\n"); },
         "info/desc.txt names ezukName more than once"},
        {"value_from_a_file",
         [=](package_lab &lab) { desc(lab, good + "ezukCreator:< file:///etc/hostname\n"); },
         "info/desc.txt takes a value from a file"},
        {"fifo_in_data",
         [=](package_lab &lab) {
             desc(lab, good);
             fs::create_directories(lab.tree() + "/data");
             // A FIFO is tried because it has to be refused by its type: opening one for reading
             // would block until a writer came along.
             mkfifo((lab.tree() + "/data/pipe").c_str(), 0644);
         },
         "is a device node, FIFO or socket, which a package cannot hold"},
        {"link_out_of_its_fork",
         [=](package_lab &lab) {
             desc(lab, good);
             lab.put("data/etc/x", "x");
             // The absolute target leads out of the data fork. The refusal comes from the hashing
             // step, which is why the expected text speaks of hashing rather than of the link.
             fs::create_symlink("/etc/hostname", lab.tree() + "/data/etc/hostname");
         },
         "cannot hash the files of"},
        {"fork_is_a_link",
         [=](package_lab &lab) {
             desc(lab, good);
             // The target is a real directory with a file in it, so following the link would work.
             // The case shows that the fork itself must be a directory and not a link to one.
             lab.tmp().write("elsewhere/x", "x");
             fs::create_directory_symlink(lab.file("elsewhere"), lab.tree() + "/data");
         },
         "/data is not a directory"},
        {"stray_entry",
         [=](package_lab &lab) {
             desc(lab, good);
             lab.put("README", "hi");
         },
         "/README is not a fork: a package tree holds data/ conf/ info/ init/ dump/"},
        {"output_inside_the_tree", [=](package_lab &lab) { desc(lab, good); },
         "would lie inside the tree", "tree/info/out.zuk"},
    };
}

class PackRefusalTest : public testing::TestWithParam<refusal> {};

TEST_P(PackRefusalTest, NothingIsWritten) {
    const refusal &r = GetParam();
    package_lab lab;
    r.prepare(lab);
    // The certificate belongs to signing_key(), so a refusal here is due to the tree or the output
    // path and not to a mismatched key.
    zb::x509_ptr cert = certificate();
    zb::pack_request req;
    req.dir = lab.tree();
    req.output = lab.file(r.output);
    // A try block is used instead of EXPECT_THROW because the message has to be examined. An
    // exception of another type is not caught here and fails the test.
    try {
        zb::pack(req, signing_key(), cert.get());
        ADD_FAILURE() << "packed";
    } catch (const zb::error &e) {
        EXPECT_NE(std::string(e.what()).find(r.reason), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(req.output));
    // The directory examined is the one the output would have gone to. For most cases that is the
    // lab itself, which may hold tree, certstore and elsewhere; for the output inside the tree it
    // is tree/info, which holds desc.txt. The set is the union of both.
    EXPECT_EQ(leftovers(fs::path(req.output).parent_path().string(),
                        {"tree", "certstore", "elsewhere", "desc.txt"}),
              std::vector<std::string>{});
}

// The label becomes part of the test name, so each one must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Trees, PackRefusalTest, testing::ValuesIn(refusals()),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(PackTest, KeyMustBelongToTheCertificate) {
    put_basic_tree(lab_);
    zb::pkey_ptr other = zb::make_rsa_key();
    // The certificate is made for the other key but with the usual subject. Only the key differs,
    // so a check that compared subjects alone would let it through.
    zb::x509_ptr cert = zb::make_certificate(other.get(), kSigner, {});
    zb::pack_request req;
    req.dir = lab_.tree();
    req.output = lab_.file("out.zuk");
    EXPECT_THROW(zb::pack(req, signing_key(), cert.get()), zb::error);
    EXPECT_FALSE(fs::exists(req.output));
}

// The payload is signed twice by the same key: over SHA-1, which every reader checks, and
// over SHA-256, which newer readers check instead. Signatures the tree's desc.txt claims are
// dropped.
TEST_F(PackTest, SignsThePayloadOverSha1AndSha256) {
    put_basic_tree(lab_);
    // This description claims both signatures with a few characters each. Values of 256 bytes read
    // back below can therefore only be the builder's own.
    lab_.put("info/desc.txt", "ezukName: hello\nezukVersion: 1.0\nezukArchitecture: x86_64\n"
                              "ezukDescription: A test package\nezukRsaSigData:: AAEC\n"
                              "ezukRsaSha256SigData:: AAEC\n");
    zb::x509_ptr cert = certificate();
    // Verification looks for the signer in the lab's certificate store, so the certificate has to
    // be there before the checks below can return ZUS_VERIFIED.
    lab_.trust(cert.get());
    const std::string path = lab_.pack("hello.zuk", {}, cert.get());
    zu::unique_zui zui(zum_zuf_info(nullptr, path.c_str(), 0));
    ASSERT_NE(zui, nullptr);
    // An RSA signature is as long as the key's modulus: 256 bytes for a key of 2048 bits. The
    // digest does not change that, so both signatures have the same length.
    EXPECT_EQ(zui->sig_len, 256u);
    EXPECT_EQ(zui->sig_sha256_len, 256u);
    const std::size_t at = payload_offset(path);
    for (bool strong : {false, true}) {
        SCOPED_TRACE(strong ? "SHA-256" : "SHA-1");
        // The file is opened anew for each digest and moved to the payload, because the signature
        // covers the payload and not the magic or the description in front of it. Checking from
        // the start of the file would hash other bytes.
        zu::unique_file fp(std::fopen(path.c_str(), "rb"));
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(std::fseek(fp.get(), static_cast<long>(at), SEEK_SET), 0);
        const int rc =
            strong ? zus_fverify_rsa_sha256(lab_.handle(), zui->sig_subj, zui->sig_sha256_data,
                                            zui->sig_sha256_len, fp.get())
                   : zus_fverify_rsa(lab_.handle(), zui->sig_subj, zui->sig_data, zui->sig_len,
                                     fp.get());
        EXPECT_EQ(rc, ZUS_VERIFIED);
    }
    // Each signature is of its own digest only.
    zu::unique_file fp(std::fopen(path.c_str(), "rb"));
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(std::fseek(fp.get(), static_cast<long>(at), SEEK_SET), 0);
    // The SHA-256 signature goes to the SHA-1 check with the file at the same payload position.
    // The key and the data are right and only the digest is wrong, which must be enough to make it
    // invalid.
    EXPECT_EQ(zus_fverify_rsa(lab_.handle(), zui->sig_subj, zui->sig_sha256_data,
                              zui->sig_sha256_len, fp.get()),
              ZUS_INVALID);

    const std::string target = lab_.file("unpacked");
    fs::create_directories(target);
    ASSERT_EQ(zum_zuf_extract(nullptr, path.c_str(), target.c_str(), 0), 0);
    // "SigData" is part of both attribute names, so one search shows that neither claimed
    // signature was carried into the packed description.
    EXPECT_EQ(zumtest::read_file(target + "/info/desc.txt").find("SigData"), std::string::npos);
}

TEST_F(PackTest, DescriptionTooLargeForTheSizeField) {
    const std::string payload = lab_.file("payload");
    write_payload(payload, {{"data", AE_IFDIR, 0755}});
    zb::attributes desc = basic_description();
    // The note's value alone is as long as the limit. Its name and the other attributes push the
    // whole text past it, whatever their exact length.
    desc.push_back({"ezukNote", std::string(zb::kMaxDescription, 'n')});
    // write_package is called directly with a tiny payload, which leaves the description as the
    // only part that can be too large. The package must be refused before the output file exists.
    EXPECT_THROW(zb::write_package(lab_.file("big.zuk"), 2, zb::ldif_text(desc), payload),
                 zb::error);
    EXPECT_FALSE(fs::exists(lab_.file("big.zuk")));
}

// The entries of a catalogue index as package records of the catalogue kind.
std::vector<zu::unique_zui> catalogue(const std::string &path) {
    // The whole index is kept in text while the loop runs, since pos and next point into it and
    // not into copies.
    const std::string text = zumtest::read_file(path);
    std::vector<zu::unique_zui> out;
    const char *pos = text.c_str();
    long left = static_cast<long>(text.size());
    // Each round takes one entry and moves on by the bytes it used, so left and pos stay in step.
    // A null next ends the loop early, and the callers' checks on the number of entries then show
    // what was lost.
    while (left > 0) {
        char *entry = nullptr;
        long len = 0;
        const char *next = ldif_get_entry(pos, left, &entry, &len);
        if (!next) break;
        // A step may succeed without yielding an entry, so entry is tested before parsing. It is
        // freed in either case, as free accepts null.
        if (entry)
            out.emplace_back(zuk_info_parse("catalogue", ZUK_KIND_CATALOGUE, entry, nullptr));
        std::free(entry);
        left -= next - pos;
        pos = next;
    }
    return out;
}

TEST_F(PackTest, IndexListsEveryPackageFileOfTheDirectory) {
    put_basic_tree(lab_);
    const std::string repo = lab_.file("repo");
    fs::create_directories(repo);
    zb::package_fields second;
    second.name = "second";
    second.depends = std::vector<std::string>{"hello"};
    zb::pack_request req;
    zb::x509_ptr cert = certificate();
    // The files are packed in the reverse of their name order. Entries that come out as
    // a-second.zuk, b-hello.zuk are thus in the order of file names and not in the order of
    // creation.
    for (const auto &[file, fields] :
         {std::pair{"b-hello.zuk", zb::package_fields{}}, std::pair{"a-second.zuk", second}}) {
        req.dir = lab_.tree();
        req.output = repo + "/" + file;
        req.fields = fields;
        zb::pack(req, signing_key(), cert.get());
    }
    // Three decoys: a regular file without the .zuk ending, a link with it, and a directory with
    // it. The repository then has five names, of which the index may count only two.
    write_bytes(repo + "/notes.txt", "not a package");
    fs::create_symlink(repo + "/b-hello.zuk", repo + "/link.zuk");
    fs::create_directories(repo + "/dir.zuk");

    const zb::index_result done = zb::index(repo);
    EXPECT_EQ(done.packages, 2u);
    EXPECT_EQ(done.path, repo + "/catalogue.ldif");
    const std::vector<zu::unique_zui> entries = catalogue(done.path);
    ASSERT_EQ(entries.size(), 2u);
    const char *files[] = {"a-second.zuk", "b-hello.zuk"};
    const char *names[] = {"second", "hello"};
    for (std::size_t i = 0; i < 2; ++i) {
        const zuk_info &e = *entries[i];
        const std::string file = repo + "/" + files[i];
        // The file's own record is what the catalogue entry is held against, so values such as the
        // data size need not be repeated here as fixed numbers.
        zu::unique_zui own(zum_zuf_info(nullptr, file.c_str(), 0));
        ASSERT_NE(own, nullptr);
        EXPECT_STREQ(e.name, names[i]);
        EXPECT_STREQ(e.rel_uri, files[i]);
        EXPECT_EQ(e.file_size, static_cast<int64_t>(fs::file_size(file)));
        char hex[SHA1_HEX_SIZE];
        sha1_file(file.c_str(), SHA1_FMT_HEX, hex);
        EXPECT_STREQ(e.file_hash, hex);
        EXPECT_EQ(e.data_size, own->data_size);
        EXPECT_STREQ(e.sig_subj, kSigner);
        // The lengths must agree before memcmp, which would otherwise read past the end of the
        // shorter signature. ASSERT stops the test at this point, where EXPECT would go on.
        ASSERT_EQ(e.sig_len, own->sig_len);
        EXPECT_EQ(std::memcmp(e.sig_data, own->sig_data, e.sig_len), 0);
    }
    EXPECT_EQ(take_strings(arr_copy(entries[0]->depends)), std::vector<std::string>{"hello"});
    // A header line saying what follows, then the entries.
    const std::string text = zumtest::read_file(done.path);
    // eol is the first position after the header's newline. If there were no newline, npos + 1
    // would wrap to 0 and the header comparison below would fail on an empty string.
    const std::size_t eol = text.find('\n') + 1;
    // The byte count in the header covers what follows it and not the header itself, hence the
    // subtraction of eol from the size of the whole file.
    EXPECT_EQ(text.substr(0, eol),
              "# zum-index entries=2 bytes=" + std::to_string(text.size() - eol) + "\n");
    // Searching backwards from eol and finding the text at eol means the entries begin exactly
    // there. The fields of the second package set no version or architecture, so 1.0 and x86_64 in
    // its dn come from the tree.
    EXPECT_EQ(text.rfind("dn: ezukUid=second_x86_64_1.0,", eol), eol);
}

TEST_F(PackTest, IndexWithABrokenPackageKeepsTheOldIndex) {
    const std::string repo = lab_.file("repo");
    fs::create_directories(repo);
    write_bytes(repo + "/catalogue.ldif", "old index\n");
    // The name and the first six bytes are those of a package, so the file is not skipped as
    // foreign. It ends right after them, and the index must fail as a whole instead of leaving the
    // file out.
    write_bytes(repo + "/broken.zuk", "EZUM20");
    try {
        zb::index(repo);
        ADD_FAILURE() << "indexed";
    } catch (const zb::error &e) {
        EXPECT_EQ(std::string(e.what()), repo + "/broken.zuk is not a readable package file");
    }
    EXPECT_EQ(zumtest::read_file(repo + "/catalogue.ldif"), "old index\n");
    EXPECT_EQ(leftovers(repo, {"catalogue.ldif", "broken.zuk"}), std::vector<std::string>{});
}

// The index's signature, checked as a catalogue backend checks it, through the process's
// engine handle on the lab's certificate store.
zucbase::index_check check_signed(package_lab &lab, const std::string &repo,
                                  std::string *signer_out = nullptr) {
    // The engine handle is a global of the process, so it is swapped for the lab's during the
    // check and put back afterwards. Otherwise later tests would use a handle belonging to a lab
    // that is gone.
    zum_handle *saved = zum;
    zum = lab.handle();
    std::string signer;
    const zucbase::index_check result =
        zucbase::check_index(zumtest::read_file(repo + "/catalogue.ldif"),
                             zumtest::read_file(repo + "/catalogue.ldif.sig"), signer);
    zum = saved;
    // The subject is filled in whatever the result, so callers that only want the result can leave
    // the pointer out.
    if (signer_out) *signer_out = signer;
    return result;
}

TEST_F(PackTest, ASignedIndexVerifiesAndAnUnsignedOneDropsTheOldSignature) {
    put_basic_tree(lab_);
    lab_.trust(certificate().get());
    const std::string repo = lab_.file("repo");
    fs::create_directories(repo);
    lab_.pack("repo/hello.zuk");
    zb::x509_ptr cert = certificate();
    // The signer is given the raw pointer from cert.get(), so cert has to stay alive for as long
    // as signer is used, which here is until the end of the test.
    const zb::index_signer signer{signing_key(), cert.get()};

    const zb::index_result done = zb::index(repo, &signer);
    EXPECT_EQ(done.signature, repo + "/catalogue.ldif.sig");
    // This is mode 0644. A signature that others cannot read would be of no use to those who fetch
    // the repository.
    EXPECT_EQ(fs::status(done.signature).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    std::string subject;
    EXPECT_EQ(check_signed(lab_, repo, &subject), zucbase::index_check::verified);
    EXPECT_EQ(subject, kSigner);
    EXPECT_EQ(leftovers(repo, {"catalogue.ldif", "catalogue.ldif.sig", "hello.zuk"}),
              std::vector<std::string>{});

    // Any change to the index after signing shows.
    const std::string index = repo + "/catalogue.ldif";
    const std::string text = zumtest::read_file(index);
    // The last two characters are replaced and an attribute is appended, while catalogue.ldif.sig
    // stays as it was. The signature is then well formed but made for other bytes, which counts as
    // invalid.
    write_bytes(index, text.substr(0, text.size() - 2) + "ezukDescription: more\n\n");
    EXPECT_EQ(check_signed(lab_, repo), zucbase::index_check::invalid);

    // Re-signing mends it; indexing without a key leaves no signature for the new index.
    zb::index(repo, &signer);
    EXPECT_EQ(check_signed(lab_, repo), zucbase::index_check::verified);
    // An empty path reports that no signature was written. The old file must go as well, because
    // left beside the new index it would make that index look tampered with.
    EXPECT_EQ(zb::index(repo).signature, "");
    EXPECT_TRUE(fs::exists(index));
    EXPECT_FALSE(fs::exists(repo + "/catalogue.ldif.sig"));
}

TEST_F(PackTest, SigningWithAKeyOfAnotherCertificateChangesNothing) {
    put_basic_tree(lab_);
    const std::string repo = lab_.file("repo");
    fs::create_directories(repo);
    lab_.pack("repo/hello.zuk");
    write_bytes(repo + "/catalogue.ldif", "old index\n");
    // As in KeyMustBelongToTheCertificate, the subject is the usual one and only the key is
    // foreign. The old index and the absence of a .sig file show that the mismatch is found before
    // anything is replaced.
    zb::pkey_ptr other = zb::make_rsa_key();
    zb::x509_ptr cert = zb::make_certificate(other.get(), kSigner, {});
    const zb::index_signer signer{signing_key(), cert.get()};
    EXPECT_THROW(zb::index(repo, &signer), zb::error);
    EXPECT_EQ(zumtest::read_file(repo + "/catalogue.ldif"), "old index\n");
    EXPECT_EQ(leftovers(repo, {"catalogue.ldif", "hello.zuk"}), std::vector<std::string>{});
}

// The zuk-build command, run as a child process.
struct run_result {
    // Stays -1 if the command could not be started or did not exit normally, for example when a
    // signal ended it. No exit code is negative, so such a run cannot match an expected status.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command to its end and returns its exit status and everything it printed. args is taken
// by value because the program's path is inserted in front and argv needs writable strings.
run_result zuk_build(const zumtest::TmpDir &tmp, std::vector<std::string> args) {
    args.insert(args.begin(), ZUK_BUILD_EXE);
    std::vector<char *> argv;
    // The pointers are taken only after the insertion above, which may move the strings. From here
    // on args must not change until the child has been started.
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = tmp.file("cmd.out");
    const std::string err = tmp.file("cmd.err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a command that tried to read from it would get end of file
    // instead of waiting for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output goes to files and not to pipes, so the child cannot block on a full pipe while the
    // parent waits for it. O_TRUNC matters because later runs in the same lab reuse both files and
    // must not see older text.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    run_result r;
    // argv[0] is used as a path as it stands, as posix_spawn does not search PATH. The call
    // returns 0 on success and an error number otherwise, without using errno.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int ws = 0;
        if (waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read only after waitpid has returned, when the child has finished writing.
    r.out = zumtest::read_file(out);
    r.err = zumtest::read_file(err);
    return r;
}

// Runs the four commands in the order a user would: the key pair made by keygen signs the package,
// trust puts its certificate in the store, and only then can the package verify against the lab's
// handle.
TEST(ZukBuildCommand, KeygenPackTrustIndex) {
    package_lab lab;
    put_basic_tree(lab);
    const std::string key = lab.file("key.pem");
    const std::string cert = lab.file("cert.pem");
    const std::string repo = lab.file("repo");
    fs::create_directories(repo);
    const std::string pkg = repo + "/hello.zuk";

    run_result r = zuk_build(lab.tmp(), {"keygen", "--subject", "/O=Example/CN=Builder", "--key",
                                         key, "--cert", cert, "--days", "30"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The private key must be readable and writable by its owner alone, mode 0600.
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    zb::x509_ptr loaded = zb::load_certificate(cert);
    EXPECT_EQ(zb::subject_line(loaded.get()), "/O=Example/CN=Builder");

    // Covers the ways of giving options: a value joined with '=' and values in the next argument,
    // a short option, a list with a comma, and the directory as the last argument.
    r = zuk_build(lab.tmp(),
                  {"pack", "--key", key, "--cert", cert, "--format", "1", "--version=3.0",
                   "--depends", "libc,libm", "--creator", "Tests", "-o", pkg, lab.tree()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(pkg + ": "), std::string::npos) << r.out;

    r = zuk_build(lab.tmp(), {"trust", cert, lab.file("certstore")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, lab.file("certstore") + "/" + zb::store_name(loaded.get()) + "\n");

    // The last argument is 1 here, and sig_status is examined afterwards. The tests that only read
    // the description pass 0 and no handle.
    zu::unique_zui zui(zum_zuf_info(lab.handle(), pkg.c_str(), 1));
    ASSERT_NE(zui, nullptr);
    EXPECT_EQ(zui->sig_status, ZUS_VERIFIED);
    EXPECT_STREQ(zui->version, "3.0");
    EXPECT_STREQ(zui->creator, "Tests");
    EXPECT_EQ(zumtest::read_file(pkg).substr(0, 6), "EZUM10");

    r = zuk_build(lab.tmp(), {"index", repo});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, repo + "/catalogue.ldif: 1 packages\n");
    EXPECT_EQ(catalogue(repo + "/catalogue.ldif").size(), 1u);
}

TEST(ZukBuildCommand, IndexSignsWithKeyAndCertificate) {
    package_lab lab;
    put_basic_tree(lab);
    const std::string key = lab.file("key.pem");
    const std::string cert = lab.file("cert.pem");
    const std::string repo = lab.file("repo");
    fs::create_directories(repo);
    lab.pack("repo/hello.zuk");
    zb::write_key(signing_key(), key);
    zb::write_certificate(certificate().get(), cert);
    lab.trust(zb::load_certificate(cert).get());

    run_result r = zuk_build(lab.tmp(), {"index", "--key", key, "--cert", cert, repo});
    ASSERT_EQ(r.status, 0) << r.err;
    // The second line appears only when a signature was written. The unsigned run further down
    // prints the first line alone.
    EXPECT_EQ(r.out,
              repo + "/catalogue.ldif: 1 packages\n" + repo + "/catalogue.ldif.sig: signed\n");
    EXPECT_EQ(check_signed(lab, repo), zucbase::index_check::verified);

    // Half the pair is a usage error, and nothing is written.
    const std::string sig = zumtest::read_file(repo + "/catalogue.ldif.sig");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"index", "--key", key, repo},
          std::vector<std::string>{"index", "--cert", cert, repo}}) {
        r = zuk_build(lab.tmp(), args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("zuk-build: index: --key and --cert go together\nusage: ", 0), 0u)
            << r.err;
    }
    EXPECT_EQ(zumtest::read_file(repo + "/catalogue.ldif.sig"), sig);

    // The freshness of a signed index: its version and how long it is valid, each refused
    // when it is not a whole number in range or comes without the key.
    const std::string index_text = zumtest::read_file(repo + "/catalogue.ldif");
    // The first two cases lack the key, and the others give a key and certificate with a bad
    // number. The last text stops after "from 1 to " so that the test does not depend on the upper
    // limit.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } freshness_errors[] = {
        {{"index", "--version", "7", repo}, "index: --version and --valid-days go with --key"},
        {{"index", "--valid-days", "2", repo}, "index: --version and --valid-days go with --key"},
        {{"index", "--key", key, "--cert", cert, "--version", "x7", repo},
         "index: --version needs a whole number from 1"},
        {{"index", "--key", key, "--cert", cert, "--version", "0", repo},
         "index: --version needs a whole number from 1"},
        {{"index", "--key", key, "--cert", cert, "--valid-days", "0", repo},
         "index: --valid-days needs a whole number of days from 1 to "},
    };
    for (const auto &c : freshness_errors) {
        r = zuk_build(lab.tmp(), c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_NE(r.err.find("zuk-build: " + c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(zumtest::read_file(repo + "/catalogue.ldif"), index_text);
    EXPECT_EQ(zumtest::read_file(repo + "/catalogue.ldif.sig"), sig);
    r = zuk_build(lab.tmp(), {"index", "--key", key, "--cert", cert, "--version", "7",
                              "--valid-days", "2", repo});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string fresh = zumtest::read_file(repo + "/catalogue.ldif");
    // Both fields stand in the index's own header line, so the signature covers them and neither
    // can be altered without the check failing.
    EXPECT_EQ(fresh.rfind("# zum-index version=7 expires=", 0), 0u) << fresh.substr(0, 80);
    EXPECT_EQ(check_signed(lab, repo), zucbase::index_check::verified);

    // Unsigned, the old signature goes; one that cannot be removed fails the index.
    r = zuk_build(lab.tmp(), {"index", repo});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, repo + "/catalogue.ldif: 1 packages\n");
    EXPECT_FALSE(fs::exists(repo + "/catalogue.ldif.sig"));
    // A directory takes the signature's name, and unlink on Linux answers that with "Is a
    // directory". The entry inside it also keeps it from being removed as an empty directory.
    fs::create_directories(repo + "/catalogue.ldif.sig/obstruction");
    r = zuk_build(lab.tmp(), {"index", repo});
    // Status 1 is for a command that was well formed but failed in its work; status 2 is for wrong
    // usage, as with half a key pair above.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zuk-build: cannot remove the old signature " + repo +
                         "/catalogue.ldif.sig: Is a directory"),
              std::string::npos)
        << r.err;
}

// Another subject already under the certificate's store name stands for one whose name
// hashes alike; trust keeps it and takes the next name.
TEST(ZukBuildCommand, TrustKeepsAnotherSubjectWithTheSameHash) {
    package_lab lab;
    const std::string cert = lab.file("cert.pem");
    zb::x509_ptr signer = certificate();
    zb::write_certificate(signer.get(), cert);
    const std::string store = lab.file("certstore");
    // store_name without a number gives the name tried first. With 0 it gives the one after it,
    // which is where trust has to put the certificate once the first is taken.
    const std::string taken = store + "/" + zb::store_name(signer.get());
    zb::x509_ptr other = certificate({}, "/C=DE/O=Example/CN=Someone Else");
    zb::write_certificate(other.get(), taken);
    const std::string before = zumtest::read_file(taken);

    run_result r = zuk_build(lab.tmp(), {"trust", cert, store});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, store + "/" + zb::store_name(signer.get(), 0) + "\n");
    EXPECT_EQ(zumtest::read_file(taken), before);
    // Trusting it again replaces its own file, not the other subject's.
    r = zuk_build(lab.tmp(), {"trust", cert, store});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, store + "/" + zb::store_name(signer.get(), 0) + "\n");
    // Two files: the other subject's and the signer's. A third would mean that the second trust
    // had taken yet another name instead of recognising its own certificate.
    EXPECT_EQ(std::distance(fs::directory_iterator(store), fs::directory_iterator{}), 2);

    lab.put("data/x", "x");
    lab.put("info/desc.txt", "ezukName: x\nezukVersion: 1\nezukArchitecture: any\n"
                             "ezukDescription: x\n");
    const std::string pkg = lab.pack("x.zuk", {}, signer.get());
    zu::unique_zui zui(zum_zuf_info(lab.handle(), pkg.c_str(), 1));
    ASSERT_NE(zui, nullptr);
    // Verification has to look past the first file, whose subject is another one, and find the
    // signer under the next name. This shows that the name trust chose is one the engine also
    // reads.
    EXPECT_EQ(zui->sig_status, ZUS_VERIFIED);
}

// A package packed for aarch64 reads back as aarch64, from the file and from the index; a
// name zum does not know is refused and writes nothing.
TEST(ZukBuildCommand, PackForAarch64) {
    package_lab lab;
    put_basic_tree(lab);
    const std::string key = lab.file("key.pem");
    const std::string cert = lab.file("cert.pem");
    const std::string repo = lab.file("repo");
    fs::create_directories(repo);
    zb::write_key(signing_key(), key);
    zb::write_certificate(certificate().get(), cert);
    lab.trust(zb::load_certificate(cert).get());
    const std::string pkg = repo + "/hello.zuk";

    run_result r = zuk_build(lab.tmp(), {"pack", "--key", key, "--cert", cert, "--arch", "aarch64",
                                         "-o", pkg, lab.tree()});
    ASSERT_EQ(r.status, 0) << r.err;
    zu::unique_zui zui(zum_zuf_info(lab.handle(), pkg.c_str(), 1));
    ASSERT_NE(zui, nullptr);
    EXPECT_EQ(zui->sig_status, ZUS_VERIFIED);
    // The architecture is checked as a number and then as a name, so the table that maps one to
    // the other is tested in both directions: --arch reads the name and zum_arch_getname writes
    // it.
    EXPECT_EQ(zui->arch, ZUM_ARCH_AARCH64);
    EXPECT_STREQ(zum_arch_getname(zui->arch), "aarch64");

    r = zuk_build(lab.tmp(), {"index", repo});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<zu::unique_zui> listed = catalogue(repo + "/catalogue.ldif");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->arch, ZUM_ARCH_AARCH64);

    const std::string other = lab.file("other.zuk");
    // "arm64" is a common name for the same architecture, but it is not accepted as an alias.
    // Packing fails instead of writing a package under a name zum would not recognise.
    r = zuk_build(lab.tmp(), {"pack", "--key", key, "--cert", cert, "--arch", "arm64", "-o", other,
                              lab.tree()});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("unknown architecture \"arm64\""), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(other));
}

TEST(ZukBuildCommand, PackKeepsVersionConstraintsOfDependencies) {
    package_lab lab;
    put_basic_tree(lab);
    const std::string key = lab.file("key.pem");
    const std::string cert = lab.file("cert.pem");
    const std::string repo = lab.file("repo");
    fs::create_directories(repo);
    zb::write_key(signing_key(), key);
    zb::write_certificate(certificate().get(), cert);
    lab.trust(zb::load_certificate(cert).get());
    const std::string pkg = repo + "/hello.zuk";
    // One dependency for each of the five operators and one without a version. The command below
    // gives them in two --depends options, so the test also shows that the option adds up and
    // keeps the order.
    const std::vector<std::string> wanted = {"libc>=2.31", "libm=1.2", "libz<2",
                                             "libx<=3",    "liby>0.9", "plain"};

    run_result r = zuk_build(lab.tmp(), {"pack", "--key", key, "--cert", cert, "--depends",
                                         "libc>=2.31,libm=1.2,libz<2", "--depends",
                                         "libx<=3,liby>0.9,plain", "-o", pkg, lab.tree()});
    ASSERT_EQ(r.status, 0) << r.err;
    zu::unique_zui zui(zum_zuf_info(lab.handle(), pkg.c_str(), 1));
    ASSERT_NE(zui, nullptr);
    EXPECT_EQ(zui->sig_status, ZUS_VERIFIED);
    EXPECT_EQ(take_strings(arr_copy(zui->depends)), wanted);
    EXPECT_EQ(std::string(zu::dep_name(zui->depends[0])), "libc");
    // Versions are compared part by part as numbers. Against libc>=2.31, 2.35 passes since 35 is
    // more than 31, while 2.4 fails since 4 is less, although it would be greater as a decimal
    // number or as text.
    EXPECT_EQ(zuk_dep_met(zui->depends[0], "2.35"), 1);
    EXPECT_EQ(zuk_dep_met(zui->depends[0], "2.4"), 0);

    // The catalogue index lists them as packed.
    r = zuk_build(lab.tmp(), {"index", repo});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<zu::unique_zui> listed = catalogue(repo + "/catalogue.ldif");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(take_strings(arr_copy(listed[0]->depends)), wanted);

    // A constraint no version order reads is refused before anything is written.
    for (const char *bad : {"libc>=", "libc=>2", "libc==2", ">=2"}) {
        // The four bad values lack a version, swap the operator's characters, double the equals
        // sign, and lack a name. Status 2 shows that they are caught as wrong usage while the
        // options are read.
        const std::string out = lab.file("bad.zuk");
        r = zuk_build(lab.tmp(), {"pack", "--key", key, "--cert", cert, "--depends", bad, "-o", out,
                                  lab.tree()});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find(std::string("pack: \"") + bad + "\" is not a dependency"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(out)) << bad;
    }
}

TEST(ZukBuildCommand, UsageErrorsAndFailures) {
    package_lab lab;
    put_basic_tree(lab);
    struct case_t {
        std::vector<std::string> args;
        int status;
        std::string err; // part of standard error
    };
    const std::string tree = lab.tree();
    // Cases with status 2 can use names such as "k" and "c" that do not exist, because the
    // arguments are refused before any file is opened. Those with status 1 pass the argument
    // checks and fail in the work itself, so their paths lie in the lab.
    const std::vector<case_t> cases = {
        {{}, 2, "zuk-build: no command given\nusage: zuk-build keygen"},
        {{"frobnicate"}, 2, "zuk-build: unknown command frobnicate\n"},
        {{"pack", "--key", "k", "--cert", "c", tree},
         2,
         "zuk-build: pack: -o FILE.zuk is required\n"},
        {{"pack", "--key", "k", "--cert", "c", "-o", "x.zuk"}, 2, "expected one directory DIR"},
        {{"pack", "--colour", "red", tree}, 2, "zuk-build: pack: unknown option --colour\n"},
        {{"pack", "--format", "3", "-o", "x.zuk", tree}, 2, "--format must be 1 or 2"},
        {{"pack", "-o"}, 2, "zuk-build: pack: -o needs a value\n"},
        {{"pack", "--name", "a", "--name", "b", "-o", "x.zuk", tree},
         2,
         "--name is given more than once"},
        {{"keygen", "--subject", "/CN=x", "--key", "k"}, 2, "keygen: --cert is required"},
        {{"keygen", "--subject", "/CN=x", "--key", "k", "--cert", "c", "--days", "0"},
         2,
         "--days needs a whole number"},
        {{"trust", "only-one"}, 2, "trust: expected CERT.pem and STOREDIR"},
        {{"pack", "--key", lab.file("missing.pem"), "--cert", "c", "-o", lab.file("x.zuk"), tree},
         1,
         "zuk-build: cannot open " + lab.file("missing.pem")},
        {{"index", lab.file("nowhere")}, 1, "zuk-build: cannot read " + lab.file("nowhere")},
        {{"keygen", "--subject", "no-slash", "--key", lab.file("k"), "--cert", lab.file("c")},
         1,
         "zuk-build: malformed subject: no-slash"},
    };
    for (const case_t &c : cases) {
        const run_result r = zuk_build(lab.tmp(), c.args);
        EXPECT_EQ(r.status, c.status) << c.err << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Wrong usage also prints the usage text. A failure with status 1 is held only to its own
        // message.
        if (c.status == 2) {
            EXPECT_NE(r.err.find("usage: zuk-build"), std::string::npos);
        }
    }
    EXPECT_FALSE(fs::exists(lab.file("x.zuk")));
    EXPECT_FALSE(fs::exists(lab.file("k")));

    // Help that was asked for is a success: it goes to standard output with status 0 and leaves
    // standard error empty, unlike the usage text that follows an error.
    const run_result help = zuk_build(lab.tmp(), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: zuk-build keygen", 0), 0u);
    EXPECT_EQ(help.err, "");
}

TEST(ZukBuildCommand, KeygenKeepsAnExistingKeyOrCertificateUnlessForced) {
    package_lab lab;
    const std::string key = lab.file("key.pem");
    const std::string cert = lab.file("cert.pem");
    const std::vector<std::string> make = {
        "keygen", "--subject", "/O=Example/CN=First", "--key", key, "--cert", cert};
    ASSERT_EQ(zuk_build(lab.tmp(), make).status, 0);
    const std::string first_key = zumtest::read_file(key);
    const std::string first_cert = zumtest::read_file(cert);
    // Either file existing is enough to refuse; nothing is written.
    for (const std::string &kept : {key, cert}) {
        // The other path is a new one, so exactly one of the two files exists already in each
        // round. It must still be absent afterwards, or keygen would have written half a pair
        // before refusing.
        const std::string other = kept == key ? lab.file("other-cert.pem") : lab.file("other.pem");
        const std::vector<std::string> args =
            kept == key ? std::vector<std::string>{"keygen", "--subject", "/CN=Second", "--key",
                                                   key,      "--cert",    other}
                        : std::vector<std::string>{"keygen", "--subject", "/CN=Second", "--key",
                                                   other,    "--cert",    cert};
        const run_result r = zuk_build(lab.tmp(), args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "zuk-build: keygen: " + kept +
                             " exists already; give --force to "
                             "replace it\n");
        EXPECT_FALSE(fs::exists(other));
    }
    EXPECT_EQ(zumtest::read_file(key), first_key);
    EXPECT_EQ(zumtest::read_file(cert), first_cert);

    std::vector<std::string> forced = make;
    // Element 2 is the value of --subject. The new subject makes it possible to tell from the
    // certificate alone that it was replaced along with the key.
    forced[2] = "/O=Example/CN=Second";
    forced.push_back("--force");
    const run_result r = zuk_build(lab.tmp(), forced);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(zumtest::read_file(key), first_key);
    EXPECT_EQ(zb::subject_line(zb::load_certificate(cert).get()), "/O=Example/CN=Second");
}

} // namespace

// The changelog of a package file, as pzum changelog reads it; "(none)" when it has none.
std::string changelog_of(zum_handle *h, const std::string &pkg) {
    char *text = nullptr;
    std::size_t len = 0;
    // The result has three cases: negative for a failure, 0 for a package without a changelog, and
    // positive when text and len are set.
    const int rc = zum_zuf_changelog(h, pkg.c_str(), &text, &len);
    // Takes ownership before the early return, so the text is freed on each way out. It is still
    // alive when the last line copies it into the returned string.
    const zu::unique_str owned(text);
    if (rc < 0) return "(failed)";
    return rc == 0 ? "(none)" : std::string(text, len);
}

TEST(ZukBuildCommand, PackChangelogIsPackedSignedAndBounded) {
    package_lab lab;
    put_basic_tree(lab);
    const std::string key = lab.file("key.pem");
    const std::string cert = lab.file("cert.pem");
    zb::write_key(signing_key(), key);
    zb::write_certificate(certificate().get(), cert);
    lab.trust(zb::load_certificate(cert).get());
    const std::string log = lab.tmp().write("changes.txt", "hello 1.0\n  * first release\n");
    const std::string pkg = lab.file("hello.zuk");

    const std::string plain = lab.file("plain.zuk");
    run_result r =
        zuk_build(lab.tmp(), {"pack", "--key", key, "--cert", cert, "-o", plain, lab.tree()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The same tree without --changelog gives the base case: the text found in the next package
    // can only come from the option.
    EXPECT_EQ(changelog_of(lab.handle(), plain), "(none)");

    r = zuk_build(lab.tmp(), {"pack", "--key", key, "--cert", cert, "--changelog", log, "-o", pkg,
                              lab.tree()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(changelog_of(lab.handle(), pkg), "hello 1.0\n  * first release\n");
    // Its hash list names it, so an install's fork check passes.
    zu::unique_zui zui(zum_zuf_info(lab.handle(), pkg.c_str(), 1));
    ASSERT_NE(zui, nullptr);
    EXPECT_EQ(zui->sig_status, ZUS_VERIFIED);

    // Longer than a package may carry, or given twice: refused, nothing written.
    lab.tmp().write("changes.txt", std::string(ZUF_CHANGELOG_MAX + 1, 'x'));
    const std::string big = lab.file("big.zuk");
    r = zuk_build(lab.tmp(), {"pack", "--key", key, "--cert", cert, "--changelog", log, "-o", big,
                              lab.tree()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("is longer than a changelog may be"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(big));
    // Made short again so that its length can no longer be the reason. The refusal that follows
    // comes only from having a changelog in the tree and one in the option.
    lab.tmp().write("changes.txt", "short\n");
    lab.put("info/changelog.txt", "in the tree\n");
    r = zuk_build(lab.tmp(), {"pack", "--key", key, "--cert", cert, "--changelog", log, "-o", big,
                              lab.tree()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("give it or --changelog, not both"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(big));
    // The one in the tree is packed as it is.
    r = zuk_build(lab.tmp(), {"pack", "--key", key, "--cert", cert, "-o", big, lab.tree()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(changelog_of(lab.handle(), big), "in the tree\n");
}
