// The repositories (or mirrors) of the configured catalogue backend as zum.conf names them:
// the one setting that lists them, and the entries set aside by "pzum repo disable" as
// comment lines, which every reader of the file passes over.
#ifndef PZUM_REPO_CONF_H
#define PZUM_REPO_CONF_H

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ekva.h"

namespace pz {

// Which setting of zum.conf lists the backend's repositories, and how.
struct repo_kind {
    std::string backend; // file name of the module
    std::string key;     // zuc_dirs or zuc_urls
    char separator;      // ':' between directories, ' ' between URLs
    bool urls;
};
// The kind of the configured backend; nullopt for a backend whose settings pzum does not know.
std::optional<repo_kind> repo_kind_of(ekva *conf, std::string &backend);

// The prefix of a comment line that keeps a disabled entry: "#pzum-disabled KEY=ENTRY".
inline constexpr const char *kDisabledMark = "#pzum-disabled ";

struct repo_entry {
    std::string location;
    bool enabled;
};

// zum.conf as lines, with what replacing it must keep.
class repo_conf {
  public:
    // Reads path, and what the engine's reader makes of it; false with why set (in plain
    // words) when it cannot be read.
    bool load(const std::string &path, const repo_kind &kind, std::string &why);
    // Why the list cannot be changed in this file (empty when it can): an included file
    // decides it. The entries are then those in effect.
    const std::string &not_editable() const { return not_editable_; }

    std::vector<repo_entry> entries() const;
    std::optional<repo_entry> find(const std::string &location) const;

    void add(const std::string &location);
    void remove(const std::string &location);
    void set_enabled(const std::string &location, bool enabled);

    // Replaces the file whole, after reading the new text back as the engine will; false
    // with why set when it could not, the file then being as it was.
    bool save(std::string &why) const;

  private:
    std::string path_;
    repo_kind kind_;
    std::vector<std::string> lines_;
    mode_t mode_ = 0644;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::vector<std::string> enabled_;
    std::vector<std::string> disabled_;
    std::string not_editable_;

    std::string text() const;
};

// Why location cannot be an entry of kind (empty when it can); location is brought to the
// form the file keeps (no trailing slash). must_exist: a directory must be there now.
std::string refuse_location(const repo_kind &kind, std::string &location, bool must_exist);

} // namespace pz

#endif
