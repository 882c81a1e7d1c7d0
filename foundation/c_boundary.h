// Where C++ meets the C API: no exception may cross it. Every exported function that can
// throw runs its body through c_boundary, which turns any exception (out of memory, a
// length error, anything a library threw) into the function's documented failure value.
#ifndef ZUM_FOUNDATION_C_BOUNDARY_H
#define ZUM_FOUNDATION_C_BOUNDARY_H

#include <exception>
#include <type_traits>
#include <utility>

namespace zu {

// f() when it returns; failure when it throws. The result has the body's type, so a
// failure spelt nullptr or 0 neither fails to convert nor narrows what the body returns.
template <typename R, typename F> std::invoke_result_t<F &> c_boundary(R failure, F &&f) noexcept {
    try {
        return f();
    } catch (...) {
        return failure;
    }
}

// The same, with said() run first when the body throws, for a function whose failure is
// also told in a message.
template <typename R, typename F, typename Said>
std::invoke_result_t<F &> c_boundary(R failure, F &&f, Said &&said) noexcept {
    try {
        return f();
    } catch (...) {
        said();
        return failure;
    }
}

// For functions that return nothing: an exception ends the call and is dropped. True when
// the body ran to its end, so a caller can still say what went wrong.
template <typename F> bool c_boundary_void(F &&f) noexcept {
    try {
        f();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace zu

#endif
