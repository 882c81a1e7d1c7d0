// Escaping and the words of the intent journal.
#include "engine/txn/journal/text.h"

#include <array>
#include <utility>

namespace zu::journal::text {

namespace {

// Spells the journal's fields and words for both directions. escape and unescape are inverses that
// keep spaces and line feeds out of a field, and the two tables serve the lookups from value to
// word and from word to value, so writer and reader cannot drift apart.
constexpr std::array<std::pair<txn_kind, const char *>, 3> kKinds = {{
    {txn_kind::install, "install"},
    {txn_kind::update, "update"},
    {txn_kind::remove, "remove"},
}};

// A new step needs an entry here: without one step_word gives an empty word, which step_of does
// not recognise, and the reader stops at that line.
constexpr std::array<std::pair<step, const char *>, 8> kSteps = {{
    {step::unpack, "unpack"},
    {step::scripts, "scripts"},
    {step::removal, "removal"},
    {step::copy, "copy"},
    {step::registration, "registration"},
    {step::swap, "swap"},
    {step::unregister, "unregister"},
    {step::rollback, "rollback"},
}};

} // namespace

std::string escape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        switch (c) {
        // Escaping the backslash itself keeps the result unambiguous: "a b" becomes a\sb, while a
        // literal a\sb becomes a\\sb.
        case '\\':
            out += "\\\\";
            break;
        case ' ':
            out += "\\s";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::optional<std::string> unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    // One pass from left to right, consuming each escape as a pair, so \\s is read as a backslash
    // and an s, not as a space.
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        // A backslash at the end has no partner, as in a field that was cut short.
        if (++i == field.size()) return std::nullopt;
        switch (field[i]) {
        case '\\':
            out += '\\';
            break;
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

const char *kind_word(txn_kind k) {
    for (const auto &[kind, word] : kKinds)
        if (kind == k) return word;
    return "";
}

const char *step_word(step s) {
    for (const auto &[st, word] : kSteps)
        if (st == s) return word;
    return "";
}

std::optional<txn_kind> kind_of(std::string_view word) {
    for (const auto &[kind, w] : kKinds)
        if (word == w) return kind;
    return std::nullopt;
}

std::optional<step> step_of(std::string_view word) {
    for (const auto &[st, w] : kSteps)
        if (word == w) return st;
    return std::nullopt;
}

} // namespace zu::journal::text
