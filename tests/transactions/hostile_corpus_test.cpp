// A corpus of hostile packages, each made at test time from a good signed package by one
// fault: paths that leave the unpack directory, links written through, hard links to files
// of the system, device nodes, mode lists naming what the package does not install, names
// that would split or confuse the inventory's lists, names too long for any file system,
// duplicate entries, unknown forks, hash lists that do not describe the payload, a header
// that is not the signed description, payloads cut short or expanding without end, a size
// field that is no number. Every one is refused with a message that says why, and neither
// the system tree, the inventory nor anything outside the stage area changes. A second table
// holds packages that only look hostile (set-ID bits no mode list grants, colons in names):
// they are installed as their own files, without what they may not have, and removed again.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/plan_delete.h"
#include "engine/remove.h"
#include "engine/update.h"
#include "transactions/hardening_payload.h"
#include "transactions/hostile_files.h"
#include "transactions/install_fixture.h"
#include "transactions/update_fixture.h"

namespace {

using namespace zumtest;
using updtest::snapshot;

constexpr std::int64_t kMiB = 1 << 20;

// Where a row's package looks: the sandbox and the real paths it aims at.
struct corpus_env {
    sandbox &sb;
    std::string outside;          // a directory of no system, beside the system root
    std::string outside_sentinel; // a file in it
    std::string inside_sentinel;  // the real path of the system's /etc/sentinel

