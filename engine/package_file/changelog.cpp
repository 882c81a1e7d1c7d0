// A package's changelog, info/changelog.txt: text its maker wrote, read from the signed
// payload like the description, and optional.
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/package_file/internal.h"
#include "engine/zuf.h"
#include "foundation/c_boundary.h"

// Hands the caller a malloc'ed copy of the changelog and returns 1, or returns 0 when the package
// has none and -1 on failure; both outputs are cleared before the payload is read, so a later
// failure leaves NULL and 0.
extern "C" int zum_zuf_changelog(zum_handle *h, const char *path, char **text, size_t *len) {
    return zu::c_boundary(-1, [&]() -> int {
        if (!path || !text || !len) return -1;
        *text = nullptr;
        *len = 0;
        zu::zuf::header head;
        bool absent = false;
        const std::optional<std::string> content =
            zu::zuf::signed_entry_if_present(h, "zum_zuf_changelog", path, "info/changelog.txt",
                                             ZUF_CHANGELOG_MAX, head, absent, true);
        if (!content) return absent ? 0 : -1;
        // One byte more for the terminator, which *len leaves out: 5 bytes of text take 6.
        char *copy = static_cast<char *>(std::malloc(content->size() + 1));
        if (!copy) throw std::bad_alloc();
        std::memcpy(copy, content->data(), content->size());
        copy[content->size()] = '\0';
        *text = copy;
        *len = content->size();
        return 1;
    });
}
