// A name index of the catalogue cache. Planning asks for one package at a time, thousands of
// times; walking a cache of tens of thousands of records for each question is what the
// index saves. It holds positions, not records, and trusts the cache to stay unchanged
// between zum_cache_index and zum_cache_unindex.
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/catalogue/internal.h"
#include "engine/findpkg.h"
#include "foundation/c_boundary.h"

namespace {

struct name_index {
    zuk_info *const *cache = nullptr;
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> by_name;
};

std::unique_ptr<name_index> &current() {
    static std::unique_ptr<name_index> index;
    return index;
}

} // namespace

namespace zu::find {

bool indexed_positions(zuk_info *const *cache, std::string_view name,
                       std::span<const std::uint32_t> &positions) {
    const name_index *index = current().get();
    if (!index || !cache || index->cache != cache) return false;
    const auto it = index->by_name.find(name);
    positions = it == index->by_name.end() ? std::span<const std::uint32_t>()
                                           : std::span<const std::uint32_t>(it->second);
    return true;
}

} // namespace zu::find

extern "C" {

int zum_cache_index(zuk_info **cache) {
    current().reset();
    if (!cache) return -1;
    return zu::c_boundary(-1, [&] {
        auto index = std::make_unique<name_index>();
        index->cache = cache;
        for (std::size_t i = 0; cache[i]; ++i) {
            if (i >= UINT32_MAX) return -1;
            if (cache[i]->name)
                index->by_name[cache[i]->name].push_back(static_cast<std::uint32_t>(i));
        }
        current() = std::move(index);
        return 0;
    });
}

void zum_cache_unindex(zuk_info **cache) {
    if (!cache || (current() && current()->cache == cache)) current().reset();
}

} // extern "C"
