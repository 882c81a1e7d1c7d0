// Listing the installed packages of a large inventory, beside dpkg-query listing a dpkg
// database of the same packages, and the floor of merely reading every record file; the
// same listing through the summary, and a removal of many packages in one request.
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_util.h"
#include "engine/inventory.h"
#include "engine/plan_delete.h"
#include "engine/remove.h"
#include "engine/zum.h"
#include "foundation/strlist.h"

namespace fs = std::filesystem;

namespace zumbench {

// 100003 is prime, so the names are distinct for i from 0 to 100002, yet not in rising order: 1
// gives pkg-7919 and 13 gives pkg-2944. Sorted listings therefore have real sorting to do.
std::string pkg_name(int i) {
    return "pkg-" + std::to_string(i * 7919 % 100003);
}

namespace {

void write_file(const fs::path &p, const std::string &text) {
    std::ofstream(p, std::ios::binary) << text;
}

} // namespace

// An inventory of n packages as the transactions leave it, and a dpkg database of the same.
void make_inventory(const fs::path &dir, int n) {
    fs::create_directories(dir / "inv/installed");
    fs::create_directories(dir / "inv/fileindex");
    fs::create_directories(dir / "dpkg/info");
    fs::create_directories(dir / "dpkg/updates");
    write_file(dir / "zum.conf", "arch_name=x86_64\ndist_name=bench\n");
    // Stays open through the loop, as dpkg keeps all packages in one status file while the
    // inventory has a directory for each; it is flushed when the function returns.
    std::ofstream status(dir / "dpkg/status", std::ios::binary);
    // Both databases get the same name, version, dependencies and description. Package 120 has
    // version 1.20 and depends on libc and on pkg_name(60).
    for (int i = 0; i < n; ++i) {
        const std::string name = pkg_name(i);
        const std::string descr = "Package number " + std::to_string(i) +
                                  ", a library and tools that a real distribution ships";
        fs::path p = dir / "inv/installed" / name;
        fs::create_directories(p);
        std::string d =
            "dn: ezukName=" + name + "\nezumVersion: 2.0\nezukName: " + name + "\nezukVersion: 1." +
            std::to_string(i % 50) +
            "\nezukArchitecture: x86_64\nezukCreator: bench\nezukDescription: " + descr +
            "\nezukDependency: libc\nezukDependency: " + pkg_name(i / 2) +
            "\nezukDataSize: " + std::to_string(1000 + i) + "\n";
        write_file(p / "desc.txt", d);
        write_file(p / "inst.txt",
                   "dn: ezukName=" + name + "\nezukInstallTime: 1700000000\nezukInstallType: X\n");
        // The size here is the record's 1000 + i in whole thousands: for i = 2500 the record says
        // 3500 and this says 3.
        status << "Package: " << name << "\nStatus: install ok installed\nMaintainer: bench\n"
               << "Architecture: amd64\nVersion: 1." << i % 50 << "\nDepends: libc, "
               << pkg_name(i / 2) << "\nInstalled-Size: " << 1 + i / 1000
               << "\nDescription: " << descr << "\n\n";
    }
}

namespace {

// The contents are dropped unparsed, so the time is only that of walking the directory and of
// opening, reading and closing the files.
void read_all_records(const fs::path &installed) {
    char buf[8192];
    for (const auto &e : fs::directory_iterator(installed))
        for (const char *f : {"desc.txt", "inst.txt"}) {
            int fd = open((e.path() / f).c_str(), O_RDONLY);
            // A file that cannot be opened is skipped silently and simply adds no reading time.
            if (fd < 0) continue;
            while (read(fd, buf, sizeof buf) > 0) {
            }
            close(fd);
        }
}

} // namespace

void bench_inventory(const fs::path &work, int n) {
    make_inventory(work, n);
    zum_handle *h = zum_open((work / "inv").c_str(), (work / "zum.conf").c_str());
    if (!h) {
        std::fprintf(stderr, "cannot open the bench inventory\n");
        return;
    }
    // Set again by each timed run and printed beside n, so a listing that missed packages shows in
    // the output.
    int found = 0;
    double list_ms = median_ms([&] {
        zuk_info **list = nullptr;
        found = zum_list_zui(h, nullptr, 1, &list);
        // Freeing the list is inside the timed part, as it is for the names below.
        zum_zui_list_free(list);
    });
    double names_ms = median_ms([&] { arr_free(zum_list_arr(h, 1)); });
    zum_close(h);

    std::printf("Listing %d installed packages (%d found)\n", n, found);
    row("zum_list_zui, sorted, records parsed", list_ms);
    row("zum_list_arr, sorted names", names_ms);
    // The doubled backslash hands dpkg-query a literal \n, which it expands itself, as it does the
    // ${...} fields.
    row("dpkg-query -W of the same packages (peer)",
        median_cmd_ms({"dpkg-query", "--admindir=" + (work / "dpkg").string(), "-W",
                       "-f=${Package} ${Version}\\n"}));
    row("floor: open and read every desc.txt and inst.txt",
        median_ms([&] { read_all_records(work / "inv/installed"); }));
}

} // namespace zumbench

