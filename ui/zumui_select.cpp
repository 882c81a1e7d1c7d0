// Choosing one of a list of one-letter answers at the terminal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "foundation/c_boundary.h"
#include "foundation/display_text.h"
#include "ui/zumui.h"
#include "ui/zumui_internal.h"

namespace {

// Answers are ASCII letters; the comparison must not depend on the locale.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    // Lengths must agree, so a prefix is no match: "y" does not select "yes".
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Longest answer kept: a 31-character read that loses its last character.
constexpr std::size_t kAnswerMax = 30;
// Bounds how much of the default is copied when it stands in for an empty answer.
constexpr std::size_t kDefaultMax = 32;
constexpr std::size_t kOwnValueMax = 1023;

void show_choices(const char *title, const ekva *choices, const char *def) {
    std::fprintf(stderr, "\n%s\n\n", zu::display_lines(title ? title : "").c_str());
    for (const ekva_entry *e : zu::ui::entries(choices))
        std::fprintf(stderr, "%s: %s\n", zu::display_text(e->key ? e->key : "").c_str(),
                     zu::display_text(e->value ? e->value : "").c_str());
    if (def)
        std::fprintf(stderr, "\nChoice [%s]: ", zu::display_text(def).c_str());
    else
        std::fputs("\nChoice: ", stderr);
}

} // namespace

namespace zu::ui {

answer read_answer(std::FILE *in, std::size_t cap) {
    answer a;
    // Tells an empty line from the end of input: "\n" gives an empty text with at_end false, while
    // no character at all sets at_end. A last line without a newline still counts as an answer,
    // and the next read reports the end.
    bool any = false;
    for (int c; (c = std::getc(in)) != EOF;) {
        any = true;
        if (c == '\n') break;
        if (a.text.size() < cap) a.text.push_back(static_cast<char>(c));
    }
    a.at_end = !any;
    return a;
}

} // namespace zu::ui

const char *zumui_select(zumui_handle *ui, const char *title, ekva *choices, const char *def,
                         int allow_own) {
    if (!ui || vote_mode == 3) return def;
    return zu::c_boundary(nullptr, [&]() -> const char * {
        const auto list = zu::ui::entries(choices);
        // Every way back to the question ends here once the input has run out: asking again
        // could only read the same end of input.
        for (;;) {
            show_choices(title, choices, def);
            const zu::ui::answer got = zu::ui::read_answer(stdin, kAnswerMax);
            std::fprintf(stderr, "\n<%s> chosen\n", got.text.c_str());

            std::string answer = got.text;
            if (answer.empty()) {
                if (!def) {
                    std::fputs("You must choose a value\n", stderr);
                    if (got.at_end) return nullptr;
                    continue;
                }
                // The default takes the same path as a typed answer, so it must match a key in the
                // list, and the pointer returned is then that key, not def.
                answer.assign(def, strnlen(def, kDefaultMax));
            }

            // An exact match wins over one that differs in case. With keys "a" and "A", typing "a"
            // returns "a"; with "ab" and "AB", typing "Ab" has no exact match and returns the
            // last, "AB". The first match decides whether the answer is valid at all.
            ekva_entry *first = nullptr, *exact = nullptr, *last_folded = nullptr;
            for (ekva_entry *e : list) {
                if (!e->key || !same_ignoring_case(e->key, answer)) continue;
                if (!first) first = e;
                if (!exact && answer == e->key) exact = e;
                last_folded = e;
            }
            if (!first || !first->value) {
                std::fprintf(stderr, "invalid choice: %s\n", answer.c_str());
                // Without this a default that matches nothing would be tried again forever once
                // the input has ended.
                if (got.at_end) return nullptr;
                continue;
            }
            const ekva_entry *result = exact ? exact : last_folded;

            // The list cannot be empty here, since a match was found in it.
            ekva_entry *own = list.back();
            if (allow_own && own->key && same_ignoring_case(own->key, answer)) {
                std::fputs("\nEnter your own value: ", stderr);
                const zu::ui::answer text = zu::ui::read_answer(stdin, kOwnValueMax);
                // An empty line drops the choice and puts the whole question again; the end of
                // input gives up.
                if (text.text.empty()) {
                    if (text.at_end) return nullptr;
                    continue;
                }
                // The copy is made before the old value is freed, so the record keeps its
                // description if memory runs out. The record then owns the new text, which the
                // caller finds under the returned key.
                char *value = strdup(text.text.c_str());
                if (!value) return nullptr;
                std::free(own->value);
                own->value = value;
            }
            return result->key;
        }
    });
}
