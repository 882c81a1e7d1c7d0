// Internal helpers shared by the string-list and CSV sources; not part of the API.
#ifndef ZUM_FOUNDATION_STRLIST_UTIL_H
#define ZUM_FOUNDATION_STRLIST_UTIL_H

#include <string_view>
#include <vector>

namespace zu {

// malloc'd NUL-terminated copy of s, or nullptr when memory is short.
char *dup_view(std::string_view s);
// New NULL-terminated array of copies of pieces (caller: arr_free), or nullptr.
char **make_arr(const std::vector<std::string_view> &pieces);

} // namespace zu

#endif
