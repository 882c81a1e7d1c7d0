// zuk-build: makes signing keys, builds and signs package files, indexes a repository of
// them, and installs certificates into a certificate store.
//
// Exit status: 0 done, 1 the work failed, 2 the command line was wrong.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/zuf.h"
#include "engine/zuk_info.h"
#include "foundation/crypto_handles.h"
#include "foundation/io.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/unique_fd.h"
#include "tools/zuk-build/zb_deb_import.h"
#include "tools/zuk-build/zb_index.h"
#include "tools/zuk-build/zb_keys.h"
#include "tools/zuk-build/zb_pack.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// One cap serves both --days of keygen and --valid-days of index. The error texts are built from
// it, so they follow when it changes.
constexpr long kMaxDays = 3650000;

// A constexpr string cannot be translated here, so ZUM_N_ only marks it and zum_tr looks it up
// where it is printed. It is shown by --help on standard output and after every usage error on
// standard error.
constexpr const char *kUsageText = ZUM_N_(
    "usage: zuk-build keygen --subject SUBJ --key KEY.pem --cert CERT.pem [--days N] [--force]\n"
    "       zuk-build pack --key KEY.pem --cert CERT.pem [--format 1|2] [--name NAME]\n"
    "                      [--version VERSION] [--arch ARCH] [--variant VARIANT]\n"
    "                      [--depends NAME[,NAME...]]... [--description TEXT]\n"
    "                      [--creator TEXT] [--changelog FILE] -o FILE.zuk DIR\n"
    "       zuk-build import-deb --key KEY.pem --cert CERT.pem -o DIR FILE.deb...\n"
    "       zuk-build index [--key KEY.pem --cert CERT.pem [--version N] [--valid-days N]]\n"
    "                       DIR\n"
    "       zuk-build trust CERT.pem STOREDIR\n"
    "       zuk-build --help\n");

// Opens with an empty line because run() prints it straight after kUsageText. The defaults and
// limits in it are typed by hand, for instance the 1 MiB that read_changelog takes from
// ZUF_CHANGELOG_MAX, so a change to such a value must be repeated here.
constexpr const char *kHelpText = ZUM_N_(
    "\n"
    "keygen  makes an RSA key (KEY.pem, readable by its owner only) and a self-signed\n"
    "        certificate (CERT.pem) whose one-line subject is SUBJ, such as\n"
    "        /C=DE/O=Example/CN=Packager; valid for N days (default 365). An existing\n"
    "        KEY.pem or CERT.pem is replaced only with --force.\n"
    "pack    packs DIR, which holds the forks data/ conf/ info/ init/ dump/, into FILE.zuk\n"
    "        signed with KEY.pem; CERT.pem names the signer. info/desc.txt (LDIF) is the\n"
    "        description; the options set or replace its attributes. The hash lists,\n"
    "        ezumVersion, ezukDataSize and the signature are computed; a hash/ in DIR is\n"
    "        ignored. Symbolic links are packed as links; a link that leaves its fork\n"
    "        belongs in info/link.txt instead. --changelog FILE packs FILE as\n"
    "        info/changelog.txt, which pzum changelog shows (at most 1 MiB).\n"
    "import-deb  makes each Debian binary package FILE.deb into a package file\n"
    "        DIR/NAME_VERSION_ARCH.zuk signed with KEY.pem (dpkg-deb reads the .deb). Files\n"
    "        go to data/, conffiles to conf/, symbolic links to info/link.txt, set-ID modes\n"
    "        to info/perm.txt; a version's epoch colon is written as '_'. Version\n"
    "        constraints, alternatives after the first and maintainer scripts are left\n"
    "        out, each with a warning. The Debian changelog\n"
    "        (usr/share/doc/NAME/changelog.Debian.gz) becomes info/changelog.txt. Every FILE.deb "
    "is checked before anything is\n"
    "        written: one that cannot be imported ends the run with nothing written.\n"
    "index   writes DIR/catalogue.ldif, the catalogue index of the *.zuk files in DIR.\n"
    "        With --key and --cert (both or neither) it also writes\n"
    "        DIR/catalogue.ldif.sig, an RSA/SHA-256 signature of the index by KEY.pem,\n"
    "        naming the signer by CERT.pem's subject; without them an old\n"
    "        catalogue.ldif.sig is removed. A signed index states its version (--version,\n"
    "        default the time of indexing in seconds; it must exceed the last one) and\n"
    "        expires after --valid-days days (default 30): readers refuse an older or\n"
    "        expired index.\n"
    "trust   installs CERT.pem into the certificate store STOREDIR under its subject-hash\n"
    "        name HASH.crt, replacing an older certificate of the same subject; another\n"
    "        subject whose name has the same hash goes to HASH.0.crt, HASH.1.crt ...\n");