namespace zumbench {

namespace {

// The packages of make_inventory that nothing else needs: the last ones made.
std::vector<std::string> leaves(int n, int k) {
    std::vector<std::string> out;
    for (int i = n - k; i < n; ++i) out.push_back(pkg_name(i));
    return out;
}

// A listing by a lock holder, which leaves the summary of that inventory written.
void list_locked(const fs::path &inv, const fs::path &conf) {
    zum_handle *h = zum_open(inv.c_str(), conf.c_str());
    if (h && zum_lock(h) == 0) arr_free(zum_list_arr(h, 0));
    if (h) zum_close(h);
}

bool zum_remove_set(const fs::path &inv, const fs::path &conf,
                    const std::vector<std::string> &names) {
    zum_handle *h = zum_open(inv.c_str(), conf.c_str());
    if (!h || zum_lock(h) != 0) {
        if (h) zum_close(h);
        return false;
    }
    std::vector<const char *> args;
    for (const std::string &n : names) args.push_back(n.c_str());
    zut **plans = zum_pre_delete_set(h, args.data(), static_cast<int>(args.size()), 0);
    bool ok = plans != nullptr;
    for (zut **p = plans; p && *p; ++p) ok = zum_exe_delete(h, *p) == 0 && ok;
    zum_zut_list_free(plans);
    zum_unlock(h);
    zum_close(h);
    return ok;
}

} // namespace

// Listing through the summary a lock holder wrote, and removing k of n + 1 installed
// packages in one request, beside dpkg --purge of the same names in a dpkg database of the
// same packages.
void bench_inventory_summary(const fs::path &work, int n, int k) {
    make_inventory(work, n + 1);
    write_file(work / "zum.conf", "arch_name=x86_64\ndist_name=bench\nunsafe_io = yes\n");
    fs::create_directories(work / "inv/stagearea");
    zum_handle *h = zum_open((work / "inv").c_str(), (work / "zum.conf").c_str());
    if (!h || zum_lock(h) != 0) {
        std::fprintf(stderr, "cannot lock the bench inventory\n");
        if (h) zum_close(h);
        return;
    }
    arr_free(zum_list_arr(h, 0)); // the lock holder writes the summary
    zum_unlock(h);
    int found = 0;
    double list_ms = median_ms([&] {
        zuk_info **list = nullptr;
        found = zum_list_zui(h, nullptr, 1, &list);
        zum_zui_list_free(list);
    });
    double names_ms = median_ms([&] { arr_free(zum_list_arr(h, 1)); });
    zum_close(h);
    std::printf("Listing %d installed packages through the summary (%d found)\n", n + 1, found);
    row("zum_list_zui, sorted, records parsed", list_ms);
    row("zum_list_arr, sorted names", names_ms);

    const std::vector<std::string> names = leaves(n + 1, k);
    const fs::path copy = work / "copy";
    bool ok = true;
    std::vector<double> zum_times, cold_times, dpkg_times;
    for (int r = 0; r < repeats; ++r) {
        fs::remove_all(copy);
        fs::create_directories(copy);
        fs::copy(work / "inv", copy / "inv", fs::copy_options::recursive);
        fs::copy(work / "dpkg", copy / "dpkg", fs::copy_options::recursive);
        // A copy has other inodes, so the summary copied with it no longer holds: the first
        // removal walks; an earlier lock holder leaves one that holds.
        cold_times.push_back(median_ms(
            [&] { ok = zum_remove_set(copy / "inv", work / "zum.conf", names) && ok; }, 1));
        fs::remove_all(copy / "inv");
        fs::copy(work / "inv", copy / "inv", fs::copy_options::recursive);
        list_locked(copy / "inv", work / "zum.conf");
        zum_times.push_back(median_ms(
            [&] { ok = zum_remove_set(copy / "inv", work / "zum.conf", names) && ok; }, 1));
        std::vector<std::string> argv = {"dpkg",
                                         "--admindir=" + (copy / "dpkg").string(),
                                         "--root=" + (copy / "root").string(),
                                         "--force-not-root",
                                         "--force-unsafe-io",
                                         "--log=/dev/null",
                                         "--purge"};
        argv.insert(argv.end(), names.begin(), names.end());
        fs::create_directories(copy / "root");
        dpkg_times.push_back(median_cmd_ms(argv, {}, 1));
    }
    std::sort(zum_times.begin(), zum_times.end());
    std::sort(dpkg_times.begin(), dpkg_times.end());
    std::sort(cold_times.begin(), cold_times.end());
    std::printf("Removing %d of %d installed packages in one request, no flushes%s\n", k, n + 1,
                ok ? "" : " (A REMOVAL FAILED)");
    row("zum_pre_delete_set and zum_exe_delete", zum_times[zum_times.size() / 2]);
    row("the same, the summary not holding (a walk)", cold_times[cold_times.size() / 2]);
    row("dpkg --purge of the same names (peer)", dpkg_times[dpkg_times.size() / 2]);
    fs::remove_all(copy);
}

} // namespace zumbench
