// NULL-terminated string arrays: counting, searching, copying, joining and splitting.
#include "foundation/strlist.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/strlist_util.h"

namespace {

// Counts up to the first null pointer, so a null array and an empty one both give 0.
size_t count_of(char *const *arr) {
    size_t n = 0;
    if (arr)
        while (arr[n]) ++n;
    return n;
}

} // namespace

namespace zu {

char *dup_view(std::string_view s) {
    auto *p = static_cast<char *>(std::malloc(s.size() + 1));
    if (!p) return nullptr;
    // An empty view may carry a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

char **make_arr(const std::vector<std::string_view> &pieces) {
    // Zeroed slots keep the array terminated at every step, so arr_free can release a half-filled
    // one when a copy fails.
    auto *arr = static_cast<char **>(std::calloc(pieces.size() + 1, sizeof(char *)));
    if (!arr) return nullptr;
    for (size_t i = 0; i < pieces.size(); ++i) {
        arr[i] = dup_view(pieces[i]);
        if (!arr[i]) {
            arr_free(arr);
            return nullptr;
        }
    }
    return arr;
}

} // namespace zu

extern "C" {

int arr_count(char *const *arr) {
    return static_cast<int>(count_of(arr));
}

int in_array(char *const *arr, const char *s) {
    return pos_array(arr, s) >= 0 ? 1 : 0;
}

int pos_array(char *const *arr, const char *s) {
    if (!arr || !s) return -1;
    for (size_t i = 0; arr[i]; ++i)
        if (std::strcmp(arr[i], s) == 0) return static_cast<int>(i);
    return -1;
}

char **arr_copy(char *const *arr) {
    if (!arr) return nullptr;
    const size_t n = count_of(arr);
    auto *copy = static_cast<char **>(std::calloc(n + 1, sizeof(char *)));
    if (!copy) return nullptr;
    for (size_t i = 0; i < n; ++i) {
        copy[i] = strdup(arr[i]);
        if (!copy[i]) {
            arr_free(copy);
            return nullptr;
        }
    }
    return copy;
}

// When tail is empty or memory runs out, arr comes back unchanged and still belongs to the caller.
char **arr_tail(char **arr, char *const *tail) {
    if (!arr) return nullptr;
    if (!tail) return arr;
    // Copy the tail first: it may be arr itself, which the realloc below can move.
    zu::unique_arr extra(arr_copy(tail));
    if (!extra) return arr;
    const size_t n = count_of(arr);
    const size_t m = count_of(extra.get());
    if (m == 0) return arr;
    // One block holds both lists and the terminator: 2 strings plus a tail of 3 need 6 pointers.
    // If realloc fails, the old block stays valid.
    auto *grown = static_cast<char **>(std::realloc(arr, (n + m + 1) * sizeof(char *)));
    if (!grown) return arr;
    for (size_t i = 0; i < m; ++i) grown[n + i] = extra.get()[i];
    grown[n + m] = nullptr;
    // The strings now belong to the grown array; release only extra's pointer block.
    std::free(extra.release());
    return grown;
}

char *arr2str(char *const *arr, char sep) {
    if (!arr) return nullptr;
    return zu::c_boundary(nullptr, [&] {
        std::string out;
        out.reserve(1024);
        for (size_t i = 0; arr[i]; ++i) {
            // Empty strings keep their separators: "a", "", "b" joined by ',' give "a,,b", which
            // str2arr splits into just two pieces.
            if (i > 0) out += sep;
            out += arr[i];
        }
        return zu::dup_view(out);
    });
}

char **str2arr(const char *s, char sep) {
    if (!s || !*s) return nullptr;
    return zu::c_boundary(nullptr, [&]() -> char ** {
        std::vector<std::string_view> pieces;
        std::string_view rest(s);
        // Pieces are views into s until make_arr copies them. Empty ones are skipped and don't
        // count towards the limit.
        while (!rest.empty() && pieces.size() < ARR_MAX_PIECES) {
            const size_t cut = rest.find(sep);
            const std::string_view piece = rest.substr(0, cut);
            if (!piece.empty()) pieces.push_back(piece);
            // The last piece has no separator after it; npos + 1 would wrap to 0, remove nothing
            // and repeat that piece.
            if (cut == std::string_view::npos) break;
            rest.remove_prefix(cut + 1);
        }
        // Text made only of separators, such as ",,", gives NULL rather than an empty array.
        if (pieces.empty()) return nullptr;
        return zu::make_arr(pieces);
    });
}

void arr_free(char **arr) {
    if (!arr) return;
    // The strings go first, because their pointers live in the block freed last.
    for (size_t i = 0; arr[i]; ++i) std::free(arr[i]);
    std::free(arr);
}

} // extern "C"
