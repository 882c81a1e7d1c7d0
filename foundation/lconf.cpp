// Reading key=value configuration files, with include lines, into a record.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/c_boundary.h"
#include "foundation/conf_flag.h"
#include "foundation/confline.h"
#include "foundation/ekva_impl.h"
#include "foundation/handles.h"
#include "foundation/lconf.h"
#include "foundation/textlines.h"

namespace zu::confline {

// Loads a settings file, and the files its include lines name, into one record. The public calls
// end in lconf_read_ext, which starts one reader at depth 0. That reader takes a whole file into
// memory, then hands each setting to the shared adder and each include to itself, one level
// deeper. Included settings therefore land at the place of their include line.
bool read_all(std::FILE *fp, std::string &out) {
    char buf[65536];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, got);
    // A zero from fread means end of file or an error; only ferror tells them apart.
    return !std::ferror(fp);
}

} // namespace zu::confline

namespace {

using zu::ekva_detail::adder;

struct reader {
    ekva *&rec;
    std::optional<adder> add; // made once the record exists, shared by nested includes
    int mode;
    // Files being read, outermost first: an include of one of them is a cycle, which the
    // depth limit alone would only cut after an exponential number of reads.
    std::vector<std::pair<dev_t, ino_t>> chain{};
    // Told of every setting line with its file and line number, when set.
    std::function<void(const char *, unsigned, const std::string &)> seen{};

    void read(const char *path, int depth);
};

void reader::read(const char *path, int depth) {
    if (!path) {
        std::fputs("No config file specified\n", stderr);
        return;
    }
    // Without O_NONBLOCK a FIFO in the file's place would hold the open until a writer came.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    zu::unique_file fp(fd >= 0 ? ::fdopen(fd, "r") : nullptr);
    if (!fp) {
        std::fprintf(stderr, "Failed to open <%s>: %s\n", path, std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return;
    }
    struct stat st {};
    if (fstat(fileno(fp.get()), &st) != 0) {
        std::fprintf(stderr, "Failed to open <%s>: %s\n", path, std::strerror(errno));
        return;
    }
    // A device or a FIFO could be read for ever; a link to a regular file is fine.
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "Failed to open <%s>: is not a regular file\n", path);
        return;
    }
    if (st.st_size < 1) {
        std::fprintf(stderr, "Failed to open <%s>: is empty\n", path);
        return;
    }
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    for (const auto &open : chain)
        if (open == id) {
            std::fprintf(stderr,
                         "Include cycle: <%s> is already being read, not reading it again\n", path);
            return;
        }
    std::string data;
    if (!zu::confline::read_all(fp.get(), data)) {
        std::fprintf(stderr, "Failed to open <%s>: %s\n", path, std::strerror(errno));
        return;
    }
    fp.reset();
    if (!rec) {
        rec = ekva_new(1024, mode);
        if (!rec) return;
    }
    if (!add) add.emplace(rec);
    chain.push_back(id);

    std::string key, value;
    unsigned number = 0;
    zu::confline::for_each_line(data, [&](std::string_view, std::string_view line) {
        ++number;
        if (line.empty() || line[0] == '#') return;
        zu::confline::split_line(line, key, value);
        if (key.empty()) {
            if (!zu::confline::is_include(line)) return;
            std::string inc = zu::confline::include_path(line);
            if (depth >= LCONF_MAX_INCLUDE_DEPTH) {
                std::fprintf(stderr, "Include depth limit %d reached, not reading <%s>\n",
                             LCONF_MAX_INCLUDE_DEPTH, inc.c_str());
                return;
            }
            read(inc.c_str(), depth + 1);
            return;
        }
        if (seen) seen(path, number, key);
        if (add->add(key.c_str(), value.c_str(), mode) <= 0)
            std::fprintf(stderr, "Failed to add value <%s> for key <%s>\n", value.c_str(),
                         key.c_str());
    });
    chain.pop_back();
}

} // namespace

ekva *lconf_read(ekva *rec, const char *path) {
    return lconf_read_ext(rec, path, EKVA_REPLACE);
}

ekva *lconf_read_dups(ekva *rec, const char *path) {
    return lconf_read_ext(rec, path, EKVA_DUPS);
}

std::optional<zu::setting_place> zu::lconf_setting_place(const char *path, const char *key) {
    std::optional<setting_place> place;
    ekva *rec = nullptr;
    reader r{rec, std::nullopt, EKVA_REPLACE};
    r.seen = [&](const char *file, unsigned line, const std::string &k) {
        if (k == key) place = setting_place{file, line};
    };
    r.read(path, 0);
    ekva_free(rec);
    return place;
}

ekva *lconf_read_ext(ekva *rec, const char *path, int mode) {
    if (!zu::c_boundary_void([&] {
            reader r{rec, std::nullopt, mode};
            r.read(path, 0);
        }))
        std::fputs("Out of memory while reading configuration\n", stderr);
    return rec;
}
