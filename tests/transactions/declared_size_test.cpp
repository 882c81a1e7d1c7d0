// A payload that writes more than its signed description declares is refused while it is
// unpacked: counted as it is written, stopped at the bound, its unpacked copy removed.
#include <string>

#include <gtest/gtest.h>

#include "transactions/hardening_payload.h"
#include "transactions/install_fixture.h"

namespace {

using namespace zumtest;

class DeclaredSizeTest : public InstallFixture {
  protected:
    // A package of one data file of size bytes that declares declared bytes.
    std::string package(std::size_t size, std::int64_t declared) {
        hostile_recipe r{"liar"};
        r.declared = declared;
        r.entries.push_back({"data/usr/share/liar.bin", AE_IFREG, 0644, std::string(size, 'z')});
        return hostile_package(sb_, r);
    }

    // Everything under the stage area, in bytes.
    std::uintmax_t staged_bytes() {
        std::uintmax_t sum = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(sb_.real("/var/lib/zum/stagearea"), ec);
             !ec && it != decltype(it)(); it.increment(ec))
            if (it->is_regular_file() && it->path().extension() != ".zuk") sum += it->file_size();
        return sum;
    }
};

TEST_F(DeclaredSizeTest, APayloadPastItsDeclaredSizeIsRefusedWhileUnpacking) {
    unique_zut item = plan_file(package(4 * 1024 * 1024, 4096));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), -1);
    EXPECT_NE(log_.text().find("its data files hold more than the 4096 bytes its signed "
                               "description declares, stopping"),
              std::string::npos)
        << log_.text();
    EXPECT_FALSE(sb_.exists("/usr/share/liar.bin"));
    EXPECT_FALSE(sb_.installed("liar"));
    EXPECT_EQ(staged_bytes(), 0u);
}

TEST_F(DeclaredSizeTest, APayloadOfItsDeclaredSizeInstalls) {
    unique_zut item = plan_file(package(4 * 1024 * 1024, 4 * 1024 * 1024));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(zum_exe_install(sb_.handle(), item.get(), nullptr, 0), 0) << log_.text();
    EXPECT_EQ(fs::file_size(sb_.real("/usr/share/liar.bin")), 4u * 1024 * 1024);
}

} // namespace
