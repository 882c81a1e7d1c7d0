// The two small records a registration writes: the installation record and the file index.
#include "engine/txn/registration_records.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "engine/fileops/internal.h"
#include "foundation/c_boundary.h"
#include "ldif/ldif.h"

namespace zu::txn {

namespace {

bool put(std::FILE *fp, const char *name, const std::string &value) {
    return ldif_fwrite(fp, name, value.c_str(), value.size(), LDIF_PLAIN) > 0;
}

std::string decimal(std::int64_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64, n);
    return buf;
}

// fclose reports a late write error (a full disk) that fwrite did not.
bool finish(zu::unique_file &fp, bool ok) {
    return (std::fclose(fp.release()) == 0) && ok;
}

} // namespace

bool write_inst(const std::string &path, std::int64_t install_time, char type, const char *head,
                const std::int64_t *updates, std::int64_t append_update) {
    return zu::c_boundary(false, [&] {
        zu::unique_file fp(std::fopen(path.c_str(), "w"));
        if (!fp) return false;
        bool ok = put(fp.get(), "ezukInstallTime", decimal(install_time)) &&
                  put(fp.get(), "ezukInstallType", std::string(1, type));
        // A dependency nothing needs any more still has a head line (empty): the reader
        // refuses a dependency record without one.
        if (ok && (head || type == 'D')) ok = put(fp.get(), "ezukInstallHead", head ? head : "");
        for (const std::int64_t *t = updates; ok && t && *t; ++t)
            ok = put(fp.get(), "ezukUpdateTime", decimal(*t));
        if (ok && append_update) ok = put(fp.get(), "ezukUpdateTime", decimal(append_update));
        return finish(fp, ok);
    });
}

bool mark_held(const std::string &pkgdir) {
    zu::unique_file fp(std::fopen((pkgdir + "/held").c_str(), "w"));
    return fp && finish(fp, true);
}

bool write_file_index(const std::string &path, char *const *list) {
    zu::unique_file fp(std::fopen(path.c_str(), "w"));
    if (!fp) return false;
    bool ok = true;
    for (char *const *p = list; ok && p && *p; ++p)
        ok = std::fputs(*p, fp.get()) >= 0 && std::fputc('\n', fp.get()) != EOF;
    return finish(fp, ok);
}

} // namespace zu::txn
