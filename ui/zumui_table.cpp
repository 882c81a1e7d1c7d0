// Text tables on standard output: headings, rows in fixed-width columns.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/c_boundary.h"
#include "foundation/display_text.h"
#include "ui/zumui.h"
#include "ui/zumui_internal.h"

namespace {

// Prints tables row by row, keeping between calls only the column widths, stored in the handle as
// text such as "20,25,20". Opening a table works out the widths, prints the headings and stores
// that text; each added row parses it again and must have as many entries as there are widths.
// Ending the table, or a row with the wrong count, releases the text, after which rows are refused
// until a new table is opened.
constexpr int kDefaultWidth = 20;
// Widths come from our own callers; this only keeps a mistyped one from printing gigabytes.
constexpr long kMaxWidth = ZUMUI_TEXT_SIZE;

// A width as the leading decimal number of text (after blanks and a sign, which, as in a
// printf field, only means left alignment); 20 when there is no number.
int parse_width(const char *text) {
    if (!text) return kDefaultWidth;
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    // The sign is skipped, so "-12" and "12" both give 12.
    if (*p == '+' || *p == '-') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return kDefaultWidth;
    long w = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        w = w * 10 + (*p - '0');
        // Checking after each digit keeps w small enough never to overflow, however long the
        // number: "99999" stops at the fifth digit and gives 65536.
        if (w > kMaxWidth) return static_cast<int>(kMaxWidth);
    }
    return static_cast<int>(w);
}

std::vector<int> split_widths(const char *format) {
    std::vector<int> widths;
    std::string_view rest(format);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string piece(rest.substr(0, comma));
        // Empty pieces are skipped, so an empty format, stored for a table without columns, gives
        // no widths and accepts only rows without entries.
        if (!piece.empty()) widths.push_back(parse_width(piece.c_str()));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return widths;
}

void drop_table(zumui_handle *ui) {
    std::free(ui->tableformat);
    // The null pointer marks the table as closed, and makes a second call harmless.
    ui->tableformat = nullptr;
}

} // namespace

namespace zu::ui {

void put_cell(std::FILE *out, const char *s, int width) {
    // The padding is measured on the escaped text, in bytes. For width 4, "ab" is followed by two
    // spaces and the separating one; a text longer than the width is printed whole and pushes the
    // later columns right.
    const std::string shown = display_text(s);
    const std::size_t len = shown.size();
    std::fwrite(shown.data(), 1, len, out);
    for (std::size_t i = len; i < static_cast<std::size_t>(width); ++i) std::fputc(' ', out);
    std::fputc(' ', out);
}

} // namespace zu::ui

int zumui_write_table_new(zumui_handle *ui, const char *title, ekva *columns) {
    if (!ui) return -1;
    return zu::c_boundary(-1, [&] {
        const auto cols = zu::ui::entries(columns);
        std::vector<int> widths;
        std::string format;
        for (const ekva_entry *e : cols) {
            widths.push_back(parse_width(e->value));
            if (!format.empty()) format += ',';
            format += std::to_string(widths.back());
        }
        // Copied before anything is printed, so a shortage of memory here leaves no half-written
        // heading and an open table as it was.
        char *stored = strdup(format.c_str());
        if (!stored) return -1;

        std::printf("%s\n\n", zu::display_lines(title ? title : "").c_str());
        for (std::size_t i = 0; i < cols.size(); ++i)
            zu::ui::put_cell(stdout, cols[i]->key ? cols[i]->key : "", widths[i]);
        std::putchar('\n');
        for (int w : widths) zu::ui::put_cell(stdout, "----", w);
        std::putchar('\n');
        std::fflush(stdout);

        // A table still open is replaced without its closing newline.
        std::free(ui->tableformat);
        ui->tableformat = stored;
        return 0;
    });
}

int zumui_write_table_add(zumui_handle *ui, ekva *row, int flag) {
    (void)flag;
    if (!ui) return -1;
    if (!ui->tableformat) {
        std::fputs("Oops, we cant find the data\n", stderr);
        return -1;
    }
    return zu::c_boundary(-1, [&] {
        const std::vector<int> widths = split_widths(ui->tableformat);
        const auto cells = zu::ui::entries(row);
        if (widths.size() != cells.size()) {
            std::fprintf(stderr, "Oops, %s does not expand to %d elements\n", ui->tableformat,
                         static_cast<int>(cells.size()));
            // The message above quotes tableformat, so the table is dropped only afterwards.
            drop_table(ui);
            return -1;
        }
        for (std::size_t i = 0; i < cells.size(); ++i)
            zu::ui::put_cell(stdout, cells[i]->value ? cells[i]->value : " ", widths[i]);
        std::putchar('\n');
        return 0;
    });
}

int zumui_write_table_end(zumui_handle *ui, void *unused) {
    (void)unused;
    if (!ui) return -1;
    std::putchar('\n');
    std::fflush(stdout);
    // Ending without an open table still prints the newline; there is then nothing to free.
    drop_table(ui);
    return 0;
}