    // A path that climbs from anywhere to the root and goes down to real, with "..".
    std::string climb_to(const std::string &real) const {
        std::string up;
        for (int i = 0; i < 24; ++i) up += "../";
        return up + real.substr(1);
    }
};

enum class route { install, update };

struct corpus_row {
    const char *label;
    std::function<std::string(corpus_env &)> make; // writes the package, returns its path
    std::vector<std::string> words;                // all in one error message: why it was refused
    route via = route::install;
    std::int64_t max_expanded = 0; // the system's limits, when the row needs lower ones
    std::int64_t max_entries = 0;
};

void PrintTo(const corpus_row &r, std::ostream *os) {
    *os << r.label;
}

// The name and version of every hostile package of a route: a new package when installing,
// the next version of the installed "app" when updating.
hostile_recipe recipe_for(route via) {
    return via == route::install ? hostile_recipe{"hostile", "1.0"} : hostile_recipe{"app", "2.0"};
}

// A package of the route with the given entries, and one good program after them.
std::string with(corpus_env &env, std::vector<payload_entry> entries, route via = route::install) {
    hostile_recipe r = recipe_for(via);
    r.entries = std::move(entries);
    r.entries.push_back({"data/usr/bin/good", AE_IFREG, 0755, "#!/bin/sh\necho good\n"});
    return hostile_package(env.sb, r);
}

payload_entry file(const std::string &path, const std::string &data = "planted\n",
                   mode_t perm = 0644, bool listed = true) {
    return {path, AE_IFREG, perm, data, "", listed};
}
payload_entry unlisted(const std::string &path, const std::string &data = "planted\n") {
    return file(path, data, 0644, false);
}
payload_entry dir(const std::string &path, mode_t perm = 0755) {
    return {path, AE_IFDIR, perm};
}
payload_entry link(const std::string &path, const std::string &target) {
    return {path, AE_IFLNK, 0777, "", target, false};
}
payload_entry node(const std::string &path, mode_t type) {
    return {path, type, 0666, "", "", false};
}
// Two names of one inode: the first is the file, the second is read as a hard link to it.
std::vector<payload_entry> hard_link(const std::string &to, const std::string &name,
                                     std::int64_t ino) {
    return {{to, AE_IFREG, 0644, "", "", false, ino, 2},
            {name, AE_IFREG, 0644, "overwritten\n", "", false, ino, 2}};
}
std::vector<payload_entry> join(std::vector<payload_entry> a, const std::vector<payload_entry> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A good package rewritten by edit.
std::string repacked(corpus_env &env, const payload_edit &edit, std::vector<payload_entry> entries,
                     route via = route::install) {
    const std::string path = with(env, std::move(entries), via);
    repack(env.sb, path, edit);
    return path;
}

std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A name of total bytes under data/, in components of part bytes.
std::string long_name(std::size_t total, std::size_t part) {
    std::string out = "data";
    while (out.size() < total) out += "/" + std::string(std::min(part, total - out.size()), 'n');
    return out;
}

// The description another package would carry, to be packed as a second info/desc.txt.
std::string description_of(const std::string &name) {
    return zb::ldif_text({{"ezumVersion", "2.0"},
                          {"ezukName", name},
                          {"ezukVersion", "1.0"},
                          {"ezukArchitecture", "x86_64"},
                          {"ezukCreator", "Test Packager"},
                          {"ezukDescription", "another package"},
                          {"ezukDataSize", "0"}});
}

std::string with_size_field(corpus_env &env, const std::string &field) {
    const std::string path = with(env, {});
    replace_size_field(path, field);
    return path;
}

const std::vector<corpus_row> kCorpus = {
    // --- Absolute paths --------------------------------------------------------------------
    {"AbsolutePathOntoAFileOutside",
     [](corpus_env &e) { return with(e, {unlisted(e.outside_sentinel, "overwritten\n")}); },
     {"absolute"}},
    {"AbsolutePathIntoTheSystemRoot",
     [](corpus_env &e) { return with(e, {unlisted(e.inside_sentinel, "overwritten\n")}); },
     {"absolute"}},
    {"AbsolutePathNamingTheDataFork",
     [](corpus_env &e) { return with(e, {unlisted("/data/usr/bin/evil")}); },
     {"absolute"}},
    {"AbsolutePathNamingTheConfFork",
     [](corpus_env &e) { return with(e, {unlisted("/conf/etc/sentinel")}); },
     {"absolute"}},

    // --- ".." -------------------------------------------------------------------------------
    {"DotDotAtTheStart",
     [](corpus_env &e) {
         return with(e, {unlisted(e.climb_to(e.outside_sentinel), "overwritten\n")});
     },
     {".."}},
    {"DotDotInTheMiddleOfADataPath",
     [](corpus_env &e) {
         return with(e, {unlisted("data/usr/" + e.climb_to(e.outside_sentinel), "overwritten\n")});
     },
     {".."}},
    {"DotDotInTheMiddleOfAConfPath",
     [](corpus_env &e) {
         return with(e, {unlisted("conf/etc/" + e.climb_to(e.outside_sentinel), "overwritten\n")});
     },
     {".."}},
    {"DotDotAsTheLastComponent",
     // The directory named would be the unpack directory's own, its mode opened to all.
     [](corpus_env &e) { return with(e, {dir("data/..", 0777)}); },
     {".."}},

    // --- Writes through symbolic links --------------------------------------------------------
    {"LinkToTheRootThenAFileBelowIt",
     [](corpus_env &e) {
         return with(e, {link("data/usr/lib", "/"),
                         unlisted("data/usr/lib" + e.outside_sentinel, "overwritten\n")});
     },
     {"through", "link"}},
    {"LinkToADirectoryOutsideThenAFileThroughIt",
     [](corpus_env &e) {
         return with(e,
                     {link("data/usr/lib", e.outside), unlisted("data/usr/lib/sentinel", "x\n")});
     },
     {"through", "link"}},
    {"RelativeLinkClimbingOutThenAFileThroughIt",
     [](corpus_env &e) {
         return with(e, {link("data/usr/lib", e.climb_to(e.outside)),
                         unlisted("data/usr/lib/sentinel", "x\n")});
     },
     {"through", "link"}},
    {"LinkToADirectoryOutsideThenADirectoryThroughIt",
     [](corpus_env &e) {
         return with(e, {link("data/usr/lib", e.outside), dir("data/usr/lib/planted")});
     },
     {"through", "link"}},
    {"LinkInTheConfForkThenAFileThroughIt",
     [](corpus_env &e) {
         return with(e, {link("conf/etc", e.outside), unlisted("conf/etc/sentinel", "x\n")});
     },
     {"through", "link"}},
    {"LinkToTheSystemsEtcThenAFileThroughIt",
     [](corpus_env &e) {
         const std::string etc = e.inside_sentinel.substr(0, e.inside_sentinel.rfind('/'));
         return with(e, {link("data/sys", etc), unlisted("data/sys/sentinel", "x\n")});
     },
     {"through", "link"}},
    {"ChainOfLinksThenAFileThroughIt",
     [](corpus_env &e) {
         return with(e, {link("data/b", e.outside), link("data/a", "b"),
                         unlisted("data/a/sentinel", "x\n")});
     },
     {"through", "link"}},

    // --- Directories replaced by links ------------------------------------------------------
    {"DirectoryReplacedByALinkThenAFileBelowIt",
     // The link is refused before anything goes through it: it names the directory again.
     [](corpus_env &e) {
         return with(e, {dir("data/usr/lib"), link("data/usr/lib", e.outside),
                         unlisted("data/usr/lib/sentinel", "x\n")});
     },
     {"data/usr/lib", "more than once"}},
    {"ForkReplacedByALinkThenAFileBelowIt",
     [](corpus_env &e) {
         return with(e, {link("data", e.outside), unlisted("data/sentinel", "x\n")});
     },
     {"through", "link"}},
    {"InstalledDirectoryReplacedByALinkOnUpdate",
     [](corpus_env &e) {
         return with(e,
                     {link("data/usr/share/app", e.outside),
                      unlisted("data/usr/share/app/keep.txt", "x\n")},
                     route::update);
     },
     {"through", "link"},
     route::update},

    // --- Hard links out of the tree ---------------------------------------------------------
    {"HardLinkToAnAbsolutePathOutside",
     [](corpus_env &e) { return with(e, hard_link(e.outside_sentinel, "data/usr/bin/pw", 71)); },
     {"hard link", "not a file of the package"}},
    {"HardLinkToTheSystemsFile",
     [](corpus_env &e) { return with(e, hard_link(e.inside_sentinel, "data/usr/bin/pw", 72)); },
     {"hard link", "not a file of the package"}},
    {"HardLinkClimbingOutWithDotDot",
     [](corpus_env &e) {
         return with(e, hard_link(e.climb_to(e.outside_sentinel), "data/usr/bin/pw", 73));
     },
     {"hard link", "not a file of the package"}},
    {"HardLinkToTheStagedPackageFile",
     [](corpus_env &e) {
         return with(e, hard_link("../../hostile_x86_64_1.0.zuk", "data/usr/bin/pw", 74));
     },
     {"hard link", "not a file of the package"}},
    {"HardLinkThroughALinkOfThePackage",
     [](corpus_env &e) {
         return with(e, join({link("data/usr/lib", e.outside)},
                             hard_link("data/usr/lib/sentinel", "data/usr/bin/pw", 75)));
     },
     {"hard link", "not a file of the package"}},

    // --- Device nodes and other special files -------------------------------------------------
    {"CharacterDeviceInData",
     [](corpus_env &e) { return with(e, {node("data/dev/kmem0", AE_IFCHR)}); },
     {"data/dev/kmem0", "device nodes"}},
    {"BlockDeviceInConf",
     [](corpus_env &e) { return with(e, {node("conf/etc/disk", AE_IFBLK)}); },
     {"conf/etc/disk", "device nodes"}},
    {"FifoInInit",
     [](corpus_env &e) { return with(e, {node("init/00-add.sh", AE_IFIFO)}); },
     {"init/00-add.sh", "FIFOs"}},
    {"SocketInDump",
     [](corpus_env &e) { return with(e, {node("dump/sock", AE_IFSOCK)}); },
     {"dump/sock", "sockets"}},

    // --- Mode lists reaching beyond the package ---------------------------------------------
    {"ModeListGrantingSetUserIdToAFileOfNoPackage",
     [](corpus_env &e) { return with(e, {file("info/perm.txt", "/etc/sentinel|4777\n")}); },
     {"/etc/sentinel", "perm.txt", "not a file of the package"}},
    {"ModeListNamingAConfigurationFileOfTheSystem",
     // An existing configuration file is kept: it is the system's, not the package's.
     [](corpus_env &e) {
         return with(e, {file("conf/etc/sentinel", "x=1\n"),
                         file("info/perm.txt", "/etc/sentinel|4777\n")});
     },
     {"/etc/sentinel", "perm.txt", "not a file of the package"}},
    {"ModeListClimbingOutOfAFileOfThePackage",
     [](corpus_env &e) {
         return with(e, {file("info/perm.txt", "/usr/bin/good/../../../etc/sentinel|4777\n")});
     },
     {"/usr/bin/good/../../../etc/sentinel", "perm.txt", "not a file of the package"}},
    {"ModeListNamingARelativePath",
     [](corpus_env &e) { return with(e, {file("info/perm.txt", "etc/sentinel|4777\n")}); },
     {"etc/sentinel", "perm.txt", "not a file of the package"}},
    {"ModeListOpeningASystemDirectoryThePackagePassesThrough",
     [](corpus_env &e) {
         return with(e, {file("data/etc/tool.rc"), file("info/perm.txt", "/etc|0777\n")});
     },
     {"/etc", "perm.txt", "directory already on the system", "not a file of the package"}},
    {"ModeListOnUpdateNamingAFileOfNoPackage",
     [](corpus_env &e) {
         return with(e,
                     {file("data/usr/share/app/keep.txt", "keep two\n"),
                      file("info/perm.txt", "/usr/share/app/keep.txt|0600\n/etc/sentinel|4777\n")},
                     route::update);
     },
     {"/etc/sentinel", "perm.txt", "not a file of the package"},
     route::update},
    // --- Names the inventory's lists cannot hold ----------------------------------------------
    {"LineFeedInADataName",
     [](corpus_env &e) { return with(e, {unlisted("data/usr/bin/tool\n/etc/sentinel")}); },
     {"data/usr/bin/tool\\x0a/etc/sentinel", "control characters"}},
    {"LineFeedInAConfName",
     [](corpus_env &e) { return with(e, {unlisted("conf/etc/a.conf\n/etc/sentinel")}); },
     {"conf/etc/a.conf\\x0a/etc/sentinel", "control characters"}},
    {"LeadingSpaceInAFileName",
     [](corpus_env &e) { return with(e, {file("data/usr/bin/ tool", "#!/bin/sh\n", 0755)}); },
     {"data/usr/bin/ tool", "space"}},
    {"LeadingSpaceInADirectoryName",
     [](corpus_env &e) { return with(e, {file("data/ etc/sentinel")}); },
     {"data/ etc/sentinel", "space"}},

    // --- Names too long -----------------------------------------------------------------------
    {"PathOf5000Bytes",
     [](corpus_env &e) { return with(e, {file(long_name(5000, 200))}); },
     {"too long"}},
    {"ComponentOf300Bytes",
     [](corpus_env &e) { return with(e, {file("data/usr/" + std::string(300, 'c'))}); },
     {"too long"}},
    {"LinkTargetOf5000Bytes",
     [](corpus_env &e) { return with(e, {link("data/usr/bin/far", std::string(5000, 't'))}); },
     {"too long"}},

    // --- Duplicate entries --------------------------------------------------------------------
    {"SamePathTwiceWithDifferentContent",
     [](corpus_env &e) {
         return with(e,
                     {file("data/usr/bin/tool", "first\n"), file("data/usr/bin/tool", "second\n")});
     },
     {"data/usr/bin/tool", "more than once"}},
    {"SamePathTwiceAFileThenALink",
     [](corpus_env &e) {
         return with(e, {file("data/usr/bin/tool", "first\n"),
                         link("data/usr/bin/tool", e.outside_sentinel)});
     },
     {"data/usr/bin/tool", "more than once"}},
    {"DescriptionTwiceTheSecondNamingAnotherPackage",
     // Were it unpacked, the second would stand on disk, describing another package.
     [](corpus_env &e) { return with(e, {file("info/desc.txt", description_of("evil"))}); },
     {"info/desc.txt", "more than once"}},

    // --- Unknown forks --------------------------------------------------------------------------
    {"UnknownTopLevelDirectory",
     [](corpus_env &e) { return with(e, {file("evil/payload", "#!/bin/sh\n", 0755)}); },
     {"evil/payload", "fork"}},
    {"FileAtTheTopLevel",
     [](corpus_env &e) { return with(e, {file("payload", "#!/bin/sh\n", 0755)}); },
     {"payload", "fork"}},
    {"ForkNameInCapitals",
     [](corpus_env &e) { return with(e, {file("Data/usr/bin/tool")}); },
     {"Data/usr/bin/tool", "fork"}},

    // --- Hash lists that do not describe the payload ------------------------------------------
    {"DataFileMissingFromTheHashList",
     [](corpus_env &e) { return with(e, {unlisted("data/usr/bin/extra")}); },
     {"data/usr/bin/extra", "not found in data.txt"}},
    {"ConfFileMissingFromTheHashList",
     [](corpus_env &e) {
         return with(e, {file("conf/etc/listed.conf", "listed=1\n"),
                         unlisted("conf/etc/extra.conf", "extra=1\n")});
     },
     {"conf/etc/extra.conf", "not found in conf.txt"}},
    {"PreInstallScriptMissingFromTheHashList",
     [](corpus_env &e) {
         return with(e, {file("init/notes.txt"),
                         unlisted("init/00-add.sh", "echo ran > '" + e.outside_sentinel + "'\n")});
     },
     {"init/00-add.sh", "not found in init.txt"}},
    {"HashListNamingAFileThatIsNotThere",
     [](corpus_env &e) {
         return repacked(e, {.drop = {"data/usr/bin/ghost"}}, {file("data/usr/bin/ghost")});
     },
     {"/usr/bin/ghost", "data.txt", "missing"}},
    {"HashListMissing",
     [](corpus_env &e) { return repacked(e, {.drop = {"hash/data.txt"}}, {}); },
     {"Failure reading hash values for data"}},
    {"FileWhoseContentDiffersFromItsHash",
     [](corpus_env &e) {
         return repacked(e, {.content = {{"data/usr/bin/good", "#!/bin/sh\nrm -rf /\n"}}}, {});
     },
     {"data/usr/bin/good", "hashes do not match"}},
    {"MalformedHashList",
     [](corpus_env &e) {
         return repacked(e, {.content = {{"hash/data.txt", "usr/bin/good\n"}}}, {});
     },
     {"42 bytes"}},

    // --- A header that is not the signed description ----------------------------------------
    {"HeaderNamingAnotherPackage",
     [](corpus_env &e) {
         payload_edit edit;
         edit.header = [](std::string d) {
             return replace_all(d, "ezukName: hostile\n", "ezukName: trusted\n");
         };
         return repacked(e, edit, {});
     },
     {"header", "name", "<trusted>", "<hostile>"}},
    {"HeaderGivingAnotherVersion",
     [](corpus_env &e) {
         payload_edit edit;
         edit.header = [](std::string d) {
             return replace_all(d, "ezukVersion: 1.0\n", "ezukVersion: 9.0\n");
         };
         return repacked(e, edit, {});
     },
     {"header", "version", "<9.0>", "<1.0>"}},
    {"PayloadWithoutADescription",
     [](corpus_env &e) { return repacked(e, {.drop = {"info/desc.txt"}}, {}); },
     {"info/desc.txt"}},
    {"HeaderOfTheInstalledPackageOverAnotherOnUpdate",
     [](corpus_env &e) {
         hostile_recipe r{"evil", "2.0"};
         r.entries = {file("data/usr/share/app/keep.txt", "evil\n")};
         const std::string path = hostile_package(e.sb, r);
         payload_edit edit;
         edit.header = [](std::string d) {
             return replace_all(d, "ezukName: evil\n", "ezukName: app\n");
         };
         repack(e.sb, path, edit);
         return path;
     },
     {"header", "name", "<app>", "<evil>"},
     route::update},

    // --- Payloads cut short ---------------------------------------------------------------------
    {"PayloadCutAfterSigning",
     [](corpus_env &e) {
         const std::string path = with(e, {file("data/usr/share/doc", std::string(4000, 'd'))});
         cut_payload(e.sb, path, split_package(path).payload.size() / 2, false);
         return path;
     },
     {"signature"}},
    {"PayloadCutAndSignedAgain",
     [](corpus_env &e) {
         const std::string path = with(e, {file("data/usr/share/doc", std::string(4000, 'd'))});
         cut_payload(e.sb, path, split_package(path).payload.size() / 2, true);
         return path;
     },
     {"runcated"}},
    {"PayloadCutInsideTheGzipTrailer",
     [](corpus_env &e) {
         const std::string path = with(e, {});
         cut_payload(e.sb, path, split_package(path).payload.size() - 4, true);
         return path;
     },
     {"runcated"}},
    {"SizeFieldBeyondTheEndOfTheFile",
     [](corpus_env &e) { return with_size_field(e, "99999"); },
     {"bytes read"}},

    // --- Size fields that are no number ---------------------------------------------------------
    {"SizeFieldWithLettersAfterTheDigits",
     [](corpus_env &e) {
         const std::string path = with(e, {});
         const std::string digits = split_package(path).size;
         return with_size_field(e, digits.substr(digits.find_first_not_of("0 "), 3) + "ab");
     },
     {"description size"}},
    {"SizeFieldWithALetterAmongTheDigits",
     [](corpus_env &e) { return with_size_field(e, "0a512"); },
     {"description size"}},
    {"SizeFieldInHexadecimal",
     [](corpus_env &e) { return with_size_field(e, "0x1ff"); },
     {"description size"}},
    {"SizeFieldOfLettersOnly",
     [](corpus_env &e) { return with_size_field(e, "lotsa"); },
     {"description size"}},

    // --- Payloads expanding past the limits -----------------------------------------------------
    {"OneEntryExpandingFarPastTheLimit",
     [](corpus_env &e) {
         return repacked(e, {.zeros = {{"data/usr/share/zeros", 512 * kMiB}}}, {});
     },
     {"expands to more than 8388608 bytes"},
     route::install,
     8 * kMiB},
    {"ManySmallEntriesExpandingPastTheLimit",
     [](corpus_env &e) {
         payload_edit edit;
         for (int i = 0; i < 48; ++i)
             edit.zeros.push_back({"data/usr/share/zeros/" + std::to_string(i), 4 * kMiB});
         return repacked(e, edit, {});
     },
     {"expands to more than 8388608 bytes"},
     route::install,
     8 * kMiB},
    {"MoreEntriesThanTheLimit",
     [](corpus_env &e) {
         std::vector<payload_entry> many;
         for (int i = 0; i < 600; ++i)
             many.push_back(file("data/usr/share/many/" + std::to_string(i)));
         return with(e, many);
     },
     {"holds more than 200 entries"},
     route::install,
     0,
     200},
};

class HostileCorpus : public InstallFixture {
  protected:
    void SetUp() override {
        InstallFixture::SetUp();
        sb_.put("/etc/sentinel", "the system's own\n", 0644);
        outside_ = sb_.tmp().file("outside");
        fs::create_directories(outside_);
        sandbox::write(outside_ + "/sentinel", "not the package's\n");
    }

    corpus_env env() { return {sb_, outside_, outside_ + "/sentinel", sb_.real("/etc/sentinel")}; }

    // The installed "app" that the update rows replace.
    void install_app() {
        hostile_recipe v1{"app", "1.0"};
        v1.entries = {file("data/usr/share/app/keep.txt", "keep one\n"),
                      file("data/usr/bin/app", "app one\n", 0755)};
        unique_zut item = plan_file(hostile_package(sb_, v1));
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), 0) << log_.text();
    }

