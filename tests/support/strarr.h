// NULL-terminated string arrays, the library's list type, to and from vectors.
#ifndef ZUM_TESTS_SUPPORT_STRARR_H
#define ZUM_TESTS_SUPPORT_STRARR_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "foundation/strlist.h"

namespace zumtest {

// The strings of arr; none for a NULL array.
inline std::vector<std::string> strings(char *const *arr) {
    std::vector<std::string> out;
    for (std::size_t i = 0; arr && arr[i]; ++i) out.emplace_back(arr[i]);
    return out;
}

// The strings of arr, or nullopt for a NULL array, where the two must be told apart.
inline std::optional<std::vector<std::string>> strings_of(char *const *arr) {
    if (!arr) return std::nullopt;
    return strings(arr);
}

// The strings of an array the caller owns, which is freed.
inline std::vector<std::string> take_strings(char **arr) {
    std::vector<std::string> out = strings(arr);
    arr_free(arr);
    return out;
}

// A malloc'd array holding copies of items, as callers of the API build them.
inline zu::unique_arr make_arr(const std::vector<std::string> &items) {
    std::vector<char *> ptrs;
    for (const auto &s : items) ptrs.push_back(const_cast<char *>(s.c_str()));
    ptrs.push_back(nullptr);
    return zu::unique_arr(arr_copy(ptrs.data()));
}

} // namespace zumtest

#endif
