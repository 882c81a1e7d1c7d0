// The backup area of a transaction (STAGE/old): what a step replaces or removes is saved
// there and listed in its index.txt first, so that a rollback puts it back.
#ifndef ZUM_ENGINE_TXN_BACKUPS_H
#define ZUM_ENGINE_TXN_BACKUPS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/txn/stage_paths.h"
#include "engine/txn/undo_plan.h"
#include "engine/zum.h"

namespace zu::txn {

// Appends path as one line of old_dir/index.txt, the list of backups a rollback restores,
// for a backup made outside zum_zuf_copy. A short write is cut off again, so the index never
// holds a partial path. 0 or errno.
int record_backup(const std::string &old_dir, std::string_view path);

// record_backup for a backup copied to old_dir + path, once the copy's data is on disk: a
// listed backup must be whole after a power cut too, or a rollback would put an empty file
// over the original. One flush per copy; copies are only made of set-ID files and across
// file systems. 0 or errno.
int record_copied_backup(zum_handle *h, const std::string &old_dir, const char *path);

// Gives the regular file at the system path path a second name in old_dir (old_dir +
// path, listed in old_dir/index.txt) when both are on one file system and it has no set-ID
// bits: no data is copied; the caller then removes the file from the system. false when
// nothing was done: the caller copies and records it as before.
bool link_backup(const char *path, const std::string &old_dir);

// Whether old_dir already holds a backup of the system path path. The first backup of a path
// in a transaction is the one a rollback needs: a later one would save what the transaction
// itself wrote.
bool has_backup(const std::string &old_dir, const char *path);

// Saves, before a step replaces or removes any of them, every regular file of the system
// paths (NULL-terminated lists) that has no backup yet, then flushes the file systems once
// (see durable.h), so that a power cut never finds a file replaced or gone whose backup or
// its line of the index is not on disk. The step's own writes then find them saved and keep
// those backups; a file that could not be saved here is left to them. false after an ERROR
// (the flush failed).
bool save_before_step(zum_handle *h, const char *fn, const std::string &old_dir,
                      std::initializer_list<char *const *> lists,
                      const std::vector<std::string> &more);

// Copies the package file src to the system path dst, the file there first saved under
// old_dir unless it was saved before the step. false after the ERROR failed (with src and
// dst); the count copied is traced at DEBUG under fn.
bool copy_with_backup(const char *fn, const char *failed, const char *dst, const std::string &src,
                      const std::string &old_dir);

// Puts the data file written beside the system path dst under the temporary name temp in
// its place, the file there first saved under old_dir; as copy_with_backup, with src the
// stage path it stands for in the messages.
bool place_with_backup(const char *fn, const char *failed, const char *dst, const std::string &src,
                       const std::string &temp, const std::string &old_dir);

// Removes the stage directory stage (a real path) once its backups are back or no longer
// needed. Its backup index goes first: cut off midway, the removal must not leave an index
// that names backups already gone for the next recovery to restore.
void drop_stage(const std::string &stage);

// Undoes a transaction's changes to the system: removes the first count paths of written
// (files it wrote), restores every backup the index of stage.old_dir lists, undoes besides
// and removes the stage directory. Whether every backup came back; when not, the journal
// must stay for the next recovery.
bool roll_back(const stage_paths &stage, char *const *written, std::size_t count,
               const beside_data &besides);

} // namespace zu::txn

#endif
