// The intent journal as a crash leaves it: any bytes, cut off anywhere. What is read back
// must be something the recovery can act on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::optional<zu::journal::record> r =
        zu::journal::parse(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!r) return 0;
    if (r->name.empty() || r->puname.empty()) std::abort();
    if (!r->created.empty() && r->last < zu::journal::step::copy) std::abort();
    for (const std::string &p : r->created)
        if (p.empty() || p.front() != '/') std::abort();
    return 0;
}
