// The history of the changing requests: each request that changes a package is one record
// in var/lib/zum/history, written as "interrupted" before its first package changes and
// rewritten with its result when it ends, so a crash leaves a record too.
#ifndef PZUM_HISTORY_LOG_H
#define PZUM_HISTORY_LOG_H

#include <string>
#include <vector>

#include "tools/pzum/history_format.h"
#include "tools/pzum/pzum.h"

namespace pz {

// main.cpp: the command line as the records show it.
void note_command_line(int argc, char **argv);
// The history directory of the session's system.
std::string history_dir(session &s);
// Notes in p why the package is installed now, before its change.
void note_reason_before(session &s, history_package &p);
// Whether the inventory shows p's change made (a reinstall: since start).
bool change_in_inventory(session &s, const history_package &p, std::int64_t start);

class history_log {
  public:
    explicit history_log(session &s) : s_(s) {}
    // A record begun and not finished ends as failed.
    ~history_log();
    history_log(const history_log &) = delete;
    history_log &operator=(const history_log &) = delete;

    // The packages plan p changes, written before it runs (the record is begun then).
    void add_plan(const std::vector<planned> &plans, const planned &p);
    // One package (a mark) written before it changes.
    void add(history_package pkg);
    // What was added last went in whole.
    void last_done();
    // The record is that of an undo of transaction id.
    void set_undoes(std::int64_t id) { r_.undoes = id; }
    // The request ended: complete, or failed.
    void finish(bool ok);

  private:
    void write();
    session &s_;
    history_record r_;
    std::size_t last_from_ = 0;
    bool begun_ = false;
    bool finished_ = false;
};

} // namespace pz

#endif
