// Building a record entry by entry without checking each addition: the first failure drops
// the record and every later addition does nothing, so the caller checks once at the end.
#ifndef ZUM_FOUNDATION_EKVA_BUILDER_H
#define ZUM_FOUNDATION_EKVA_BUILDER_H

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/ekva.h"
#include "foundation/handles.h"

namespace zu {

class ekva_builder {
  public:
    ekva_builder(int cap, int mode) : rec_(ekva_new(cap, mode)) {}

    void add(const char *key, const char *value) {
        ekva *rec = rec_.get();
        if (!rec) return;
        if (ekva_addval(&rec, key, value, EKVA_APPEND) <= 0) {
            rec_.reset();
            return;
        }
        // Growing may have moved the record.
        (void)rec_.release();
        rec_.reset(rec);
    }
    void add(const char *key, const std::string &value) { add(key, value.c_str()); }
    void add_number(const char *key, std::int64_t n) {
        char text[32];
        std::snprintf(text, sizeof text, "%" PRId64, n);
        add(key, text);
    }

    // The record so far, or NULL after a failure.
    ekva *get() const { return rec_.get(); }
    ekva *release() { return rec_.release(); }

  private:
    zu::unique_ekva rec_;
};

} // namespace zu

#endif
