// Catalogue records from LDIF text: a repository's index or a backend's cache.
#include "backends/common/catalogue_text.h"

#include "backends/common/index_header.h"
#include "backends/common/note.h"
#include "foundation/handles.h"
#include "ldif/ldif.h"

namespace zucbase {

namespace {

// Whether the text consumed up to end finished with an empty line.
bool ends_in_empty_line(std::string_view text) {
    return text.ends_with("\n\n") || text.ends_with("\n\r\n");
}

} // namespace

// Hands each whole entry to the callback in text order. The entry is freed after the call, so a
// callback that needs it longer must copy it. Entries passed on before an incomplete one stay
// delivered.
walk_result for_each_entry(std::string_view text,
                           const std::function<void(const char *, long)> &each) {
    walk_result result;
    const char *const end = text.data() + text.size();
    const char *pos = text.data();
    while (pos < end) {
        char *entry = nullptr;
        long len = 0;
        const char *next = ldif_get_entry(pos, static_cast<long>(end - pos), &entry, &len);
        zu::unique_str owned(entry);
        // Stops when no further entry is found; a position that did not advance would otherwise
        // loop forever.
        if (!next || next <= pos) break;
        const std::string_view span(pos, static_cast<std::size_t>(next - pos));
        pos = next;
        if (!entry) {
            // Blank stretches between entries are normal; only a span with other characters
            // counts.
            if (span.find_first_not_of(" \t\r\n") != std::string_view::npos) ++result.stray;
            continue;
        }
        // A last entry without its closing empty line may have been cut off, so it is withheld:
        // "dn: a\n" at the end of the text gives complete = false, while "dn: a\n\n" is delivered.
        if (pos == end && !ends_in_empty_line(text)) {
            result.complete = false;
            break;
        }
        each(entry, len);
    }
    return result;
}

parsed_catalogue parse_catalogue(std::string_view label, std::string_view text,
                                 const std::function<bool(zuk_info &)> &place) {
    parsed_catalogue out;
    // A copy, because the parser takes a C string and a view need not end in NUL.
    const std::string name(label);
    // An index's header line is no entry; alone, in an index of no packages, it is no stray
    // text either.
    index_header header;
    // If the header line has no newline, find gives npos, npos + 1 is 0 and nothing is removed.
    if (read_header(text, header) == header_state::read) text.remove_prefix(text.find('\n') + 1);
    const walk_result walk = for_each_entry(text, [&](const char *entry, long) {
        zu::unique_zui rec(zuk_info_parse(name.c_str(), ZUK_KIND_CATALOGUE, entry, nullptr));
        if (!rec) {
            ++out.malformed;
            return;
        }
        // place sees only records that parsed and may change them, so it runs before the record is
        // stored; a refused one is freed here.
        if (!place(*rec)) {
            ++out.rejected;
            return;
        }
        out.records.push_back(std::move(rec));
    });
    out.complete = walk.complete;
    out.stray = walk.stray;
    return out;
}

void report_skipped(log_handle *log, const char *module, std::string_view label,
                    const parsed_catalogue &parsed) {
    // The label is printed by length, as it need not be terminated; the precision of %.*s has to
    // be an int.
    const int n = static_cast<int>(label.size());
    const char *l = label.data();
    if (!parsed.complete)
        note(log, LOG_LVL_WARNING, "%s: %.*s ends in an incomplete entry, skipped", module, n, l);
    if (parsed.stray)
        note(log, LOG_LVL_WARNING, "%s: %.*s: %zu pieces of text outside any entry skipped", module,
             n, l, parsed.stray);
    if (parsed.malformed)
        note(log, LOG_LVL_WARNING, "%s: %.*s: %zu malformed entries skipped", module, n, l,
             parsed.malformed);
    if (parsed.rejected)
        note(log, LOG_LVL_WARNING, "%s: %.*s: %zu entries without a file of their own skipped",
             module, n, l, parsed.rejected);
    note(log, LOG_LVL_DEBUG, "%s: %zu packages read from %.*s", module, parsed.records.size(), n,
         l);
}

} // namespace zucbase