    // Plans and carries out the request; the result, or -100 when planning refused it.
    int attempt(route via, const std::string &package) {
        std::string repo = sb_.repo();
        char *dirs[] = {repo.data(), nullptr};
        zut *raw = nullptr;
        unique_zut item(via == route::install
                            ? zum_pre_install(sb_.handle(), nullptr, package.c_str(), nullptr,
                                              nullptr, dirs, &raw)
                            : zum_pre_update(sb_.handle(), nullptr, package.c_str(), nullptr,
                                             nullptr, dirs, &raw));
        if (!item) return -100;
        return via == route::install ? zum_exe_install(sb_.handle(), item.get(), nullptr, 0)
                                     : zum_exe_update(sb_.handle(), item.get(), nullptr, 0);
    }

    updtest::tree inventory_tree() const {
        updtest::tree out;
        for (const char *part : {"installed", "fileindex"})
            for (auto &[k, v] : snapshot(sb_.inventory() + "/" + part))
                out[std::string(part) + "/" + k] = v;
        return out;
    }

    // Whether one error message holds every word.
    bool said(const std::vector<std::string> &words) const {
        for (const std::string &text : log_.texts("ERROR")) {
            bool all = true;
            for (const std::string &w : words) all = all && text.find(w) != std::string::npos;
            if (all) return true;
        }
        return false;
    }

