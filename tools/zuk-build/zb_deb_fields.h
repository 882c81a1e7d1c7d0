// What the fields of a Debian control file become in a package description: the name, the
// version written as a plain file name, the architecture's name here, the dependencies
// without what cannot be said here, the description. Pure text in and out.
#ifndef ZUKBUILD_ZB_DEB_FIELDS_H
#define ZUKBUILD_ZB_DEB_FIELDS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zb::deb {

// A result, or the reason there is none.
template <class T> struct mapped {
    std::optional<T> ok;
    std::string error;
};

// A Debian package name: lower-case letters, digits, '+', '-' and '.', at least two,
// beginning with a letter or digit.
bool valid_package_name(std::string_view name);

// The version as a plain file name. Debian versions hold letters, digits and . + ~ - and
// the colon of an epoch ("1:2.3-1"); the colon, which URIs and some file systems take
// otherwise, is written as '_', which no Debian version holds, so the mapping goes both
// ways: 1:2.3-1 <-> 1_2.3-1.
mapped<std::string> version_here(std::string_view debian);
std::string version_from_here(std::string_view here);

// amd64 -> x86_64 and so on; all -> any. Nothing for an architecture without a
// counterpart here.
std::optional<std::string> arch_here(std::string_view debian);

// The names a Depends or Pre-Depends value asks for, with a warning for each thing left
// out: version constraints, alternatives after the first. Architecture qualifiers
// (":any") are dropped without one. An error for what is not a dependency list.
struct depends_result {
    std::vector<std::string> names;
    std::vector<std::string> warnings;
};
mapped<depends_result> depends_here(std::string_view value);

// The synopsis (the first line) and the whole description as text: the synopsis, then
// the extended lines without their leading blank, " ." standing for an empty line.
struct description_text {
    std::string synopsis;
    std::string whole;
};
description_text description_here(std::string_view value);

} // namespace zb::deb

#endif
