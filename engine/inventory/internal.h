// Pieces shared by the inventory queries: directory entries, index lines, result arrays.
#ifndef ZUM_ENGINE_INVENTORY_INTERNAL_H
#define ZUM_ENGINE_INVENTORY_INTERNAL_H

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/zum.h"
#include "foundation/handles.h"
#include "foundation/unique_fd.h"

namespace zu::inventory {

enum class entry_kind { directory, regular, other };

// What a directory entry names, following symbolic links as stat() does.
inline entry_kind kind_of(DIR *dir, const dirent *e) {
    switch (e->d_type) {
    case DT_DIR:
        return entry_kind::directory;
    case DT_REG:
        return entry_kind::regular;
    case DT_LNK:
    case DT_UNKNOWN: {
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0) return entry_kind::other;
        if (S_ISDIR(st.st_mode)) return entry_kind::directory;
        if (S_ISREG(st.st_mode)) return entry_kind::regular;
        return entry_kind::other;
    }
    default:
        return entry_kind::other;
    }
}

// Opens the regular file name of the directory d for reading, or NULL.
inline zu::unique_file open_entry(DIR *d, const char *name) {
    zu::unique_fd fd(::openat(::dirfd(d), name, O_RDONLY | O_CLOEXEC));
    if (!fd) return nullptr;
    zu::unique_file fp(::fdopen(fd.get(), "r"));
    if (fp) fd.release();
    return fp;
}

// Whether name can be one entry of an inventory directory: not empty, no '/', not "." or
// "..", so that a name taken from a record never reaches outside that directory.
inline bool is_entry_name(const char *name) {
    std::string_view n(name ? name : "");
    return !n.empty() && n.find('/') == std::string_view::npos && n != "." && n != "..";
}

// The handle's directory for a role, or NULL.
inline const char *role_dir(zum_handle *h, const char *role) {
    return h && h->dirs ? ekva_getval(h->dirs, role) : nullptr;
}

// Calls fn on each line of fp without its line feed, whole however long, until fn returns
// false; returns whether fn asked to stop.
template <typename Fn> bool for_each_line(FILE *fp, Fn fn) {
    char *raw = nullptr;
    std::size_t cap = 0;
    ssize_t n;
    bool stopped = false;
    while (!stopped && (n = ::getline(&raw, &cap, fp)) >= 0) {
        std::size_t len = static_cast<std::size_t>(n);
        if (len > 0 && raw[len - 1] == '\n') --len;
        stopped = !fn(std::string_view(raw, len));
    }
    std::free(raw);
    return stopped;
}

// A NULL-terminated, malloc'd array that owns its elements until handed out, grown by
// doubling from its first capacity.
template <typename T, auto Release> class c_array {
  public:
    enum class growth { none, allocated, grown, failed };

    explicit c_array(std::size_t first) : first_(first) {}
    ~c_array() {
        for (std::size_t i = 0; i < size_; ++i) Release(data_[i]);
        std::free(data_);
    }
    c_array(const c_array &) = delete;
    c_array &operator=(const c_array &) = delete;

    // Makes room for one more element, telling whether the array had to be made or grown.
    growth make_room() {
        if (data_ && size_ < cap_) return growth::none;
        std::size_t want = next_capacity();
        void *p = std::realloc(data_, (want + 1) * sizeof(T *));
        if (!p) return growth::failed;
        bool fresh = !data_;
        data_ = static_cast<T **>(p);
        cap_ = want;
        return fresh ? growth::allocated : growth::grown;
    }
    // Only after make_room gave room.
    void push(T *p) {
        data_[size_++] = p;
        data_[size_] = nullptr;
    }
    // The capacity the next growth asks for.
    std::size_t next_capacity() const { return data_ ? cap_ * 2 : first_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return cap_; }
    T **data() { return data_; }
    // The array, now the caller's; NULL when empty.
    T **release() {
        T **out = size_ ? data_ : nullptr;
        if (!size_) std::free(data_);
        data_ = nullptr;
        size_ = cap_ = 0;
        return out;
    }

  private:
    std::size_t first_;
    T **data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t cap_ = 0;
};

inline void free_str(char *s) {
    std::free(s);
}
using str_array = c_array<char, free_str>;

} // namespace zu::inventory

#endif
