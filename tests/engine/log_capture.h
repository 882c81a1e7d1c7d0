// Routes the process log into a scratch file for one test, and reads its messages back.
#ifndef ZUM_TESTS_ENGINE_LOG_CAPTURE_H
#define ZUM_TESTS_ENGINE_LOG_CAPTURE_H

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "stamp.h"
#include "support/tmpdir.h"

namespace zumtest {

struct log_line {
    std::string level;
    std::string text;
    bool operator==(const log_line &o) const { return level == o.level && text == o.text; }
};

inline std::ostream &operator<<(std::ostream &os, const log_line &l) {
    return os << "[" << l.level << "] " << l.text;
}

class log_capture {
  public:
    log_capture() : path_(dir_.file("test.log")) {
        handle_ = log_init(path_.c_str(), 15, 0, 0, nullptr);
        // Nothing to syslog or the terminal: the file alone is read back.
        handle_->syslog_mask = 0;
        handle_->stderr_mask = 0;
        llog = handle_;
    }
    ~log_capture() { log_free(handle_); }
    log_capture(const log_capture &) = delete;
    log_capture &operator=(const log_capture &) = delete;

    // Every message since the capture began, start-up lines left out.
    std::vector<log_line> lines() const {
        std::vector<log_line> out;
        std::istringstream in(read_file(path_));
        for (std::string line; std::getline(in, line);) {
            // "<stamp> [<LEVEL>] <text>"
            std::size_t close = line.find("] ", kStampLength);
            if (!starts_with_stamp(line) || line.compare(kStampLength, 2, " [") != 0 ||
                close == std::string::npos) {
                out.push_back({"UNPARSED", line});
                continue;
            }
            std::string level = line.substr(kStampLength + 2, close - kStampLength - 2);
            if (level == "INIT") continue;
            out.push_back({level, line.substr(close + 2)});
        }
        return out;
    }
    bool has(const std::string &level, const std::string &text) const {
        auto all = lines();
        return std::find(all.begin(), all.end(), log_line{level, text}) != all.end();
    }
    std::vector<log_line> at(const std::string &level) const {
        std::vector<log_line> out;
        for (auto &l : lines())
            if (l.level == level) out.push_back(l);
        return out;
    }

  private:
    TmpDir dir_;
    std::string path_;
    log_handle *handle_ = nullptr;
};

} // namespace zumtest

#endif
