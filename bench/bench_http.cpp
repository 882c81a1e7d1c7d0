// zum-bench-http WORKDIR PZUM MODULE ENTRIES PACKAGES KIB RUNS: the catalogue and package
// files over HTTP, through the real pzum and the HTTP backend MODULE against nginx on
// loopback, beside curl fetching the same files. A signed index of ENTRIES entries (PACKAGES
// of them real packages of about KIB KiB each) is refreshed cold and unchanged; the PACKAGES
// packages are installed with one transfer at a time and with four, from a mirror without a
// rate limit and from one with nginx's limit_rate per connection, as a real mirror would
// have. Medians of RUNS runs. The peak memory of pzum refresh, search and list is measured
// beside (/usr/bin/time -v); with ZUM_BENCH_HTTP_CATALOGUE_ONLY set, nothing is installed.
// bench/run.sh prepares the arguments.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "backends/common/index_header.h"
#include "backends/common/index_signature.h"
#include "bench_util.h"
#include "engine/paths.h"
#include "foundation/crypto_handles.h"
#include "support/nginx_server.h"
#include "tools/zuk-build/zb_index.h"
#include "tools/zuk-build/zb_keys.h"
#include "tools/zuk-build/zb_pack.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

// nginx applies this to each connection, so four transfers at once may together move about four
// times as much. The text goes both into the server's configuration and into the table heading.
constexpr const char *kLimit = "2m";

// The steady clock never jumps when the system time is set, so differences are true durations.
double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// The number is padded to at least two digits: 3 gives http-pkg-03 and 120 gives http-pkg-120.
// Trees, package files, URLs and install arguments all build their names here and so agree.
std::string pkg(int i) {
    char b[32];
    std::snprintf(b, sizeof b, "http-pkg-%02d", i);
    return b;
}

void write_text(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// One run of a command: its wall time, and the time at which a line beginning with mark
// appeared on its standard output (negative when none did); ok when it exited with 0.
struct timed_run {
    bool ok = false;
    double total_ms = 0;
    double mark_ms = -1;
};

// Starts the command with its standard output on a pipe and reads that until it closes, noting
// when the marked line arrives, then waits for the exit. If the pipe or the start fails, the
// result is the default one, with ok false.
timed_run run_timed(const std::vector<std::string> &argv, const std::string &mark = "") {
    std::vector<char *> args;
    // posix_spawnp wants pointers to non-const char. They point into the strings of argv, which
    // outlive the call, and the list must end with a null pointer.
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    timed_run r;
    const auto start = clock_type::now();
    pid_t pid;
    // The child inherits this process's environment, which is how the ZUM_SYSROOT set in main
    // reaches pzum.
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    // The parent closes its own copy of the write end next. While it held one, read() would never
    // report the end of the output and the loop below would not finish.
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return {};
    }
    std::string pending;
    char buf[4096];
    // A read may end in the middle of a line, so complete lines are taken off the front of pending
    // and the remainder waits for the next chunk. A last line without a newline is never compared
    // with mark.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
        pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            // Only the first matching line sets the time, since mark_ms is no longer negative
            // afterwards. An empty mark would match every line, so it is ruled out explicitly.
            if (r.mark_ms < 0 && !mark.empty() && pending.compare(0, mark.size(), mark) == 0)
                r.mark_ms = ms_since(start);
            pending.erase(0, nl + 1);
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Taken after waitpid, so the total includes the command's exit and not just the end of its
    // output.
    r.total_ms = ms_since(start);
    // A command killed by a signal has no exit code and counts as failed.
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// The negative defaults stand for "no figure"; row3 prints them as n/a.
struct medians {
    double total = -1;
    double mark = -1;
};

// Medians over runs of prepare() (not timed) then the command; -1 when a run failed.
medians median_runs(int runs, const std::function<void()> &prepare,
                    const std::vector<std::string> &argv, const std::string &mark = "") {
    std::vector<double> totals, marks;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const timed_run r = run_timed(argv, mark);
        // One failed run discards the whole series, so a median is never taken over fewer runs
        // than the heading states.
        if (!r.ok) {
            std::fprintf(stderr, "failed: %s ...\n", argv[0].c_str());
            return {};
        }
        totals.push_back(r.total_ms);
        marks.push_back(r.mark_ms);
    }
    std::sort(totals.begin(), totals.end());
    std::sort(marks.begin(), marks.end());
    // With 5 runs this takes index 2, the middle one; with 4 also index 2, the upper of the two
    // middle ones. The two lists are sorted separately, so total and mark may come from different
    // runs. runs must be at least 1, which main ensures.
    return {totals[totals.size() / 2], marks[marks.size() / 2]};
}

