// Forms, file contents and yes/no questions.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "ui/zumui.h"
#include "ui/zumui_internal.h"

using zu::ui::frontend;

// Passes yes/no questions and forms to the installed front-end's functions, with null texts turned
// into empty strings, and copies files straight to standard output. A null handle reaches neither:
// the question gives its default and the others return -1.
int zumui_yesno(zumui_handle *ui, const char *question, int def) {
    if (!ui || vote_mode == 3) return def;
    const zumui_frontend &fe = frontend();
    const int answer = fe.yesno(fe.data, question ? question : "", def);
    std::printf("%d\n", answer);
    std::printf("will return %d\n", answer);
    std::fflush(stdout);
    return answer;
}

int zumui_write_form(zumui_handle *ui, const char *title, ekva *form) {
    if (!ui) return -1;
    zlog(LOG_LVL_DEBUG, "zumui_write_form: Starting");
    return zu::c_boundary(-1, [&] {
        std::vector<zumui_form_row> rows;
        // Only neighbours are compared: keys "a", "a", "b", "a" give the labels "a", "", "b", "a".
        // The rows borrow their strings from the form, which must stay unchanged until the
        // front-end returns.
        const char *prev = nullptr;
        for (const ekva_entry *e : zu::ui::entries(form)) {
            const char *key = e->key ? e->key : "";
            // A run of one key shows its label once, on its first row.
            const bool repeat = prev && std::strcmp(key, prev) == 0;
            rows.push_back({repeat ? "" : key, e->value ? e->value : ""});
            prev = key;
        }
        const zumui_frontend &fe = frontend();
        fe.form(fe.data, title ? title : "", rows.data(), static_cast<int>(rows.size()));
        return 0;
    });
}

long zumui_write_file(zumui_handle *ui, const char *path, int flag) {
    (void)flag;
    if (!ui || !path) return -1;
    zu::unique_file in(std::fopen(path, "rb"));
    if (!in) return -1;
    char block[1024];
    long total = 0;
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, in.get());
        // A count of zero means the end or a read error; ferror decides after the loop.
        if (n == 0) break;
        if (std::fwrite(block, 1, n, stdout) != n) return -1;
        total += static_cast<long>(n);
    }
    if (std::ferror(in.get())) return -1;
    // Flushing brings out write errors that buffering had hidden, before the total is reported.
    if (std::fflush(stdout) != 0) return -1;
    return total;
}
