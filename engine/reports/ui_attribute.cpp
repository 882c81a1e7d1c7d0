// One LDIF attribute line into the UI text.
#include <cstdlib>
#include <cstring>

#include "engine/reports.h"
#include "foundation/handles.h"
#include "ldif/ldif.h"
#include "ui/zumui.h"

int ldif_uiwrite(const char *name, const char *value, int len, int binary) {
    if (binary && len < 0) return 0;
    const std::size_t vlen =
        binary ? static_cast<std::size_t>(len) : (value ? std::strlen(value) : 0);
    std::size_t written = 0;
    // Text goes out as UTF-8, the same as the stream form of the reports.
    zu::unique_str line(
        ldif_write(nullptr, &written, name, value, vlen, binary ? LDIF_BINARY : LDIF_UTF8));
    if (!line) return 0;
    if (zumui) (void)zumui_line_add(zumui, line.get());
    return static_cast<int>(written);
}
