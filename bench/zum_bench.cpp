// zum-bench WORKDIR PACKAGES ZUK ROOT FILES MODULE: the inventory listing over PACKAGES
// installed packages; the unpack-and-check of the package ZUK (FILES files) whose signer
// ROOT's inventory trusts; the catalogue through the backend MODULE. bench/run.sh prepares
// the arguments.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace zumbench {
void bench_inventory(const fs::path &work, int n);
void bench_extract(const fs::path &work, const fs::path &zuk, const fs::path &root, int files);
void bench_catalogue(const fs::path &work, const fs::path &zuk, const fs::path &module,
                     int installed);
} // namespace zumbench

int main(int argc, char **argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: zum-bench WORKDIR PACKAGES ZUK ROOT FILES MODULE\n");
        return 2;
    }
    const fs::path work = argv[1];
    zumbench::bench_inventory(work / "inventory", std::atoi(argv[2]));
    zumbench::bench_extract(work, argv[3], argv[4], std::atoi(argv[5]));
    zumbench::bench_catalogue(work / "catalogue", argv[3], argv[6], std::atoi(argv[2]));
    return 0;
}