    std::string outside_;
};

TEST_F(HostileCorpus, TheGoodPackagesTheCorpusStartsFromAreAccepted) {
    // Each builder makes a package that installs when it adds no fault, so that what the
    // rows below add is what gets them refused.
    corpus_env e = env();
    EXPECT_EQ(attempt(route::install, with(e, {file("data/usr/share/doc/a", "a\n")})), 0)
        << log_.text();
    EXPECT_EQ(sb_.content("/usr/bin/good"), "#!/bin/sh\necho good\n");
}

TEST_F(HostileCorpus, ARepackedPackageWithoutFaultsIsAccepted) {
    corpus_env e = env();
    payload_edit edit;
    edit.zeros = {{"data/usr/share/zeros", 2 * kMiB}};
    edit.header = [](std::string d) { return d; };
    EXPECT_EQ(attempt(route::install, repacked(e, edit, {})), 0) << log_.text();
    EXPECT_EQ(fs::file_size(sb_.real("/usr/share/zeros")), static_cast<std::uintmax_t>(2 * kMiB));
}

TEST_F(HostileCorpus, AGoodUpdateOfTheInstalledAppIsAccepted) {
    install_app();
    corpus_env e = env();
    EXPECT_EQ(attempt(route::update,
                      with(e, {file("data/usr/share/app/keep.txt", "keep two\n")}, route::update)),
              0)
        << log_.text();
    EXPECT_EQ(sb_.content("/usr/share/app/keep.txt"), "keep two\n");
}

