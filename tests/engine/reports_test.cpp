// The report writers: one package's details, package lists, action plans, the fixed-width
// table and LDIF lines into the UI text.
#include "engine/reports.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/plan.h"
#include "engine/zum.h"
#include "foundation/handles.h"
#include "ldif/ldif.h"
#include "support/guards.h"
#include "support/log_capture.h"
#include "ui/zumui.h"
#include "zuk_info_testutil.h"

namespace {

using zuitest::make_record;
using zuitest::owned_info;

using pairs = std::vector<std::pair<std::string, std::string>>;

// What the test front-end was shown.
struct shown {
    // Text from successive append calls runs together here, so a test compares the whole output
    // however many calls delivered it.
    std::string appended;
    // One element per call, so a test can tell a single message from the same text split over two.
    std::vector<std::string> infos;
    std::string form_title;
    // Rows of successive forms accumulate without a break; forms tells how many forms they came
    // from.
    pairs form_rows;
    int forms = 0;
    int clears = 0;
};

// The callbacks ignore their first argument and reach the record through this pointer. It is null
// outside a ui_session and they don't check it, so they may run only while a session is alive.
shown *g_shown = nullptr;

void fe_append(void *, const char *text) {
    g_shown->appended += text;
}
void fe_info(void *, const char *text) {
    g_shown->infos.emplace_back(text);
}
// Copies labels and values into strings, so the record stays valid whatever the caller does with
// its row array afterwards. Both pointers of a row must be non-null, because std::string can't be
// built from a null pointer.
void fe_form(void *, const char *title, const zumui_form_row *rows, int count) {
    ++g_shown->forms;
    g_shown->form_title = title;
    for (int i = 0; i < count; ++i) g_shown->form_rows.emplace_back(rows[i].label, rows[i].value);
}
void fe_clear(void *) {
    ++g_shown->clears;
}

// A UI handle as zumui, on a front-end that records what it is asked to show.
class ui_session {
  public:
    // g_shown is set before the front-end is registered and the handle is made, because a callback
    // during zumui_init would already write through it.
    ui_session() {
        g_shown = &shown_;
        const zumui_frontend fe = {"report test interface",
                                   "test",
                                   nullptr,
                                   fe_append,
                                   fe_info,
                                   nullptr,
                                   fe_form,
                                   fe_clear};
        zumui_set_frontend(&fe);
        testing::internal::CaptureStderr(); // the start-up line of the handle
        zumui = zumui_init(nullptr, 0);
        (void)testing::internal::GetCapturedStderr();
    }
    // The handle goes first, while the front-end and g_shown are still in place, so a callback
    // made during the free still has a record to write to.
    ~ui_session() {
        zumui_free(zumui);
        zumui_set_frontend(nullptr);
        g_shown = nullptr;
    }
    // A copy would free the global handle a second time, and g_shown would still point into the
    // first object.
    ui_session(const ui_session &) = delete;
    ui_session &operator=(const ui_session &) = delete;

    // A live reference, not a snapshot: counts and text keep growing with later calls in the same
    // session.
    shown &seen() { return shown_; }

  private:
    shown shown_;
};

// Builds a NULL-terminated string array. calloc zeroes one slot more than there are items, and
// that slot is the terminator; an empty list gives an array holding just NULL. Array and strings
// come from the malloc family, and the caller takes ownership of both.
char **make_arr(const std::vector<std::string> &items) {
    auto **arr = static_cast<char **>(std::calloc(items.size() + 1, sizeof(char *)));
    for (size_t i = 0; i < items.size(); ++i) arr[i] = strdup(items[i].c_str());
    return arr;
}

// tool 1.0 for x86_64 and nothing else.
owned_info bare_record() {
    // make_record takes the version before the variant; the null here means the package has no
    // variant.
    return make_record("tool", "1.0", nullptr, ZUM_ARCH_X86_64);
}

// Installed at 86400, updated at 90000 and 180000, brought in by bar; signature bytes
// 00 01 02 ff.
owned_info full_record() {
    owned_info zui = make_record("foo", "1.2", "gtk", ZUM_ARCH_X86_64);
    zui->creator = strdup("Jane");
    zui->description = strdup("A tool");
    zui->depends = make_arr({"libc", "zlib"});
    // 1536 / 1024 is exactly 1.5, which the form shows as "1.5 kB", so the decimal is tested too.
    zui->data_size = 1536;
    zui->file_size = 1048576;
    zui->file_hash = strdup("0123456789abcdef0123456789abcdef01234567");
    zui->abs_uri = strdup("http://example.org/foo.zuk");
    zui->rel_uri = strdup("foo.zuk");
    // 86400 is midnight UTC on 2 January 1970. Five hours behind UTC it is 19:00 on 1 January, so
    // a writer that forgot the local conversion would show another day.
    zui->install_time = 86400;
    zui->install_type = 'D';
    zui->install_head = strdup("bar");
    // Room for two times and a third slot that calloc leaves zero; no count is stored beside the
    // list. In the tests' zone 90000 (25 hours) becomes 1 January 20:00 and 180000 (50 hours)
    // becomes 2 January 21:00.
    zui->update_times = static_cast<int64_t *>(std::calloc(3, sizeof(int64_t)));
    zui->update_times[0] = 90000;
    zui->update_times[1] = 180000;
    zui->sig_subj = strdup("/CN=Signer");
    // The first byte is zero, so the length has to come from sig_len and not from a string
    // function. In Base64, 00 01 02 gives AAEC and ff gives /w==.
    const unsigned char sig[] = {0x00, 0x01, 0x02, 0xff};
    zui->sig_data = static_cast<unsigned char *>(std::malloc(sizeof sig));
    std::memcpy(zui->sig_data, sig, sizeof sig);
    zui->sig_len = sizeof sig;
    zui->sig_status = ZUS_VERIFIED;
    return zui;
}

// What fn writes to a stream.
std::string to_stream(const std::function<void(FILE *)> &fn) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    fn(f);
    // open_memstream brings buf and len up to date only on a flush or close, so the stream is
    // closed before they are read. The buffer then belongs to this function and is freed below.
    std::fclose(f);
    // Built from the length, so zero bytes in the output would be kept.
    std::string out(buf, len);
    std::free(buf);
    return out;
}

