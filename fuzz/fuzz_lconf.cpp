// Configuration files, read from a real file as the engine does, in every duplicate mode;
// each line split as a setting, the place of the first setting looked up, and the file
// rewritten with what was read.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/conf_flag.h"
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
    const bool read_any = rec != nullptr;
    ekva_free(rec);
    ekva *dups = lconf_read_dups(nullptr, path.c_str());
    ekva_free(dups);
    ekva_free(lconf_read_ext(nullptr, path.c_str(), 1));

    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string first_key;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.find('\0') != std::string::npos) continue;
        std::vector<char> key(line.size() + 1), value(line.size() + 1);
        _split_line(line.c_str(), key.data(), value.data());
        _clean_key(key.data());
        _clean_val(value.data());
        if (first_key.empty() && key[0]) first_key = key.data();
    }
    if (!first_key.empty()) (void)zu::lconf_setting_place(path.c_str(), first_key.c_str());
    if (read_any) {
        ekva *again = lconf_read(nullptr, path.c_str());
        if (again) {
            lconf_replace(path.c_str(), again, 0);
            lconf_replace(path.c_str(), again, 1);
            ekva_free(again);
        }
    }
    std::fclose(stderr);
    stderr = saved;
    return 0;
}
