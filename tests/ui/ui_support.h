// Shared pieces of the UI layer's tests: records from tables and a front-end that records
// what it was asked to do.
#ifndef ZUM_TESTS_UI_UI_SUPPORT_H
#define ZUM_TESTS_UI_UI_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <stdio_ext.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "foundation/ekva.h"
#include "foundation/handles.h"
#include "support/scripted_stdin.h"
#include "support/tmpdir.h"
#include "ui/zumui.h"

namespace zumtest {

using Entry = std::pair<std::string, std::optional<std::string>>;

// A record holding the entries in order, repeated keys kept.
inline zu::unique_ekva make_ekva(const std::vector<Entry> &items) {
    zu::unique_ekva rec(ekva_new(4, EKVA_DUPS));
    ekva *raw = rec.release();
    for (const auto &[key, value] : items)
        ekva_addval(&raw, key.c_str(), value ? value->c_str() : nullptr, EKVA_APPEND);
    return zu::unique_ekva(raw);
}

// Records every call of the front-end; yes/no questions get a set answer.
struct Recorder {
    std::vector<std::string> appended;
    std::vector<std::string> infos;
    std::vector<std::string> questions;
    std::vector<int> question_defaults;
    int answer = 1;
    std::string form_title;
    std::vector<std::pair<std::string, std::string>> form_rows;
    int forms = 0;
    int clears = 0;

    zumui_frontend table(const char *name = "gzum gtk interface", const char *tag = "gtk") {
        zumui_frontend fe{};
        fe.name = name;
        fe.tag = tag;
        fe.data = this;
        fe.append = [](void *d, const char *t) { self(d).appended.emplace_back(t); };
        fe.info = [](void *d, const char *t) { self(d).infos.emplace_back(t); };
        fe.yesno = [](void *d, const char *q, int def) {
            self(d).questions.emplace_back(q);
            self(d).question_defaults.push_back(def);
            return self(d).answer;
        };
        fe.form = [](void *d, const char *title, const zumui_form_row *rows, int n) {
            Recorder &r = self(d);
            ++r.forms;
            r.form_title = title;
            r.form_rows.clear();
            for (int i = 0; i < n; ++i) r.form_rows.emplace_back(rows[i].label, rows[i].value);
        };
        fe.clear = [](void *d) { ++self(d).clears; };
        return fe;
    }

  private:
    static Recorder &self(void *d) { return *static_cast<Recorder *>(d); }
};

// A fresh UI handle for one test, on the given front-end (the terminal one by default);
// vote_mode, the front-end and the global handle are put back afterwards.
class UiTest : public ::testing::Test {
  protected:
    void SetUp() override { vote_mode = 2; }
    void TearDown() override {
        zumui_free(ui_);
        ui_ = nullptr;
        zumui_set_frontend(nullptr);
        vote_mode = 2;
    }
    // Creates the handle; what zumui_init printed on standard error is returned.
    std::string open_ui(const zumui_frontend *fe = nullptr, const char *ident = nullptr,
                        int level = 7) {
        zumui_set_frontend(fe);
        testing::internal::CaptureStderr();
        ui_ = zumui_init(ident, level);
        return testing::internal::GetCapturedStderr();
    }
    zumui_handle *ui_ = nullptr;
};

} // namespace zumtest

#endif
