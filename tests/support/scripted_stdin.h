// Standard input replaced by a scripted text for one test: answers to the questions that the
// code under test reads from it.
#ifndef ZUM_TESTS_SUPPORT_SCRIPTED_STDIN_H
#define ZUM_TESTS_SUPPORT_SCRIPTED_STDIN_H

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "support/tmpdir.h"

namespace zumtest {

// Standard input reads the given text (then its end) until this object goes away.
class ScriptedStdin {
  public:
    explicit ScriptedStdin(const std::string &text) {
        const std::string path = dir_.write("stdin.txt", text);
        saved_ = dup(STDIN_FILENO);
        const int fd = open(path.c_str(), O_RDONLY);
        if (saved_ < 0 || fd < 0) throw std::runtime_error("cannot script standard input");
        dup2(fd, STDIN_FILENO);
        close(fd);
        __fpurge(stdin);
        clearerr(stdin);
    }
    ~ScriptedStdin() {
        __fpurge(stdin);
        dup2(saved_, STDIN_FILENO);
        close(saved_);
        clearerr(stdin);
    }
    ScriptedStdin(const ScriptedStdin &) = delete;
    ScriptedStdin &operator=(const ScriptedStdin &) = delete;

    // What the code under test left unread.
    static std::string rest() {
        std::string out;
        for (int c; (c = std::getc(stdin)) != EOF;) out.push_back(static_cast<char>(c));
        return out;
    }

  private:
    TmpDir dir_;
    int saved_ = -1;
};

} // namespace zumtest

#endif
