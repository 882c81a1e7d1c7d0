// Lifetime of package records: release and deep copy.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/zuk_info.h"
#include "foundation/strlist.h"

namespace {

// Copies a string that may be absent; false only when memory is short.
bool copy_str(char *&to, const char *from) {
    // An absent source counts as success and leaves the target untouched, so the target must
    // already be null.
    if (!from) return true;
    to = strdup(from);
    return to != nullptr;
}

// The list ends at a zero. For {5, 9, 0}, n is 2, three zeroed slots are allocated and two are
// copied, so the third is already the terminator.
bool copy_update_times(zuk_info &to, const int64_t *from) {
    if (!from) return true;
    size_t n = 0;
    while (from[n] != 0) ++n;
    to.update_times = static_cast<int64_t *>(std::calloc(n + 1, sizeof(int64_t)));
    if (!to.update_times) return false;
    std::memcpy(to.update_times, from, n * sizeof(int64_t));
    return true;
}

// The length is set only once the bytes are in place, so a failed or empty copy keeps the zero
// length of a fresh record.
bool copy_bytes(unsigned char *&to, uint32_t &to_len, const unsigned char *from, uint32_t len) {
    if (!from || len == 0) return true;
    to = static_cast<unsigned char *>(std::malloc(len));
    if (!to) return false;
    std::memcpy(to, from, len);
    to_len = len;
    return true;
}

bool copy_signatures(zuk_info &to, const zuk_info &from) {
    return copy_bytes(to.sig_data, to.sig_len, from.sig_data, from.sig_len) &&
           copy_bytes(to.sig_sha256_data, to.sig_sha256_len, from.sig_sha256_data,
                      from.sig_sha256_len);
}

} // namespace

// The record owns each of these pointers. A new owned field needs its release here and its copy in
// zuk_info_copy, or two records would share one block and free it twice.
void zuk_info_free(zuk_info *zui) {
    if (!zui) return;
    std::free(zui->name);
    std::free(zui->variant);
    std::free(zui->version);
    std::free(zui->creator);
    std::free(zui->description);
    arr_free(zui->depends);
    std::free(zui->file_hash);
    std::free(zui->abs_uri);
    std::free(zui->rel_uri);
    std::free(zui->install_head);
    std::free(zui->update_times);
    std::free(zui->sig_subj);
    std::free(zui->sig_data);
    ekva_free(zui->attached);
    std::free(zui->sig_sha256_data);
    std::free(zui);
}

zuk_info *zuk_info_copy(const zuk_info *zui) {
    if (!zui) return nullptr;
    // The zeroed block matters: the copy helpers skip absent fields, and those must read as null
    // when the record is released. Until release() at the end, the holder owns the partial copy,
    // so each early return gives it up.
    zu::unique_zui copy(static_cast<zuk_info *>(std::calloc(1, sizeof(zuk_info))));
    if (!copy) return nullptr;
    zuk_info &c = *copy;
    c.arch = zui->arch;
    c.data_size = zui->data_size;
    c.file_size = zui->file_size;
    c.install_time = zui->install_time;
    c.install_type = zui->install_type;
    c.sig_status = zui->sig_status;
    if (!copy_str(c.name, zui->name) || !copy_str(c.variant, zui->variant) ||
        !copy_str(c.version, zui->version) || !copy_str(c.creator, zui->creator) ||
        !copy_str(c.description, zui->description) || !copy_str(c.file_hash, zui->file_hash) ||
        !copy_str(c.abs_uri, zui->abs_uri) || !copy_str(c.rel_uri, zui->rel_uri) ||
        !copy_str(c.install_head, zui->install_head) || !copy_str(c.sig_subj, zui->sig_subj))
        return nullptr;
    // The source list is known to exist here, so a null result means the copy failed, not that
    // there are no dependencies.
    if (zui->depends) {
        c.depends = arr_copy(zui->depends);
        if (!c.depends) return nullptr;
    }
    if (!copy_update_times(c, zui->update_times) || !copy_signatures(c, *zui)) return nullptr;
    return copy.release();
}

// Frees the records up to the null terminator and then the array itself, so the records must not
// be used elsewhere afterwards.
void zum_zui_list_free(zuk_info **list) {
    if (!list) return;
    for (zuk_info **p = list; *p; ++p) zuk_info_free(*p);
    std::free(list);
}