// What fn prints on standard output.
std::string to_stdout(const std::function<void()> &fn) {
    // GoogleTest allows one capture of standard output at a time, so fn must not start its own.
    testing::internal::CaptureStdout();
    fn();
    // Pushes out what stdio still buffers while the capture is on.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Flattens a record into key and value strings. The walk starts at rec + 1, since the first
// element is not an entry, and stops at the null element. Order and repeated keys survive, which a
// map would lose; a null value becomes an empty string, so the two can't be told apart afterwards.
// rec must not be null.
pairs entries_of(ekva *rec) {
    pairs out;
    for (ekva *p = rec + 1; *p; ++p) out.emplace_back((*p)->key, (*p)->value ? (*p)->value : "");
    return out;
}

// Text that doesn't parse gives an empty list, which then fails the comparison with the expected
// entries instead of crashing in entries_of.
pairs parse_entry(const std::string &text) {
    zu::unique_ekva rec(ldif2ekva(text.c_str(), static_cast<long>(text.size())));
    if (!rec) return {};
    return entries_of(rec.get());
}

// The text a front-end cell of that width shows: the text padded, then one space.
std::string cell(const std::string &s, size_t width) {
    std::string out = s;
    // Pads but doesn't cut. "Installed size in kb" has 20 characters and stays whole in a column
    // of width 10, pushing the rest of its line to the right.
    if (out.size() < width) out.resize(width, ' ');
    return out + " ";
}

// Each cell brings its own trailing space, so a row also ends with a space before the newline: a
// cell "x" of width 3 gives "x", three spaces and the newline.
std::string row(const std::vector<std::pair<std::string, size_t>> &cells) {
    std::string out;
    for (const auto &[text, width] : cells) out += cell(text, width);
    return out + "\n";
}

const char *kEastern = "EST5"; // five hours behind UTC, no summer time

// Text and the colon line, to a stream and into the UI.

struct text_case {
    const char *what;
    // A factory rather than a record, so that every run of a case gets a fresh record it owns.
    std::function<owned_info()> make;
    int mode;
    std::string expected;
};

// Shared by the stream test and the UI test, which therefore demand the same text on both routes.
// The colon line has seven fields in a fixed order, empty ones included: the bare record gives
// "tool::1.0:x86_64:::", with dependencies joined by "|" inside their field.
std::vector<text_case> text_cases() {
    return {
        {"bare record, labelled lines", bare_record, ZUM_REPORT_TEXT,
         "Name: tool\nVersion: 1.0\nArchitecture: x86_64\n"},
        {"full record, labelled lines", full_record, ZUM_REPORT_TEXT,
         "Name: foo\nVariant: gtk\nVersion: 1.2\nArchitecture: x86_64\nCreator: Jane\n"
         "Dependency: libc\nDependency: zlib\nDescription: A tool\n"
         "\nInstalled at: 1970-01-01 19:00:00\nInstalled as: Dependency of bar\n"
         "Last updated at: 1970-01-02 21:00:00\n"},
        {"explicit request",
         [] {
             // The install time stays unset, so there is no "Installed at" line. The blank line
             // seen in the full record goes with that line, which is why "Installed as" follows
             // directly here.
             owned_info zui = bare_record();
             zui->install_type = 'X';
             return zui;
         },
         ZUM_REPORT_TEXT,
         "Name: tool\nVersion: 1.0\nArchitecture: x86_64\n"
         "Installed as: Explicit request\n"},
        {"another install type says nothing",
         [] {
             // Neither 'D' nor 'X', so the writer has no wording for it and leaves the line out.
             owned_info zui = bare_record();
             zui->install_type = 'Q';
             return zui;
         },
         ZUM_REPORT_TEXT, "Name: tool\nVersion: 1.0\nArchitecture: x86_64\n"},
        {"bare record, colon line", bare_record, ZUM_REPORT_CSV, "tool::1.0:x86_64:::\n"},
        {"full record, colon line", full_record, ZUM_REPORT_CSV,
         "foo:gtk:1.2:x86_64:Jane:libc|zlib:A tool\n"},
    };
}

TEST(ReportInfo, TextAndColonLineToStream) {
    // Has to be alive while the report is written, because the times are rendered in local time.
    zumtest::tz_guard tz(kEastern);
    for (const auto &c : text_cases()) {
        SCOPED_TRACE(c.what);
        owned_info zui = c.make();
        // Starts at a failing value, so the check below can't pass unless the call really set it.
        int rc = -1;
        const std::string out =
            to_stream([&](FILE *f) { rc = zum_zuk_info_write(zui.get(), f, 2, c.mode); });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out, c.expected);
    }
}

// A null stream sends the report to the UI. The labelled text arrives as one info message, while
// the colon line arrives through append.
TEST(ReportInfo, TextAndColonLineIntoUi) {
    zumtest::tz_guard tz(kEastern);
    for (const auto &c : text_cases()) {
        SCOPED_TRACE(c.what);
        // A new session for each case, so the counters and texts below belong to this one report.
        ui_session ui;
        owned_info zui = c.make();
        EXPECT_EQ(zum_zuk_info_write(zui.get(), nullptr, 2, c.mode), 0);
        EXPECT_EQ(ui.seen().clears, 1); // the UI text was started afresh
        if (c.mode == ZUM_REPORT_TEXT) {
            // Fatal on purpose: infos[0] below must not be read from an empty vector.
            ASSERT_EQ(ui.seen().infos.size(), 1u);
            EXPECT_EQ(ui.seen().infos[0], c.expected);
            EXPECT_EQ(ui.seen().appended, "");
        } else {
            EXPECT_TRUE(ui.seen().infos.empty());
            EXPECT_EQ(ui.seen().appended, c.expected);
        }
        // The colon line leaves no trace in the handle's own text, though the front-end received
        // it.
        EXPECT_STREQ(zumui->text, c.mode == ZUM_REPORT_TEXT ? c.expected.c_str() : "");
    }
}

