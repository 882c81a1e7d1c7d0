// Matching package records against search patterns, and telling package files by name.
#include <cerrno>
#include <cstring>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>

#include "engine/zuk_info.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "foundation/textutil.h"

namespace {

// A pattern matches a text it equals, or that it matches as a shell wildcard.
bool pattern_matches(const char *pattern, const char *text) {
    // The plain comparison comes first because wildcard characters in a name may not match
    // themselves: as a wildcard, "a[1]" matches "a1" but not the text "a[1]".
    return std::strcmp(pattern, text) == 0 || fnmatch(pattern, text, 0) == 0;
}

// The size of the prefix literal includes its NUL, hence the minus one, so only the prefix is
// compared.
bool is_header(const ekva_entry *e) {
    return std::strncmp(e->key, EKVA_HEADER_PREFIX, sizeof EKVA_HEADER_PREFIX - 1) == 0;
}

// Whether some attribute pattern matches some value of the record's attribute form.
bool attrs_match(const zuk_info &zui, int kind, ekva *attrs) {
    zu::unique_ekva form(zuk_info_ekva(&zui, kind));
    if (!form) return false;
    const char *name = zui.name ? zui.name : "";
    for (ekva *p = attrs; *p; ++p) {
        const ekva_entry *want = *p;
        if (!want->key || is_header(want)) continue;
        zlog(LOG_LVL_DEBUG, "Getting values for %s in %s", want->key, name);
        // A wanted key without a value matches nothing, even when the record has that key.
        if (!want->value) continue;
        for (ekva *q = form.get(); *q; ++q) {
            const ekva_entry *have = *q;
            // Keys compare without regard to case, while the values below are case-sensitive.
            if (is_header(have) || !have->value || strcasecmp(have->key, want->key) != 0) continue;
            if (pattern_matches(want->value, have->value)) {
                zlog(LOG_LVL_DEBUG, "Found matching attribite %s with value %s: %s", want->key,
                     want->value, have->value);
                return true;
            }
        }
    }
    return false;
}

// The attribute patterns are an alternative to the name, not a further condition: they are tried
// only when a name is given and does not match.
bool name_matches(const zuk_info &zui, int kind, const char *name, ekva *attrs) {
    if (!name) return true;
    if (zui.name && pattern_matches(name, zui.name)) return true;
    return attrs && attrs_match(zui, kind, attrs);
}

// Null accepts any variant, and "" or "default" accepts only a record without one. Other texts
// must be equal, with no wildcards.
bool variant_matches(const zuk_info &zui, const char *variant) {
    if (!variant) return true;
    const bool is_default = !zui.variant || !*zui.variant;
    if (!*variant || std::strcmp(variant, "default") == 0) return is_default;
    return !is_default && std::strcmp(zui.variant, variant) == 0;
}

} // namespace

// Name, version and variant must all pass. The version is compared as exact text, so "1.0" does
// not match "1.0.0".
int zum_zui_match(const zuk_info *zui, int kind, const char *name, const char *variant,
                  const char *version, int /*unused*/, ekva *attrs) {
    if (!zui) return 0;
    if (!name_matches(*zui, kind, name, attrs)) return 0;
    if (version && (!zui->version || std::strcmp(zui->version, version) != 0)) return 0;
    return variant_matches(*zui, variant) ? 1 : 0;
}

int zuk_file_is_zuk(const char *path) {
    if (!path) return 0;
    // The suffix is checked first, so other names are turned down without touching the file
    // system.
    if (std::strcmp(_get_filename_ext(path), "zuk") != 0) {
        zlog(LOG_LVL_DEBUG, "%s has not suffix zuk", path);
        return 0;
    }
    struct stat st;
    if (stat(path, &st) != 0) {
        // errno is saved at once, before another call can change it.
        const int err = errno;
        zlog(LOG_LVL_DEBUG, "file %s could not be stated: %s", path, std::strerror(err));
        return 0;
    }
    // stat follows symbolic links, so a link to a regular file counts, while a directory named
    // "x.zuk" does not.
    return S_ISREG(st.st_mode) ? 1 : 0;
}
