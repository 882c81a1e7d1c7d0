/* A catalogue backend built outside the tree against the installed libzum, with nothing but
 * what `pkg-config --cflags --libs libzum` gives: two catalogue records, described as coming
 * from the shelf the configuration names. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <engine/zuc.h>

#define EXPORT __attribute__((visibility("default")))

typedef struct toy_conn {
    char *shelf;
    int refreshed;
} toy_conn;

static const char *const toy_names[] = {"alpha", "beta"};
static const char *const toy_versions[] = {"1.0", "2.1"};
enum { TOY_COUNT = 2 };

/* The record of catalogue entry i, parsed by the library as a real backend's would be. */
static zuk_info *toy_record(const toy_conn *c, int i) {
    char text[512];
    snprintf(text, sizeof text,
             "dn: ezukName=%s\nezukName: %s\nezukVersion: %s\nezukArchitecture: any\n"
             "ezukDescription: %s from %s\nezukDataSize: 10\n",
             toy_names[i], toy_names[i], toy_versions[i], toy_names[i], c->shelf);
    return zuk_info_parse(toy_names[i], ZUK_KIND_CATALOGUE, text, NULL);
}

EXPORT void *zuc_connect(ekva *conf, log_handle *log) {
    (void)log;
    const char *shelf = ekva_getval(conf, "toy_shelf");
    if (!shelf) return NULL;
    toy_conn *c = calloc(1, sizeof *c);
    if (!c) return NULL;
    c->shelf = strdup(shelf);
    if (!c->shelf) {
        free(c);
        return NULL;
    }
    return c;
}

EXPORT int zuc_refresh(void *conn) {
    ((toy_conn *)conn)->refreshed = 1;
    return 0;
}

/* Matches by name only; NULL asks for the whole catalogue. */
EXPORT int zuc_findpkg(void *conn, const char *name, const char *variant, const char *version,
                       int five, ekva *attrs, zuk_info ***result) {
    (void)variant;
    (void)version;
    (void)five;
    (void)attrs;
    const toy_conn *c = conn;
    zuk_info **list = calloc(TOY_COUNT + 1, sizeof *list);
    if (!list) return -1;
    int n = 0;
    for (int i = 0; i < TOY_COUNT; ++i) {
        if (name && strcmp(name, toy_names[i]) != 0) continue;
        list[n] = toy_record(c, i);
        if (!list[n]) {
            zum_zui_list_free(list);
            return -1;
        }
        ++n;
    }
    *result = list;
    return n;
}

/* The "package file" is one line naming the record and whether a refresh came first. */
EXPORT int64_t zuc_readpkg(void *conn, const zuk_info *zui, FILE *out) {
    const toy_conn *c = conn;
    const int written = fprintf(out, "package %s %s%s\n", zui->name, zui->version,
                                c->refreshed ? " (refreshed)" : "");
    return written < 0 ? -1 : written;
}

EXPORT void zuc_release(void *conn) {
    toy_conn *c = conn;
    if (!c) return;
    free(c->shelf);
    free(c);
}

/* Each entry point against the type the engine calls it through: a mismatch does not build. */
__attribute__((unused)) static const zuc_connect_fn toy_connect_type = zuc_connect;
__attribute__((unused)) static const zuc_refresh_fn toy_refresh_type = zuc_refresh;
__attribute__((unused)) static const zuc_findpkg_fn toy_findpkg_type = zuc_findpkg;
__attribute__((unused)) static const zuc_readpkg_fn toy_readpkg_type = zuc_readpkg;
__attribute__((unused)) static const zuc_release_fn toy_release_type = zuc_release;
