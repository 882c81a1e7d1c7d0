// The UI handle and the installed front-end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/log.h"
#include "ui/zumui.h"
#include "ui/zumui_internal.h"

namespace zu::ui {

namespace {

// The table is copied from the terminal front-end on the first call and lives as long as the
// process. References to it stay valid, but a later zumui_set_frontend changes what they show.
zumui_frontend &installed() {
    static zumui_frontend fe = *zumui_tty_frontend();
    return fe;
}

} // namespace

const zumui_frontend &frontend() {
    return installed();
}

std::span<ekva_entry *const> entries(const ekva *rec) {
    if (!rec) return {};
    std::size_t first = 0;
    // A header is looked for only in the first entry. The - 1 leaves the terminating zero out of
    // the comparison, so a key that merely starts with the prefix counts. A header and three
    // entries give first = 1, end = 4 and a span of three; the null pointer that ends the array is
    // not part of it.
    if (rec[0] && rec[0]->key &&
        std::strncmp(rec[0]->key, EKVA_HEADER_PREFIX, sizeof EKVA_HEADER_PREFIX - 1) == 0)
        first = 1;
    std::size_t end = first;
    while (rec[end]) ++end;
    return {rec + first, end - first};
}

std::size_t text_length(zumui_handle *ui) {
    auto &st = state_of(ui);
    const auto size = static_cast<std::size_t>(ui->textsize);
    // With len = 5, text[5] is still zero after a caller sets text[0] to zero, so the first
    // character is checked too; that case is measured again and gives 0.
    if (st.len < size && ui->text[st.len] == '\0' && (st.len == 0 || ui->text[0] != '\0'))
        return st.len;
    std::size_t n = strnlen(ui->text, size);
    if (n == size) ui->text[--n] = '\0';
    st.len = n;
    return n;
}

} // namespace zu::ui

using zu::ui::frontend;

void zumui_set_frontend(const zumui_frontend *fe) {
    const zumui_frontend &tty = *zumui_tty_frontend();
    zumui_frontend &cur = zu::ui::installed();
    if (!fe) {
        cur = tty;
        return;
    }
    // Terminal functions that fill a gap are called with the new front-end's data, which they
    // ignore.
    cur.name = fe->name ? fe->name : tty.name;
    cur.tag = fe->tag ? fe->tag : tty.tag;
    cur.data = fe->data;
    cur.append = fe->append ? fe->append : tty.append;
    cur.info = fe->info ? fe->info : tty.info;
    cur.yesno = fe->yesno ? fe->yesno : tty.yesno;
    cur.form = fe->form ? fe->form : tty.form;
    cur.clear = fe->clear ? fe->clear : tty.clear;
}

const zumui_frontend *zumui_get_frontend(void) {
    return &frontend();
}

zumui_handle *zumui_init(const char *ident, int level) {
    // The memory has to be zeroed: zumui_free can run on a half-built handle because pointers not
    // yet set are null, and len starts at 0 to match the empty text.
    auto *st = static_cast<zu::ui::handle_state *>(std::calloc(1, sizeof(zu::ui::handle_state)));
    if (st) {
        zumui_handle *ui = &st->pub;
        ui->flag1 = 1;
        ui->flag2 = 1;
        ui->level = level;
        ui->name = strdup(frontend().name);
        ui->ident = strdup(ident ? ident : "gzum");
        ui->text = static_cast<char *>(std::malloc(ZUMUI_TEXT_SIZE));
        if (ui->name && ui->ident && ui->text) {
            ui->text[0] = '\0';
            ui->linesize = ZUMUI_TEXT_SIZE;
            ui->textsize = ZUMUI_TEXT_SIZE;
            std::fprintf(stderr, "zumui-%s initialized\n", frontend().tag);
            return ui;
        }
        zumui_free(ui);
    }
    std::fputs("Failed to initiallize ui\n", stderr);
    return nullptr;
}

void zumui_free(zumui_handle *ui) {
    if (!ui) return;
    if (zumui == ui) zumui = nullptr;
    std::free(ui->name);
    std::free(ui->ident);
    std::free(ui->text);
    std::free(ui->tableformat);
    // pub is the first member of handle_state, so this is the address calloc returned.
    std::free(&zu::ui::state_of(ui));
}

void zumui_level(zumui_handle *ui, int level) {
    if (ui) ui->level = level;
}

void zumui_clear_input(void) {
    const zumui_frontend &fe = frontend();
    fe.clear(fe.data);
}
