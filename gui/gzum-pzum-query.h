// pzum run for what it says, not for a change: a plan, the history, a package's files. The
// window waits for the answer (these are reads of the inventory). Front-end internal.
#ifndef GZUM_GUI_GZUM_PZUM_QUERY_H
#define GZUM_GUI_GZUM_PZUM_QUERY_H

#include <string>

namespace gz {

struct query_result {
    bool started = false;
    int exit_status = -1; // -1: ended by a signal or not started
    std::string out, err;
};

// Runs the command line (its words quoted for the shell) with standard input from
// /dev/null, printing "calling ..." first as every run of pzum does.
query_result pzum_query(const std::string &command);

} // namespace gz

#endif
