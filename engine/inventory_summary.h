// The stored summary of the installed directory: every entry in reading order, and for each
// package the identity of its desc.txt and inst.txt with their text, so that a listing can
// read one file instead of two per package once it has seen that nothing changed.
#ifndef ZUM_ENGINE_INVENTORY_SUMMARY_H_PUBLIC
#define ZUM_ENGINE_INVENTORY_SUMMARY_H_PUBLIC

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "engine/zum.h"
#include "foundation/api.h"

namespace zu::inventory {

// What stat tells of a record file; equal marks mean the file was not touched.
struct file_mark {
    std::uint64_t ino = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_s = 0, mtime_ns = 0;
    std::int64_t ctime_s = 0, ctime_ns = 0;
    bool operator==(const file_mark &) const = default;
};

ZUM_API file_mark mark_of(const struct stat &st);

struct summary_entry {
    enum kind : char {
        package = 'p',       // both records read; their text below
        read_again = 'u',    // a package directory whose records are read when listed
        not_directory = 'n', // passed over with its message
        hidden = 's',        // a directory whose name begins with '.'
    };
    kind what = hidden;
    std::uint64_t ino = 0; // of the directory entry
    std::string name;
    file_mark desc_mark, inst_mark;
    std::string desc, inst;
    bool operator==(const summary_entry &) const = default;
};

struct summary {
    std::vector<summary_entry> entries;
    bool operator==(const summary &) const = default;
};

// The check sum that ends a stored summary, over everything before its "end " line.
ZUM_API std::uint64_t summary_check_sum(std::string_view text);

// The summary as stored: a header line, the entries with their lengths, and a check sum.
ZUM_API std::string format_summary(const summary &s);
// The summary stored in text; nullopt when it is cut short, damaged or of another version.
ZUM_API std::optional<summary> parse_summary(std::string_view text);

// Where the handle's summary lives: installed.summary beside the installed directory, so
// that no walk of that directory meets it; empty when the handle has none.
ZUM_API std::string summary_path(zum_handle *h);

} // namespace zu::inventory

#endif
