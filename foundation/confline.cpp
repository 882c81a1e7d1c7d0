// Setting lines: key before the first '=', value after it, quotes and blanks cleaned.
#include <cstring>

#include "foundation/confline.h"
#include "foundation/lconf.h"

namespace zu::confline {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}
bool quote(char c) {
    return c == '"' || c == '\'';
}

// The closing blank belongs to the word, so "include" followed by a tab or by the end of the line
// does not match.
constexpr std::string_view include_word = "include ";

} // namespace

// Keeps the first run of characters between blanks and drops the rest, so "  my key" becomes "my".
// Empty or all-blank input gives length 0.
std::size_t clean_key(char *s, std::size_t n) {
    std::size_t i = 0;
    while (i < n && blank(s[i])) ++i;
    std::size_t j = i;
    while (j < n && !blank(s[j])) ++j;
    std::memmove(s, s + i, j - i);
    return j - i;
}

// The result is never longer than the input, which is why it can be built in place. Without
// quotes, only spaces are cut at the end; a trailing tab stays.
std::size_t clean_val(char *s, std::size_t n) {
    std::size_t i = 0;
    while (i < n && blank(s[i])) ++i;
    if (i < n && quote(s[i])) {
        // Either kind of quote ends the value, unless a backslash stands right before it.
        std::size_t out = 0;
        bool after_backslash = false;
        for (std::size_t k = i + 1; k < n; ++k) {
            char c = s[k];
            if (quote(c)) {
                if (!after_backslash) break;
                // The backslash is already stored at out - 1, so the quote overwrites it: a\"b
                // becomes a"b. The flag is set only after a byte was stored, so out is at least 1
                // here.
                s[out - 1] = c;
                after_backslash = false;
                continue;
            }
            s[out++] = c;
            after_backslash = c == '\\';
        }
        // Blanks inside the quotes are kept and text after the closing quote is dropped. Without a
        // closing quote the value runs to the end.
        return out;
    }
    std::memmove(s, s + i, n - i);
    n -= i;
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

void split_line(std::string_view line, std::string &key, std::string &value) {
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        key.clear();
        value.clear();
        return;
    }
    // Only the first '=' separates: "a = b=c" gives key "a" and value "b=c".
    key.assign(line.substr(0, eq));
    key.resize(clean_key(key.data(), key.size()));
    value.assign(line.substr(eq + 1));
    value.resize(clean_val(value.data(), value.size()));
}

bool is_include(std::string_view line) {
    if (line.size() < include_word.size() || line.find('=') != std::string_view::npos) return false;
    for (std::size_t i = 0; i < include_word.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != include_word[i]) return false;
    }
    return true;
}

// Call this only for a line that is_include accepted; substr throws when the line is shorter than
// the word.
std::string include_path(std::string_view line) {
    std::string path(line.substr(include_word.size()));
    path.resize(clean_val(path.data(), path.size()));
    return path;
}

} // namespace zu::confline

void _clean_key(char *s) {
    if (!s || !*s) return;
    s[zu::confline::clean_key(s, std::strlen(s))] = '\0';
}

void _clean_val(char *s) {
    if (!s || !*s) return;
    s[zu::confline::clean_val(s, std::strlen(s))] = '\0';
}

// The raw text is copied before it is cleaned, so each buffer needs room for its whole uncleaned
// side of the '=' plus the terminator, and neither may overlap line.
void _split_line(const char *line, char *key, char *value) {
    if (key) *key = '\0';
    if (value) *value = '\0';
    if (!line) return;
    const char *eq = std::strchr(line, '=');
    if (!eq) return;
    if (key) {
        std::size_t n = static_cast<std::size_t>(eq - line);
        std::memcpy(key, line, n);
        key[zu::confline::clean_key(key, n)] = '\0';
    }
    if (value) {
        std::size_t n = std::strlen(eq + 1);
        std::memcpy(value, eq + 1, n);
        value[zu::confline::clean_val(value, n)] = '\0';
    }
}
