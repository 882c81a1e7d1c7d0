// Accented letters in the search field of "Install Packages": a capital finds its small
// letter, and a precomposed letter finds the same letter written as base and accent.
#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

std::string base64(const std::string &s) {
    gchar *b = g_base64_encode(reinterpret_cast<const guchar *>(s.data()), s.size());
    std::string out = b;
    g_free(b);
    return out;
}

TEST(GuiSearchAccents, CapitalsAndCompositionsAreFolded) {
    gui_box box;
    box.standard_catalogue();
    // Package files name themselves in ASCII; other catalogues may carry any UTF-8 name, so
    // two entries of the index are renamed (LDIF holds such a value in Base64).
    box.build({.name = "cafe", .description = "to be e acute, precomposed"});
    box.build({.name = "jose-tools", .description = "to be e and a combining acute"});
    box.build({.name = "resume", .description = "no accent at all"});
    box.index();
    const std::string index = box.repo() + "/catalogue.ldif";
    std::string ldif = read_file(index);
    for (const auto &[from, to] : std::vector<std::pair<std::string, std::string>>{
             {"ezukName: cafe\n", "ezukName:: " + base64("caf\xc3\xa9") + "\n"},
             {"ezukName: jose-tools\n", "ezukName:: " + base64("jose\xcc\x81-tools") + "\n"}}) {
        const std::size_t at = ldif.find(from);
        ASSERT_NE(at, std::string::npos) << from << ldif;
        ldif.replace(at, from.size(), to);
    }
    gui_box::write(index, ldif);
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
    view_parts v(app->view_install);
    ASSERT_TRUE(v.complete());
    const std::string cafe = "caf\xc3\xa9", jose = "jose\xcc\x81-tools";
    ASSERT_TRUE(seen(names_of(v.rows()), cafe)) << testing::PrintToString(names_of(v.rows()));

    struct search_case {
        const char *text;
        std::vector<std::string> shown;
    };
    const std::vector<search_case> cases = {
        {"\xc3\x89", {cafe, jose}},   // É
        {"CAF\xc3\x89", {cafe}},      // CAFÉ
        {"\xc3\xa9", {cafe, jose}},   // é
        {"JOS\xc3\x89", {jose}},      // JOSÉ, precomposed, finds e + accent
        {"E\xcc\x81", {cafe, jose}},  // E + combining acute
        {"r\xc3\xa9sum\xc3\xa9", {}}, // résumé is not resume
    };
    for (const search_case &c : cases) {
        gtk_entry_set_text(GTK_ENTRY(v.search), c.text);
        EXPECT_TRUE(pump_until([&] { return sorted(names_of(v.rows())) == sorted(c.shown); },
                               std::chrono::seconds(20)))
            << "\"" << c.text << "\" shows " << testing::PrintToString(names_of(v.rows()));
    }
}

} // namespace
} // namespace zumtest
