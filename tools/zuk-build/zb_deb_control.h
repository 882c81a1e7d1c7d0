// The control file of a Debian binary package: one paragraph of "Field: value" lines, a
// value continued on the lines that begin with a blank. Pure text in, fields out; nothing
// here touches a file, so the parser can be fed anything.
#ifndef ZUKBUILD_ZB_DEB_CONTROL_H
#define ZUKBUILD_ZB_DEB_CONTROL_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zb::deb {

// Largest control file taken; real ones are a few kilobytes.
inline constexpr std::size_t kMaxControl = 1024 * 1024;

struct field {
    std::string name;  // as written
    std::string value; // first line without its leading blanks; continuation lines joined
                       // with '\n', each as written (leading blank kept)
};

struct control {
    std::vector<field> fields; // in file order, names unique without regard to case

    // The value of name (matched without regard to case), or nothing.
    std::optional<std::string_view> get(std::string_view name) const;
};

// The one paragraph of text; an error text when it is not a control file: a line that is
// neither a field nor a continuation, a field named twice, a second paragraph, NUL bytes,
// or more than kMaxControl bytes. Comment lines ("#...") are skipped.
struct parse_result {
    std::optional<control> ok;
    std::string error;
};
parse_result parse_control(std::string_view text);

} // namespace zb::deb

#endif
