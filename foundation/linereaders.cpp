// Two small readers: one line of blank-separated words, and a whole file into memory.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/lconf.h"
#include "foundation/strlist_util.h"

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// Every run of blanks ends the word before it, even an empty one; the text after the last
// run is always the last word.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0, i = 0;
    while (i < line.size()) {
        if (!blank(line[i])) {
            ++i;
            continue;
        }
        words.push_back(line.substr(start, i - start));
        while (i < line.size() && blank(line[i])) ++i;
        start = i;
    }
    words.push_back(line.substr(start));
    return words;
}

} // namespace

char **fgets_words(FILE *fp) {
    if (!fp) return nullptr;
    char *buf = nullptr;
    std::size_t cap = 0;
    ssize_t got = getline(&buf, &cap, fp);
    zu::unique_str owner(buf);
    if (got <= 0) return nullptr;

    std::string_view line(buf, static_cast<std::size_t>(got));
    if (line.back() == '\n') {
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    line = line.substr(0, line.find('\0')); // the text of a line ends at a NUL byte
    if (line.empty() || line[0] == '#') return nullptr;
    line = line.substr(0, line.find('#'));
    return zu::c_boundary(nullptr, [&] { return zu::make_arr(split_words(line)); });
}

char *_read_file(const char *path, unsigned int *len) {
    if (len) *len = 0;
    if (!path) return nullptr;
    zu::unique_file fp(std::fopen(path, "rb"));
    if (!fp) return nullptr;
    struct stat st {};
    // The length must fit the unsigned out value, with the spare bytes on top.
    if (fstat(fileno(fp.get()), &st) != 0 || st.st_size < 0 ||
        static_cast<unsigned long long>(st.st_size) > UINT_MAX - 10)
        return nullptr;
    const auto n = static_cast<std::size_t>(st.st_size);
    zu::unique_str buf(static_cast<char *>(std::malloc(n + 10)));
    if (!buf) return nullptr;
    if (std::fread(buf.get(), 1, n, fp.get()) != n) return nullptr;
    if (len) *len = static_cast<unsigned int>(n);
    return buf.release();
}
