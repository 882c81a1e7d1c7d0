// Hash lists as a package ships them: the input is hash/data.txt of a scratch package
// directory. Every entry read must have the shape the fork check relies on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/fileops.h"
#include "foundation/ekva.h"
#include "foundation/log.h"

namespace {

std::string scratch;

void remove_scratch() {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}

const std::string &package_dir() {
    static const std::string dir = [] {
        std::string tmpl = "/tmp/zum-fuzz-hashes.XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        scratch = tmpl;
        std::atexit(remove_scratch);
        std::filesystem::create_directories(tmpl + "/hash");
        // Every message is formatted (the format paths are part of what is tried) and
        // dropped.
        llog = log_init("/dev/null", 15, 0, 0, nullptr);
        llog->syslog_mask = 0;
        llog->stderr_mask = 0;
        return tmpl;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &dir = package_dir();
    FILE *fp = std::fopen((dir + "/hash/data.txt").c_str(), "wb");
    if (!fp) return 0;
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);

    ekva *list = nullptr;
    int rc = zum_zuf_zuk_hashes(dir.c_str(), "data", &list);
    if (rc != 0 && rc != -1) std::abort();
    if (!list) std::abort(); // the file exists, so a list is always made
    for (int i = 1; list[i]; ++i) {
        if (std::strlen(list[i]->key) != 40 || !list[i]->value || list[i]->value[0] != '/' ||
            std::strlen(list[i]->value) < 2)
            std::abort();
    }
    ekva_free(list);
    return 0;
}
