// The header of a package file lies outside its signature; info/desc.txt lies inside. Before a
// transaction writes anything, the packages it is about to install must be the ones that were
// signed: the header, and the record the transaction was planned with, must name the same
// package as the signed description. A request checks all of its packages before the first
// one is installed, since a header could add a dependency that would otherwise go in first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/package_file/internal.h"
#include "engine/txn/agreement.h"
#include "engine/txn/stage_paths.h"
#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/io.h"
#include "foundation/log.h"
#include "foundation/unique_fd.h"
#include "ldif/ldif.h"

namespace zu::txn {

namespace {

// A header holds at most this many bytes (its size field has five digits), and it carries the
// description and the signature: a longer description cannot agree with any header.
constexpr std::size_t kMaxDescription = 99999;

// The text of the regular file at path, at most kMaxDescription bytes; nullopt otherwise.
std::optional<std::string> read_description(const std::string &path) {
    // A link in the payload must not make the check read some other file of the system.
    zu::unique_fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxDescription)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (zu::read_all(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return std::nullopt;
    return text;
}

// The signed description in text (read from where, named in the message), or NULL with the
// reason logged.
zu::unique_zui parse_signed(const char *fn, const std::string &where,
                            const std::optional<std::string> &text) {
    zu::unique_zui zui;
    // The record parser reads a C string: the text ends at its first NUL.
    const std::size_t size = text ? std::strlen(text->c_str()) : 0;
    // Like a header, a signed description never makes the engine read a local file.
    if (text && !ldif_refers_to_files(text->c_str(), static_cast<long>(size)))
        zui.reset(zuk_info_parse(where.c_str(), ZUK_KIND_FILE, text->c_str(), nullptr));
    if (!zui)
        zlog(LOG_LVL_ERROR, "%s: Failed to read the signed description %s", fn, where.c_str());
    return zui;
}

// The default variant is spelt NULL or "" alike.
std::string variant_text(const zuk_info &z) {
    return z.variant ? z.variant : "";
}

std::string arch_text(const zuk_info &z) {
    const char *name = zum_arch_getname(z.arch);
    return name ? name : std::to_string(z.arch);
}

std::string depends_text(const zuk_info &z) {
    std::string out;
    for (char **d = z.depends; d && *d; ++d) {
        if (!out.empty()) out += ' ';
        out += *d;
    }
    return out;
}

// Dependencies agree when both lists hold the same names in the same order: the header is
// written as a copy of the description, so any difference is a change made after signing.
bool same_depends(const zuk_info &a, const zuk_info &b) {
    char **x = a.depends, **y = b.depends;
    for (; x && *x && y && *y; ++x, ++y)
        if (std::strcmp(*x, *y) != 0) return false;
    return !(x && *x) && !(y && *y);
}

struct field {
    const char *label;
    bool (*same)(const zuk_info &, const zuk_info &);
    std::string (*text)(const zuk_info &);
};

const field kFields[] = {
    {"name", [](const zuk_info &a, const zuk_info &b) { return std::strcmp(a.name, b.name) == 0; },
     [](const zuk_info &z) { return std::string(z.name); }},
    {"variant",
     [](const zuk_info &a, const zuk_info &b) { return variant_text(a) == variant_text(b); },
     variant_text},
    {"version",
     [](const zuk_info &a, const zuk_info &b) { return std::strcmp(a.version, b.version) == 0; },
     [](const zuk_info &z) { return std::string(z.version); }},
    {"architecture", [](const zuk_info &a, const zuk_info &b) { return a.arch == b.arch; },
     arch_text},
    {"dependencies", same_depends, depends_text},
};

// Whether claimed names the package of signed; logs the first field that differs.
bool same_package(const char *fn, const std::string &file, const char *source,
                  const zuk_info &claimed, const zuk_info &signed_zui) {
    if (!claimed.name || !claimed.version) {
        zlog(LOG_LVL_ERROR, "%s: Refusing %s: %s names no package", fn, file.c_str(), source);
        return false;
    }
    for (const field &f : kFields) {
        if (f.same(claimed, signed_zui)) continue;
        zlog(LOG_LVL_ERROR, "%s: Refusing %s: %s gives the %s <%s>, its signed info/desc.txt <%s>",
             fn, file.c_str(), source, f.label, f.text(claimed).c_str(),
             f.text(signed_zui).c_str());
        return false;
    }
    return true;
}

// Whether the header of file and the planned record (may be NULL) name the signed package.
bool agrees(const char *fn, const std::string &file, const zuk_info &header,
            const zuk_info *planned, const zuk_info &signed_zui) {
    return same_package(fn, file, "its header", header, signed_zui) &&
           (!planned || same_package(fn, file, "the planned record", *planned, signed_zui));
}

} // namespace

zu::unique_zui signed_record(const char *fn, const std::string &stage_file,
                             const std::string &new_dir, const zuk_info *planned) {
    return zu::c_boundary(zu::unique_zui(), [&] {
        const std::string path = new_dir + "/info/desc.txt";
        zu::unique_zui signed_zui = parse_signed(fn, path, read_description(path));
        if (!signed_zui) return zu::unique_zui();
        zu::zuf::header head;
        if (!zu::zuf::read_header(stage_file.c_str(), zu::zuf::reader::info, head)) {
            zlog(LOG_LVL_ERROR, "%s: Failed to read the header of %s", fn, stage_file.c_str());
            return zu::unique_zui();
        }
        if (!agrees(fn, stage_file, *head.info, planned, *signed_zui)) return zu::unique_zui();
        return signed_zui;
    });
}

bool request_agrees(zum_handle *h, const char *fn, const std::vector<const zuk_info *> &packages) {
    // A single package is checked by its own step, before it writes anything.
    if (packages.size() < 2) return true;
    return zu::c_boundary(false, [&] {
        for (const zuk_info *zui : packages) {
            const std::string file = stage_of(h, zui).file;
            zu::zuf::header head;
            const std::optional<std::string> text =
                zu::zuf::signed_entry(h, fn, file.c_str(), "info/desc.txt", kMaxDescription, head);
            const zu::unique_zui signed_zui = parse_signed(fn, "info/desc.txt of " + file, text);
            if (!signed_zui || !agrees(fn, file, *head.info, zui, *signed_zui)) {
                zlog(LOG_LVL_ERROR, "%s: Refusing the request: nothing of it was changed", fn);
                return false;
            }
        }
        return true;
    });
}

} // namespace zu::txn