// Thrown for a wrong command line from any depth and caught only in main(), which adds the usage
// text and exits with kUsage. It does not derive from std::exception, so the general handler there
// would not catch it. The text carries the command's name but no "zuk-build:" prefix and no
// newline.
struct usage_error {
    std::string text;
};

// Options of one command: which take a value, which may repeat.
struct option_def {
    std::string_view name;
    // An entry written as {"--key"} leaves this false, and a second --key is then an error.
    bool repeat = false;
};

// What parse() makes of a command line. Options are keyed by their name with the dashes, and each
// key holds its values in the order given; std::less<> lets find() take a string_view without
// building a string.
struct parsed_args {
    std::map<std::string, std::vector<std::string>, std::less<>> options;
    std::vector<std::string> operands;

    std::optional<std::string> get(std::string_view name) const {
        auto it = options.find(name);
        if (it == options.end()) return std::nullopt;
        // back() needs a value to be there: parse() adds one to each entry it creates. For a
        // repeatable option this gives only the last value, which is why pack reads --depends from
        // the map itself.
        return it->second.back();
    }
    // Asks for an option that the command cannot do without. An option given with an empty value,
    // as in --key=, counts as given and comes back as an empty string.
    std::string need(std::string_view name, std::string_view command) const {
        std::optional<std::string> v = get(name);
        if (!v) throw usage_error{std::string(command) + ": " + std::string(name) + " is required"};
        return *v;
    }
};

// Every option takes a value, given as "--name VALUE" or "--name=VALUE"; "--" ends them.
parsed_args parse(std::string_view command, const std::vector<option_def> &defs, int argc,
                  char **argv, int first) {
    parsed_args out;
    bool options_done = false;
    for (int i = first; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A lone "-" is shorter than two characters and so is an operand. Operands and options may
        // be mixed in any order, and after "--" even a word such as -x.zuk is an operand.
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            out.operands.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string> value;
        // Splits at the first '=' only, so "--depends=foo>=1.2" gives the name --depends and the
        // value "foo>=1.2".
        if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = std::string(arg.substr(eq + 1));
        }
        const option_def *def = nullptr;
        for (const option_def &s : defs)
            if (s.name == name) def = &s;
        if (!def) throw usage_error{std::string(command) + ": unknown option " + std::string(name)};
        if (!value) {
            if (i + 1 >= argc)
                throw usage_error{std::string(command) + ": " + std::string(name) +
                                  " needs a value"};
            // The next word is taken whatever it looks like, so a value may begin with a dash;
            // advancing i keeps it from being read again as an option or operand.
            value = argv[++i];
        }
        // Both spellings arrive here under the same name, so "--key a --key=b" is caught as a
        // repetition. Short and long names are separate entries: -o and --output do not count as
        // repeats of each other.
        auto &values = out.options[std::string(name)];
        if (!values.empty() && !def->repeat)
            throw usage_error{std::string(command) + ": " + std::string(name) +
                              " is given more than once"};
        values.push_back(*value);
    }
    return out;
}

// Demands exactly n operands; what completes the message, as in "keygen: expected no operands".
void expect_operands(const parsed_args &args, std::size_t n, std::string_view command,
                     std::string_view what) {
    if (args.operands.size() != n)
        throw usage_error{std::string(command) + ": expected " + std::string(what)};
}

// Reads the value of --days, from 1 to kMaxDays, and throws a usage error for anything else.
long parse_days(const std::string &text) {
    char *end = nullptr;
    // strtol reports overflow only through errno and never clears it, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    const long days = std::strtol(text.c_str(), &end, 10);
    // An empty text needs its own test, since strtol then leaves end on the terminating null just
    // as after a full match. For "12x" end stops at the x, which refuses it.
    if (text.empty() || *end || errno || days < 1 || days > kMaxDays)
        throw usage_error{"keygen: --days needs a whole number of days from 1 to " +
                          std::to_string(kMaxDays)};
    return days;
}

