// zum-bench WORKDIR PACKAGES ZUK ROOT FILES MODULE [ZUKBUILD KEY CERT TXN_FILES TXN_PACKAGES
// TXN_RUNS]: the inventory listing over PACKAGES installed packages; the unpack-and-check of
// the package ZUK (FILES files) whose signer ROOT's inventory trusts; the catalogue through
// the backend MODULE; with the last six, the install, update and removal transactions of a
// package of TXN_FILES files and of TXN_PACKAGES small packages, built with ZUKBUILD and
// signed with KEY (certificate CERT, the signer ROOT trusts), TXN_RUNS runs each.
// bench/run.sh prepares the arguments.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench_txn.h"

namespace fs = std::filesystem;

namespace zumbench {
void bench_inventory(const fs::path &work, int n);
void bench_inventory_summary(const fs::path &work, int n, int k);
void bench_extract(const fs::path &work, const fs::path &zuk, const fs::path &root, int files);
void bench_catalogue(const fs::path &work, const fs::path &zuk, const fs::path &module,
                     int installed);
void bench_txn(const fs::path &work, const txn::tools &t, int files, int packages, int runs);
} // namespace zumbench

int main(int argc, char **argv) {
    if (argc != 7 && argc != 13) {
        std::fprintf(stderr, "usage: zum-bench WORKDIR PACKAGES ZUK ROOT FILES MODULE [ZUKBUILD "
                             "KEY CERT TXN_FILES TXN_PACKAGES TXN_RUNS]\n");
        return 2;
    }
    const fs::path work = argv[1];
    zumbench::bench_inventory(work / "inventory", std::atoi(argv[2]));
    zumbench::bench_inventory_summary(work / "inventory-summary", std::atoi(argv[2]), 20);
    zumbench::bench_extract(work, argv[3], argv[4], std::atoi(argv[5]));
    zumbench::bench_catalogue(work / "catalogue", argv[3], argv[6], std::atoi(argv[2]));
    if (argc == 13) {
        const zumbench::txn::tools t{argv[7], argv[8], argv[9],
                                     fs::path(argv[4]) / "inv/certstore"};
        zumbench::bench_txn(work / "txn", t, std::atoi(argv[10]), std::atoi(argv[11]),
                            std::max(1, std::atoi(argv[12])));
    }
    return 0;
}
