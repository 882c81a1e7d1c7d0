// The "YYYY-MM-DD HH:MM:SS" timestamps that head log lines.
#ifndef ZUM_TESTS_SUPPORT_STAMP_H
#define ZUM_TESTS_SUPPORT_STAMP_H

#include <cctype>
#include <string_view>

namespace zumtest {

inline constexpr std::size_t kStampLength = 19;

// Whether text begins with a timestamp with every field zero-padded.
inline bool starts_with_stamp(std::string_view text) {
    constexpr std::string_view form = "dddd-dd-dd dd:dd:dd";
    if (text.size() < form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
        bool ok = form[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                                 : text[i] == form[i];
        if (!ok) return false;
    }
    return true;
}

} // namespace zumtest

#endif
