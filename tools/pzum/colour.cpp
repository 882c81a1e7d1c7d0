// Colour on a terminal. The front-end reads pzum through a pipe, so in auto mode nothing
// but a terminal ever gets an escape sequence.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tools/pzum/pzum.h"

namespace pz {

namespace {

colour_mode chosen = colour_mode::automatic;

} // namespace

void set_colour(colour_mode mode) {
    chosen = mode;
}

bool colour_on(std::FILE *out) {
    if (chosen != colour_mode::automatic) return chosen == colour_mode::always;
    const char *no_colour = std::getenv("NO_COLOR");
    if (no_colour && *no_colour) return false;
    const char *term = std::getenv("TERM");
    if (term && std::strcmp(term, "dumb") == 0) return false;
    return ::isatty(::fileno(out)) == 1;
}

} // namespace pz