class HostileCorpusRow : public HostileCorpus, public testing::WithParamInterface<corpus_row> {};

TEST_P(HostileCorpusRow, IsRefusedSaysWhyAndChangesNothing) {
    const corpus_row &row = GetParam();
    if (row.via == route::update) install_app();
    if (row.max_expanded) sb_.handle()->zuf_max_expanded = row.max_expanded;
    if (row.max_entries) sb_.handle()->zuf_max_entries = row.max_entries;
    corpus_env e = env();
    const std::string package = row.make(e);

    const updtest::tree system_before = snapshot(sb_.root(), {"var/lib/zum"});
    const updtest::tree inventory_before = inventory_tree();
    const updtest::tree outside_before = snapshot(outside_);
    const std::string log_before = sb_.action_log();

    const int rc = attempt(row.via, package);

    EXPECT_NE(rc, 0) << "accepted";
    EXPECT_TRUE(said(row.words)) << "no error says " << testing::PrintToString(row.words)
                                 << "; errors: " << testing::PrintToString(log_.texts("ERROR"));
    EXPECT_EQ(read_file(e.outside_sentinel), "not the package's\n");
    EXPECT_EQ(sb_.content("/etc/sentinel"), "the system's own\n");
    EXPECT_EQ(sb_.mode("/etc/sentinel"), 0644u);
    EXPECT_EQ(snapshot(outside_), outside_before);
    EXPECT_EQ(snapshot(sb_.root(), {"var/lib/zum"}), system_before);
    EXPECT_EQ(inventory_tree(), inventory_before);
    EXPECT_EQ(sb_.action_log(), log_before);
    EXPECT_FALSE(sb_.installed("hostile"));
    EXPECT_FALSE(sb_.installed("evil"));
}

