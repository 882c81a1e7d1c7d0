// Dependency texts: a name, or a name and a version constraint ("libfoo>=1.2"). Records
// keep the text as written, so every stored list reads as before.
#include <cstring>
#include <string.h>
#include <string_view>

#include "engine/zuk_info.h"
#include "foundation/c_boundary.h"

namespace {

bool op_char(char c) {
    return c == '<' || c == '>' || c == '=';
}

struct parts {
    std::string_view name, op, version;
};

// The parts of dep; a text that is not a name with a whole constraint is all name.
parts split(std::string_view dep) {
    const std::size_t at = dep.find_first_of("<>=");
    if (at == std::string_view::npos || at == 0) return {dep, {}, {}};
    std::size_t end = at + 1;
    if (end < dep.size() && dep[end] == '=' && dep[at] != '=') ++end;
    const std::string_view version = dep.substr(end);
    if (version.empty()) return {dep, {}, {}};
    for (char c : version)
        if (op_char(c) || c == ' ' || c == '\t') return {dep, {}, {}};
    return {dep.substr(0, at), dep.substr(at, end - at), version};
}

bool met(const parts &p, const char *version) {
    if (p.op.empty()) return true;
    if (!version) return false;
    const std::string wanted(p.version);
    const int c = strverscmp(version, wanted.c_str());
    if (p.op == ">=") return c >= 0;
    if (p.op == "<=") return c <= 0;
    if (p.op == ">") return c > 0;
    if (p.op == "<") return c < 0;
    return c == 0; // "="
}

} // namespace

extern "C" {

size_t zuk_dep_name_len(const char *dep) {
    return dep ? split(dep).name.size() : 0;
}

int zuk_dep_names(const char *dep, const char *name) {
    return dep && name && split(dep).name == std::string_view(name) ? 1 : 0;
}

const char *zuk_dep_constraint(const char *dep) {
    if (!dep) return "";
    return dep + split(dep).name.size();
}

int zuk_dep_met(const char *dep, const char *version) {
    return zu::c_boundary(0, [&] { return dep && met(split(dep), version) ? 1 : 0; });
}

int zuk_dep_list_has(char *const *depends, const char *name) {
    for (char *const *d = depends; d && *d; ++d)
        if (zuk_dep_names(*d, name)) return 1;
    return 0;
}

int zuk_dep_valid(const char *dep) {
    if (!dep || !*dep) return 0;
    const std::string_view d(dep);
    if (d.find_first_of("<>=") == std::string_view::npos) return 1;
    return split(d).op.empty() ? 0 : 1;
}

} // extern "C"
