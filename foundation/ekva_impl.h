// Internals shared by the ekva and lconf sources; not part of the library's API.
#ifndef ZUM_FOUNDATION_EKVA_IMPL_H
#define ZUM_FOUNDATION_EKVA_IMPL_H

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/ekva.h"

namespace zu::ekva_detail {

// Keys compare without regard to ASCII case only, whatever the locale says.
inline char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool key_equal(const char *a, const char *b);
std::string fold_key(std::string_view key);

// Capacity and mode of a record whose position 0 is a usable header.
struct header_info {
    bool valid = false;
    int cap = 0;
    int mode = 0;
};
header_info read_header(const ekva *rec);
// Whether position 0 is the header (and so skipped by counting, printing and copying).
bool has_header(const ekva *rec);
// Index of the first entry proper: 1 behind a header, else 0.
inline std::size_t first_pos(const ekva *rec) {
    return has_header(rec) ? 1 : 0;
}
// Number of positions before the terminating NULL.
std::size_t positions(const ekva *rec);

// New entry with copies of key and value (value may be NULL); NULL when memory is short.
ekva_entry *make_entry(const char *key, const char *value);
void free_entry(ekva_entry *e);

// Capacity after the doubling walk of an addition to a record holding n entries; -1 when
// it would overflow.
int grown_capacity(int cap, std::size_t n);
// New header key text for cap and mode (caller: free).
char *header_text(int cap, int mode);
// Moves rec to a block for newcap entries and rewrites its header; false leaves it as it was.
bool regrow(ekva *&rec, int newcap, int mode);

// Adds many entries to one record with exactly the effect and result of ekva_addval, but
// with an index of the keys, so that each addition costs O(1) instead of a walk.
// Records without a usable header fall back to ekva_addval.
class adder {
  public:
    explicit adder(ekva *&rec);
    int add(const char *key, const char *value, int mode);

  private:
    ekva *&rec_;
    bool indexed_ = false;
    std::size_t n_ = 0; // entries proper
    int cap_ = 0;
    int mode_ = 0;
    std::unordered_map<std::string, std::vector<std::size_t>> index_;
};

} // namespace zu::ekva_detail

#endif
