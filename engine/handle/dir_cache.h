// The directories of the system tree a request works in (and of the stage's backup areas),
// each resolved once and held open, so that the many questions and changes on the files of
// a package do not walk every path from the root again. Only a directory reached by plain names,
// none of them a link, through directories that no other user can write is held: nobody but this
// process can put anything else at its path while the request holds the lock. Whoever removes a
// directory of the system tree, changes a directory's mode or starts another program says so
// (forget_dirs, forget_all_dirs).
#ifndef ZUM_ENGINE_HANDLE_DIR_CACHE_H
#define ZUM_ENGINE_HANDLE_DIR_CACHE_H

#include <string_view>

namespace zu::fops {

// Holds directories for its life; outside one (or in an inner one) nothing is held.
class dir_cache_scope {
  public:
    dir_cache_scope();
    ~dir_cache_scope();
    dir_cache_scope(const dir_cache_scope &) = delete;
    dir_cache_scope &operator=(const dir_cache_scope &) = delete;

  private:
    bool active_ = false;
};

// The held directory of an absolute system path's parent and the path's last name: 0 with
// out set; the errno a walk would fail with when a directory on the way is missing or is
// no directory; -1 when the path is to be resolved by a walk: no scope, a component that is
// empty, "." or "..", a link on the way, or a directory that is not held.
struct held_parent {
    int dir = -1; // owned by the cache: not to be closed
    std::string_view leaf;
};
int held_parent_of(std::string_view path, held_parent &out);
// The same for path inside the directory at the real path top (a backup area of the stage),
// as a walk confined to top resolves it.
int held_parent_below(std::string_view top, std::string_view path, held_parent &out);

// The system path and every directory below it are no longer held.
void forget_dirs(std::string_view path);
// Nothing is held any more (but the tops of the system tree); what removes a directory of
// the stage area (zum_zuf_rmdir) calls this.
void forget_all_dirs();

} // namespace zu::fops

#endif
