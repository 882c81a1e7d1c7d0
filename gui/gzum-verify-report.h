// What "Verify Contents" tells about the files of an installed package besides the engine's
// own lines: one line per file that is not as installed, then one plain line of the outcome.
#ifndef GZUM_GUI_GZUM_VERIFY_REPORT_H
#define GZUM_GUI_GZUM_VERIFY_REPORT_H

#include <string>

#include "engine/zum.h"

namespace gz {

struct verify_report {
    std::string lines;   // "changed file /usr/bin/editor\n", ... (empty when all match)
    std::string outcome; // "All 12 files match\n", "2 files differ\n", ...
    int differ = 0;      // files changed or missing
};

// Checks name with zum_verify; the files counted are those of its file index and its
// configuration files.
verify_report verify_findings(zum_handle *h, const char *name);

} // namespace gz

#endif
