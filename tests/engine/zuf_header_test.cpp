// The package header as the three readers see it: magic, size field, description.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/zuf.h"
#include "foundation/strlist.h"
#include "support/guards.h"
#include "support/log_capture.h"
#include "zuf_testutil.h"

namespace {

using namespace zuftest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using zumtest::cwd_guard;

// Writes package files with hand-made headers and passes them to zum_zuf_info, zum_zuf_index and
// zum_zuf_extract. A header here is six bytes of magic and version, five characters giving the
// description's length, then the description itself; the payload follows. One table of broken
// headers goes through the three functions, and the plain tests cover an empty description, a size
// padded with blanks and paths that lead to no regular file. Failure is null from the first two
// and -1 from extraction, so the captured log has to tell the causes apart.
constexpr const char *kDescription = "ezumVersion: 2.0\nezukName: hello\nezukVersion: 1.0\n"
                                     "ezukArchitecture: x86_64\nezukDescription: A test\n";

// Pads to five digits, so the 99 bytes of kDescription give 00099. The width is a minimum, not a
// cut: a length above 99999 would give six digits and push the description out of place.
std::string size_field(std::size_t n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%05zu", n);
    return buf;
}

struct header_case {
    const char *label;
    std::string bytes;
    std::string message;         // ERROR of zum_zuf_info and zum_zuf_index
    std::string extract_message; // ERROR of zum_zuf_extract, when it differs
};

// Test names show the label, not the bytes of the case.
void PrintTo(const header_case &c, std::ostream *os) {
    *os << c.label;
}

std::vector<header_case> header_cases() {
    // Where a case is about the content of the description, its size field counts the extra line
    // too: 99 + 35 bytes give 00134 for the ezukCreator case. With 00099 that line would fall
    // outside the description and go unseen. The case with one byte missing announces 00100 and
    // holds 99.
    const std::string desc = kDescription;
    return {
        {"empty file", "", "Only 0 of 6 bytes read", "Only 0 of 6 bytes read in %s: Success"},
        {"five bytes", "EZUM2", "Only 5 of 6 bytes read", "Only 5 of 6 bytes read in %s: Success"},
        {"other version", "EZUM30" + size_field(desc.size()) + desc,
         "Not a valid/supported package file", ""},
        {"other magic", "PK\x03\x04zz00010", "Not a valid/supported package file", ""},
        {"short size field", "EZUM2012", "Only 2 of 5 bytes read", ""},
        {"size is no number", "EZUM20abcde" + desc, "Failed to read description size", ""},
        {"negative size", "EZUM20  -12" + desc, "Failed to read description size", ""},
        {"size larger than the file", "EZUM2099999" + desc,
         "Only " + std::to_string(desc.size()) + " of 99999 bytes read", ""},
        {"one byte missing", "EZUM20" + size_field(desc.size() + 1) + desc,
         "Only " + std::to_string(desc.size()) + " of " + std::to_string(desc.size() + 1) +
             " bytes read",
         ""},
        {"description from a local file",
         "EZUM20" +
             size_field(desc.size() + std::string("ezukCreator:< file:///etc/hostname\n").size()) +
             desc + "ezukCreator:< file:///etc/hostname\n",
         "Description of %s takes values from local files, refusing it", ""},
        {"binary value from a local file",
         "EZUM20" +
             size_field(desc.size() + std::string("ezukNote;binary: /etc/hostname\n").size()) +
             desc + "ezukNote;binary: /etc/hostname\n",
         "Description of %s takes values from local files, refusing it", ""},
    };
}

std::string with_path(std::string text, const std::string &path) {
    // Replaces the first %s only; a text without one comes back unchanged, so messages that name
    // no path can go through here too.
    if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path);
    return text;
}

class ZufHeaderTest : public testing::TestWithParam<header_case> {
  protected:
    package_lab lab_;
};

TEST_P(ZufHeaderTest, EveryReaderRefusesWithTheMessage) {
    const header_case &c = GetParam();
    const std::string path = lab_.file("bad.zuk");
    write_bytes(path, c.bytes);
    const std::string target = lab_.file("target");
    fs::create_directories(target);
    {
        // Each reader gets a capture of its own. Info and index log the same text, so with a
        // shared one the first call would satisfy the check on the second.
        zumtest::log_capture log;
        EXPECT_EQ(zum_zuf_info(lab_.handle(), path.c_str(), 1), nullptr);
        EXPECT_TRUE(log.has("ERROR", with_path(c.message, path))) << c.label;
    }
    {
        zumtest::log_capture log;
        EXPECT_EQ(zum_zuf_index(lab_.handle(), path.c_str()), nullptr);
        EXPECT_TRUE(log.has("ERROR", with_path(c.message, path))) << c.label;
    }
    {
        zumtest::log_capture log;
        cwd_guard cwd;
        EXPECT_EQ(zum_zuf_extract(lab_.handle(), path.c_str(), target.c_str(), 0), -1);
        const std::string expected = c.extract_message.empty() ? c.message : c.extract_message;
        EXPECT_TRUE(log.has("ERROR", with_path(expected, path))) << c.label;
        // Checked while the guard is still in scope, so it is the failed call itself that must
        // leave the working directory as it was.
        EXPECT_EQ(fs::current_path(), cwd.saved());
    }
    EXPECT_TRUE(tree_of(target).empty());
}

