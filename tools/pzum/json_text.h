// Text as a JSON string: package text is shown escaped first (foundation/display_text.h),
// so every document is valid UTF-8 whatever a package holds.
#ifndef PZUM_JSON_TEXT_H
#define PZUM_JSON_TEXT_H

#include <string>
#include <string_view>

namespace pz {

// The text quoted as a JSON string.
std::string json_string(std::string_view text);

} // namespace pz

#endif
