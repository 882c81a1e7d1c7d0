// A catalogue backend that lacks zuc_readpkg: the loader must refuse it as a whole.
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT void *zuc_connect(void *, void *) {
    return nullptr;
}
EXPORT int zuc_refresh(void *) {
    return -1;
}
EXPORT int zuc_findpkg(void *, const char *, const char *, const char *, int, void *,
                       void ***result) {
    if (result) *result = nullptr;
    return 0;
}
EXPORT void zuc_release(void *) {}
