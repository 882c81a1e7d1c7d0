// The handle's text: starting it, extending it, and handing it to the front-end.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "foundation/c_boundary.h"
#include "foundation/log.h"
#include "ui/zumui.h"
#include "ui/zumui_internal.h"

namespace {

using zu::ui::frontend;
using zu::ui::state_of;

// Whether p points into the handle's own buffer, so that growing it would move p.
bool inside_text(const zumui_handle *ui, const char *p) {
    // std::less orders pointers into unrelated buffers too, where the built-in comparison gives no
    // dependable result.
    std::less_equal<const char *> le;
    std::less<const char *> lt;
    return le(ui->text, p) && lt(p, ui->text + ui->textsize);
}

// realloc keeps the old block when it fails, and the fields change only after success, so the
// handle stays usable. Success may move the text, so earlier pointers into it must not be used
// again.
bool resize_text(zumui_handle *ui, int size) {
    auto *p = static_cast<char *>(std::realloc(ui->text, static_cast<std::size_t>(size)));
    if (!p) return false;
    ui->text = p;
    ui->textsize = size;
    ui->linesize = size;
    return true;
}

} // namespace

char *zumui_line_new(zumui_handle *ui, const char *text) {
    if (!ui) return nullptr;
    zumui_clear_input();
    return zu::c_boundary(nullptr, [&]() -> char * {
        if (!text) text = "";
        std::string own;
        if (inside_text(ui, text)) {
            own = text;
            text = own.c_str();
        }
        const std::size_t len = std::strlen(text);
        const std::size_t need = len + 2;
        if (static_cast<std::size_t>(ui->textsize) <= need) {
            if (need > INT_MAX / 2) return nullptr;
            const int size = static_cast<int>(2 * need);
            if (!resize_text(ui, size)) return nullptr;
            zlog(LOG_LVL_DEBUG, "zumui_line_new: reallocating textbuf to size %d", size);
        }
        zlog(LOG_LVL_DEBUG, "zumui_line_new: setting buffer to text of size %ld",
             static_cast<long>(len));
        std::memcpy(ui->text, text, len + 1);
        state_of(ui).len = len;
        return ui->text;
    });
}

char *zumui_line_add(zumui_handle *ui, const char *text) {
    if (!ui) return nullptr;
    return zu::c_boundary(nullptr, [&]() -> char * {
        if (!text) text = "";
        std::string own;
        if (inside_text(ui, text)) {
            own = text;
            text = own.c_str();
        }
        zlog(LOG_LVL_DEBUG, "zumui_line_add: <%s>", text);
        const std::size_t add = std::strlen(text);
        const std::size_t cur = zu::ui::text_length(ui);
        const std::size_t need = add + cur + 2;
        int size = ui->textsize;
        while (static_cast<std::size_t>(size) <= need) {
            if (size > INT_MAX / 2) return nullptr;
            size *= 2;
            zlog(LOG_LVL_DEBUG, "zumui_line_add: reallocating textbuf to size %d", size);
        }
        if (size != ui->textsize && !resize_text(ui, size)) return nullptr;
        zlog(LOG_LVL_DEBUG,
             "zumui_line_add: adding text of size %ld, truncated to %d to buffer of size %d",
             static_cast<long>(add), ui->textsize - 1, ui->textsize);
        std::size_t n = add;
        if (n > static_cast<std::size_t>(ui->textsize - 1)) n = ui->textsize - 1;
        std::memcpy(ui->text + cur, text, n);
        ui->text[cur + n] = '\0';
        state_of(ui).len = cur + n;
        return ui->text;
    });
}

char *zumui_line_addf(zumui_handle *ui, const char *fmt, ...) {
    if (!ui || !fmt || ui->linesize < 1) return nullptr;
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    const int full = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    char *result = nullptr;
    if (full >= 0) {
        result = zu::c_boundary(nullptr, [&] {
            const int keep = full < ui->linesize ? full : ui->linesize - 1;
            std::string line(static_cast<std::size_t>(keep) + 1, '\0');
            std::vsnprintf(line.data(), line.size(), fmt, again);
            return zumui_line_add(ui, line.c_str());
        });
    }
    va_end(again);
    return result;
}

int zumui_write(zumui_handle *ui, const char *text) {
    if (!ui) return -1;
    if (!text) text = "";
    zlog(LOG_LVL_DEBUG, "zumui_write: writing text of size %ld:\n%s\n",
         static_cast<long>(std::strlen(text)), text);
    const zumui_frontend &fe = frontend();
    fe.append(fe.data, text);
    // The text is emptied only after append has returned, since it may be what append was given.
    // The buffer keeps its capacity.
    ui->text[0] = '\0';
    state_of(ui).len = 0;
    return 0;
}

int zumui_write_info(zumui_handle *ui, const char *text, int flag) {
    (void)flag;
    if (!ui) return -1;
    const zumui_frontend &fe = frontend();
    // Unlike zumui_write, this leaves the handle's text in place, so a following zumui_line_add
    // continues it.
    fe.info(fe.data, text ? text : "");
    return 0;
}
