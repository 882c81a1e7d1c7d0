// Text from packages and catalogues as it may be shown: a terminal must never receive their
// control characters raw, and a reader must be able to tell every byte that was there.
//
// Valid UTF-8 stays as it is. Shown as "\xNN", byte by byte: every control character (C0
// with the line feed, DEL, and C1 in its UTF-8 form), the Unicode controls that reorder or
// break shown text (bidirectional embeddings, overrides and isolates, line and paragraph
// separators) and every byte that is not part of valid UTF-8. A backslash is doubled only
// where it would otherwise read as the start of an escape: before another backslash, an 'x'
// or an escaped byte. Read back: "\\" is a backslash, "\xNN" a byte, anything else itself.
#ifndef ZUM_FOUNDATION_DISPLAY_TEXT_H
#define ZUM_FOUNDATION_DISPLAY_TEXT_H

#include <string>
#include <string_view>

#include "foundation/api.h"

namespace zu {

// The text as one line: line feeds are escaped too.
ZUM_API std::string display_text(std::string_view text);
// The text as lines: line feeds stay and each line is escaped on its own.
ZUM_API std::string display_lines(std::string_view text);
// A message composed by the engine, which may already show a name escaped: as lines, with
// every backslash left as it is, so that what was escaped once is not escaped again.
ZUM_API std::string display_message(std::string_view text);
// Whether the text is shown as it is: valid UTF-8 without any character escaped above (a
// backslash does not count).
ZUM_API bool is_printable_utf8(std::string_view text);

} // namespace zu

#endif
