// Pieces shared by the package searches: variant and architecture rules, the variant
// choice itself, and the result lists they hand out.
#ifndef ZUM_ENGINE_CATALOGUE_INTERNAL_H
#define ZUM_ENGINE_CATALOGUE_INTERNAL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/log.h"

namespace zu::find {

// An empty variant is the default variant too, as records read it.
inline bool is_default_variant(const zuk_info &zui) {
    return !zui.variant || !*zui.variant;
}

// Whether the request (NULL, "" or "default", or a name) admits the record's variant.
bool variant_fits(const zuk_info &zui, const char *variant);

// Whether the record is for every architecture or for the handle's own (a NULL handle has
// none); with log set, a mismatch is logged.
bool arch_fits(const zum_handle *h, const zuk_info &zui, bool log);

// Whether a DEBUG message would be written anywhere: when not, the searches skip the work
// of composing messages nobody reads.
bool debug_visible();

// The choice of one record among the records of one name: feed it the candidates in list
// order, then read the chosen index. Every decision is logged when log is set.
class variant_choice {
  public:
    // Logs which kind of variant is requested.
    variant_choice(const char *name, const char *variant, bool log);
    // One candidate: list[i], whose name is the package's.
    void consider(zuk_info *const *list, long i);
    long chosen() const { return chosen_; }

  private:
    enum class request { none, default_only, named };

    void first(const zuk_info &c, long i);
    void same_named(const zuk_info &c, long i);
    void default_candidate(const zuk_info &c, long i);
    void other_candidate(const zuk_info &c, long i);
    void take(const zuk_info &c, long i) {
        chosen_ = i;
        rec_ = &c;
    }

    request request_;
    const char *variant_;
    bool log_;
    bool fallback_allowed_;
    const char *fallback_ = nullptr; // the fallback variant, while one is chosen
    long chosen_ = -1;
    const zuk_info *rec_ = nullptr;
};

// A result list being built: owns its records until it is handed out.
class record_list {
  public:
    record_list() = default;
    ~record_list() {
        for (zuk_info *r : records_) zuk_info_free(r);
    }
    record_list(const record_list &) = delete;
    record_list &operator=(const record_list &) = delete;

    // Takes r (which may not be NULL); throws std::bad_alloc, freeing r, when full.
    void push(zuk_info *r) {
        try {
            records_.push_back(r);
        } catch (...) {
            zuk_info_free(r);
            throw;
        }
    }
    std::size_t size() const { return records_.size(); }
    // The NULL-terminated array of the records (now the caller's), with room for at least
    // room records; NULL when empty and empty_is_null. Throws std::bad_alloc.
    zuk_info **release(bool empty_is_null, std::size_t room = 0) {
        if (records_.empty() && empty_is_null) return nullptr;
        const std::size_t n = std::max(room, records_.size());
        auto **out = static_cast<zuk_info **>(std::calloc(n + 1, sizeof(zuk_info *)));
        if (!out) throw std::bad_alloc();
        for (std::size_t i = 0; i < records_.size(); ++i) out[i] = records_[i];
        records_.clear();
        return out;
    }

  private:
    std::vector<zuk_info *> records_;
};

// Number of records of a NULL-terminated list (0 for NULL).
inline std::size_t list_size(zuk_info *const *list) {
    std::size_t n = 0;
    if (list)
        while (list[n]) ++n;
    return n;
}

// The positions in cache of the records called name, in cache order, when cache is the
// indexed one (see zum_cache_index); false when it is not.
bool indexed_positions(zuk_info *const *cache, std::string_view name,
                       std::span<const std::uint32_t> &positions);

// Keeps list[keep] (when keep >= 0), releases every other record and the array.
zuk_info *keep_one(zuk_info **list, long keep);

} // namespace zu::find

#endif
