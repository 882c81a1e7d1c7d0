// Helpers of the package record tests: log capture, and records made by hand.
#ifndef ZUM_TESTS_ENGINE_ZUK_INFO_TESTUTIL_H
#define ZUM_TESTS_ENGINE_ZUK_INFO_TESTUTIL_H

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/zuk_info.h"
#include "foundation/log.h"
#include "support/tmpdir.h"

namespace zuitest {

struct logged {
    std::string level;
    std::string text;
    bool operator==(const logged &o) const { return level == o.level && text == o.text; }
};

inline std::ostream &operator<<(std::ostream &os, const logged &m) {
    return os << "[" << m.level << "] \"" << m.text << "\"";
}

// A log handle on a scratch file, installed as llog for the life of the object.
class log_capture {
  public:
    // Every level to the file; only errors to standard error, debug only to syslog.
    log_capture() : path_(dir_.file("zum.log")) {
        handle_ = log_init(path_.c_str(), 15, 16, 1, nullptr);
        llog = handle_;
    }
    ~log_capture() {
        llog = nullptr;
        log_free(handle_);
    }
    log_capture(const log_capture &) = delete;
    log_capture &operator=(const log_capture &) = delete;

    // The messages written since the start, start-up lines left out. A message holding line
    // feeds spans several file lines; the line feed that ends each file line is not its own.
    std::vector<logged> messages() const {
        std::istringstream in(zumtest::read_file(path_));
        std::vector<logged> out;
        for (std::string line; std::getline(in, line);) {
            logged m;
            if (split_line(line, m))
                out.push_back(m);
            else if (!out.empty())
                out.back().text += "\n" + line;
            else
                out.push_back({"?", line});
        }
        std::erase_if(out, [](const logged &m) { return m.level == "INIT"; });
        return out;
    }

    // Messages of one level only.
    std::vector<std::string> texts(const std::string &level) const {
        std::vector<std::string> out;
        for (const auto &m : messages())
            if (m.level == level) out.push_back(m.text);
        return out;
    }

  private:
    // "YYYY-MM-DD hh:mm:ss [LEVEL] text" into level and text.
    static bool split_line(const std::string &line, logged &m) {
        const std::string shape = "dddd-dd-dd dd:dd:dd [";
        if (line.size() < shape.size()) return false;
        for (size_t i = 0; i < shape.size(); ++i) {
            const char c = line[i];
            const bool ok = shape[i] == 'd' ? (std::isdigit(static_cast<unsigned char>(c)) ||
                                               (i < 3 && c == ' '))
                                            : c == shape[i];
            if (!ok) return false;
        }
        const size_t close = line.find("] ", shape.size());
        if (close == std::string::npos || close == shape.size()) return false;
        m.level = line.substr(shape.size(), close - shape.size());
        for (char c : m.level)
            if (c < 'A' || c > 'Z') return false;
        m.text = line.substr(close + 2);
        return true;
    }

    zumtest::TmpDir dir_;
    std::string path_;
    log_handle *handle_ = nullptr;
};

struct info_deleter {
    void operator()(zuk_info *zui) const { zuk_info_free(zui); }
};
using owned_info = std::unique_ptr<zuk_info, info_deleter>;

inline char *dup_or_null(const char *s) {
    return s ? strdup(s) : nullptr;
}

// A record built the way the library builds them (malloc'd fields), for zuk_info_free.
inline owned_info make_record(const char *name, const char *version, const char *variant = nullptr,
                              int arch = 4) {
    auto *zui = static_cast<zuk_info *>(std::calloc(1, sizeof(zuk_info)));
    zui->name = dup_or_null(name);
    zui->version = dup_or_null(version);
    zui->variant = dup_or_null(variant);
    zui->arch = arch;
    return owned_info(zui);
}

} // namespace zuitest

#endif
