// Listing the installed packages of a large inventory, beside dpkg-query listing a dpkg
// database of the same packages, and the floor of merely reading every record file.
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench_util.h"
#include "engine/inventory.h"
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
