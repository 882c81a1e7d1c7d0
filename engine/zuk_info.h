/* The package record, in three kinds: a catalogue entry, an installed package, a package
 * file. Every string, array and byte buffer of a record belongs to it; zuk_info_free
 * releases it all. Record lists are NULL-terminated arrays of records. */
#ifndef ZUM_ENGINE_ZUK_INFO_H
#define ZUM_ENGINE_ZUK_INFO_H

#include <stddef.h>
#include <stdint.h>

#include "foundation/api.h"
#include "foundation/ekva.h"

ZUM_BEGIN_DECLS

enum { ZUK_KIND_CATALOGUE = 1, ZUK_KIND_INSTALLED = 2, ZUK_KIND_FILE = 3 };

/* Signature status of a record. */
enum {
    ZUS_VERIFIED = 1,
    ZUS_UNCHECKED = 0,
    ZUS_MISSING = -1,
    ZUS_UNTRUSTED = -2,
    ZUS_INVALID = -3,
    ZUS_CERT_EXPIRED = -4,
    ZUS_CERT_NOT_YET_VALID = -5
};

typedef struct zuk_info {
    char *name;
    char *variant; /* NULL: the default variant */
    char *version;
    char *creator;
    int arch;
    char *description;
    char **depends; /* NULL when there are none */
    int64_t data_size;
    int64_t file_size;
    char *file_hash;
    char *abs_uri;
    char *rel_uri;
    int64_t install_time;
    char install_type; /* 'X' asked for by the user, 'D' brought in as a dependency */
    char *install_head;
    int64_t *update_times; /* ended by 0; NULL when never updated */
    char *sig_subj;
    unsigned char *sig_data;
    uint32_t sig_len;
    int sig_status;
    ekva *attached;
    /* A second signature by the same signer over the same payload, RSA over SHA-256
     * (ezukRsaSha256SigData); NULL in packages made before there was one. Checked in
     * preference to sig_data when present. */
    unsigned char *sig_sha256_data;
    uint32_t sig_sha256_len;
} zuk_info;

/* New record (caller: zuk_info_free) from description text (and, for kind 2, the
 * installation text), or NULL with the reason in the log. */
ZUM_API zuk_info *zuk_info_parse(const char *label, int kind, const char *desc, const char *inst);
ZUM_API void zuk_info_free(zuk_info *zui);
/* Releases every record of a NULL-terminated record list and the list; NULL is ignored. */
ZUM_API void zum_zui_list_free(zuk_info **list);
/* New deep copy (caller: zuk_info_free); the attached record is not copied. */
ZUM_API zuk_info *zuk_info_copy(const zuk_info *zui);
/* New record (caller: ekva_free) of the attributes; for NULL, the attribute names with
 * absent values. */
ZUM_API ekva *zuk_info_ekva(const zuk_info *zui, int kind);
/* The unique name, in module storage overwritten by the next call. */
ZUM_API const char *zuk_puname(const zuk_info *zui);
ZUM_API int zum_zui_match(const zuk_info *zui, int kind, const char *name, const char *variant,
                          const char *version, int unused, ekva *attrs);
ZUM_API void zum_zui_list_sort(zuk_info ***list);
ZUM_API void zum_zui_list_bsort(zuk_info ***list);
ZUM_API void zum_zui_list_qsort(zuk_info ***list);
/* qsort comparison of two slots of a record list, by name. */
ZUM_API int zui_compare(const void *a, const void *b);
ZUM_API int zuk_file_is_zuk(const char *path);
/* Description word of a status letter (static text). */
ZUM_API const char *zuk_stat_desc(char status);

/* A dependency is a package name, optionally followed by a version constraint: one of >=,
 * <=, =, <, > and a version ("libfoo>=1.2"). A text that is not of that form is a name as a
 * whole, as it always was. */
/* The length of the name at the start of dep (NULL: 0). */
ZUM_API size_t zuk_dep_name_len(const char *dep);
/* 1 when dep names the package name (NULL: 0), whatever its constraint. */
ZUM_API int zuk_dep_names(const char *dep, const char *name);
/* The constraint of dep (">=1.2"), or "" when it has none. */
ZUM_API const char *zuk_dep_constraint(const char *dep);
/* 1 when version meets dep's constraint (strverscmp order, the one versions are chosen by);
 * a dependency without a constraint is met by every version, NULL never by a constraint. */
ZUM_API int zuk_dep_met(const char *dep, const char *version);
/* 1 when one entry of depends (NULL-terminated, may be NULL) names the package name. */
ZUM_API int zuk_dep_list_has(char *const *depends, const char *name);
/* 1 when dep is well formed: not empty, and where it holds one of < > = a name before a
 * whole constraint. */
ZUM_API int zuk_dep_valid(const char *dep);

ZUM_END_DECLS

#ifdef __cplusplus
#include "foundation/handles.h"

#include <string_view>

namespace zu {
using unique_zui = c_ptr<zuk_info, zuk_info_free>;
// The package name a dependency text names.
inline std::string_view dep_name(const char *dep) {
    return {dep ? dep : "", zuk_dep_name_len(dep)};
}
} // namespace zu
#endif

#endif