// A whole decimal number from 1 to hi, or nothing.
std::optional<unsigned long long> whole_number(const std::string &text, unsigned long long hi) {
    // strtoull skips blanks and accepts a sign, and would turn "-1" into the largest unsigned
    // value. Insisting on a digit first refuses that, and " 5" and "+5" as well.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    // "30d" fails on *end, a number too big for the type on errno, and "0" on the lower bound.
    if (*end || errno || n < 1 || n > hi) return std::nullopt;
    return n;
}

std::uint64_t parse_version(const std::string &text) {
    // The bound is the full 64-bit range, so 18446744073709551615 is still accepted and the next
    // number up is refused.
    const auto n = whole_number(text, UINT64_MAX);
    if (!n) throw usage_error{"index: --version needs a whole number from 1"};
    return *n;
}

long parse_valid_days(const std::string &text) {
    const auto n = whole_number(text, kMaxDays);
    if (!n)
        throw usage_error{"index: --valid-days needs a whole number of days from 1 to " +
                          std::to_string(kMaxDays)};
    // The cast cannot lose anything, because whole_number has already held the value to kMaxDays.
    return static_cast<long>(*n);
}

// Whether a file (or a link) is at path.
bool present(const std::string &path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link whose target is gone still counts as present
    // and keygen will not replace it without --force.
    return ::lstat(path.c_str(), &st) == 0;
}

int keygen(int argc, char **argv) {
    // --force is the one flag; every other option takes a value.
    std::vector<char *> rest;
    bool force = false;
    // Starts at 0 so that the program and command names are copied too, and parse() can begin at
    // index 2 as it does for the other commands.
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--") {
            // Copies "--" and all that follows unchanged, so a --force after it stays an operand,
            // which expect_operands then refuses.
            rest.insert(rest.end(), argv + i, argv + argc);
            break;
        }
        if (i >= 2 && std::string_view(argv[i]) == "--force")
            force = true;
        else
            rest.push_back(argv[i]);
    }
    // rest has no closing null pointer as argv has; parse() goes by the count alone and does not
    // need one. The strings still belong to argv.
    const parsed_args args = parse("keygen", {{"--subject"}, {"--key"}, {"--cert"}, {"--days"}},
                                   static_cast<int>(rest.size()), rest.data(), 2);
    expect_operands(args, 0, "keygen", "no operands");
    // A key lost to a slip cannot be made again, and packages signed by it stay unverifiable.
    for (const char *which : {"--key", "--cert"}) {
        // need() comes before the --force test, so a missing --key or --cert is a usage error even
        // when forcing. Both paths are checked before zb::keygen is called, so one existing file
        // stops the run with neither written.
        const std::string path = args.need(which, "keygen");
        if (force || !present(path)) continue;
        std::fprintf(stderr,
                     zum_tr("zuk-build: keygen: %s exists already; give --force to replace it\n"),
                     path.c_str());
        return kFailed;
    }
    zb::validity valid;
    // Without --days the validity keeps the values that zb::validity starts with.
    if (std::optional<std::string> days = args.get("--days"))
        valid.not_after = parse_days(*days) * zb::kSecondsPerDay;
    zb::keygen(args.need("--subject", "keygen"), args.need("--key", "keygen"),
               args.need("--cert", "keygen"), valid);
    return kOk;
}

// Flattens all --depends options into one list, in the order given: "--depends a,b --depends c"
// becomes a, b, c. Repeated names are kept.
std::vector<std::string> split_depends(const std::vector<std::string> &given) {
    std::vector<std::string> out;
    for (const std::string &list : given) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = list.find(',', start);
            // At the last piece comma is npos, and the huge length that results is cut by substr
            // to the end of the string. With "a," the second round starts at 2, the string's size,
            // which is allowed and gives an empty piece, so a trailing comma is refused.
            std::string piece = list.substr(start, comma - start);
            if (piece.empty())
                throw usage_error{"pack: --depends needs package names separated by commas"};
            // A constraint that no version order reads would never be met.
            if (!zuk_dep_valid(piece.c_str()))
                throw usage_error{"pack: \"" + piece +
                                  "\" is not a dependency: give NAME, or NAME with one of "
                                  ">=, <=, =, <, > and a version (NAME>=1.2)"};
            out.push_back(std::move(piece));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return out;
}

