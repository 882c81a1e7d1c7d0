// Rewriting a configuration file in place: only the values of known settings change.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "foundation/c_boundary.h"
#include "foundation/confline.h"
#include "foundation/ekva.h"
#include "foundation/filecopy.h"
#include "foundation/handles.h"
#include "foundation/lconf.h"
#include "foundation/textlines.h"

namespace {

// The new text of the file: every line as it was, except settings the record has a value
// for, which become key=value.
std::string rewritten(std::string_view old, ekva *rec) {
    std::string out, key, value;
    zu::confline::for_each_line(old, [&](std::string_view raw, std::string_view line) {
        if (!line.empty() && line[0] != '#') {
            zu::confline::split_line(line, key, value);
            const char *v = key.empty() ? nullptr : ekva_getval(rec, key.c_str());
            if (v) {
                out.append(key).append("=").append(v).append("\n");
                return;
            }
        }
        out.append(raw).append("\n");
    });
    return out;
}

int replace(const char *path, ekva *rec, int keep_prev) {
    zu::unique_file in(std::fopen(path, "r"));
    std::string old;
    if (!in || !zu::confline::read_all(in.get(), old)) {
        std::fprintf(stderr, "Failed to open <%s>: %s\n", path, std::strerror(errno));
        return -1;
    }
    const std::string next = std::string(path) + ".next";
    const std::string prev = std::string(path) + ".prev";

    // The copy gives the new file the old one's permission bits before it is rewritten.
    long copied = file_copy(next.c_str(), path, 1, 0, 0);
    if (copied < 1) {
        const char *why = copied == 0 ? "is empty" : std::strerror(errno);
        std::fprintf(stderr, "Failed to create new config as <%s>: %s\n", next.c_str(), why);
        return -1;
    }
    zu::unique_file out(std::fopen(next.c_str(), "w"));
    if (!out) {
        std::fprintf(stderr, "Failed to open <%s> for reading: %s\n", next.c_str(),
                     std::strerror(errno));
        return -1;
    }
    const std::string text = rewritten(old, rec);
    bool ok = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
    ok = std::fclose(out.release()) == 0 && ok;
    if (!ok) {
        // A short write must not replace a good file with a truncated one.
        std::fprintf(stderr, "Failed to write <%s>: %s\n", next.c_str(), std::strerror(errno));
        return -1;
    }
    in.reset();

    std::remove(prev.c_str());
    if (keep_prev) std::rename(path, prev.c_str());
    std::remove(path);
    std::rename(next.c_str(), path);
    return 0;
}

} // namespace

int lconf_replace(const char *path, ekva *rec, int keep_prev) {
    if (!path) {
        std::fputs("No config file specified\n", stderr);
        return -1;
    }
    return zu::c_boundary(
        -1, [&] { return replace(path, rec, keep_prev); },
        [&] { std::fprintf(stderr, "Out of memory while rewriting <%s>\n", path); });
}
