// The process-wide state of the library, defined in one place.
#include "engine/repair.h"
#include "engine/scripts.h"
#include "engine/zuc.h"
#include "engine/zum.h"
#include "foundation/log.h"
#include "ui/zumui.h"

log_handle *llog = nullptr;
zum_handle *zum = nullptr;
zumui_handle *zumui = nullptr;
int vote_mode = 2;
int textmax = ZUMUI_TEXT_SIZE;
int dry_run = 0;
int have_so = 0;

// The catalogue backend's entry points, its connection and the catalogue cache.
zuc_connect_fn zum_zuc_connect = nullptr;
zuc_refresh_fn zum_zuc_refresh = nullptr;
zuc_findpkg_fn zum_zuc_findpkg = nullptr;
zuc_readpkg_fn zum_zuc_readpkg = nullptr;
zuc_release_fn zum_zuc_release = nullptr;
zuc_prefetch_fn zum_zuc_prefetch = nullptr;
zuc_prefetch_watch_fn zum_zuc_prefetch_watch = nullptr;
zuc_take_all_fn zum_zuc_take_all = nullptr;
void *zuc = nullptr;
zuk_info **zuc_cache = nullptr;
