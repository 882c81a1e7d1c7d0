// Catalogue records from LDIF text: a repository's index or the backend's cache.
#include <cstdlib>
#include <cstring>
#include <new>

#include "backends/zuc-dirs/zd_internal.h"
#include "foundation/handles.h"

namespace zucdirs {

record_list parse_catalogue(log_handle *log, const std::string &label, std::string_view text,
                            const std::function<bool(zuk_info &)> &place) {
    record_list out;
    std::size_t malformed = 0;
    std::size_t rejected = 0;
    const walk_result walk = for_each_entry(text, [&](const char *entry, long) {
        zu::unique_zui rec(zuk_info_parse(label.c_str(), ZUK_KIND_CATALOGUE, entry, nullptr));
        if (!rec) {
            ++malformed;
            return;
        }
        if (!place(*rec)) {
            ++rejected;
            return;
        }
        out.push_back(std::move(rec));
    });
    if (!walk.complete)
        note(log, LOG_LVL_WARNING, "zuc-dirs: %s ends in an incomplete entry, skipped",
             label.c_str());
    if (walk.stray)
        note(log, LOG_LVL_WARNING, "zuc-dirs: %s: %zu pieces of text outside any entry skipped",
             label.c_str(), walk.stray);
    if (malformed)
        note(log, LOG_LVL_WARNING, "zuc-dirs: %s: %zu malformed entries skipped", label.c_str(),
             malformed);
    if (rejected)
        note(log, LOG_LVL_WARNING, "zuc-dirs: %s: %zu entries without a file of their own skipped",
             label.c_str(), rejected);
    note(log, LOG_LVL_DEBUG, "zuc-dirs: %zu packages read from %s", out.size(), label.c_str());
    return out;
}

record_list read_index(log_handle *log, const repository &repo, const std::string &path,
                       const std::string &text) {
    return parse_catalogue(log, path, text, [&](zuk_info &rec) {
        // The index names a file of its own directory; anything else would lead outside it.
        if (!rec.rel_uri || !plain_name(rec.rel_uri)) return false;
        const std::string abs = repo.real + "/" + rec.rel_uri;
        char *copy = strdup(abs.c_str());
        if (!copy) throw std::bad_alloc();
        std::free(rec.abs_uri);
        rec.abs_uri = copy;
        return true;
    });
}

} // namespace zucdirs
