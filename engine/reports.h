/* Reports: one package's details (labelled text, one colon-separated line, an LDIF record or
 * a UI form), lists of packages (UI table, fixed-width text table, CSV, LDIF) and action
 * plans (UI table with sizes, LDIF change records), written to a stream or to the UI layer. */
#ifndef ZUM_ENGINE_REPORTS_H
#define ZUM_ENGINE_REPORTS_H

#include <stdint.h>
#include <stdio.h>

#include "engine/plan.h"
#include "engine/zuk_info.h"
#include "foundation/api.h"
#include "foundation/ekva.h"

ZUM_BEGIN_DECLS

/* Output modes. */
enum {
    ZUM_REPORT_TEXT = 1, /* labelled lines; fixed-width table for lists */
    ZUM_REPORT_LDIF = 2,
    ZUM_REPORT_CSV = 4, /* one colon-separated line for a single package */
    ZUM_REPORT_UI_TABLE = 5,
    ZUM_REPORT_FORM = 6
};

/* Base DN of the package records written in LDIF. */
#define ZUM_REPORT_BASE_DN "dc=zum,dc=packages"

/* A fixed-width, CSV or LDIF table being written to a stream (caller: zum_ftable_end, then
 * free). */
typedef struct zum_ftable {
    int32_t with_deps;
    int32_t kind;
    int32_t mode;
    FILE *out;
    int32_t rows;
} zum_ftable;

/* Writes one package's details to out (NULL: the UI layer). 0, or the form's result. */
ZUM_API int zum_zuk_info_write(const zuk_info *zui, FILE *out, int kind, int mode);
/* Writes the list (count for the title) to out (NULL: the UI layer). 0 or -1. */
ZUM_API int zum_zuk_list_write(FILE *out, zuk_info **list, int count, int kind, int mode,
                               int with_deps);
/* Writes the action list: LDIF change records on standard output (mode 2) or a UI table,
 * with sizes in kB when with_sizes is set. 0 or -1. */
ZUM_API int zum_zua_list_write(zua **list, void *unused, const char *title, int mode,
                               int with_sizes);
/* New table on out (caller: free after zum_ftable_end), its header written; the title is
 * not written. NULL when memory is short. */
ZUM_API zum_ftable *zum_ftable_new(FILE *out, const char *title, ekva *header, int kind, int mode,
                                   int with_deps);
ZUM_API int zum_ftable_add(zum_ftable *t, ekva *row);
ZUM_API int zum_ftable_end(zum_ftable *t, void *unused);
/* Appends one LDIF attribute line (text written as UTF-8, or len bytes when binary) to the UI
 * text when there is a UI; the number of characters of the line, 0 when it cannot be built. */
ZUM_API int ldif_uiwrite(const char *name, const char *value, int len, int binary);

ZUM_END_DECLS

#endif
