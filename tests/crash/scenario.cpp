/*
 * Turns a scenario name into signed test packages in a repository and a description of one pzum
 * run, then lays out that run's before-state in a system root. make_scenario packs and indexes
 * once; prepare_root just reads the result, so it can be repeated on further roots. File contents
 * and modes come from a file's number and the package version, so the recipes decide by arithmetic
 * what an upgrade changes, drops or adds. The before-state has a fixed order: files_before, the
 * setup commands, files_after_setup. role_of takes its paths from the same recipes that are
 * packed, which keeps both in step.
 */
#include "crash/scenario.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "foundation/crypto_handles.h"
#include "support/pkg_recipe.h"
#include "tools/zuk-build/zb_index.h"
#include "tools/zuk-build/zb_keys.h"

namespace crash {

namespace fs = std::filesystem;
using zumtest::file_entry;
using zumtest::pkg_recipe;

namespace {

// A script that records, inside the root, that it ran and for which version and mode. Its
// working directory is the script directory, four levels below the root.
file_entry marker_script(const std::string &pkg, const std::string &version,
                         const std::string &script) {
    // The marker's name leaves out the version, and ">" truncates, so a 2.0 script overwrites what
    // its 1.0 namesake wrote. The shell does not create /var/markers: it must exist before a
    // script runs.
    return {"/" + script,
            "echo \"" + pkg + " " + version + " " + script +
                " $ZUM_MODE\" > ../../../../var/markers/" + pkg + "-" + script + "\n",
            0755};
}

std::vector<file_entry> scripts(const std::string &pkg, const std::string &version) {
    std::vector<file_entry> s;
    for (const char *name : {"00-add.sh", "99-add.sh", "00-del.sh", "99-del.sh"})
        s.push_back(marker_script(pkg, version, name));
    return s;
}

// Twenty numbers share a directory: "f" and 45 give /usr/share/a/d02/f045.txt. kLinkList spells
// out the path of file 0, so a change of format must be made there too.
std::string data_path(const char *prefix, int i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "/usr/share/a/d%02d/%s%03d.txt", i / 20, prefix, i);
    return buf;
}

// Small files of varied sizes; tag makes a changed version's content differ.
std::string data_text(int i, const std::string &tag) {
    // One to seven lines, never empty: file 9 has 9 % 7 + 1 = 3. The tag ends each line.
    std::string text;
    for (int line = 0; line <= i % 7; ++line)
        text += "line " + std::to_string(line) + " of file " + std::to_string(i) + tag + "\n";
    return text;
}

mode_t data_mode(int i) {
    return i % 10 == 3 ? 0755 : 0644;
}

// Seen from /usr/bin the target is /usr/share/a/d00/f000.txt, file 0, which 2.0 changes but does
// not drop, so the link resolves in both versions.
const char *kLinkList = "/usr/bin|../share/a/d00/f000.txt|a-link\n";
const char *kLinkPath = "/usr/bin/a-link";

pkg_recipe recipe_b() {
    pkg_recipe b{.name = "b", .description = "the dependency"};
    for (int i = 0; i < 3; ++i)
        b.data.push_back({"/usr/lib/b/b" + std::to_string(i) + ".txt", data_text(i, " of b")});
    b.init = scripts("b", "1.0");
    return b;
}

pkg_recipe recipe_a_with_b(int files) {
    pkg_recipe a{.name = "a", .depends = {"b"}, .description = "the main package"};
    for (int i = 0; i < files; ++i)
        a.data.push_back({data_path("f", i), data_text(i, ""), data_mode(i)});
    a.data.push_back({"/usr/share/a/replaced.txt", "shipped by a\n"});
    a.conf = {{"/etc/a.conf", "setting=1\n"}};
    a.info = {{"/link.txt", kLinkList}};
    a.init = scripts("a", "1.0");
    a.data_dirs = {{"/var/lib/a", 0750}, {"/var/lib/a/state", 0700}};
    return a;
}

// A 1.0 and 2.0: of A's files the first third changes (the first also its mode), the second
// third goes, the rest stays, and a third as many new ones come.
pkg_recipe recipe_a_version(int files, const std::string &version) {
    // With 30 files a third is 10: 2.0 changes f000 to f009, drops f010 to f019, keeps f020 to
    // f029 and adds g000 to g009. Below three files the third is held at 1, so 2.0 still has a
    // changed and a new file.
    const bool two = version == "2.0";
    pkg_recipe a{.name = "a", .version = version, .description = "the main package"};
    const int third = files / 3 > 0 ? files / 3 : 1;
    for (int i = 0; i < files; ++i) {
        if (two && i >= third && i < 2 * third) continue;
        const bool changed = two && i < third;
        // File 0 is 0644 by data_mode, so 0755 is a real change of mode; the other changed files
        // differ in content alone.
        const mode_t mode = changed && i == 0 ? 0755 : data_mode(i);
        a.data.push_back({data_path("f", i), data_text(i, changed ? " (2.0)" : ""), mode});
    }
    // The new files count from 0 again, so they land in directories the f files use. With 60
    // files, d01 (f020 to f039) loses everything it held while d00 gains g000 to g019.
    if (two)
        for (int i = 0; i < third; ++i) a.data.push_back({data_path("g", i), data_text(i, " new")});
    a.conf = {{"/etc/a.conf", two ? "setting=2\n" : "setting=1\n"},
              {"/etc/a-extra.conf", two ? "extra=2\n" : "extra=1\n"}};
    a.info = {{"/link.txt", kLinkList}};
    a.init = scripts("a", version);
    // 2.0 drops one empty directory and brings another.
    a.data_dirs = {{"/var/lib/a", 0750}, {two ? "/var/lib/a/new" : "/var/lib/a/old", 0700}};
    return a;
}

// The union over the versions given, which must be at least one and all of the same package, as
// the name comes from the first. A path found in two versions is listed twice. The .zum-new names
// are included whether or not a run creates them.
package_role role_of(const std::vector<pkg_recipe> &versions) {
    package_role r{versions.front().name, {}};
    for (const pkg_recipe &v : versions) {
        for (const file_entry &f : v.data) r.paths.push_back(f.path);
        for (const zumtest::dir_entry &d : v.data_dirs) r.paths.push_back(d.path);
        for (const file_entry &f : v.conf) {
            r.paths.push_back(f.path);
            r.paths.push_back(f.path + ".zum-new");
        }
        for (const file_entry &f : v.info)
            if (f.path == "/link.txt") r.paths.push_back(kLinkPath);
    }
    return r;
}

// The unpacked tree is named by package and version, as in trees/a-2.0, so two versions packed
// under one dir stay apart. The key and certificate handles own what pack_recipe borrows and must
// live until it returns.
void pack(const pkg_recipe &r, const std::string &dir, const std::string &out,
          const signer_files &signer) {
    const zb::pkey_ptr key = zb::load_key(signer.key_pem);
    const zb::x509_ptr cert = zb::load_certificate(signer.cert_pem);
    pack_recipe(r, dir + "/trees/" + r.name + "-" + r.version, out, key.get(), cert.get());
}

} // namespace

