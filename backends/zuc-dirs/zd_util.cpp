// Small helpers of the directory backend: directory lists and resolved paths.
#include <cstdlib>

#include "backends/zuc-dirs/zd_internal.h"
#include "foundation/handles.h"

namespace zucdirs {

// Cuts at each colon and skips empty pieces, so "/a::/b:" gives "/a" and "/b", and an empty list
// gives none.
std::vector<std::string> split_dirs(std::string_view list) {
    std::vector<std::string> out;
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        const std::string_view piece = list.substr(0, colon);
        if (!piece.empty()) out.emplace_back(piece);
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return out;
}

std::string resolve(const std::string &dir) {
    // With a null buffer realpath allocates the result, which unique_str owns; on failure errno
    // must survive the return, because locate reports it.
    zu::unique_str real(realpath(dir.c_str(), nullptr));
    if (!real) return {};
    return real.get();
}

} // namespace zucdirs
