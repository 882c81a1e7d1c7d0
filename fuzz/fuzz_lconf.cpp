// Configuration files, read from a real file as the engine does, in both duplicate modes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "foundation/ekva.h"
#include "foundation/lconf.h"

namespace {
std::string scratch_path() {
    return "/tmp/zum-fuzz-lconf." + std::to_string(getpid()) + ".conf";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = scratch_path();
    FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp) return 0;
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);

    // Messages about bad lines and failed includes are expected here.
    FILE *saved = stderr;
    stderr = std::fopen("/dev/null", "w");
    ekva *rec = lconf_read(nullptr, path.c_str());
    ekva_free(rec);
    ekva *dups = lconf_read_dups(nullptr, path.c_str());
    ekva_free(dups);
    std::fclose(stderr);
    stderr = saved;
    return 0;
}