// The text of --changelog FILE, at most what a package may carry.
std::string read_changelog(const std::string &path) {
    const zu::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // fstat looks at the open descriptor and not at the path, so the type and size checked belong
    // to the very file that is read below.
    if (!fd || ::fstat(fd.get(), &st) != 0)
        throw zb::error("cannot read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw zb::error(path + " is not a regular file");
    // Tested before reading, so an oversized file is refused without being loaded into memory. A
    // file of exactly ZUF_CHANGELOG_MAX bytes passes.
    if (st.st_size > ZUF_CHANGELOG_MAX)
        throw zb::error(path + " is longer than a changelog may be (" +
                        std::to_string(ZUF_CHANGELOG_MAX) + " bytes)");
    std::string text;
    if (!zu::read_all(fd.get(), text))
        throw zb::error("cannot read " + path + ": " + std::strerror(errno));
    return text;
}

int pack(int argc, char **argv) {
    const parsed_args args = parse("pack",
                                   {{"--key"},
                                    {"--cert"},
                                    {"--format"},
                                    {"-o"},
                                    {"--output"},
                                    {"--name"},
                                    {"--version"},
                                    {"--arch"},
                                    {"--variant"},
                                    {"--depends", true},
                                    {"--description"},
                                    {"--creator"},
                                    {"--changelog"}},
                                   argc, argv, 2);
    expect_operands(args, 1, "pack", "one directory DIR");
    zb::pack_request req;
    req.dir = args.operands[0];
    std::optional<std::string> out = args.get("-o");
    // -o wins when both spellings are given.
    if (!out) out = args.get("--output");
    if (!out || out->empty()) throw usage_error{"pack: -o FILE.zuk is required"};
    req.output = *out;
    if (std::optional<std::string> format = args.get("--format")) {
        if (*format != "1" && *format != "2") throw usage_error{"pack: --format must be 1 or 2"};
        // The test above leaves only "1" and "2", so whatever is not "1" is 2. Without --format
        // the request keeps its own default.
        req.format = *format == "1" ? 1 : 2;
    }
    zb::package_fields &f = req.fields;
    // These stay empty optionals when the option is absent, which keeps "not given" apart from
    // "given as empty".
    f.name = args.get("--name");
    f.version = args.get("--version");
    f.arch = args.get("--arch");
    f.variant = args.get("--variant");
    f.description = args.get("--description");
    f.creator = args.get("--creator");
    if (auto it = args.options.find("--depends"); it != args.options.end())
        f.depends = split_depends(it->second);

    if (std::optional<std::string> changelog = args.get("--changelog"))
        req.changelog = read_changelog(*changelog);
    // Both paths are asked for before either file is loaded, so a missing --cert is reported as a
    // usage error and not hidden by a key that cannot be read.
    const std::string key_path = args.need("--key", "pack");
    const std::string cert_path = args.need("--cert", "pack");
    zb::pkey_ptr key = zb::load_key(key_path);
    zb::x509_ptr cert = zb::load_certificate(cert_path);
    // key and cert keep ownership; zb::pack gets plain pointers that are valid until this function
    // returns.
    const zb::pack_result done = zb::pack(req, key.get(), cert.get());
    std::printf("%s: %zu entries, %llu bytes of data\n", req.output.c_str(), done.entries,
                static_cast<unsigned long long>(done.data_size));
    return kOk;
}

int import_deb(int argc, char **argv) {
    const parsed_args args =
        parse("import-deb", {{"--key"}, {"--cert"}, {"-o"}, {"--output"}}, argc, argv, 2);
    // Takes any number of operands from one up, so expect_operands, which wants an exact count,
    // does not fit.
    if (args.operands.empty()) throw usage_error{"import-deb: expected one or more FILE.deb"};
    std::optional<std::string> out = args.get("-o");
    if (!out) out = args.get("--output");
    if (!out || out->empty()) throw usage_error{"import-deb: -o DIR is required"};
    zb::pkey_ptr key = zb::load_key(args.need("--key", "import-deb"));
    zb::x509_ptr cert = zb::load_certificate(args.need("--cert", "import-deb"));
    for (const zb::deb::imported &done :
         zb::deb::import_debs(args.operands, *out, key.get(), cert.get())) {
        // Warnings go to standard error and do not change the exit status; the result lines alone
        // go to standard output.
        for (const std::string &w : done.warnings)
            std::fprintf(stderr, zum_tr("zuk-build: warning: %s: %s\n"), done.deb.c_str(),
                         w.c_str());
        std::printf("%s: %s %s %s, %zu entries, %llu bytes of data\n", done.output.c_str(),
                    done.fields.name->c_str(), done.fields.version->c_str(),
                    done.fields.arch->c_str(), done.packed.entries,
                    static_cast<unsigned long long>(done.packed.data_size));
    }
    return kOk;
}

int index(int argc, char **argv) {
    const parsed_args args =
        parse("index", {{"--key"}, {"--cert"}, {"--version"}, {"--valid-days"}}, argc, argv, 2);
    expect_operands(args, 1, "index", "one directory DIR");
    const std::optional<std::string> key_path = args.get("--key");
    const std::optional<std::string> cert_path = args.get("--cert");
    // True when exactly one of the two was given. From here on, testing key_path alone tells
    // whether the index is to be signed.
    if (key_path.has_value() != cert_path.has_value())
        throw usage_error{"index: --key and --cert go together"};
    // Declared outside the if because signer holds only plain pointers into them, and they must
    // live until zb::index has returned.
    zb::pkey_ptr key;
    zb::x509_ptr cert;
    zb::index_signer signer;
    if (key_path) {
        key = zb::load_key(*key_path);
        cert = zb::load_certificate(*cert_path);
        signer = {key.get(), cert.get()};
    }
    zb::index_options opt;
    const std::optional<std::string> version = args.get("--version");
    const std::optional<std::string> valid_days = args.get("--valid-days");
    // Version and expiry are stated by a signed index, so giving either without a key is an error
    // and not silently ignored.
    if ((version || valid_days) && !key_path)
        throw usage_error{"index: --version and --valid-days go with --key and --cert"};
    if (version) opt.version = parse_version(*version);
    if (valid_days) opt.valid_days = parse_valid_days(*valid_days);
    // A null signer asks for an unsigned index. Options not given leave the defaults of
    // zb::index_options in place.
    const zb::index_result done = zb::index(args.operands[0], key_path ? &signer : nullptr, opt);
    std::printf("%s: %zu packages\n", done.path.c_str(), done.packages);
    if (!done.signature.empty()) std::printf("%s: signed\n", done.signature.c_str());
    return kOk;
}

int trust(int argc, char **argv) {
    // The empty list means that any word starting with a dash is an unknown option, except a lone
    // "-" or "--"; a file whose name starts with a dash must follow "--".
    const parsed_args args = parse("trust", {}, argc, argv, 2);
    expect_operands(args, 2, "trust", "CERT.pem and STOREDIR");
    std::printf("%s\n", zb::trust(args.operands[0], args.operands[1]).c_str());
    return kOk;
}

// Picks the command by argv[1]; each command then parses from index 2. Results come back as an
// exit status, while wrong usage and failures of the work leave as exceptions for main() to
// translate.
int run(int argc, char **argv) {
    if (argc < 2) throw usage_error{"no command given"};
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(zum_tr(kUsageText), stdout);
        std::fputs(zum_tr(kHelpText), stdout);
        return kOk;
    }
    if (command == "keygen") return keygen(argc, argv);
    if (command == "pack") return pack(argc, argv);
    if (command == "import-deb") return import_deb(argc, argv);
    if (command == "index") return index(argc, argv);
    if (command == "trust") return trust(argc, argv);
    throw usage_error{"unknown command " + std::string(command)};
}

} // namespace

