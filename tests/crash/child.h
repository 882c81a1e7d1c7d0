// Running one program to its end from a worker thread: its own process group, standard input
// from /dev/null, its output in two files, and a deadline after which the whole group is
// killed.
#ifndef ZUM_TESTS_CRASH_CHILD_H
#define ZUM_TESTS_CRASH_CHILD_H

#include <string>
#include <vector>

namespace crash {

struct child_request {
    std::vector<std::string> argv; // argv[0] is the program's path
    std::vector<std::string> env;
    std::string cwd;
    std::string out_file; // standard output and error go here
    std::string err_file;
    int timeout_seconds = 300;
};

struct child_result {
    bool exited = false; // ended by exit (status valid)
    int status = -1;
    int signal = 0; // the signal that ended it, when it did not exit
    bool timed_out = false;
    std::string out;
    std::string err;

    bool killed_by(int sig) const { return !exited && signal == sig; }
    // "exit 1", "killed by signal 9", "timed out".
    std::string how() const;
};

child_result run_child(const child_request &req);

} // namespace crash

#endif
