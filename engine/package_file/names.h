// Names that come from a package (archive entries, link targets, package names) and the
// characters they may not hold: a line feed in a path would split a line of the file index
// or a hash list in two, and an escape sequence would speak to the terminal showing a log.
#ifndef ZUM_ENGINE_PACKAGE_FILE_NAMES_H
#define ZUM_ENGINE_PACKAGE_FILE_NAMES_H

#include <optional>
#include <string>
#include <string_view>

namespace zu::zuf {

// Whether text holds a control character: a byte below 0x20, DEL (0x7f), or a C1 control
// (U+0080 to U+009F) in its UTF-8 form.
bool has_control_chars(std::string_view text);

// text as it is shown (foundation/display_text.h), for a log line.
std::string printable(std::string_view text);

// Whether name may stand as one file name in the inventory: not empty, not beginning with
// "." (those names are the engine's own) or "-" (an option to a command), without "/" and
// without control characters.
bool plain_file_name(std::string_view name);

// The path below the unpacking directory that the entry name stands for ("./a//b" is "a/b",
// "." is ""), or nothing when it is NULL, absolute or climbs with "..".
std::optional<std::string> payload_path(const char *name);

} // namespace zu::zuf

#endif
