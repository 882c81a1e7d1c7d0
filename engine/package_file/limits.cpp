// One archive walk measured against the payload limits.
#include "engine/package_file/limits.h"

#include <cstdio>
#include <limits>

#include "engine/zuf.h"
#include "foundation/log.h"

namespace zu::zuf {

bool budget::too_big() {
    zlog(LOG_LVL_ERROR, "%s: %s expands to more than %lld bytes (%s), stopping", fn_, path_,
         static_cast<long long>(limits_.expanded), kExpandedKey);
    return false;
}

bool budget::admit_entry(std::int64_t size) {
    if (++entries_ > limits_.entries) {
        zlog(LOG_LVL_ERROR, "%s: %s holds more than %lld entries (%s), stopping", fn_, path_,
             static_cast<long long>(limits_.entries), kEntriesKey);
        return false;
    }
    // The data of an entry is decompressed whether it is written or skipped.
    const std::int64_t done = archive_filter_bytes(in_, 0);
    if (size < 0 || size > limits_.expanded || done > limits_.expanded - size) return too_big();
    return true;
}

bool budget::within() {
    return archive_filter_bytes(in_, 0) <= limits_.expanded || too_big();
}

} // namespace zu::zuf
