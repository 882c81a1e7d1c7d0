// RAII owners for the C handles and malloc'd results the library passes around. Only for
// C++ translation units inside the project; the public API stays C. The owners of OpenSSL
// and libarchive objects are in crypto_handles.h and archive_handles.h, so that a file
// that needs neither does not pull in their headers.
#ifndef ZUM_FOUNDATION_HANDLES_H
#define ZUM_FOUNDATION_HANDLES_H

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <dirent.h>

#include "foundation/ekva.h"
#include "foundation/strlist.h"

namespace zu {

// Calls Release on a non-null pointer; usable with any C release function, so other
// modules spell their owners as c_ptr<X509, X509_free> and the like.
template <auto Release> struct c_release {
    template <typename T> void operator()(T *p) const noexcept {
        if (p) Release(p);
    }
};

template <typename T, auto Release> using c_ptr = std::unique_ptr<T, c_release<Release>>;

inline void free_void(void *p) noexcept {
    std::free(p);
}
inline void close_file(FILE *f) noexcept {
    std::fclose(f);
}
inline void close_dir(DIR *d) noexcept {
    closedir(d);
}

// malloc'd memory of any type, released with free.
template <typename T> using malloc_ptr = std::unique_ptr<T, c_release<free_void>>;
using unique_str = malloc_ptr<char>;
using unique_file = c_ptr<FILE, close_file>;
using unique_dir = c_ptr<DIR, close_dir>;
using unique_ekva = c_ptr<ekva, ekva_free>;
using unique_ekva_list = c_ptr<ekva *, ekva_list_free>;
using unique_arr = c_ptr<char *, arr_free>;

} // namespace zu

#endif
