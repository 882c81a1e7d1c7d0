// Building records from tables and reading them back, for the record and reader tests.
#ifndef ZUM_TESTS_FOUNDATION_EKVA_TESTUTIL_H
#define ZUM_TESTS_FOUNDATION_EKVA_TESTUTIL_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ekva.h"
#include "foundation/handles.h"
#include "support/strarr.h"

namespace zumtest {

// A value that may be absent.
using opt_str = std::optional<std::string>;
using pairs = std::vector<std::pair<std::string, opt_str>>;

// The entries proper of a record, header left out.
inline pairs entries(ekva *rec) {
    pairs out;
    if (!rec) return out;
    for (size_t i = 1; rec[i]; ++i)
        out.emplace_back(rec[i]->key, rec[i]->value ? opt_str(rec[i]->value) : std::nullopt);
    return out;
}

inline std::string header(ekva *rec) {
    return rec && rec[0] ? rec[0]->key : "";
}

// A record of the given mode holding the pairs, added with mode 0 in order.
inline zu::unique_ekva make_rec(const pairs &p, int mode = EKVA_DUPS, int cap = 4) {
    ekva *rec = ekva_new(cap, mode);
    for (const auto &[k, v] : p) ekva_addval(&rec, k.c_str(), v ? v->c_str() : nullptr, 0);
    return zu::unique_ekva(rec);
}

} // namespace zumtest

#endif
