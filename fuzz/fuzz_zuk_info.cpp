// Package records from their LDIF texts, in the three kinds. For the installed kind the
// input holds the description, a NUL, then the installation record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/zuk_info.h"
#include "foundation/ekva.h"
#include "foundation/log.h"

namespace {

void init_log() {
    static const bool ready = [] {
        llog = log_init("/dev/null", 15, 0, 0, nullptr);
        llog->syslog_mask = 0;
        llog->stderr_mask = 0;
        return true;
    }();
    (void)ready;
}

// Every record parsed must survive the operations that callers apply to it.
void exercise(zuk_info *zui, int kind) {
    if (!zui) return;
    if (!zui->name || !zui->version || !zui->description) std::abort();
    zuk_info *copy = zuk_info_copy(zui);
    if (!copy || std::strcmp(copy->name, zui->name) != 0 || copy->sig_len != zui->sig_len)
        std::abort();
    ekva_free(zuk_info_ekva(copy, kind));
    zuk_puname(copy);
    zuk_info_free(copy);
    zuk_info_free(zui);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    init_log();
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *all = text.c_str();
    exercise(zuk_info_parse("fuzz", ZUK_KIND_CATALOGUE, all, nullptr), ZUK_KIND_CATALOGUE);
    exercise(zuk_info_parse("fuzz", ZUK_KIND_FILE, all, nullptr), ZUK_KIND_FILE);

    const std::size_t nul = text.find('\0');
    const std::string desc = text.substr(0, nul);
    const char *inst = nul == std::string::npos ? nullptr : all + nul + 1;
    exercise(zuk_info_parse("fuzz", ZUK_KIND_INSTALLED, desc.c_str(), inst), ZUK_KIND_INSTALLED);
    return 0;
}
