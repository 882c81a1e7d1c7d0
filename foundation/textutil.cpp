// Tests on file names and address text.
#include "foundation/textutil.h"

#include <cstring>

extern "C" {

const char *_get_filename_ext(const char *name) {
    if (!name) return "";
    const char *dot = std::strrchr(name, '.');
    // A leading dot marks a hidden file, not an extension.
    if (!dot || dot == name) return "";
    return dot + 1;
}

int isip4str(const char *text) {
    if (!text) return 0;
    int dots = 0;
    int value = 0;
    bool group_empty = true;
    for (const char *p = text; *p; ++p) {
        if (*p == '.') {
            if (group_empty || dots == 3) return 0;
            ++dots;
            value = 0;
            group_empty = true;
        } else if (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p - '0');
            if (value > 255) return 0;
            group_empty = false;
        } else {
            return 0;
        }
    }
    return !group_empty && dots == 3 ? 1 : 0;
}

} // extern "C"
