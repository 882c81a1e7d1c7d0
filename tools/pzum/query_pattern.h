// The PATTERN of list and search: a shell wildcard (*, ?, [...]) or a plain word, matched
// without regard to case. A plain word means what it did before: for search a part of the
// name or description, for list the whole name or description.
#ifndef PZUM_QUERY_PATTERN_H
#define PZUM_QUERY_PATTERN_H

#include <string>

#include "engine/zuk_info.h"

namespace pz {

class query_pattern {
  public:
    enum class plain { part, whole };
    // Throws usage_error for a malformed wildcard (an unclosed [, a trailing backslash).
    query_pattern(const std::string &given, plain meaning);
    bool matches(const zuk_info &zui) const;

  private:
    bool matches_text(const char *text) const;
    std::string folded_; // the pattern in lower case, for plain words
    std::string given_;
    bool wildcard_ = false;
    plain meaning_;
};

// Sorts a record list by name and then by version in the engine's version order, so that
// 4.5.9 comes before 4.5.11; records of equal name and version keep their order.
void sort_by_name_and_version(zuk_info **list);

} // namespace pz

#endif