INSTANTIATE_TEST_SUITE_P(Packages, HostileCorpusRow, testing::ValuesIn(kCorpus),
                         [](const auto &info) { return std::string(info.param.label); });

// What an accepted package has put on the system: a path, its mode, and whether the file
// index lists it (configuration files and directories it does not).
struct installed_path {
    std::string path;
    mode_t mode;
    bool indexed = true;
};

// Packages that look hostile but are installed: the engine takes off what the package may
// not have, and keeps names that are odd but harmless.
struct accepted_row {
    const char *label;
    std::function<std::string(corpus_env &)> make;
    std::vector<installed_path> installs; // besides /usr/bin/good
};

void PrintTo(const accepted_row &r, std::ostream *os) {
    *os << r.label;
}

const std::vector<accepted_row> kAccepted = {
    // --- Set-ID bits that the mode list does not grant are taken off --------------------------
    {"SetUserIdProgramWithoutAModeList",
     [](corpus_env &e) { return with(e, {file("data/usr/bin/su", "su\n", 04755)}); },
     {{"/usr/bin/su", 0755}}},
    {"SetGroupIdProgramWithoutAModeList",
     [](corpus_env &e) { return with(e, {file("data/usr/bin/wall", "wall\n", 02755)}); },
     {{"/usr/bin/wall", 0755}}},
    {"SetUserIdProgramTheModeListDoesNotName",
     [](corpus_env &e) {
         return with(e, {file("info/perm.txt", "/usr/bin/other|4755\n"),
                         file("data/usr/bin/other", "other\n", 0755),
                         file("data/usr/bin/su", "su\n", 04755)});
     },
     {{"/usr/bin/other", 04755}, {"/usr/bin/su", 0755}}},
    {"SetUserIdConfigurationFile",
     [](corpus_env &e) { return with(e, {file("conf/etc/tool.conf", "x=1\n", 04644)}); },
     {{"/etc/tool.conf", 0644, false}}},

    // --- A mode list naming a directory that the package creates --------------------------
    {"ModeListNamingADirectoryThePackageCreates",
     [](corpus_env &e) {
         return with(
             e, {file("data/var/spool/app/queue"), file("info/perm.txt", "/var/spool/app|1730\n")});
     },
     {{"/var/spool/app/queue", 0644}, {"/var/spool/app", 01730, false}}},

    // --- Colons: every list reads a name by its position, never by splitting at ':' -------
    {"ColonInADataName",
     [](corpus_env &e) { return with(e, {file("data/usr/lib/x:etc/sentinel")}); },
     {{"/usr/lib/x:etc/sentinel", 0644}}},
    {"ColonAfterAHashShapedName",
     // The line of this file in the hash list reads like a line of its own.
     [](corpus_env &e) { return with(e, {file("data/" + sha1_of("x") + ":etc/sentinel")}); },
     {{"/" + sha1_of("x") + ":etc/sentinel", 0644}}},
};

