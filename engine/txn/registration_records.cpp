// The two small records a registration writes: the installation record and the file index.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileops/internal.h"
#include "engine/txn/internal.h"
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
    try {
        zu::unique_file fp(std::fopen(path.c_str(), "w"));
        if (!fp) return false;
        bool ok = put(fp.get(), "ezukInstallTime", decimal(install_time)) &&
                  put(fp.get(), "ezukInstallType", std::string(1, type));
        if (ok && head) ok = put(fp.get(), "ezukInstallHead", head);
        for (const std::int64_t *t = updates; ok && t && *t; ++t)
            ok = put(fp.get(), "ezukUpdateTime", decimal(*t));
        if (ok && append_update) ok = put(fp.get(), "ezukUpdateTime", decimal(append_update));
        return finish(fp, ok);
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool write_file_index(const std::string &path, char *const *list) {
    zu::unique_file fp(std::fopen(path.c_str(), "w"));
    if (!fp) return false;
    bool ok = true;
    for (char *const *p = list; ok && p && *p; ++p)
        ok = std::fputs(*p, fp.get()) >= 0 && std::fputc('\n', fp.get()) != EOF;
    return finish(fp, ok);
}

int record_backup(const std::string &old_dir, std::string_view path) {
    const std::string index = old_dir + "/index.txt";
    zu::fops::unique_fd fd(
        ::open(index.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    std::string line(path);
    line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd.get(), line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            // Should the cut fail too, the partial line names no path the rollback uses.
            [[maybe_unused]] int cut = ::ftruncate(fd.get(), st.st_size);
            return err;
        }
        done += static_cast<std::size_t>(n);
    }
    return fd.close() ? 0 : EIO;
}

} // namespace zu::txn
