// Whole-file reading shared by the configuration reader and rewriter.
#ifndef ZUM_FOUNDATION_TEXTLINES_H
#define ZUM_FOUNDATION_TEXTLINES_H

#include <cstdio>
#include <string>
#include <string_view>

namespace zu::confline {

// Reads the rest of fp into out; false on a read error (errno tells why).
bool read_all(std::FILE *fp, std::string &out);

// Calls fn(raw, text) for each line of data: raw is the line without its line feed, text
// the same cut at the first NUL byte (the line as a C string would see it). A last line
// without a line feed counts; the empty piece after a final line feed does not.
template <typename Fn> void for_each_line(std::string_view data, Fn &&fn) {
    while (!data.empty()) {
        std::size_t end = data.find('\n');
        std::string_view raw = data.substr(0, end);
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
        fn(raw, raw.substr(0, raw.find('\0')));
    }
}

} // namespace zu::confline

#endif
