// The header line of a repository's index (its counts, and for a signed index the version
// and expiry time a mirror cannot roll back): read strictly, written again and read back to
// the same fields, and judged for completeness and freshness as a refresh judges it.
#include <cstdint>
#include <string>
#include <string_view>

#include "backends/common/index_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    zucbase::index_header h;
    const zucbase::header_state state = zucbase::read_header(text, h);
    if (state == zucbase::header_state::read) {
        zucbase::index_header again;
        const std::string line = zucbase::header_line(h);
        if (zucbase::read_header(line, again) != zucbase::header_state::read ||
            again.fresh != h.fresh || again.version != h.version || again.expires != h.expires ||
            again.entries != h.entries || again.bytes != h.bytes)
            __builtin_trap();
    }
    // Entry counts and a held version taken from the text itself, so that every branch of
    // the judgements is reachable.
    const std::size_t entries = size % 7;
    const bool ends_complete = size > 0 && data[size - 1] == '\n';
    (void)zucbase::incomplete(text, state, h, entries, ends_complete);
    const std::uint64_t held = size > 1 ? data[1] : 0;
    std::int64_t now = h.expires;
    if (__builtin_add_overflow(h.expires, size > 2 ? data[2] - 128 : 0, &now)) now = h.expires;
    (void)zucbase::not_fresh("a mirror", h, held, now);
    (void)zucbase::expired("a repository", h.expires, now);
    (void)zucbase::utc_text(h.expires);
    return 0;
}