// When both a stream and a UI exist the stream wins. The two reports go to the same stream and
// simply follow each other with no separator.
TEST(ReportInfo, StreamWithUiLeavesTheUiEmpty) {
    ui_session ui;
    owned_info zui = bare_record();
    const std::string out = to_stream([&](FILE *f) {
        EXPECT_EQ(zum_zuk_info_write(zui.get(), f, 1, ZUM_REPORT_TEXT), 0);
        EXPECT_EQ(zum_zuk_info_write(zui.get(), f, 1, ZUM_REPORT_CSV), 0);
    });
    EXPECT_EQ(out, "Name: tool\nVersion: 1.0\nArchitecture: x86_64\ntool::1.0:x86_64:::\n");
    EXPECT_TRUE(ui.seen().infos.empty());
    EXPECT_EQ(ui.seen().appended, "");
}

TEST(ReportInfo, LogsWhereItWrites) {
    zumtest::log_capture log;
    owned_info zui = bare_record();
    (void)to_stream([&](FILE *f) { zum_zuk_info_write(zui.get(), f, 1, ZUM_REPORT_TEXT); });
    EXPECT_TRUE(log.has("DEBUG", "Writing info to file"));
    // Checked before the UI write below, because the capture keeps collecting and the message
    // would be there afterwards.
    EXPECT_FALSE(log.has("DEBUG", "Writing info to ui"));
    {
        ui_session ui;
        zum_zuk_info_write(zui.get(), nullptr, 1, ZUM_REPORT_TEXT);
    }
    EXPECT_TRUE(log.has("DEBUG", "Writing info to ui"));
}

