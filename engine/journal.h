// The intent journal of one package transaction: before a step changes the system, the
// journal says which package, which step, and the paths the step will newly create, and it
// is flushed to disk. After a kill, a crash or a power cut, recovery reads it and rolls the
// transaction back or, past its commit point, completes it. Backups of what a step
// overwrites or removes are listed in the stage's old/index.txt as before; the journal
// only adds what index.txt cannot tell.
//
// The file is text, one record per line, written only by appending; a last line without
// its line feed was cut off by the crash and never acted on, because a step starts only
// after its records are on disk.
#ifndef ZUM_ENGINE_JOURNAL_H
#define ZUM_ENGINE_JOURNAL_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/zum.h"
#include "foundation/unique_fd.h"

namespace zu::journal {

enum class txn_kind { install, update, remove };

// The steps of a transaction in the order they come. Up to (not including) the commit
// steps a recovery rolls back; from them on it completes.
enum class step {
    unpack,       // the package is unpacked into its stage: the system is untouched
    scripts,      // a script of the package runs
    removal,      // files are backed up and removed
    copy,         // files are backed up and written; the created ones are listed
    registration, // an install's new registration is built and renamed into place (commit)
    swap,         // an update's registration swap has begun (commit)
    unregister,   // a removal's registration goes (commit)
    rollback,     // a commit step failed before it changed anything: undone after all
};

// Where a registration built beside the inventory was: its device and inode, which a
// rename keeps, tell whether the rename already happened.
struct identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const identity &) const = default;
};

struct record {
    txn_kind kind = txn_kind::install;
    std::string name;
    std::string puname;
    step last = step::unpack;
    std::vector<std::string> created; // system paths a copy step creates
    // Symbolic links a copy step replaces: system path and the target it had.
    std::vector<std::pair<std::string, std::string>> relinked;
    std::vector<std::string> made_dirs; // directories a copy step makes (system paths)
    // Directories the unpack step writes data files into under temporary names.
    std::vector<std::string> unpack_dirs;
    // Directories to remove, when empty, once the commit is complete (system paths).
    std::vector<std::string> prune;
    identity reg;           // with registration and swap
    bool has_index = false; // with swap: the new version has a file index
    bool had_index = false; // with swap: the old version had one
};

// Path of the journal: stagearea/.intent (a real path).
std::string path_of(zum_handle *h);

// Parses the text of a journal. nullopt when it does not begin with a whole transaction
// line (then nothing had been changed yet). Unknown and damaged lines after it end the
// reading: what follows them was never flushed.
ZUM_API std::optional<record> parse(std::string_view text);

// Writes and flushes the journal of one transaction. Every function but finish returns
// false after an ERROR (beginning with fn) when the record could not be made durable; the
// caller must then not start the step.
class writer {
  public:
    writer(zum_handle *h, const char *fn) : h_(h), fn_(fn) {}
    writer(const writer &) = delete;
    writer &operator=(const writer &) = delete;

    // Creates the journal for the package, in its first step (after recovering what an
    // earlier run left).
    bool begin(txn_kind kind, std::string_view name, std::string_view puname,
               step first = step::unpack);
    bool enter(step s);
    // The copy step with the system paths it will create, the links it will replace and
    // the directories it will make.
    bool enter_copy(const std::vector<std::string> &created,
                    const std::vector<std::pair<std::string, std::string>> &relinked,
                    const std::vector<std::string> &made_dirs = {});
    // In the unpack step: the directories it writes data files into under temporary names
    // (system paths) and, of them and their parents, those it makes.
    bool note_unpack(const std::vector<std::string> &dirs, const std::vector<std::string> &made);
    // The directories that go, when empty, after the commit step that follows; written
    // before that step, so that a recovery which completes the commit knows them.
    bool note_prune(const std::vector<std::string> &dirs);
    bool enter_registration(const identity &reg);
    bool enter_swap(const identity &reg, bool has_index, bool had_index);
    // The transaction ended, done or rolled back whole: the journal goes.
    void finish();

  private:
    bool append(const std::string &text);

    zum_handle *h_;
    const char *fn_;
    std::string path_;
    zu::unique_fd fd_;
};

// The device and inode of a real path; nullopt when it does not exist.
std::optional<identity> identity_of(const std::string &path);

} // namespace zu::journal

#endif
