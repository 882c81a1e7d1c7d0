// Loading the catalogue backend module and filling the catalogue cache from it.
#include "engine/zuc.h"

#include <cstdio>
#include <new>
#include <string>

#include <dlfcn.h>

#include "engine/catalogue/module_file.h"
#include "engine/findpkg.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace {

// The loader's last error as text; dlerror gives NULL when it has nothing to say.
std::string loader_error(const char *fallback) {
    const char *err = dlerror();
    return err ? err : fallback;
}

// Resolves name in handle into out; false when the module lacks it.
template <typename Fn> bool resolve(void *handle, const char *name, Fn &out, std::string &err) {
    dlerror();
    void *sym = dlsym(handle, name);
    const char *msg = dlerror();
    if (msg || !sym) {
        err = msg ? msg : std::string(name) + ": symbol has no address";
        return false;
    }
    out = reinterpret_cast<Fn>(sym);
    return true;
}

} // namespace

extern "C" {

void *zum_zuc_load(const char *path) {
    return zu::c_boundary(nullptr, [&]() -> void * {
        // dlopen(NULL) would hand back the program itself, whose symbols are no backend.
        if (!path) {
            std::fprintf(stderr, "Failed to load backend %s: %s\n", "(null)", "no module path");
            return nullptr;
        }
        if (const auto fault = zu::catalogue::module_file_fault(path)) {
            std::fprintf(stderr, "Failed to load backend %s: %s\n", path, fault->c_str());
            return nullptr;
        }
        dlerror();
        void *handle = dlopen(path, RTLD_LAZY);
        if (!handle) {
            const std::string err = loader_error("unknown loader error");
            std::fprintf(stderr, "Failed to load backend %s: %s\n", path, err.c_str());
            return nullptr;
        }

        // The process-wide pointers change only once the whole set resolved, so a failed
        // load never leaves some of them pointing into a module that is gone.
        zuc_connect_fn connect = nullptr;
        zuc_refresh_fn refresh = nullptr;
        zuc_findpkg_fn findpkg = nullptr;
        zuc_readpkg_fn readpkg = nullptr;
        zuc_release_fn release = nullptr;
        std::string err;
        const char *missing = nullptr;
        if (!resolve(handle, "zuc_connect", connect, err))
            missing = "zum_zuc_connect";
        else if (!resolve(handle, "zuc_refresh", refresh, err))
            missing = "zum_zuc_refresh";
        else if (!resolve(handle, "zuc_findpkg", findpkg, err))
            missing = "zum_zuc_findpkg";
        else if (!resolve(handle, "zuc_readpkg", readpkg, err))
            missing = "zum_zuc_readpkg";
        else if (!resolve(handle, "zuc_release", release, err))
            missing = "zum_zuc_release";
        if (missing) {
            dlclose(handle);
            std::fprintf(stderr, "Failure resolving %s: %s\n", missing, err.c_str());
            return nullptr;
        }
        zum_zuc_connect = connect;
        zum_zuc_refresh = refresh;
        zum_zuc_findpkg = findpkg;
        zum_zuc_readpkg = readpkg;
        zum_zuc_release = release;
        // Optional: without it the staging fetches one file at a time.
        std::string unused;
        zum_zuc_prefetch = nullptr;
        resolve(handle, "zuc_prefetch", zum_zuc_prefetch, unused);
        zum_zuc_prefetch_watch = nullptr;
        resolve(handle, "zuc_prefetch_watch", zum_zuc_prefetch_watch, unused);
        // Optional: without it the cache is filled with copies of the module's records.
        zum_zuc_take_all = nullptr;
        resolve(handle, "zuc_take_all", zum_zuc_take_all, unused);
        return handle;
    });
}

int zum_zuc_close(void *handle) {
    if (!handle) return -1;
    // Pointers into the module that is going away must not outlive it.
    dlerror();
    if (dlsym(handle, "zuc_connect") == reinterpret_cast<void *>(zum_zuc_connect)) {
        zum_zuc_connect = nullptr;
        zum_zuc_refresh = nullptr;
        zum_zuc_findpkg = nullptr;
        zum_zuc_readpkg = nullptr;
        zum_zuc_release = nullptr;
        zum_zuc_prefetch = nullptr;
        zum_zuc_prefetch_watch = nullptr;
        zum_zuc_take_all = nullptr;
    }
    return dlclose(handle) == 0 ? 0 : -1;
}

zuk_info **zum_zuc_cache_fill(void *conn) {
    if (!zum_zuc_findpkg) return nullptr;
    zuk_info **list = nullptr;
    const int count = zum_zuc_take_all
                          ? zum_zuc_take_all(conn, &list)
                          : zum_zuc_findpkg(conn, nullptr, nullptr, nullptr, 5, nullptr, &list);
    zlog(LOG_LVL_DEBUG, "Number of packages cached: %d", count);
    if (count <= 0) {
        zum_zui_list_free(list);
        return nullptr;
    }
    // Exact-name searches (every plan step asks for one) then read an index, not the list.
    zum_cache_index(list);
    return list;
}

void zum_cache_free(zuk_info **cache) {
    zum_cache_unindex(cache);
    zum_zui_list_free(cache);
}

} // extern "C"