// Each name here needs a branch in make_scenario, which throws for a name it does not know.
const std::vector<std::string> &scenario_names() {
    static const std::vector<std::string> names = {"install",      "upgrade", "remove",
                                                   "remove-purge", "undo",    "remove-setid"};
    return names;
}

scenario make_scenario(const std::string &name, int files, const std::string &dir,
                       const signer_files &signer, const toolset &tools) {
    scenario s;
    s.name = name;
    s.layout.repo = dir + "/repo";
    s.layout.cert_pem = signer.cert_pem;
    s.layout.backend = tools.backend;
    s.layout.ash = tools.ash;
    fs::create_directories(s.layout.repo);
    s.files_before = {{"/var/markers/README", "markers of package scripts\n"}};
    const bool setid = name == "remove-setid";
    if (name == "install" || name == "remove" || name == "remove-purge" || setid) {
        const pkg_recipe b = recipe_b();
        pkg_recipe a = recipe_a_with_b(files);
        // A set-ID file is backed up by a copy, never by a second name.
        if (setid) {
            // Both entries must be in the recipe before pack is called; role_of later finds the
            // path through a.data.
            a.data.push_back({"/usr/bin/a-su", "a set-ID program\n", 04755});
            a.info.push_back({"/perm.txt", "/usr/bin/a-su|4755\n"}); // the bit is granted
        }
        pack(b, dir, s.layout.repo + "/b-1.0.zuk", signer);
        pack(a, dir, s.layout.repo + "/a-1.0.zuk", signer);
        // The same path as a file A ships, with other text, so installing A meets a file no
        // package owns. In the remove scenarios it is the setup's install that meets it.
        s.files_before.push_back({"/usr/share/a/replaced.txt", "an unowned file\n"});
        if (name == "install") {
            s.command = {"--yes", "install", "a"};
            // B comes first because A depends on it; the removals below list them the other way
            // round.
            s.packages = {role_of({b}), role_of({a})};
        } else if (name == "remove" || setid) {
            s.setup = {{"--yes", "install", "a"}};
            s.command = {"--yes", "remove", "a"};
            s.packages = {role_of({a}), role_of({b})};
        } else {
            // The configuration file edited, with a new version beside it: both go.
            s.setup = {{"--yes", "install", "a"}};
            s.files_after_setup = {{"/etc/a.conf", "setting=1\nlocal=1\n"},
                                   {"/etc/a.conf.zum-new", "setting=2\n"}};
            s.command = {"--yes", "remove", "--purge", "a"};
            s.gone_after = {"/etc/a.conf", "/etc/a.conf.zum-new"};
            s.packages = {role_of({a}), role_of({b})};
        }
    } else if (name == "upgrade") {
        const pkg_recipe one = recipe_a_version(files, "1.0");
        const pkg_recipe two = recipe_a_version(files, "2.0");
        // 1.0 stays outside the repository and is installed by its path, so the repository offers
        // 2.0 alone when the upgrade asks for A by name.
        pack(one, dir, dir + "/a-1.0.zuk", signer);
        pack(two, dir, s.layout.repo + "/a-2.0.zuk", signer);
        s.setup = {{"--yes", "install", dir + "/a-1.0.zuk"}};
        // The new version an earlier update left beside the edited file: the upgrade
        // replaces it, and a rollback must bring it back.
        s.files_after_setup = {{"/etc/a.conf", "setting=1\nlocal=1\n"},
                               {"/etc/a.conf.zum-new", "setting=1\n"}};
        s.files_after = {{"/etc/a.conf", "setting=1\nlocal=1\n"},
                         {"/etc/a.conf.zum-new", "setting=2\n"}};
        s.command = {"--yes", "upgrade", "a"};
        s.packages = {role_of({one, two})};
    } else if (name == "undo") {
        // The upgrade of A to 2.0 undone: A goes back to 1.0 from the file kept when it was
        // installed.
        const pkg_recipe one = recipe_a_version(files, "1.0");
        const pkg_recipe two = recipe_a_version(files, "2.0");
        pack(one, dir, s.layout.repo + "/a-1.0.zuk", signer);
        zb::index(s.layout.repo);
        s.setup = {{"--yes", "install", "a"}};
        pack(two, dir, dir + "/a-2.0.zuk", signer);
        s.setup.push_back({"--yes", "upgrade", dir + "/a-2.0.zuk"});
        // The upgrade is the second setup command on a fresh root, hence 2. Another transaction
        // put before it in setup would call for another number.
        s.command = {"--yes", "undo", "2"};
        s.packages = {role_of({one, two})};
    } else {
        throw std::runtime_error("unknown scenario " + name);
    }
    // Must follow the last pack into the repository, or the index would lack that package.
    zb::index(s.layout.repo);
    return s;
}

void prepare_root(const scenario &s, const std::string &root, const std::string &work,
                  const toolset &tools) {
    make_root(root, s.layout);
    for (const auto &[path, text] : s.files_before) write_file(root + path, text);
    for (const std::vector<std::string> &args : s.setup) {
        const child_result r = run_pzum(tools, root, work, args);
        // A failed setup stops here, since a run on a half-made before-state would be judged
        // against the wrong one. The message takes args[1], the word after "--yes", so a setup
        // command needs at least two arguments.
        if (!r.exited || r.status != 0)
            throw std::runtime_error("preparing " + s.name + ": pzum " + args[1] + " " + r.how() +
                                     "\n" + r.out + r.err);
    }
    // Written last because these replace what setup installed: /etc/a.conf as shipped becomes the
    // user's edited one.
    for (const auto &[path, text] : s.files_after_setup) write_file(root + path, text);
}

} // namespace crash
