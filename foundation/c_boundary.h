// Where C++ meets the C API: no exception may cross it. Every exported function that can
// throw runs its body through c_boundary, which turns any exception (out of memory, a
// length error, anything a library threw) into the function's documented failure value.
#ifndef ZUM_FOUNDATION_C_BOUNDARY_H
#define ZUM_FOUNDATION_C_BOUNDARY_H

#include <exception>
#include <utility>

namespace zu {

// f() when it returns; failure when it throws.
template <typename R, typename F> R c_boundary(R failure, F &&f) noexcept {
    try {
        return std::forward<F>(f)();
    } catch (...) {
        return failure;
    }
}

// For functions that return nothing: an exception ends the call and is dropped.
template <typename F> void c_boundary_void(F &&f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (...) {
    }
}

} // namespace zu

#endif