// The peak resident memory of one run of the command in MB, as /usr/bin/time -v reports
// it; -1 when the report has no such line, or the run fails and must_succeed.
double peak_mb(const fs::path &work, const std::vector<std::string> &argv,
               bool must_succeed = true) {
    const fs::path report = work / "time-v.txt";
    std::vector<std::string> cmd = {"/usr/bin/time", "-v", "-o", report.string()};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    if (!run_timed(cmd).ok && must_succeed) return -1;
    const std::string key = "Maximum resident set size (kbytes): ";
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);)
        if (const std::size_t at = line.find(key); at != std::string::npos)
            return std::stod(line.substr(at + key.size())) * 1024 / 1e6;
    return -1;
}

void mem_row(const char *what, double mb) {
    if (mb < 0)
        std::printf("  %-52s %12s\n", what, "n/a");
    else
        std::printf("  %-52s %9.0f MB\n", what, mb);
}

// A system root with an empty inventory that trusts the signer, and the HTTP backend.
struct system_root {
    fs::path dir;
    fs::path inventory;
    fs::path cache;

    // Builds the root from nothing; dir must already be set, as the other two paths are derived
    // from it. The old tree has to go first, because creating a symlink fails where one exists.
    void fresh(const fs::path &module, const fs::path &cert_pem, const std::string &urls,
               int parallel) {
        fs::remove_all(dir);
        inventory = dir / "var/lib/zum";
        cache = inventory / "catalogue";
        for (const char *d : {"installed", "stagearea", "fileindex", "certstore", "scriptdir"})
            fs::create_directories(inventory / d);
        fs::create_directories(dir / "usr/lib/zum");
        fs::create_symlink(module, dir / "usr/lib/zum/zuc-http.so");
        // busybox picks its applet by the name it is called under, so this link makes it act as
        // the ash shell.
        fs::create_symlink("/bin/busybox", inventory / "scriptdir/ash");
        zb::trust(cert_pem.string(), (inventory / "certstore").string());
        configure(urls, parallel);
    }
    // Rewrites the whole configuration file but leaves inventory, certificates and cache alone, so
    // main can switch mirror and number of transfers between measurements.
    void configure(const std::string &urls, int parallel) const {
        write_text(dir / "etc/zum.conf", "arch_name=x86_64\ndist_name=bench\ndist_vers=1\n"
                                         "zuc_backend=zuc-http.so\nzuc_urls=" +
                                             urls + "\nzuc_parallel=" + std::to_string(parallel) +
                                             "\nzuc_cache_dir=" + cache.string() + "\n");
    }
    // Back to an empty inventory with the refreshed catalogue kept.
    void forget_installs() const {
        // certstore, scriptdir and the catalogue cache are not in this list and stay, so the next
        // install needs neither a new certificate nor a refresh.
        for (const char *d : {"installed", "stagearea", "fileindex"}) {
            fs::remove_all(inventory / d);
            fs::create_directories(inventory / d);
        }
        // The packages carry their payload below opt/http-bench, so this removes the files that
        // they installed.
        fs::remove_all(dir / "opt");
        // The strings are concatenated because joining with the path operator would drop dir if
        // the right-hand side were absolute. A log that does not exist is no error here.
        fs::remove(fs::path(dir.string() + ZUM_ACTION_LOG_PATH));
    }
};

