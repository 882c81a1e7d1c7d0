// The control file of a Debian package, and what its fields become: the parser and every
// mapping of a field's text, on any input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/zuk-build/zb_deb_control.h"
#include "tools/zuk-build/zb_deb_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const zb::deb::parse_result r = zb::deb::parse_control(text);
    if (!r.ok) return 0;
    for (const zb::deb::field &f : r.ok->fields) {
        zb::deb::valid_package_name(f.value);
        if (auto v = zb::deb::version_here(f.value); v.ok) {
            // The mapping must go back to what it came from.
            if (zb::deb::version_from_here(*v.ok) != f.value) __builtin_trap();
        }
        zb::deb::arch_here(f.value);
        zb::deb::depends_here(f.value);
        zb::deb::description_here(f.value);
    }
    return 0;
}
