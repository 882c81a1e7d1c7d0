// Pieces shared by the UI layer's sources; not part of the library's API.
#ifndef ZUM_UI_ZUMUI_INTERNAL_H
#define ZUM_UI_ZUMUI_INTERNAL_H

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

#include "ui/zumui.h"

namespace zu::ui {

// What zumui_init allocates: the public handle first, then what the layer keeps for itself.
struct handle_state {
    zumui_handle pub;
    std::size_t len; // where text ends, as last left by the layer
};

inline handle_state &state_of(zumui_handle *ui) {
    return *reinterpret_cast<handle_state *>(ui);
}

// Length of the handle's text. The remembered end is trusted while it still holds the
// terminator and the text was not emptied; otherwise the text is measured again (within
// textsize, terminating it if a caller left it unterminated).
std::size_t text_length(zumui_handle *ui);

// The entries proper of a record (the header left out); empty for NULL.
std::span<ekva_entry *const> entries(const ekva *rec);

// The installed front-end with every missing function taken from the terminal one.
const zumui_frontend &frontend();

// One answer line from in: at most cap characters of it, without its newline; the rest of
// the line is read and dropped, so the next read starts on the next line. at_end is set when
// the input was at its end (or failed) before any character.
struct answer {
    std::string text;
    bool at_end = false;
};
answer read_answer(std::FILE *in, std::size_t cap);

// Writes s as it is shown (escaped) and pads it with spaces to width characters, then one
// space.
void put_cell(std::FILE *out, const char *s, int width);

} // namespace zu::ui

#endif
