// The data files of a package unpacked straight into their directories on the system, each
// under a temporary name beside its path until the transaction renames it into place. The
// directories they go in are told to the intent journal before the first is written, so
// that a recovery after a crash finds and removes what is left under temporary names.
#ifndef ZUM_ENGINE_TXN_PACKAGE_DIRECT_DATA_H
#define ZUM_ENGINE_TXN_PACKAGE_DIRECT_DATA_H

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "engine/journal.h"
#include "engine/package_file/data_sink.h"
#include "engine/txn/forks.h"
#include "foundation/unique_fd.h"

namespace zu::txn {

class direct_data final : public zu::zuf::data_sink {
  public:
    explicit direct_data(zu::journal::writer &journal) : journal_(journal) {}
    direct_data(const direct_data &) = delete;
    direct_data &operator=(const direct_data &) = delete;
    ~direct_data() override = default;

    bool prepare(const std::vector<std::string> &files) override;
    zu::unique_fd open(const std::string &path) override;
    void done(const std::string &path, bool ok, const std::string &hash) override;

    // The temporary name, in the directory of the system path path, of its data file when
    // it was written there whole; NULL when it went into the stage.
    const std::string *temp_of(const std::string &path) const;
    // What was written, for the fork check.
    const written_data &written() const { return written_; }
    // The data file of path has been renamed into place.
    void placed(const std::string &path);
    // Removes every data file still under its temporary name.
    void drop_temps();
    // Removes the directories made for the data files, when empty.
    void drop_made_dirs();
    // The directories made for the data files (system paths), parents first.
    const std::vector<std::string> &made_dirs() const { return written_.made_dirs; }
    // A directory on each file system written to, for the flush at the commit point.
    std::vector<int> file_systems() const;

  private:
    // The directory of the system path path (its last name in leaf), held for the next
    // file in the same directory; -1 when it cannot be reached.
    int dir_of(const std::string &path, std::string &leaf);

    zu::journal::writer &journal_;
    std::unordered_map<std::string, std::string> temps_; // system path -> temporary name
    written_data written_;
    std::vector<std::pair<dev_t, zu::unique_fd>> file_systems_;
    std::string dir_path_; // of dir_
    zu::unique_fd dir_;
    int next_ = 0; // the number of the next temporary name
};

} // namespace zu::txn

#endif
