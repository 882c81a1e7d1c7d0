// One package's details as labelled text lines, one colon-separated line or an LDIF record,
// written to a stream or into the UI text.
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include "engine/reports.h"
#include "engine/reports/internal.h"
#include "engine/zum.h"
#include "foundation/c_boundary.h"
#include "foundation/display_text.h"
#include "foundation/log.h"
#include "foundation/strlist.h"
#include "ldif/ldif.h"
#include "ui/zumui.h"

namespace {

using zu::reports::local_time;

// Writes one package record as labelled text, a colon-separated line or LDIF. The three writers
// know only the sink, which sends each piece to the caller's stream or, without one, appends it to
// the UI text. zum_zuk_info_write therefore starts a new UI text first, lets one writer fill the
// sink, and then has the UI show what was gathered. The form mode bypasses all this and goes to
// write_form. Null strings become empty through str, since a std::string must not be built from a
// null pointer.
std::string str(const char *s) {
    return s ? s : "";
}

// Where the pieces go: the caller's stream, else the UI text (nowhere without a UI). A
// value goes onto a stream as it is shown; the UI text is escaped by the front-end.
class sink {
  public:
    // The stream is borrowed: the sink neither closes nor flushes it.
    explicit sink(FILE *out) : out_(out) {}

    std::string value(const char *s) const { return out_ ? zu::display_text(str(s)) : str(s); }
    std::string value(const std::string &s) const { return value(s.c_str()); }

    // The UI call takes a format, so the piece is passed as an argument to "%s"; a percent sign in
    // a package description would otherwise be read as a conversion.
    void put(const std::string &piece) const {
        if (out_)
            std::fputs(piece.c_str(), out_);
        else if (zumui)
            (void)zumui_line_addf(zumui, "%s", piece.c_str());
    }
    // The length of 0 is no limit on text: ldif_uiwrite ignores it when the binary flag is 0 and
    // measures the string itself.
    void attr(const char *name, const char *value) const {
        if (out_)
            (void)ldif_fwrite(out_, name, value, 0, LDIF_UTF8);
        else
            (void)ldif_uiwrite(name, value, 0, 0);
    }
    void attr(const char *name, const std::string &value) const { attr(name, value.c_str()); }
    // Binary data needs its explicit length, because it may contain zero bytes that would end a
    // string early.
    void binary(const char *name, const unsigned char *bytes, uint32_t len) const {
        const auto *value = reinterpret_cast<const char *>(bytes);
        if (out_)
            (void)ldif_fwrite(out_, name, value, len, LDIF_BINARY);
        else
            (void)ldif_uiwrite(name, value, static_cast<int>(len), 1);
    }

