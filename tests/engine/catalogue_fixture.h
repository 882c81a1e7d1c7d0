// Catalogues made in memory: catalogue records built the way the backend delivers them,
// record lists that own them, and the catalogue cache installed for one test.
#ifndef ZUM_TESTS_ENGINE_CATALOGUE_FIXTURE_H
#define ZUM_TESTS_ENGINE_CATALOGUE_FIXTURE_H

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/zuc.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/handles.h"

namespace cattest {

// What a catalogue record says; a NULL field is absent.
struct entry {
    const char *name;
    const char *version;
    const char *variant = nullptr;
    int arch = ZUM_ARCH_X86_64;
    const char *creator = nullptr; // tells records of equal name, variant and version apart
    const char *description = "a package";
    std::vector<std::string> depends = {};
};

inline char *dup(const char *s) {
    return s ? strdup(s) : nullptr;
}

// A new catalogue record (release: zuk_info_free), fields malloc'd as the library's are.
inline zuk_info *make_entry(const entry &e) {
    auto *zui = static_cast<zuk_info *>(std::calloc(1, sizeof(zuk_info)));
    zui->name = dup(e.name);
    zui->version = dup(e.version);
    zui->variant = dup(e.variant);
    zui->arch = e.arch;
    zui->creator = dup(e.creator);
    zui->description = dup(e.description);
    if (!e.depends.empty()) {
        zui->depends = static_cast<char **>(std::calloc(e.depends.size() + 1, sizeof(char *)));
        for (std::size_t i = 0; i < e.depends.size(); ++i)
            zui->depends[i] = strdup(e.depends[i].c_str());
    }
    zui->file_size = 1000;
    zui->file_hash = strdup("0123456789abcdef0123456789abcdef01234567");
    std::string uri = std::string(e.name ? e.name : "noname") + ".zuk";
    zui->rel_uri = strdup(uri.c_str());
    zui->abs_uri = strdup(("/srv/catalogue/" + uri).c_str());
    return zui;
}

// A NULL-terminated record list that owns its records.
class catalogue {
  public:
    catalogue() : records_{nullptr} {}
    catalogue(std::initializer_list<entry> entries) : catalogue() {
        for (const entry &e : entries) add(e);
    }
    ~catalogue() {
        for (zuk_info *r : records_) zuk_info_free(r);
    }
    catalogue(const catalogue &) = delete;
    catalogue &operator=(const catalogue &) = delete;

    void reserve(std::size_t n) { records_.reserve(n + 1); }
    void add(const entry &e) { add_record(make_entry(e)); }
    // Takes a record made elsewhere (released with the catalogue).
    void add_record(zuk_info *zui) { records_.insert(records_.end() - 1, zui); }
    zuk_info **list() { return records_.data(); }
    std::size_t size() const { return records_.size() - 1; }
    zuk_info *operator[](std::size_t i) const { return records_[i]; }

  private:
    std::vector<zuk_info *> records_; // ends with NULL
};

// Makes list the catalogue cache for the scope; the cache is NULL again afterwards.
class cache_scope {
  public:
    explicit cache_scope(zuk_info **list) { zuc_cache = list; }
    ~cache_scope() { zuc_cache = nullptr; }
    cache_scope(const cache_scope &) = delete;
    cache_scope &operator=(const cache_scope &) = delete;
};

// Some connection: the searches only check that there is one while the cache answers.
inline void *connection() {
    static int token;
    return &token;
}

using owned_list = zu::c_ptr<zuk_info *, zum_zui_list_free>;
using owned_zui = zu::unique_zui;

// The unique names of a list, in order.
inline std::vector<std::string> unames(zuk_info *const *list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; list && list[i]; ++i) out.emplace_back(zuk_puname(list[i]));
    return out;
}

// An engine handle of the given architecture that needs no inventory.
inline zum_handle machine(int arch = ZUM_ARCH_X86_64) {
    zum_handle h{};
    h.arch = arch;
    h.lock_fd = -1;
    return h;
}

} // namespace cattest

#endif
