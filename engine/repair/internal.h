// What the repair walks share: the lock rule, reading an inventory directory once, showing a
// finding, and deciding findings through a choice table with standing decisions.
#ifndef ZUM_ENGINE_REPAIR_INTERNAL_H
#define ZUM_ENGINE_REPAIR_INTERNAL_H

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/inventory/internal.h"
#include "engine/zum.h"
#include "foundation/handles.h"

namespace zu::repair {

// printf into a string, however long the result.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Whether the walk fn may run: a dry run changes nothing and needs no lock; otherwise the
// handle must hold it. Logs the refusal.
bool may_change(zum_handle *h, const char *fn);

// Shows a finding to the user through the UI layer.
void show(const std::string &text);

// The entries of one directory, read in one pass before anything in it changes; the
// directory stays open so that closing it can be reported after the walk.
struct dir_entry {
    std::string name;
    zu::inventory::entry_kind kind;
};
struct listing {
    zu::unique_dir dir;
    std::vector<dir_entry> entries;
};
// follow: whether a symbolic link counts as what it points to. nullopt with errno set when
// the directory cannot be opened.
std::optional<listing> read_listing(const char *dir, bool follow);
// Closes the directory of a listing; false with errno set on failure.
bool close_listing(listing &l);

// Walks the package directories of the handle's installed area, as the two inventory checks
// do: an area that cannot be opened logs a WARNING; entries that are not directories are
// passed over (DEBUG), names beginning with '.' too; fn gets every other name and returns
// false to abort; "Found %d packages" and a failure to close are logged at the end. 0 when
// the walk ended, 1 when the area could not be read, -1 when fn aborted it.
int for_each_package(zum_handle *h, const std::function<bool(const std::string &name)> &fn);

// What a decision does with a finding.
enum class verdict { keep, act, abort };

struct choice {
    const char *key;
    const char *label;
    verdict decides;
    bool standing; // the decision also holds for every later finding, unasked
};

struct choice_table {
    std::array<choice, 5> choices;
    const char *def; // the key offered when asking
};

// Decides the findings of one run (or one area): by asking while vote_mode is 1 and no
// answer has made a decision standing, else by the fixed decision.
class decider {
  public:
    decider(const choice_table &table, verdict fixed);
    // The decision for the current finding; abort when the user gives no answer.
    verdict decide(const std::string &prompt);

  private:
    const choice_table &table_;
    std::optional<verdict> standing_;
    zu::unique_ekva choices_; // built on the first question
};

} // namespace zu::repair

#endif
