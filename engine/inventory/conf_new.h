// The new version of a configuration file that an update kept because the user had changed
// it: the update writes it beside the kept file, under the same name with a suffix, for the
// user to merge.
#ifndef ZUM_ENGINE_INVENTORY_CONF_NEW_H
#define ZUM_ENGINE_INVENTORY_CONF_NEW_H

#include <string>
#include <string_view>

namespace zu::inventory {

inline constexpr std::string_view conf_new_suffix = ".zum-new";

// The system path of the new version beside the configuration file at path.
inline std::string conf_new_of(std::string_view path) {
    std::string out(path);
    out += conf_new_suffix;
    return out;
}

} // namespace zu::inventory

#endif
