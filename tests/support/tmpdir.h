// A scratch directory for one test, removed with everything in it when the test ends.
#ifndef ZUM_TESTS_SUPPORT_TMPDIR_H
#define ZUM_TESTS_SUPPORT_TMPDIR_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace zumtest {

class TmpDir {
  public:
    TmpDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zumtest.XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TmpDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TmpDir(const TmpDir &) = delete;
    TmpDir &operator=(const TmpDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // Absolute path of name inside the directory.
    std::string file(const std::string &name) const { return (path_ / name).string(); }

    // Writes content to name (creating parent directories) and returns its path.
    std::string write(const std::string &name, const std::string &content) const {
        auto p = path_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out << content;
        return p.string();
    }

  private:
    std::filesystem::path path_;
};

// Whole content of a file, or "" when it cannot be read.
inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace zumtest

#endif
