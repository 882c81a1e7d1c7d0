// Yes-or-no settings of the configuration files: the spellings they take, and where a
// setting was made, for a message about a value that is neither.
#ifndef ZUM_FOUNDATION_CONF_FLAG_H
#define ZUM_FOUNDATION_CONF_FLAG_H

#include <optional>
#include <string>
#include <string_view>

#include <strings.h>

#include "foundation/api.h"

namespace zu {

// yes/no, true/false, on/off or 1/0, in any case; nothing for any other text. Inline, so
// the catalogue modules use the same rule without reaching into the library.
inline std::optional<bool> parse_flag(std::string_view text) {
    const std::string t(text);
    for (const char *yes : {"yes", "true", "on", "1"})
        if (strcasecmp(t.c_str(), yes) == 0) return true;
    for (const char *no : {"no", "false", "off", "0"})
        if (strcasecmp(t.c_str(), no) == 0) return false;
    return std::nullopt;
}

// The file and line of the setting of key that lconf_read keeps (the last one), include
// lines followed as the reader follows them; nothing when no line sets key.
struct setting_place {
    std::string file;
    unsigned line = 0;
};
ZUM_API std::optional<setting_place> lconf_setting_place(const char *path, const char *key);

} // namespace zu

#endif
