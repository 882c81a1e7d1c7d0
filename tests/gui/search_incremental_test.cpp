// Typing into the search field of "Install Packages" one character at a time, forwards and
// back (names and descriptions searched), with plain, precomposed and combining letters: after
// every key the list shows what the same text typed into an empty field shows, and what the folding
// rule says it must. The catalogue is large enough that some keys change a few rows and others
// hundreds.
#include <cstring>

#include "gui/gui_fixture.h"

namespace zumtest {
namespace {

std::string base64(const std::string &s) {
    gchar *b = g_base64_encode(reinterpret_cast<const guchar *>(s.data()), s.size());
    std::string out = b;
    g_free(b);
    return out;
}

std::string folded(const std::string &s) {
    gchar *n = g_utf8_normalize(s.c_str(), -1, G_NORMALIZE_NFKD);
    gchar *f = g_utf8_casefold(n, -1);
    std::string out = f;
    g_free(n);
    g_free(f);
    return out;
}

// The names the rule shows for text (found in the name or the description), in the order
// of all.
std::vector<std::string> expected(const std::vector<row> &all, const std::string &text) {
    std::vector<std::string> out;
    const std::string needle = folded(text);
    for (const row &r : all)
        if (text.empty() || folded(r.name).find(needle) != std::string::npos ||
            folded(r.description).find(needle) != std::string::npos)
            out.push_back(r.name);
    return out;
}

// 300 ASCII names, 150 with a precomposed e acute, 150 with e and a combining acute, all
// entries of the index for links to one package file.
void add_many(gui_box &box) {
    const std::string index = box.repo() + "/catalogue.ldif";
    const std::string ldif = read_file(index);
    const std::size_t at = ldif.find("ezukName: fileutils\n");
    ASSERT_NE(at, std::string::npos) << ldif;
    const std::size_t begin = ldif.rfind("dn: ", at);
    const std::size_t end = ldif.find("\n\n", at);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string entry = ldif.substr(begin, end + 2 - begin);
    std::string more;
    for (int i = 0; i < 600; ++i) {
        const std::string name = i < 300   ? "lib-" + std::to_string(i)
                                 : i < 450 ? "caf\xc3\xa9-" + std::to_string(i)
                                           : "Cafe\xcc\x81-" + std::to_string(i);
        std::string e = entry;
        const std::size_t dn_end = e.find('\n');
        const std::size_t comma = e.find(',');
        e.replace(0, std::min(dn_end, comma), "dn: ezukUid=many" + std::to_string(i));
        const std::size_t n = e.find("ezukName: fileutils\n");
        e.replace(n, std::strlen("ezukName: fileutils\n"), "ezukName:: " + base64(name) + "\n");
        // An index lists each file once: every entry gets a link of its own to the file.
        const std::string uri_key = "ezukRelativeURI: ";
        const std::size_t u = e.find(uri_key);
        ASSERT_NE(u, std::string::npos) << e;
        const std::size_t u_end = e.find('\n', u);
        const std::string file = e.substr(u + uri_key.size(), u_end - u - uri_key.size());
        const std::string link = "many" + std::to_string(i) + ".zuk";
        fs::create_hard_link(box.repo() + "/" + file, box.repo() + "/" + link);
        e.replace(u, u_end - u, uri_key + link);
        more += e;
    }
    gui_box::write(index, ldif + (ldif.ends_with("\n\n") ? "" : "\n") + more);
}

TEST(GuiSearchIncremental, EveryKeyShowsWhatAFreshSearchShows) {
    gui_box box;
    box.standard_catalogue();
    add_many(box);
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
    view_parts v(app->view_install);
    ASSERT_TRUE(v.complete());
    const std::vector<row> all_rows = v.all_rows();
    const std::vector<std::string> all = names_of(all_rows);
    ASSERT_EQ(all.size(), kAvailable.size() + 600);

    const std::string e_acute = "\xc3\xa9", E_acute = "\xc3\x89", acute = "\xcc\x81";
    // Each text differs from the one before by a character added or taken away.
    const std::vector<std::string> keys = {"l",
                                           "li",
                                           "lib",
                                           "lib-",
                                           "lib-1",
                                           "lib-12",
                                           "lib-1",
                                           "lib-",
                                           "lib",
                                           "li",
                                           "l",
                                           "",
                                           "c",
                                           "ca",
                                           "caf",
                                           "caf" + E_acute,
                                           "caf" + E_acute + "-",
                                           "caf" + E_acute + "-4",
                                           "caf" + E_acute + "-",
                                           "caf" + E_acute,
                                           "caf",
                                           "cafe",
                                           "cafe" + acute,
                                           "cafe" + acute + "-",
                                           "cafe" + acute + "-5",
                                           "cafe" + acute + "-",
                                           "cafe" + acute,
                                           "cafe",
                                           "caf",
                                           "",
                                           "1",
                                           "12",
                                           "2",
                                           "",
                                           e_acute,
                                           "",
                                           "zeta",
                                           "zet",
                                           "ze",
                                           "z",
                                           ""};
    std::vector<std::vector<std::string>> typed;
    for (const std::string &text : keys) {
        const std::vector<std::string> want = expected(all_rows, text);
        gtk_entry_set_text(GTK_ENTRY(v.search), text.c_str());
        EXPECT_TRUE(
            pump_until([&] { return names_of(v.rows()) == want; }, std::chrono::seconds(20)))
            << "\"" << text << "\": " << names_of(v.rows()).size() << " rows shown, " << want.size()
            << " expected";
        typed.push_back(names_of(v.rows()));
    }
    // The same texts typed into an emptied field.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        gtk_entry_set_text(GTK_ENTRY(v.search), "");
        ASSERT_TRUE(pump_until([&] { return names_of(v.rows()) == all; }));
        gtk_entry_set_text(GTK_ENTRY(v.search), keys[i].c_str());
        EXPECT_TRUE(
            pump_until([&] { return names_of(v.rows()) == typed[i]; }, std::chrono::seconds(20)))
            << "\"" << keys[i] << "\" shows " << names_of(v.rows()).size() << " rows, typed "
            << typed[i].size();
    }
}

// Ticks made through the list while the search narrows and widens stay on their rows.
TEST(GuiSearchIncremental, TicksSurviveNewFilters) {
    gui_box box;
    box.standard_catalogue();
    add_many(box);
    GzumApp *app = box.start_and_wait();
    ASSERT_NE(app, nullptr);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(app->notebook), 1);
    view_parts v(app->view_install);
    ASSERT_TRUE(v.complete());
    gtk_entry_set_text(GTK_ENTRY(v.search), "lib-29");
    ASSERT_TRUE(pump_until([&] { return names_of(v.rows()).size() == 11; }));
    ASSERT_TRUE(v.toggle("lib-299"));
    // Hundreds of rows come back, then go again.
    for (const char *text : {"", "caf", "lib-299"}) {
        gtk_entry_set_text(GTK_ENTRY(v.search), text);
        const std::vector<std::string> want = expected(v.all_rows(), text);
        EXPECT_TRUE(pump_until([&] { return names_of(v.rows()) == want; }));
    }
    ASSERT_TRUE(v.toggle("lib-299"));
    EXPECT_TRUE(v.ticked().empty());
    ASSERT_TRUE(v.toggle("lib-299"));
    EXPECT_EQ(v.ticked(), std::vector<std::string>{"lib-299 1.0"});
    EXPECT_TRUE(v.buttons_sensitive());
}

} // namespace
} // namespace zumtest
