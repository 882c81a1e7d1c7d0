// A history record of pzum, on any input: a record that parses is written again the same way
// and reads back as the same record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/pzum/history_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    pz::history_file_id(text);
    pz::history_record r;
    std::string why;
    if (!pz::parse_history(text, r, why)) return 0;
    const std::string again = pz::format_history(r);
    pz::history_record back;
    if (!pz::parse_history(again, back, why) || pz::format_history(back) != again) __builtin_trap();
    return 0;
}
