// The line rules of configuration files, shared by the reader, the rewriter and str2ekva.
#ifndef ZUM_FOUNDATION_CONFLINE_H
#define ZUM_FOUNDATION_CONFLINE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace zu::confline {

// Clean the n bytes at s in place; return the new length (nothing is terminated).
std::size_t clean_key(char *s, std::size_t n);
std::size_t clean_val(char *s, std::size_t n);
// Key and value of a setting line; both empty when it has no '='.
void split_line(std::string_view line, std::string &key, std::string &value);
// An include line: no '=' and "include " (any case, a real blank) in front.
bool is_include(std::string_view line);
// The cleaned path of an include line.
std::string include_path(std::string_view line);

} // namespace zu::confline

#endif