  private:
    FILE *out_;
};

// Name, version and architecture lines appear even when the value is null, with nothing after the
// label; the other fields lose their line when unset.
void write_text(const sink &s, const zuk_info &zui) {
    s.put("Name: " + s.value(zui.name) + "\n");
    if (zui.variant) s.put("Variant: " + s.value(zui.variant) + "\n");
    s.put("Version: " + s.value(zui.version) + "\n");
    s.put("Architecture: " + str(zum_arch_getname(zui.arch)) + "\n");
    if (zui.creator) s.put("Creator: " + s.value(zui.creator) + "\n");
    if (zui.depends)
        for (char **dep = zui.depends; *dep; ++dep) s.put("Dependency: " + s.value(*dep) + "\n");
    if (zui.description) s.put("Description: " + s.value(zui.description) + "\n");
    // The leading newline sets the installation details apart from the description of the package
    // with an empty line.
    if (zui.install_time > 0) s.put("\nInstalled at: " + local_time(zui.install_time) + "\n");
    if (zui.install_type == 'X')
        s.put("Installed as: Explicit request\n");
    else if (zui.install_type == 'D')
        s.put("Installed as: Dependency of " + s.value(zui.install_head) + "\n");
    if (const int64_t last = zu::reports::last_update(zui))
        s.put("Last updated at: " + local_time(last) + "\n");
}

// Always writes seven fields, leaving missing ones empty so that positions hold: name "a" without
// a variant in version "1" starts as "a::1:". The values are joined first and converted for
// display as one string; the newline is added afterwards so that the conversion does not touch it.
void write_colon_line(const sink &s, const zuk_info &zui) {
    // Owns the joined list until the line is written; a null result becomes an empty field through
    // str below.
    zu::unique_str deps(arr2str(zui.depends, '|'));
    s.put(s.value(str(zui.name) + ":" + str(zui.variant) + ":" + str(zui.version) + ":" +
                  str(zum_arch_getname(zui.arch)) + ":" + str(zui.creator) + ":" + str(deps.get()) +
                  ":" + str(zui.description)) +
          "\n");
}

void write_ldif(const sink &s, const zuk_info &zui) {
    // Kept as a copy of its own, because record_dn calls zuk_puname again before this name is
    // written.
    const std::string uid = zuk_puname(&zui);
    // The DN has to come first: in LDIF it opens the record and the attributes after it belong to
    // it.
    s.attr("dn", zu::reports::record_dn(zui));
    s.attr("ezukUid", uid);
    s.attr("ezukName", zui.name);
    if (zui.variant) s.attr("ezukVariant", zui.variant);
    s.attr("ezukVersion", zui.version);
    s.attr("ezukArchitecture", zum_arch_getname(zui.arch));
    if (zui.creator) s.attr("ezukCreator", zui.creator);
    if (zui.depends)
        for (char **dep = zui.depends; *dep; ++dep) s.attr("ezukDependency", *dep);
    if (zui.description) s.attr("ezukDescription", zui.description);
    if (zui.abs_uri) s.attr("ezukAbsoluteURI", zui.abs_uri);
    if (zui.rel_uri) s.attr("ezukRelativeURI", zui.rel_uri);
    s.attr("ezukDataSize", std::to_string(zui.data_size));
    s.attr("ezukFileSize", std::to_string(zui.file_size));
    if (zui.file_hash) s.attr("ezukFileHash", zui.file_hash);
    if (zui.sig_subj) s.attr("ezukRsaSigSubj", zui.sig_subj);
    // Needs both the bytes and a length above 0; otherwise the attribute is left out.
    if (zui.sig_data && zui.sig_len > 0) s.binary("ezukRsaSigData", zui.sig_data, zui.sig_len);
    if (zui.install_time > 0) s.attr("ezukInstallTime", local_time(zui.install_time));
    if (zui.install_type) s.attr("ezukInstallType", std::string(1, zui.install_type));
    if (zui.install_head) s.attr("ezukInstallHead", zui.install_head);
    // A zero ends the array, so it is never written as a time; each earlier element gives one
    // attribute line.
    if (zui.update_times)
        for (const int64_t *t = zui.update_times; *t != 0; ++t)
            s.attr("ezukUpdateTime", local_time(*t));
    // A call without name and value closes the record, as zum_ftable_add does after each row.
    s.attr(nullptr, nullptr);
}

} // namespace

int zum_zuk_info_write(const zuk_info *zui, FILE *out, int kind, int mode) {
    // Comes before the null check because write_form makes its own, and because only this mode
    // passes a result other than 0 to the caller.
    if (mode == ZUM_REPORT_FORM) return zu::reports::write_form(zui, kind);
    if (!zui) return 0;
    zlog(LOG_LVL_DEBUG, out ? "Writing info to file" : "Writing info to ui");
    // Gives the writers an empty text to append to, so that pieces of an earlier report do not
    // lead this one.
    if (zumui) (void)zumui_line_new(zumui, "");
    // Whatever was written stays; the details are not worth a failure of the caller.
    zu::c_boundary_void([&] {
        const sink s(out);
        switch (mode) {
        case ZUM_REPORT_TEXT:
            write_text(s, *zui);
            // With a stream the UI text stayed empty; there is nothing to show.
            if (zumui && !out) (void)zumui_write_info(zumui, zumui->text, 1);
            break;
        case ZUM_REPORT_CSV:
            write_colon_line(s, *zui);
            if (zumui) (void)zumui_write(zumui, zumui->text);
            break;
        case ZUM_REPORT_LDIF:
            write_ldif(s, *zui);
            if (zumui) (void)zumui_write(zumui, zumui->text);
            break;
        default:
            break;
        }
    });
    return 0;
}