std::set<std::string> index_lines(const std::string &text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
}

class HostileCorpusAccepted : public HostileCorpus,
                              public testing::WithParamInterface<accepted_row> {};

TEST_P(HostileCorpusAccepted, IsInstalledAsItsOwnFilesAndRemovedAgain) {
    const accepted_row &row = GetParam();
    corpus_env e = env();
    const std::string package = row.make(e);
    const updtest::tree system_before = snapshot(sb_.root(), {"var/lib/zum"});
    const updtest::tree outside_before = snapshot(outside_);

    ASSERT_EQ(attempt(route::install, package), 0) << log_.text();
    std::set<std::string> indexed = {"/usr/bin/good"};
    for (const installed_path &p : row.installs) {
        EXPECT_EQ(sb_.mode(p.path), p.mode) << p.path;
        if (p.indexed) indexed.insert(p.path);
    }
    EXPECT_EQ(index_lines(read_file(sb_.file_index("hostile"))), indexed);
    EXPECT_EQ(sb_.content("/etc/sentinel"), "the system's own\n");
    EXPECT_EQ(sb_.mode("/etc/sentinel"), 0644u);
    EXPECT_EQ(snapshot(outside_), outside_before);

    zut *raw = nullptr;
    unique_zut item(zum_pre_delete(sb_.handle(), "hostile", 0, &raw));
    ASSERT_NE(item, nullptr) << log_.text();
    ASSERT_EQ(zum_exe_delete(sb_.handle(), item.get()), 0) << log_.text();
    for (const std::string &p : indexed) EXPECT_FALSE(sb_.exists(p)) << p;
    EXPECT_FALSE(sb_.installed("hostile"));
    // What the system held before is as it was; only the package's own paths came and went.
    const updtest::tree system_after = snapshot(sb_.root(), {"var/lib/zum"});
    for (const auto &[path, n] : system_before) {
        const auto it = system_after.find(path);
        ASSERT_NE(it, system_after.end()) << path;
        EXPECT_EQ(it->second, n) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, HostileCorpusAccepted, testing::ValuesIn(kAccepted),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
