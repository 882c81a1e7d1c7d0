// The terminal front-end: output on standard output, questions on standard error, answers
// from standard input. A terminal cannot take back what it printed, so clearing does nothing.
// Texts quote packages and catalogues, so they are shown escaped (foundation/display_text.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/display_text.h"
#include "ui/zumui.h"
#include "ui/zumui_internal.h"

namespace {

void tty_append(void *, const char *text) {
    std::fputs(zu::display_lines(text).c_str(), stdout);
    std::fflush(stdout);
}

void tty_info(void *, const char *text) {
    const std::string shown = zu::display_lines(text);
    std::fputs(shown.c_str(), stdout);
    // The next output starts on a line of its own.
    if (!shown.empty() && shown.back() != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool is_word(std::string_view answer, std::string_view word) {
    if (answer.empty() || answer.size() > word.size()) return false;
    for (std::size_t i = 0; i < answer.size(); ++i) {
        char c = answer[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != word[i]) return false;
    }
    return true;
}

// Re-asks after an answer it cannot read, but only while input lasts: the end of input, like
// an empty answer, gives the default.
int tty_yesno(void *, const char *question, int def) {
    const char *shown = def == 1 ? " [Yes]" : def == 0 ? " [No]" : "";
    for (;;) {
        std::fprintf(stderr, "\n%s\nYes/No%s: ", zu::display_lines(question).c_str(), shown);
        const zu::ui::answer got = zu::ui::read_answer(stdin, 30);
        if (got.at_end) {
            std::fputc('\n', stderr);
            return def;
        }
        if (got.text.empty()) return def;
        if (is_word(got.text, "yes")) return 1;
        if (is_word(got.text, "no")) return 0;
        std::fputs("Please answer yes or no\n", stderr);
    }
}

void tty_form(void *, const char *title, const zumui_form_row *rows, int count) {
    std::size_t width = 0;
    for (int i = 0; i < count; ++i) width = std::max(width, std::strlen(rows[i].label));
    std::printf("%s\n\n", title);
    for (int i = 0; i < count; ++i) {
        const bool labelled = rows[i].label[0] != '\0';
        std::string head = labelled ? std::string(rows[i].label) + ":" : std::string();
        head.resize(width + 2, ' ');
        std::printf("%s%s\n", head.c_str(), zu::display_text(rows[i].value).c_str());
    }
    std::fflush(stdout);
}

void tty_clear(void *) {}

constexpr zumui_frontend kTty = {
    "zum tty interface", "tty", nullptr, tty_append, tty_info, tty_yesno, tty_form, tty_clear,
};

} // namespace

const zumui_frontend *zumui_tty_frontend(void) {
    return &kTty;
}
