/* Read-only queries on the inventory of installed packages of an engine handle. They need no
 * lock, change nothing and re-read the inventory from disk on every call. */
#ifndef ZUM_ENGINE_INVENTORY_H
#define ZUM_ENGINE_INVENTORY_H

#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/api.h"

ZUM_BEGIN_DECLS

/* New record (caller: zuk_info_free) of the installed package in directory name, or NULL. */
ZUM_API zuk_info *zum_zul_info(zum_handle *h, const char *name);
/* Number of installed packages whose name or description matches wildcard (NULL: all); the
 * records go into a new NULL-terminated array stored in *list (caller: zum_zui_list_free),
 * which is left unchanged when none is found. Sorted by name when sort is set. */
ZUM_API int zum_list_zui(zum_handle *h, const char *wildcard, int sort, zuk_info ***list);
/* Receives one installed package's record, now the receiver's (zuk_info_free); returns
 * nonzero when it kept it, 0 when it could not (it releases the record) to stop the walk. */
typedef int (*zum_installed_take)(zuk_info *zui, void *data);
/* The walk behind zum_list_zui, for callers that build their own list: hands take every
 * installed package whose name or description matches wildcard (NULL: all), in directory
 * order, and logs the entries it passes over. Returns the number take kept, or -1 when the
 * inventory cannot be read (no installed directory, or it does not open). */
ZUM_API int zum_list_zui_walk(zum_handle *h, const char *wildcard, zum_installed_take take,
                              void *data);
/* New attribute filter (caller: ekva_free) with which zum_zui_match looks for pattern in a
 * record's description as it does in the name: the one filter of every search by name and
 * description. NULL when pattern is NULL or memory runs short. */
ZUM_API ekva *zum_description_criteria(const char *pattern);
/* New array (caller: arr_free) of the names of all installed packages, or NULL for none. */
ZUM_API char **zum_list_arr(zum_handle *h, int sort);
/* New array (caller: arr_free) of the paths in the package's file index, or NULL. */
ZUM_API char **zum_zul_file_list(zum_handle *h, const zuk_info *zui);
/* zum_zul_file_list of the installed package called name. */
ZUM_API char **zum_zul_index(zum_handle *h, const char *name);
/* New string (caller: free): the installed package whose file index lists path, or NULL. */
ZUM_API char *zum_file_owner(zum_handle *h, const char *path);
/* New array (caller: arr_free) of the system paths of the configuration files the installed
 * package name recorded (its conf fork), or NULL for none. */
ZUM_API char **zum_zul_conf_files(zum_handle *h, const char *name);
/* New array (caller: arr_free) of the configuration files of the installed package name that
 * have a new version waiting beside them (NAME.zum-new, a regular file, written by an update
 * that kept the file the user changed), two entries each: the file's system path, then that
 * of its new version. NULL for none. */
ZUM_API char **zum_zul_conf_new_files(zum_handle *h, const char *name);
/* New array (caller: arr_free) of the links the installed package name makes (its link.txt),
 * two entries per link: the link's system path, then its target as written. NULL for none. */
ZUM_API char **zum_zul_links(zum_handle *h, const char *name);
/* New array (caller: arr_free) of the installed packages that depend on name, in name
 * order, or NULL when none does. */
ZUM_API char **zum_dependson(zum_handle *h, const char *name);
/* 1 if the file at path is the package file the catalogue record describes (size and SHA-1),
 * else 0. */
ZUM_API int zum_stage_have_zuk(const char *path, const zuk_info *zui);

ZUM_END_DECLS

#endif