// The repository: packages real packages of random (so incompressible) data, indexed, then
// generated entries up to entries in all, signed whole.
std::uintmax_t make_repository(const fs::path &repo, const fs::path &trees, EVP_PKEY *key,
                               const X509 *cert, int entries, int packages, int kib) {
    fs::create_directories(repo);
    std::mt19937_64 rng(42);
    std::uintmax_t bytes = 0;
    for (int i = 0; i < packages; ++i) {
        const fs::path tree = trees / pkg(i);
        std::string data(static_cast<std::size_t>(kib) * 1024, '\0');
        for (char &c : data) c = static_cast<char>(rng());
        write_text(tree / "data/opt/http-bench" / (pkg(i) + ".bin"), data);
        fs::create_directories(tree / "info");
        zb::pack_request req;
        req.dir = tree.string();
        req.output = (repo / (pkg(i) + "-1.0.zuk")).string();
        req.fields.name = pkg(i);
        req.fields.version = "1.0";
        req.fields.arch = "x86_64";
        req.fields.description = "package " + std::to_string(i) + " of the HTTP benchmark";
        req.fields.creator = "bench";
        zb::pack(req, key, cert);
        bytes += fs::file_size(req.output);
    }
    zb::index(repo.string());
    // The real entries as zuk-build wrote them, the generated ones after them, under one
    // header that counts them all, as a signed index of that size would have.
    std::string body;
    {
        std::ifstream in(repo / zb::kCatalogueName, std::ios::binary);
        const std::string written{std::istreambuf_iterator<char>(in), {}};
        body = written.substr(written.find('\n') + 1);
    }
    {
        std::ostringstream index;
        for (int i = packages; i < entries; ++i) {
            const std::string name = "gen-" + std::to_string(i / 5);
            const std::string version = "1." + std::to_string(i % 5);
            index << "dn: ezukUid=" << name << "_x86_64_" << version << ",dc=zum,dc=catalogue\n"
                  << "objectClass: ezukPackage\nezukName: " << name << "\nezukVersion: " << version
                  << "\nezukArchitecture: x86_64\nezukCreator: bench\n"
                  << "ezukDescription: Package " << i << " of a generated catalogue\n"
                  << "ezukDataSize: 4096\nezukFileSize: 8192\nezukFileHash: "
                  << std::string(40, 'a') << "\nezukRelativeURI: " << name << "-" << version
                  << ".zuk\n\n";
        }
        body += index.str();
    }
    zucbase::index_header header;
    header.fresh = true;
    header.version = static_cast<std::uint64_t>(std::time(nullptr));
    header.expires = static_cast<std::int64_t>(header.version) + 30 * 86400;
    header.entries = static_cast<std::size_t>(std::max(entries, packages));
    header.bytes = body.size();
    const std::string text = zucbase::header_line(header) + body;
    write_text(repo / zb::kCatalogueName, text);
    const std::vector<unsigned char> sig = zb::sign_sha256(key, text.data(), text.size());
    write_text(repo / zucbase::kIndexSignatureName,
               zucbase::signature_text(zb::subject_line(cert), sig));
    return bytes;
}

