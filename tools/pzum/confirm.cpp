// The question before a change. Only a person at a terminal is asked: the front-end runs
// pzum on a pipe without --yes and relies on the change going ahead.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "tools/pzum/pzum.h"

namespace pz {

bool confirm_change(const global_options &opts) {
    if (opts.yes || !::isatty(0) || !::isatty(1)) return true;
    // Standard output holds the JSON document alone.
    std::FILE *ask = opts.format == report_format::json ? stderr : stdout;
    std::fflush(stdout);
    std::fputs("Proceed? [Y/n] ", ask);
    std::fflush(ask);
    char buf[256];
    // The end of input is no answer: nothing is done without one.
    if (!std::fgets(buf, sizeof buf, stdin)) {
        std::fputc('\n', ask);
        return false;
    }
    std::string answer;
    for (const char *c = buf; *c; ++c)
        if (!std::isspace(static_cast<unsigned char>(*c)))
            answer += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return answer.empty() || answer == "y" || answer == "yes";
}

} // namespace pz
