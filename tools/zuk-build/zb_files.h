// The builder's failures and its whole-file writes.
#ifndef ZUKBUILD_ZB_FILES_H
#define ZUKBUILD_ZB_FILES_H

#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace zb {

// Every failure of the builder's library.
struct error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws error with what and the text of errno.
[[noreturn]] void fail_errno(const std::string &what);

// Writes content to path with mode through a scratch file beside it and a rename, so that
// a reader never sees half a file and a failure leaves the old file in place.
void write_whole(const std::string &path, std::string_view content, mode_t mode);

} // namespace zb

#endif
