// Records made by hand, for the package record tests.
#ifndef ZUM_TESTS_ENGINE_ZUK_INFO_TESTUTIL_H
#define ZUM_TESTS_ENGINE_ZUK_INFO_TESTUTIL_H

#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/zuk_info.h"
#include "foundation/log.h"
#include "support/log_capture.h"

namespace zuitest {

// Stays only until the planning tests use zumtest::log_capture: there, as before, errors
// also reach standard error and debug lines syslog.
struct log_capture : zumtest::log_capture {
    log_capture() : zumtest::log_capture(LOG_LVL_DEBUG, LOG_LVL_ERROR) {}
};
using logged = zumtest::log_line;

struct info_deleter {
    void operator()(zuk_info *zui) const { zuk_info_free(zui); }
};
using owned_info = std::unique_ptr<zuk_info, info_deleter>;

inline char *dup_or_null(const char *s) {
    return s ? strdup(s) : nullptr;
}

// A record built the way the library builds them (malloc'd fields), for zuk_info_free.
inline owned_info make_record(const char *name, const char *version, const char *variant = nullptr,
                              int arch = 4) {
    auto *zui = static_cast<zuk_info *>(std::calloc(1, sizeof(zuk_info)));
    zui->name = dup_or_null(name);
    zui->version = dup_or_null(version);
    zui->variant = dup_or_null(variant);
    zui->arch = arch;
    return owned_info(zui);
}

} // namespace zuitest

#endif
