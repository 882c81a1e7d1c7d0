// Routes the process log into a scratch file for one test, and reads its messages back.
#ifndef ZUM_TESTS_SUPPORT_LOG_CAPTURE_H
#define ZUM_TESTS_SUPPORT_LOG_CAPTURE_H

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "support/stamp.h"
#include "support/tmpdir.h"

namespace zumtest {

struct log_line {
    std::string level;
    std::string text;
    bool operator==(const log_line &o) const { return level == o.level && text == o.text; }
};

inline std::ostream &operator<<(std::ostream &os, const log_line &l) {
    return os << "[" << l.level << "] \"" << l.text << "\"";
}

// A log handle on a scratch file, installed as llog for the life of the object. Every level
// goes to the file; syslog and standard error get only the levels in their masks (none by
// default, so that the file alone is read back and the test output stays quiet).
class log_capture {
  public:
    explicit log_capture(int syslog_mask = 0, int stderr_mask = 0) : path_(dir_.file("test.log")) {
        handle_ = log_init(path_.c_str(), 15, 0, 0, nullptr);
        handle_->syslog_mask = syslog_mask;
        handle_->stderr_mask = stderr_mask;
        llog = handle_;
    }
    // log_free clears llog when it is still this handle.
    ~log_capture() { log_free(handle_); }
    log_capture(const log_capture &) = delete;
    log_capture &operator=(const log_capture &) = delete;

    // Every file line since the capture began, start-up lines left out. A line that does not
    // start a message (the rest of a message holding line feeds) comes with level "UNPARSED".
    std::vector<log_line> lines() const {
        std::vector<log_line> out;
        for (const std::string &line : file_lines()) {
            log_line l;
            if (!split_line(line, l))
                out.push_back({"UNPARSED", line});
            else if (l.level != "INIT")
                out.push_back(std::move(l));
        }
        return out;
    }
    bool has(const std::string &level, const std::string &text) const {
        auto all = lines();
        return std::find(all.begin(), all.end(), log_line{level, text}) != all.end();
    }
    // The lines of one level.
    std::vector<log_line> at(const std::string &level) const {
        std::vector<log_line> out;
        for (auto &l : lines())
            if (l.level == level) out.push_back(l);
        return out;
    }
    // "[LEVEL] text" for every line that starts a message, in order.
    std::vector<std::string> tagged() const {
        std::vector<std::string> out;
        for (const auto &l : lines())
            if (l.level != "UNPARSED") out.push_back("[" + l.level + "] " + l.text);
        return out;
    }

    // The messages since the start, start-up lines left out. A message holding line feeds
    // spans several file lines, joined again here; the line feed that ends each file line is
    // not its own.
    std::vector<log_line> messages() const {
        std::vector<log_line> out;
        for (const std::string &line : file_lines()) {
            log_line m;
            if (split_line(line, m))
                out.push_back(std::move(m));
            else if (!out.empty())
                out.back().text += "\n" + line;
            else
                out.push_back({"?", line});
        }
        std::erase_if(out, [](const log_line &m) { return m.level == "INIT"; });
        return out;
    }
    // The texts of the messages of one level.
    std::vector<std::string> texts(const std::string &level) const {
        std::vector<std::string> out;
        for (const auto &m : messages())
            if (m.level == level) out.push_back(m.text);
        return out;
    }

    // The file as written, timestamps and start-up lines included.
    std::string text() const { return read_file(path_); }
    // Whether, and how often, part occurs anywhere in the file.
    bool contains(std::string_view part) const { return text().find(part) != std::string::npos; }
    int count(std::string_view part) const {
        const std::string all = text();
        int n = 0;
        for (auto at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
        return n;
    }

    // Forgets everything written so far, start-up lines included.
    void clear() const { std::filesystem::resize_file(path_, 0); }

  private:
    std::vector<std::string> file_lines() const {
        std::vector<std::string> out;
        std::istringstream in(read_file(path_));
        for (std::string line; std::getline(in, line);) out.push_back(std::move(line));
        return out;
    }

    // "<stamp> [<LEVEL>] <text>" into level and text.
    static bool split_line(const std::string &line, log_line &l) {
        if (!starts_with_stamp(line) || line.compare(kStampLength, 2, " [") != 0) return false;
        const std::size_t from = kStampLength + 2;
        const std::size_t close = line.find("] ", from);
        if (close == std::string::npos || close == from) return false;
        std::string level = line.substr(from, close - from);
        for (char c : level)
            if (c < 'A' || c > 'Z') return false;
        l.level = std::move(level);
        l.text = line.substr(close + 2);
        return true;
    }

    TmpDir dir_;
    std::string path_;
    log_handle *handle_ = nullptr;
};

} // namespace zumtest

#endif
