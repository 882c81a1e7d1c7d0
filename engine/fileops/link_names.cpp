// The links a package's link list names, as system paths with their targets, followed
// through its directory lines as strings: what the journal must undo and what the
// inventory shows, read the one way the list is applied.
#include <fcntl.h>

#include "engine/fileops/internal.h"

namespace zu::fops {

namespace {

std::string joined(const std::string &dir, const std::string &name) {
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

} // namespace

std::vector<listed_link> links_in_list(const char *list) {
    std::vector<listed_link> out;
    zu::unique_file fp = open_list(AT_FDCWD, list);
    if (!fp) return out;
    std::string cur; // "" while the directory is unknown
    std::string text;
    bool too_long = false;
    while (read_line(fp.get(), list_line_limit, text, too_long)) {
        if (text.empty() && !too_long) continue;
        std::vector<std::string> f;
        if (too_long || split_fields(text, 3, f) != line_fault::none) {
            if (too_long || text.front() != '|') cur.clear();
            continue;
        }
        const std::string &dir = f[0], &target = f[1], &name = f[2];
        if (!dir.empty()) cur = dir.front() == '/' ? dir : (cur.empty() ? "" : joined(cur, dir));
        if (target.empty() || name.empty()) continue;
        if (name.front() == '/')
            out.push_back({name, target});
        else if (!cur.empty())
            out.push_back({joined(cur, name), target});
    }
    return out;
}

} // namespace zu::fops
