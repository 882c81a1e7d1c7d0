// Replacing a file whole: the new content goes to a temporary file in the same directory,
// which is renamed over the target once complete, so a reader sees the old file or the new
// one, never a part. Where durability is asked for, the data is flushed before the rename
// and the directory after it.
#ifndef ZUM_FOUNDATION_ATOMIC_FILE_H
#define ZUM_FOUNDATION_ATOMIC_FILE_H

#include <string>
#include <string_view>

#include <sys/types.h>

#include "foundation/api.h"
#include "foundation/unique_fd.h"

namespace zu {

class ZUM_API atomic_file {
  public:
    atomic_file() = default;
    // Removes the temporary file unless commit succeeded.
    ~atomic_file();
    atomic_file(const atomic_file &) = delete;
    atomic_file &operator=(const atomic_file &) = delete;

    // Creates the temporary file for path with the given mode (O_EXCL, never through a
    // link); 0 or errno.
    int open(const std::string &path, mode_t mode);
    // The temporary file's descriptor, to write the content to.
    int fd() const { return fd_.get(); }
    const std::string &temp_path() const { return temp_; }
    // Flushes (when durable), closes and renames over the target, then flushes the
    // directory (when durable); 0 or errno. The temporary file is gone either way.
    int commit(bool durable);
    // Drops the temporary file; the target stays as it was.
    void discard();

  private:
    std::string path_;
    std::string temp_;
    unique_fd fd_;
};

// The whole content written to path in one replacement; 0 or errno.
ZUM_API int write_file_atomic(const std::string &path, std::string_view content, mode_t mode,
                              bool durable);

// Flushes the directory holding path, so that a rename or creation in it is durable;
// 0 or errno.
ZUM_API int sync_parent_dir(const std::string &path);

} // namespace zu

#endif