// Both forms of a cell are 12 characters wide, nine digits plus " ms" or a padded n/a, which keeps
// the columns aligned.
void row3(const char *what, double a, double b) {
    auto cell = [](double v) {
        char s[32];
        if (v < 0)
            std::snprintf(s, sizeof s, "%12s", "n/a");
        else
            std::snprintf(s, sizeof s, "%9.0f ms", v);
        return std::string(s);
    };
    std::printf("  %-52s %s %s\n", what, cell(a).c_str(), cell(b).c_str());
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: zum-bench-http WORKDIR PZUM MODULE ENTRIES PACKAGES KIB RUNS\n");
        return 2;
    }
    const fs::path work = fs::absolute(argv[1]);
    const std::string pzum = fs::absolute(argv[2]).string();
    const fs::path module = fs::absolute(argv[3]);
    const int entries = std::atoi(argv[4]), packages = std::atoi(argv[5]);
    const int kib = std::atoi(argv[6]), runs = std::max(1, std::atoi(argv[7]));
    if (packages < 1 || entries < packages || kib < 1) {
        std::fprintf(stderr, "zum-bench-http: need 1 <= PACKAGES <= ENTRIES and KIB >= 1\n");
        return 2;
    }

    const fs::path repo = work / "mirror";
    zb::pkey_ptr key = zb::make_rsa_key();
    zb::x509_ptr cert = zb::make_certificate(key.get(), "/O=Bench/CN=HTTP Bench", {});
    const fs::path cert_pem = work / "cert.pem";
    zb::write_certificate(cert.get(), cert_pem.string());
    const std::uintmax_t pkg_bytes =
        make_repository(repo, work / "trees", key.get(), cert.get(), entries, packages, kib);
    const std::uintmax_t index_bytes = fs::file_size(repo / zb::kCatalogueName);

    // Two servers over the same files: as fast as loopback goes, and at a mirror's pace.
    zumtest::NginxServer nginx(
        {"root " + repo.string() + ";", "root " + repo.string() + "; limit_rate " + kLimit + ";"});
    const std::string urls[2] = {nginx.base_url(0), nginx.base_url(1)};

    system_root root{work / "root", {}, {}};
    root.fresh(module, cert_pem, urls[0], 4);
    ::setenv("ZUM_SYSROOT", root.dir.c_str(), 1);

    std::printf("HTTP catalogue and package files, nginx on loopback (medians of %d runs)\n", runs);
    std::printf("A signed index of %d entries (%.1f MB)\n", entries, index_bytes / 1e6);
    const double curl_index = zumbench::median_cmd_ms(
        {"curl", "-sf", "-o", "/dev/null", urls[0] + "/catalogue.ldif"}, {}, runs);
    const medians cold = median_runs(runs, [&] { fs::remove_all(root.cache); }, {pzum, "refresh"});
    const medians warm = median_runs(runs, [] {}, {pzum, "refresh"});
    zumbench::row("yardstick: curl, the index alone", curl_index);
    zumbench::row("pzum refresh, cold (no cache)", cold.total);
    zumbench::row("pzum refresh, unchanged (304)", warm.total);
    // Memory beside time: the index on disk is the measure.
    std::printf("Peak memory (/usr/bin/time -v), the index being %.0f MB\n", index_bytes / 1e6);
    fs::remove_all(root.cache);
    mem_row("pzum refresh, cold (no cache)", peak_mb(work, {pzum, "refresh"}));
    mem_row("pzum refresh, unchanged (304)", peak_mb(work, {pzum, "refresh"}));
    mem_row("pzum search, from the cache", peak_mb(work, {pzum, "search", pkg(0)}));
    mem_row("pzum list --available, from the cache", peak_mb(work, {pzum, "list", "--available"}));
    // An index over its limit (zuc_max_index_size at half its size) is refused as it comes.
    const std::string limit = std::to_string(index_bytes / 2);
    {
        std::ofstream(root.dir / "etc/zum.conf", std::ios::app)
            << "zuc_max_index_size=" << limit << "\n";
        fs::remove_all(root.cache);
        char what[96];
        std::snprintf(what, sizeof what, "pzum refresh, refused at a limit of %.0f MB",
                      index_bytes / 2 / 1e6);
        mem_row(what, peak_mb(work, {pzum, "refresh"}, false));
        root.configure(urls[0], 4);
        if (!run_timed({pzum, "refresh"}).ok) std::fprintf(stderr, "refresh failed\n");
    }
    if (std::getenv("ZUM_BENCH_HTTP_CATALOGUE_ONLY")) return 0;

    std::vector<std::string> install = {pzum, "--yes", "install"};
    std::vector<std::string> curl_serial = {"curl", "-sf"};
    std::vector<std::string> curl_parallel = {"curl", "-sf", "--parallel", "--parallel-max", "4"};
    const fs::path scratch = work / "curl-out";
    for (int i = 0; i < packages; ++i) install.push_back(pkg(i));

    std::printf("\n%d packages, %.1f MB in all, downloaded and installed\n", packages,
                pkg_bytes / 1e6);
    std::printf("  %-52s %12s %13s\n", "", "no limit",
                ("limit_rate " + std::string(kLimit)).c_str());
    double serial[2], parallel[2];
    medians pz[2][2];
    for (int s = 0; s < 2; ++s) {
        std::vector<std::string> a = curl_serial, b = curl_parallel;
        for (int i = 0; i < packages; ++i) {
            const std::string url = urls[s] + "/" + pkg(i) + "-1.0.zuk";
            const std::string out = (scratch / (pkg(i) + ".zuk")).string();
            for (auto *v : {&a, &b}) v->insert(v->end(), {"-o", out, url});
        }
        auto clear = [&] {
            fs::remove_all(scratch);
            fs::create_directories(scratch);
        };
        serial[s] = median_runs(runs, clear, a).total;
        parallel[s] = median_runs(runs, clear, b).total;
        for (int p = 0; p < 2; ++p) {
            const int n = p == 0 ? 1 : 4;
            root.configure(urls[s], n);
            // A cache is kept for the mirrors it came from: another mirror needs a refresh.
            if (!run_timed({pzum, "refresh"}).ok) std::fprintf(stderr, "refresh failed\n");
            pz[s][p] = median_runs(
                runs, [&] { root.forget_installs(); }, install,
                "pzum: downloaded " + std::to_string(packages) + " files");
        }
    }
    row3("yardstick: curl, one file after another", serial[0], serial[1]);
    row3("yardstick: curl --parallel --parallel-max 4", parallel[0], parallel[1]);
    row3("pzum install, zuc_parallel=1: downloads done", pz[0][0].mark, pz[1][0].mark);
    row3("pzum install, zuc_parallel=1: installed", pz[0][0].total, pz[1][0].total);
    row3("pzum install, zuc_parallel=4: downloads done", pz[0][1].mark, pz[1][1].mark);
    row3("pzum install, zuc_parallel=4: installed", pz[0][1].total, pz[1][1].total);
    return 0;
}
