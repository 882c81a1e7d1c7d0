// The C boundary of the transactions' public functions.
#ifndef ZUM_ENGINE_TXN_C_API_H
#define ZUM_ENGINE_TXN_C_API_H

#include <new>
#include <utility>

#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace zu::txn {

// f() through zu::c_boundary (any exception: -1), telling "<fn>: out of memory" at ERROR
// when that was the reason.
template <typename F> int c_api(const char *fn, F &&f) noexcept {
    return zu::c_boundary(-1, [&] {
        try {
            return std::forward<F>(f)();
        } catch (const std::bad_alloc &) {
            zlog(LOG_LVL_ERROR, "%s: out of memory", fn);
            throw;
        }
    });
}

} // namespace zu::txn

#endif