int main(int argc, char **argv) {
    // Comes first so that the messages are set up before anything calls zum_tr.
    zum_messages_init();
    // The engine's reasons (why a package cannot be read) go to standard error.
    llog = log_init(nullptr, 0, 0, LOG_LVL_ERROR | LOG_LVL_WARNING, nullptr);
    // The log may be null if it could not be set up; the run goes on without it.
    if (llog) llog->syslog_mask = 0;
    int rc;
    try {
        rc = run(argc, argv);
    } catch (const usage_error &e) {
        std::fprintf(stderr, "zuk-build: %s\n%s", e.text.c_str(), zum_tr(kUsageText));
        rc = kUsage;
    } catch (const zb::error &e) {
        std::fprintf(stderr, "zuk-build: %s\n", e.what());
        rc = kFailed;
    } catch (const std::exception &e) {
        // Takes the remaining standard exceptions, such as std::bad_alloc, so that they end in
        // status 1 and not in std::terminate.
        std::fprintf(stderr, "zuk-build: %s\n", e.what());
        rc = kFailed;
    }
    log_free(llog);
    // Output to a file or pipe is buffered, so a full disk may show only at this flush; without
    // the check the run would report success with its output lost. An earlier failure keeps its
    // own status.
    if (std::fflush(stdout) != 0 && rc == kOk) rc = kFailed;
    return rc;
}