INSTANTIATE_TEST_SUITE_P(Headers, ZufHeaderTest, testing::ValuesIn(header_cases()),
                         [](const auto &info) {
                             // Googletest wants letters, digits and underscores in a test name, so
                             // "empty file" becomes empty_file. The cast is needed because isalnum
                             // is undefined for negative char values.
                             std::string name = info.param.label;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The bytes are EZUM10, the size 00000 and then a payload. Zero passes as a size, and it is the
// description parser that turns the empty text down.
TEST(ZufHeader, FiveZerosIsAnEmptyDescriptionThatTheParserRejects) {
    package_lab lab;
    const std::string path = lab.file("empty.zuk");
    write_bytes(path, "EZUM1000000" + std::string("\x1f\x8b garbage"));
    zumtest::log_capture log;
    EXPECT_EQ(zum_zuf_info(nullptr, path.c_str(), 0), nullptr);
    EXPECT_TRUE(log.has("INFO", "zuk_info_parse: Unspecified package format"));
    EXPECT_TRUE(log.has("DEBUG", "Package version: 1"));
    EXPECT_EQ(zum_zuf_extract(nullptr, path.c_str(), lab.file("").c_str(), 0), -1);
    EXPECT_TRUE(log.has("ERROR", "Failed to parse package header"));
}

TEST(ZufHeader, SizeFieldMayStartWithBlanks) {
    package_lab lab;
    const std::string desc = kDescription;
    std::string field = std::to_string(desc.size());
    // Fills up from the left to five characters: 99 becomes three blanks and 99. The subtraction
    // is unsigned, so the number must not have more than five digits.
    field.insert(0, 5 - field.size(), ' ');
    const std::string path = lab.file("blanks.zuk");
    write_bytes(path, "EZUM20" + field + desc);
    zu::c_ptr<zuk_info, zuk_info_free> zui(zum_zuf_info(nullptr, path.c_str(), 0));
    ASSERT_NE(zui, nullptr);
    EXPECT_STREQ(zui->name, "hello");
}

TEST(ZufHeader, MissingFilesAndFilesThatAreNoPackage) {
    package_lab lab;
    const std::string missing = lab.file("missing.zuk");
    const std::string fifo = lab.file("fifo.zuk");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string dir = lab.file("dir.zuk");
    fs::create_directories(dir);
    zumtest::log_capture log;

    // For a missing file, info and index report a failed stat while extraction reports a failed
    // open, hence two different messages.
    EXPECT_EQ(zum_zuf_info(nullptr, missing.c_str(), 0), nullptr);
    EXPECT_EQ(zum_zuf_index(nullptr, missing.c_str()), nullptr);
    EXPECT_TRUE(log.has("ERROR", "Failed to stat " + missing));
    EXPECT_EQ(zum_zuf_extract(nullptr, missing.c_str(), dir.c_str(), 0), -1);
    EXPECT_TRUE(log.has("ERROR", "Failed to open " + missing + " for reading"));

    // A FIFO would block a reader that opened it as a file; it is no package.
    for (const std::string &path : {fifo, dir}) {
        EXPECT_EQ(zum_zuf_info(nullptr, path.c_str(), 0), nullptr);
        EXPECT_EQ(zum_zuf_index(nullptr, path.c_str()), nullptr);
        EXPECT_EQ(zum_zuf_extract(nullptr, path.c_str(), dir.c_str(), 0), -1);
        EXPECT_TRUE(log.has("ERROR", "Failed to open " + path + " for reading"));
    }
    // A null package path or target is an ordinary failure with the usual return value.
    EXPECT_EQ(zum_zuf_info(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(zum_zuf_index(nullptr, nullptr), nullptr);
    EXPECT_EQ(zum_zuf_extract(nullptr, nullptr, dir.c_str(), 0), -1);
    EXPECT_EQ(zum_zuf_extract(nullptr, missing.c_str(), nullptr, 0), -1);
}

} // namespace
