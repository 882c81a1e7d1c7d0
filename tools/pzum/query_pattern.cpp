// Matching records against the queries' patterns, and ordering what they found.
#include "tools/pzum/query_pattern.h"

#include <fnmatch.h>
#include <string.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tools/pzum/pzum.h"

namespace pz {

namespace {

// Holds a list or search argument in two forms, as typed and in lower case, and tests records
// against it. The constructor decides once whether the argument is a wildcard and checks its
// syntax; matches_text then follows that choice for the name and, failing that, the description.
// Wildcards go to fnmatch, which folds case itself, while plain words are compared in lower case.
// Sorting is independent of this and reorders a null-terminated array of record pointers in place.
std::string lower(const char *s) {
    std::string out(s ? s : "");
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A backslash alone does not count, so a plain word containing one is compared literally and never
// reaches check_wildcard.
bool has_wildcard(const std::string &p) {
    return p.find_first_of("*?[") != std::string::npos;
}

// fnmatch takes an unclosed bracket as a literal '['; here it is a mistake worth saying.
void check_wildcard(const std::string &p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '\\') {
            if (++i >= p.size()) throw usage_error{"malformed pattern " + p + ": it ends in \\"};
            continue;
        }
        if (p[i] != '[') continue;
        std::size_t j = i + 1;
        if (j < p.size() && (p[j] == '!' || p[j] == '^')) ++j;
        // For "[]a]" j passes the ] at 1 and stops at the closing one at 3; "[]" runs off the end
        // and is refused.
        if (j < p.size() && p[j] == ']') ++j; // a leading ] belongs to the set
        while (j < p.size() && p[j] != ']') ++j;
        if (j >= p.size()) throw usage_error{"malformed pattern " + p + ": [ is not closed"};
        i = j;
    }
}

} // namespace

query_pattern::query_pattern(const std::string &given, plain meaning)
    : folded_(lower(given.c_str())), given_(given), wildcard_(has_wildcard(given)),
      meaning_(meaning) {
    if (wildcard_) check_wildcard(given);
}

bool query_pattern::matches_text(const char *text) const {
    if (!text) return false;
    // The pattern must cover the whole text, even under plain::part: zip* finds zipper but not
    // unzip.
    if (wildcard_) return fnmatch(given_.c_str(), text, FNM_CASEFOLD) == 0;
    const std::string t = lower(text);
    return meaning_ == plain::whole ? t == folded_ : t.find(folded_) != std::string::npos;
}

bool query_pattern::matches(const zuk_info &zui) const {
    return matches_text(zui.name) || matches_text(zui.description);
}

void sort_by_name_and_version(zuk_info **list) {
    std::size_t n = 0;
    while (list && list[n]) ++n;
    std::stable_sort(list, list + n, [](const zuk_info *a, const zuk_info *b) {
        const int by_name = std::strcmp(a->name ? a->name : "", b->name ? b->name : "");
        if (by_name != 0) return by_name < 0;
        return strverscmp(a->version ? a->version : "", b->version ? b->version : "") < 0;
    });
}

} // namespace pz