// Mode 3 selects no writer. That counts as success with no output, not as an error, on the stream
// and in the UI alike.
TEST(ReportInfo, UnknownModeWritesNothing) {
    ui_session ui;
    owned_info zui = full_record();
    const std::string out =
        to_stream([&](FILE *f) { EXPECT_EQ(zum_zuk_info_write(zui.get(), f, 2, 3), 0); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(zum_zuk_info_write(zui.get(), nullptr, 2, 3), 0);
    EXPECT_TRUE(ui.seen().infos.empty());
    EXPECT_EQ(ui.seen().appended, "");
    EXPECT_EQ(ui.seen().forms, 0);
}

TEST(ReportInfo, WithoutUiOrStreamNothingHappens) {
    owned_info zui = full_record();
    // The handle is global, so a session left open by another test would turn the calls below into
    // real UI writes.
    ASSERT_EQ(zumui, nullptr);
    for (int mode : {ZUM_REPORT_TEXT, ZUM_REPORT_LDIF, ZUM_REPORT_CSV, ZUM_REPORT_FORM})
        EXPECT_EQ(zum_zuk_info_write(zui.get(), nullptr, 2, mode), 0) << mode;
    // With nowhere to write, even a null record is accepted and gives 0.
    EXPECT_EQ(zum_zuk_info_write(nullptr, nullptr, 2, ZUM_REPORT_TEXT), 0);
}

// The LDIF record.

pairs full_ldif_entries() {
    // Entries in the order they are written, which the comparison checks too. The uid joins name,
    // variant, architecture and version with underscores. Each dependency and each update time
    // gets an entry of its own, and the signature keeps its Base64 form after parsing.
    return {
        {"dn", "ezukUid=foo_gtk_x86_64_1.2,dc=zum,dc=packages"},
        {"ezukUid", "foo_gtk_x86_64_1.2"},
        {"ezukName", "foo"},
        {"ezukVariant", "gtk"},
        {"ezukVersion", "1.2"},
        {"ezukArchitecture", "x86_64"},
        {"ezukCreator", "Jane"},
        {"ezukDependency", "libc"},
        {"ezukDependency", "zlib"},
        {"ezukDescription", "A tool"},
        {"ezukAbsoluteURI", "http://example.org/foo.zuk"},
        {"ezukRelativeURI", "foo.zuk"},
        {"ezukDataSize", "1536"},
        {"ezukFileSize", "1048576"},
        {"ezukFileHash", "0123456789abcdef0123456789abcdef01234567"},
        {"ezukRsaSigSubj", "/CN=Signer"},
        {"ezukRsaSigData;binary", "AAEC/w=="},
        {"ezukInstallTime", "1970-01-01 19:00:00"},
        {"ezukInstallType", "D"},
        {"ezukInstallHead", "bar"},
        {"ezukUpdateTime", "1970-01-01 20:00:00"},
        {"ezukUpdateTime", "1970-01-02 21:00:00"},
    };
}

TEST(ReportInfo, LdifRecordReadsBack) {
    zumtest::tz_guard tz(kEastern);
    struct ldif_case {
        const char *what;
        std::function<owned_info()> make;
        pairs expected;
    };
    // In the bare record missing strings have no entry at all, but both sizes are written even
    // when they are 0. Without a variant its part of the uid goes together with its underscore:
    // tool_x86_64_1.0.
    const std::vector<ldif_case> cases = {
        {"full record", full_record, full_ldif_entries()},
        {"bare record",
         bare_record,
         {{"dn", "ezukUid=tool_x86_64_1.0,dc=zum,dc=packages"},
          {"ezukUid", "tool_x86_64_1.0"},
          {"ezukName", "tool"},
          {"ezukVersion", "1.0"},
          {"ezukArchitecture", "x86_64"},
          {"ezukDataSize", "0"},
          {"ezukFileSize", "0"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        owned_info zui = c.make();
        const std::string out = to_stream(
            [&](FILE *f) { EXPECT_EQ(zum_zuk_info_write(zui.get(), f, 2, ZUM_REPORT_LDIF), 0); });
        EXPECT_TRUE(out.starts_with("dn: ezukUid=")) << out;
        EXPECT_TRUE(out.ends_with("\n\n")) << out; // the record ends with an empty line
        // Compares parsed entries rather than raw text, so the test proves the record can be read
        // back and doesn't depend on how its lines are laid out.
        EXPECT_EQ(parse_entry(out), c.expected);

        // The same record into the UI, appended to the output.
        ui_session ui;
        // The UI version is held against the stream output just checked, so both routes must agree
        // byte for byte.
        EXPECT_EQ(zum_zuk_info_write(zui.get(), nullptr, 2, ZUM_REPORT_LDIF), 0);
        EXPECT_EQ(ui.seen().appended, out);
        EXPECT_TRUE(ui.seen().infos.empty());
    }
}

// The form.

pairs form_head() {
    // The rows that full_record shows under every kind; rows for a particular kind come after
    // them.
    return {{"Name", "foo"},
            {"Variant", "gtk"},
            {"Version", "1.2"},
            {"Architecture", "x86_64"},
            {"Creator", "Jane"},
            {"Description", "A tool"},
            {"Signature", "Successfully verified"},
            {"Dependency", "libc"},
            {"", "zlib"}, // a repeated key shows its label once
            {"Data size", "1.5 kB"}};
}

// Takes the first list by value, so it can be extended and returned without changing the caller's
// list.
pairs plus(pairs a, const pairs &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ReportForm, RowsByKind) {
    zumtest::tz_guard tz(kEastern);
    struct form_case {
        const char *what;
        std::function<owned_info()> make;
        int kind;
        pairs expected;
    };
    // The kind decides which rows follow the common ones, not which fields the record has set:
    // full_record has install data and a file size in all three of its cases. 1048576 bytes are
    // shown as "1024.0 kB", so the unit doesn't move on to megabytes there. Of the two update
    // times just the last one is shown.
    const std::vector<form_case> cases = {
        {"catalogue entry: no installation rows", full_record, ZUK_KIND_CATALOGUE, form_head()},
        {"package file: file size", full_record, ZUK_KIND_FILE,
         plus(form_head(), {{"File size", "1024.0 kB"}})},
        {"installed package", full_record, ZUK_KIND_INSTALLED,
         plus(form_head(), {{"Installed at", "1970-01-01 19:00:00"},
                            {"Installed as", "Dependency of bar"},
                            {"Last updated at", "1970-01-02 21:00:00"}})},
        {"installed, explicit, never updated",
         [] {
             // Has no update times, so the "Last updated at" row is missing. An absent creator
             // still gets a row with an empty value, whereas an absent variant gets none.
             owned_info zui = bare_record();
             zui->install_time = 86400;
             zui->install_type = 'X';
             return zui;
         },
         ZUK_KIND_INSTALLED,
         {{"Name", "tool"},
          {"Version", "1.0"},
          {"Architecture", "x86_64"},
          {"Creator", ""},
          {"Data size", "0 bytes"},
          {"Installed at", "1970-01-01 19:00:00"},
          {"Installed as", "Explicit request"}}},
        {"installed, no time and another type",
         [] {
             // With no install time and a type that has no wording, both installation rows
             // disappear even though the kind is installed.
             owned_info zui = bare_record();
             zui->install_type = 'Q';
             return zui;
         },
         ZUK_KIND_INSTALLED,
         {{"Name", "tool"},
          {"Version", "1.0"},
          {"Architecture", "x86_64"},
          {"Creator", ""},
          {"Data size", "0 bytes"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ui_session ui;
        owned_info zui = c.make();
        EXPECT_EQ(zum_zuk_info_write(zui.get(), nullptr, c.kind, ZUM_REPORT_FORM), 0);
        // Rows of several forms would run together in form_rows, so the single form is checked
        // before them.
        EXPECT_EQ(ui.seen().forms, 1);
        EXPECT_EQ(ui.seen().form_title, "Package details");
        EXPECT_EQ(ui.seen().form_rows, c.expected);
    }
}

TEST(ReportForm, SignatureRow) {
    // A null text means the form must have no signature row at all for that status.
    const std::vector<std::pair<int, const char *>> cases = {
        {ZUS_VERIFIED, "Successfully verified"},
        {ZUS_INVALID, "Invalid signature"},
        {ZUS_UNTRUSTED, "Untrusted signature"},
        {ZUS_MISSING, "Missing signature"},
        {ZUS_UNCHECKED, nullptr},
        {ZUS_CERT_EXPIRED, nullptr},
        {ZUS_CERT_NOT_YET_VALID, nullptr},
    };
    for (const auto &[status, text] : cases) {
        SCOPED_TRACE(status);
        ui_session ui;
        owned_info zui = bare_record();
        // Just the status is set, without any signature bytes, so the row depends on the status
        // alone.
        zui->sig_status = status;
        ASSERT_EQ(zum_zuk_info_write(zui.get(), nullptr, 1, ZUM_REPORT_FORM), 0);
        // Optional, so that a missing row differs from a row with an empty value.
        std::optional<std::string> got;
        for (const auto &[label, value] : ui.seen().form_rows)
            if (label == "Signature") got = value;
        if (text)
            EXPECT_EQ(got, std::optional<std::string>(text));
        else
            EXPECT_EQ(got, std::nullopt);
    }
}

// Package lists.

// A NULL-terminated list that owns its records.
class record_list {
  public:
    // Takes ownership of the record. It shows up in the array at the next call of get(), not in
    // one handed out earlier.
    void add(owned_info zui) { owned_.push_back(std::move(zui)); }
    // Rebuilds the array on each call, so one list can be written several times. The pointer is
    // good until the next get() or the end of the list, and the records in it still belong to the
    // list.
    zuk_info **get() {
        // Without this a second call would append after the old terminator, and readers would stop
        // at the old end.
        ptrs_.clear();
        for (auto &z : owned_) ptrs_.push_back(z.get());
        ptrs_.push_back(nullptr);
        return ptrs_.data();
    }

  private:
    std::vector<owned_info> owned_;
    // Borrowed pointers into owned_, kept as a member so that the array outlives the call to
    // get().
    std::vector<zuk_info *> ptrs_;
};

// Takes the variant before the version, the other way round from make_record. A null description
// leaves the field as make_record set it.
owned_info named(const char *name, const char *variant, const char *version,
                 const char *description) {
    owned_info zui = make_record(name, version, variant, ZUM_ARCH_X86_64);
    if (description) zui->description = strdup(description);
    return zui;
}

// The two records complement each other: alpha lacks a variant and has dependencies and sizes,
// beta has a variant but no description. The comma in alpha's description is there to force
// quoting in CSV.
record_list two_packages() {
    record_list list;
    owned_info a = named("alpha", nullptr, "1.0", "First, of all");
    a->depends = make_arr({"libc", "zlib"});
    a->data_size = 10;
    a->file_size = 20;
    list.add(std::move(a));
    list.add(named("beta", "gtk", "2.1", nullptr));
    return list;
}

TEST(ReportList, UiTable) {
    struct table_case {
        const char *what;
        int kind;
        int with_deps;
        std::string expected;
    };
    const std::vector<std::pair<std::string, size_t>> base = {
        {"Name", 20}, {"Variant", 10}, {"Version", 10}, {"Description", 35}};
    // A copy of the base columns, so the extra column doesn't leak into the cases without
    // dependencies.
    auto deps_cols = base;
    deps_cols.push_back({"Dependencies", 30});
    // Works on its own copy of the columns and replaces the titles but keeps the widths, so the
    // dashes line up with the heading.
    auto dashes = [](std::vector<std::pair<std::string, size_t>> cols) {
        for (auto &c : cols) c.first = "----";
        return row(cols);
    };
    // The kind chooses the title. A kind without one still gets the two newlines after it. An
    // absent value is shown as a single space, padded like other text.
    const std::vector<table_case> cases = {
        {"catalogue without dependencies", 1, 0,
         "Found 2 matching packages in catalogue\n\n" + row(base) + dashes(base) +
             row({{"alpha", 20}, {" ", 10}, {"1.0", 10}, {"First, of all", 35}}) +
             row({{"beta", 20}, {"gtk", 10}, {"2.1", 10}, {" ", 35}}) + "\n"},
        {"installed with dependencies", 2, 1,
         "Found 2 matching installed packages\n\n" + row(deps_cols) + dashes(deps_cols) +
             row({{"alpha", 20},
                  {" ", 10},
                  {"1.0", 10},
                  {"First, of all", 35},
                  {"libc,zlib", 30}}) +
             row({{"beta", 20}, {"gtk", 10}, {"2.1", 10}, {" ", 35}, {" ", 30}}) + "\n"},
        {"another kind has no title", 3, 0,
         "\n\n" + row(base) + dashes(base) +
             row({{"alpha", 20}, {" ", 10}, {"1.0", 10}, {"First, of all", 35}}) +
             row({{"beta", 20}, {"gtk", 10}, {"2.1", 10}, {" ", 35}}) + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ui_session ui;
        record_list list = two_packages();
        int rc = -1;
        // The table is read from standard output even though a session is open; the session is
        // still required, as the next test shows.
        const std::string out = to_stdout([&] {
            rc = zum_zuk_list_write(nullptr, list.get(), 2, c.kind, ZUM_REPORT_UI_TABLE,
                                    c.with_deps);
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out, c.expected);
    }
}

// Unlike the report on one package, which returns 0 when it has no UI, the table fails with -1 and
// logs an error.
TEST(ReportList, UiTableWithoutUiFails) {
    zumtest::log_capture log;
    record_list list = two_packages();
    const std::string out = to_stdout([&] {
        EXPECT_EQ(zum_zuk_list_write(nullptr, list.get(), 2, 1, ZUM_REPORT_UI_TABLE, 0), -1);
    });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(log.has("ERROR", "Error creating ui table"));
}

TEST(ReportList, UiTableLogsEachEntry) {
    zumtest::log_capture log;
    ui_session ui;
    record_list list = two_packages();
    (void)to_stdout([&] { zum_zuk_list_write(nullptr, list.get(), 2, 1, 5, 0); });
    EXPECT_TRUE(log.has("DEBUG", "Writing list to ui"));
    EXPECT_TRUE(log.has("DEBUG", "adding 1 entry"));
    EXPECT_TRUE(log.has("DEBUG", "adding 2 entry"));
    // Entries are logged with numbers from 1, so two records must not produce a third message.
    EXPECT_FALSE(log.has("DEBUG", "adding 3 entry"));
}

// A row of the fixed-width table: "%-25s %-15s %-35s\n".
std::string text_row(const std::string &name, const std::string &version,
                     const std::string &description) {
    // The last column is padded by hand, since cell() would add a space that the format doesn't
    // have before the newline.
    std::string last = description;
    if (last.size() < 35) last.resize(35, ' ');
    return cell(name, 25) + cell(version, 15) + last + "\n";
}

// The dashes are ordinary cells padded to the column widths, so they are as long as the titles and
// not as the columns.
const std::string kTextHeader = text_row("Name (with variant)", "Version", "Description") +
                                text_row("-------------------", "-------", "-----------");

TEST(ReportList, FixedWidthTable) {
    const std::string name30 = "abcdefghijklmnopqrstuvwxyz0123";
    struct name_case {
        const char *what;
        std::string name;
        const char *variant;
        std::string shown;
    };
    // A name alone is cut to 25 characters, a name joined to a variant to 24. "libreoffice-writer"
    // has 18, so with "_nogtk" it is exactly 24 and fits, while with "_nogtk3x" it is 26 and loses
    // "3x".
    const std::vector<name_case> cases = {
        {"short name", "vim", nullptr, "vim"},
        {"short name and variant", "vim", "gtk", "vim_gtk"},
        {"name of 30 characters cut to 25", name30, nullptr, name30.substr(0, 25)},
        {"name of 25 characters kept", name30.substr(0, 25), nullptr, name30.substr(0, 25)},
        {"name and variant cut to 24", "libreoffice-writer", "nogtk", "libreoffice-writer_nogtk"},
        {"name and variant of 26 cut to 24", "libreoffice-writer", "nogtk3x",
         "libreoffice-writer_nogtk"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        record_list list;
        list.add(named(c.name.c_str(), c.variant, "3.14", "An editor"));
        int rc = -1;
        const std::string out = to_stream(
            [&](FILE *f) { rc = zum_zuk_list_write(f, list.get(), 1, 1, ZUM_REPORT_TEXT, 0); });
        EXPECT_EQ(rc, 0);
        // The last newline isn't part of the row: it closes the table.
        EXPECT_EQ(out, kTextHeader + text_row(c.shown, "3.14", "An editor") + "\n");
    }
}

// Only the name column is cut. The version of 21 characters overruns its 15 and the description of
// 50 overruns its 35; both stay whole, and one space still separates the columns.
TEST(ReportList, FixedWidthTableKeepsLongColumns) {
    const std::string description(50, 'd');
    record_list list;
    list.add(named("x", nullptr, "1.0.0-beta-2-extended", description.c_str()));
    const std::string out =
        to_stream([&](FILE *f) { zum_zuk_list_write(f, list.get(), 1, 2, 1, 0); });
    EXPECT_EQ(out, kTextHeader + cell("x", 25) + "1.0.0-beta-2-extended " + description + "\n\n");
}

TEST(ReportList, Csv) {
    record_list list = two_packages();
    struct csv_case {
        int kind;
        std::string expected;
    };
    // The kind picks the last columns: file data for 1, installation data for 2. Each row has the
    // header's 12 fields, empty ones included; an unset number appears as 0, not as an empty
    // field. Dependencies have their column although the call passes 0 for with_deps.
    const std::vector<csv_case> cases = {
        {1, "ezukName,ezukVariant,ezukVersion,ezukArchitecture,ezukCreator,ezukDescription,"
            "ezukDependency,ezukRsaSigSubj,ezukFileSize,ezukFileHash,ezukAbsoluteURI,"
            "ezukRelativeURI\n"
            // Rows in the header's columns: the data size and signature have none.
            "alpha,,1.0,x86_64,,\"First, of all\",libc|zlib,,20,,,\n"
            "beta,gtk,2.1,x86_64,,,,,0,,,\n"
            "\n"},
        {2, "ezukName,ezukVariant,ezukVersion,ezukArchitecture,ezukCreator,ezukDescription,"
            "ezukDependency,ezukRsaSigSubj,ezukInstallTime,ezukUpdateTime,ezukInstallType,"
            "ezukInstallHead\n"
            "alpha,,1.0,x86_64,,\"First, of all\",libc|zlib,,0,,,\n"
            "beta,gtk,2.1,x86_64,,,,,0,,,\n"
            "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string out = to_stream([&](FILE *f) {
            EXPECT_EQ(zum_zuk_list_write(f, list.get(), 2, c.kind, ZUM_REPORT_CSV, 0), 0);
        });
        EXPECT_EQ(out, c.expected);
    }
}

TEST(ReportList, LdifRecordsReadBack) {
    record_list list = two_packages();
    // The third record brings a signature. No time zone is set in this test, so this record is
    // checked by selected entries and not by its times.
    list.add(full_record());
    const std::string out = to_stream([&](FILE *f) {
        EXPECT_EQ(zum_zuk_list_write(f, list.get(), 3, 1, ZUM_REPORT_LDIF, 0), 0);
    });
    ekva **recs = nullptr;
    // Fatal on a wrong count, because recs[0] to recs[2] are read below.
    ASSERT_EQ(ldif2ekva_list(&recs, out.c_str(), nullptr), 3);
    zu::unique_ekva_list owned(recs);
    // In the list the description comes before the dependencies, the reverse of the report on one
    // package, so the two expected sequences can't be shared.
    EXPECT_EQ(entries_of(recs[0]), (pairs{{"dn", "ezukUid=alpha_x86_64_1.0,dc=zum,dc=packages"},
                                          {"ezukUid", "alpha_x86_64_1.0"},
                                          {"ezukName", "alpha"},
                                          {"ezukVersion", "1.0"},
                                          {"ezukArchitecture", "x86_64"},
                                          {"ezukDescription", "First, of all"},
                                          {"ezukDependency", "libc"},
                                          {"ezukDependency", "zlib"},
                                          {"ezukDataSize", "10"},
                                          {"ezukFileSize", "20"}}));
    EXPECT_EQ(entries_of(recs[1]), (pairs{{"dn", "ezukUid=beta_gtk_x86_64_2.1,dc=zum,dc=packages"},
                                          {"ezukUid", "beta_gtk_x86_64_2.1"},
                                          {"ezukName", "beta"},
                                          {"ezukVariant", "gtk"},
                                          {"ezukVersion", "2.1"},
                                          {"ezukArchitecture", "x86_64"},
                                          {"ezukDataSize", "0"},
                                          {"ezukFileSize", "0"}}));
    // Binary attributes have no place in the list; the signature word does.
    const pairs full = entries_of(recs[2]);
    EXPECT_EQ(full.front().second, "ezukUid=foo_gtk_x86_64_1.2,dc=zum,dc=packages");
    EXPECT_NE(std::find(full.begin(), full.end(),
                        std::pair<std::string, std::string>("ezukSignature", "Verified")),
              full.end());
    for (const auto &[key, value] : full) EXPECT_EQ(key.find(";binary"), std::string::npos);
    EXPECT_TRUE(out.ends_with("\n\n\n")) << out; // every record's empty line, then the end
}

// The /tmp/zui_list files that hold marker.
std::set<std::string> lists_holding(const std::string &marker) {
    // Searches by content, since other processes may have files with the same prefix. A file that
    // can't be opened yields no text and so isn't counted.
    std::set<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator("/tmp")) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with("zui_list")) continue;
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find(marker) != std::string::npos) out.insert(e.path().string());
    }
    return out;
}

TEST(ReportList, TextListWithoutStreamGoesThroughATemporaryFile) {
    zumtest::log_capture log;
    ui_session ui;
    // The process id keeps parallel test runs from finding each other's files. The marker is also
    // short enough for the name column, so it isn't cut in the output.
    const std::string marker = "marker-" + std::to_string(getpid());
    record_list list;
    list.add(named(marker.c_str(), nullptr, "1.0", "Temporary"));
    int rc = -1;
    const std::string out =
        to_stdout([&] { rc = zum_zuk_list_write(nullptr, list.get(), 1, 1, ZUM_REPORT_TEXT, 0); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, kTextHeader + text_row(marker, "1.0", "Temporary") + "\n");
    // The temporary file must be gone by the time the call returns.
    EXPECT_TRUE(lists_holding(marker).empty());
    EXPECT_TRUE(log.has("DEBUG", "Writing list to ui"));
    EXPECT_TRUE(log.has("DEBUG", "Writing table"));
}

TEST(ReportList, TemporaryFileFailureWritesNothing) {
    zumtest::log_capture log(0, LOG_LVL_ERROR);
    ui_session ui;
    record_list list = two_packages();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Both captures start before the limit drops, because each needs to open a file of its own.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    rlimit none = saved;
    // Lowers just the soft limit. The hard limit stays, so an unprivileged process can raise it
    // again, and descriptors already open keep working.
    none.rlim_cur = 0; // no descriptor can be opened
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const int rc = zum_zuk_list_write(nullptr, list.get(), 2, 1, ZUM_REPORT_TEXT, 0);
    // Restored before the captures are read, since reading them back opens files again.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("Error creating tempfile for list: Too many open files"), std::string::npos)
        << err;
}

// The fixed-width table on its own.

TEST(ReportFtable, CountsRowsAndEndsWithANewline) {
    // A null record gives the header: its values are the column titles.
    zu::unique_ekva header(zuk_info_ekva(nullptr, 1));
    owned_info a = named("a", nullptr, "1", "one");
    owned_info b = named("b", "x", "2", "two");
    zu::unique_ekva ra(zuk_info_ekva(a.get(), 1));
    zu::unique_ekva rb(zuk_info_ekva(b.get(), 1));
    // Declared outside the lambda so that the row count can be checked after the stream is closed.
    // From then on t->out points to a closed stream and must not be used.
    zu::malloc_ptr<zum_ftable> t;
    const std::string out = to_stream([&](FILE *f) {
        // Neither the title nor with_deps = 1 changes the text written to a stream: the expected
        // output has no title line and no dependency column.
        t.reset(zum_ftable_new(f, "not written", header.get(), 1, ZUM_REPORT_TEXT, 1));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->rows, 0);
        EXPECT_EQ(t->with_deps, 1);
        EXPECT_EQ(t->kind, 1);
        EXPECT_EQ(t->mode, ZUM_REPORT_TEXT);
        EXPECT_EQ(t->out, f);
        EXPECT_EQ(zum_ftable_add(t.get(), ra.get()), 0);
        EXPECT_EQ(zum_ftable_add(t.get(), rb.get()), 0);
        EXPECT_EQ(zum_ftable_end(t.get(), nullptr), 0);
    });
    // Checked again because the ASSERT inside the lambda leaves only the lambda, not the test.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rows, 2);
    EXPECT_EQ(out, kTextHeader + text_row("a", "1", "one") + text_row("b_x", "2", "two") + "\n");
}

TEST(ReportFtable, LdifHasNoHeader) {
    zumtest::log_capture log;
    zu::malloc_ptr<zum_ftable> t;
    const std::string out = to_stream([&](FILE *f) {
        // A null header is accepted in LDIF mode, and the title is not written either, so all that
        // remains is the closing newline.
        t.reset(zum_ftable_new(f, "title", nullptr, 2, ZUM_REPORT_LDIF, 0));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(zum_ftable_end(t.get(), nullptr), 0);
    });
    EXPECT_EQ(out, "\n");
    EXPECT_TRUE(log.has("DEBUG", "Ldif needs no header"));
}

// Action plans.

// An action list that owns its items, as a malloc'd array for zum_zua_list_free.
class action_list {
  public:
    // Starts as a valid empty list, one slot holding NULL, so it can be written or freed before
    // anything is added.
    action_list() : items_(static_cast<zua **>(std::calloc(1, sizeof(zua *)))) {}
    ~action_list() { zum_zua_list_free(items_); }
    action_list(const action_list &) = delete;
    action_list &operator=(const action_list &) = delete;

    // Takes over the record and appends one item for it. Items, strings and array are allocated
    // with the malloc family, to suit the C function that frees them.
    void add(char action, owned_info zui) {
        auto *item = static_cast<zua *>(std::calloc(1, sizeof(zua)));
        item->action = action;
        item->origin = 'N';
        // The name is copied before release() on the next line, after which zui no longer holds
        // the record.
        item->head = strdup(zui->name);
        item->package = zui.release();
        // Room for the items so far, the new one and the terminator: the first add asks for 0 + 2
        // slots.
        items_ = static_cast<zua **>(std::realloc(items_, (count_ + 2) * sizeof(zua *)));
        items_[count_++] = item;
        // realloc doesn't clear the slot it adds, so the terminator is written each time.
        items_[count_] = nullptr;
    }
    // Valid until the next add, which may move the array.
    zua **get() const { return items_; }

  private:
    zua **items_;
    size_t count_ = 0;
};

void add_three_actions(action_list &list) {
    owned_info up = named("alpha", nullptr, "1.1", "Updated");
    // One byte short of a kilobyte, to show that sizes are rounded down: 1023 / 1024 gives 0.
    up->file_size = 1023;
    up->data_size = 2048;
    list.add('U', std::move(up));
    owned_info in = named("beta", "gtk", "2.0", "Installed");
    in->file_size = 1048576;
    // 6143 bytes, again one short of the next kilobyte: the table shows 5, not 6.
    in->data_size = 5 * 1024 + 1023;
    list.add('I', std::move(in));
    list.add('D', named("gamma", nullptr, "3.0", nullptr));
}

TEST(ReportPlan, LdifChangeRecordsOnStandardOutput) {
    action_list list;
    add_three_actions(list);
    // 'N' has no change word, so its record is still written but lacks the changeType line.
    list.add('N', named("delta", nullptr, "4.0", "Odd"));
    int rc = -1;
    const std::string out = to_stdout(
        [&] { rc = zum_zua_list_write(list.get(), nullptr, "Plan", ZUM_REPORT_LDIF, 1); });
    EXPECT_EQ(rc, 0);
    // Compared as raw text, because the place of changeType matters: right after the dn. It also
    // shows that the title is not written and that the sizes flag adds no attributes in LDIF.
    EXPECT_TRUE(out.starts_with("dn: ezukUid=alpha_x86_64_1.1,dc=zum,dc=packages\n"
                                "changeType: update\n"
                                "ezukUid: alpha_x86_64_1.1\n"
                                "ezukName: alpha\n"
                                "ezukVersion: 1.1\n"
                                "ezukDescription: Updated\n"
                                "\n"))
        << out;
    ekva **recs = nullptr;
    ASSERT_EQ(ldif2ekva_list(&recs, out.c_str(), nullptr), 4);
    zu::unique_ekva_list owned(recs);
    // A null change word stands for a record that must have no changeType.
    const std::vector<std::pair<const char *, const char *>> expected = {
        {"update", "alpha"}, {"install", "beta"}, {"delete", "gamma"}, {nullptr, "delta"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const char *change = ekva_getval(recs[i], "changeType");
        if (expected[i].first)
            EXPECT_STREQ(change, expected[i].first);
        else
            EXPECT_EQ(change, nullptr);
        EXPECT_STREQ(ekva_getval(recs[i], "ezukName"), expected[i].second);
    }
    EXPECT_STREQ(ekva_getval(recs[1], "dn"), "ezukUid=beta_gtk_x86_64_2.0,dc=zum,dc=packages");
}

TEST(ReportPlan, UiTable) {
    const std::vector<std::pair<std::string, size_t>> base = {
        {"Action", 10}, {"Package", 25}, {"Version", 10}};
    // Both added titles are longer than their width of 10, so the heading line runs past the
    // columns below it.
    auto sized = base;
    sized.push_back({"Package size in kb", 10});
    sized.push_back({"Installed size in kb", 10});
    auto dashes = [](std::vector<std::pair<std::string, size_t>> cols) {
        for (auto &c : cols) c.first = "----";
        return row(cols);
    };
    struct plan_case {
        const char *what;
        int with_sizes;
        std::string expected;
    };
    // Sizes are whole kilobytes, right-aligned to 7 characters and then padded to the column's 10:
    // 1048576 bytes become "   1024". An unset size shows as 0.
    const std::vector<plan_case> cases = {
        {"with sizes: 1023 bytes are 0 kB", 1,
         "Plan\n\n" + row(sized) + dashes(sized) +
             row({{"update", 10}, {"alpha", 25}, {"1.1", 10}, {"      0", 10}, {"      2", 10}}) +
             row({{"install", 10}, {"beta", 25}, {"2.0", 10}, {"   1024", 10}, {"      5", 10}}) +
             row({{"delete", 10}, {"gamma", 25}, {"3.0", 10}, {"      0", 10}, {"      0", 10}}) +
             "\n"},
        {"without sizes", 0,
         "Plan\n\n" + row(base) + dashes(base) + row({{"update", 10}, {"alpha", 25}, {"1.1", 10}}) +
             row({{"install", 10}, {"beta", 25}, {"2.0", 10}}) +
             row({{"delete", 10}, {"gamma", 25}, {"3.0", 10}}) + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ui_session ui;
        action_list list;
        add_three_actions(list);
        int rc = -1;
        const std::string out = to_stdout(
            [&] { rc = zum_zua_list_write(list.get(), nullptr, "Plan", 1, c.with_sizes); });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(ReportPlan, UnknownActionShowsABlankCell) {
    ui_session ui;
    action_list list;
    list.add('N', named("odd", nullptr, "1", nullptr));
    const std::string out =
        to_stdout([&] { EXPECT_EQ(zum_zua_list_write(list.get(), nullptr, "T", 1, 0), 0); });
    // Looks for the one row instead of comparing the whole table. The action cell is a space
    // padded to the column width, so the other columns stay in line.
    EXPECT_NE(out.find(row({{" ", 10}, {"odd", 25}, {"1", 10}})), std::string::npos) << out;
}

// The table needs a UI and fails with -1 without one, whereas the LDIF plan above is written to
// standard output with no session.
TEST(ReportPlan, UiTableWithoutUiFails) {
    zumtest::log_capture log;
    action_list list;
    add_three_actions(list);
    const std::string out =
        to_stdout([&] { EXPECT_EQ(zum_zua_list_write(list.get(), nullptr, "Plan", 1, 1), -1); });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(log.has("ERROR", "Error creating ui table"));
}

// LDIF lines into the UI text.

TEST(ReportUiWrite, AppendsTheLine) {
    struct line_case {
        const char *what;
        const char *name;
        // A string and not a char pointer, because the binary case contains a zero byte and needs
        // its length carried along.
        std::string value;
        int binary;
        std::string expected;
    };
    // A leading space can't be written plainly in LDIF, so " x" (bytes 20 78) becomes IHg= after a
    // double colon. The UTF-8 bytes are passed through as they are. The binary value is given an
    // explicit length of 4, since its first byte would otherwise end it. A null name produces just
    // the newline between entries.
    const std::vector<line_case> cases = {
        {"plain text", "ezukName", "foo", 0, "ezukName: foo\n"},
        {"UTF-8 text stays plain", "ezukDescription", "caf\xc3\xa9", 0,
         "ezukDescription: caf\xc3\xa9\n"},
        {"leading space forces Base64", "ezukName", " x", 0, "ezukName:: IHg=\n"},
        {"binary bytes", "ezukRsaSigData", std::string("\x00\x01\x02\xff", 4), 1,
         "ezukRsaSigData:: AAEC/w==\n"},
        {"no name: the entry separator", nullptr, "", 0, "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ui_session ui;
        (void)zumui_line_new(zumui, "before\n");
        const int rc =
            ldif_uiwrite(c.name, c.value.data(), static_cast<int>(c.value.size()), c.binary);
        // The result is the length of the new line in bytes, newline included, and doesn't count
        // the text already there. The accented letter counts as two.
        EXPECT_EQ(rc, static_cast<int>(c.expected.size()));
        EXPECT_EQ(std::string(zumui->text), "before\n" + c.expected);
    }
}

TEST(ReportUiWrite, WithoutUiOnlyBuildsTheLine) {
    ASSERT_EQ(zumui, nullptr);
    // "ezukName: foo" is 13 characters and the newline makes 14; the length is returned even
    // though there is no UI to hold the line.
    EXPECT_EQ(ldif_uiwrite("ezukName", "foo", 3, 0), 14);
    // A negative length produces no line and a result of 0.
    EXPECT_EQ(ldif_uiwrite("ezukName", "foo", -1, 1), 0);
}

} // namespace
