// The installed directory's summary as a damaged disk or a careless hand may leave it: any
// bytes, and any body under a right header and check sum, so that the entries themselves
// are tried too. What reads back must write out to a text that reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/inventory_summary.h"

namespace {

void check(std::string_view text) {
    const auto s = zu::inventory::parse_summary(text);
    if (!s) return;
    for (const auto &e : s->entries)
        if (e.name.empty() || e.name.find('/') != std::string::npos) std::abort();
    const auto again = zu::inventory::parse_summary(zu::inventory::format_summary(*s));
    if (!again || !(*again == *s)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    check(bytes);
    std::string framed = "zum installed summary 1\n";
    framed.append(bytes);
    const std::uint64_t sum = zu::inventory::summary_check_sum(framed);
    framed += "end " + std::to_string(sum) + "\n";
    check(framed);
    return 0;
}
