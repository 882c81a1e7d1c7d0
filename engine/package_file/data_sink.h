// Unpacking whose data files go straight to where they are installed: each regular file of
// the data fork is written once, under a temporary name in its target directory, and hashed
// as it streams; the other forks and the directories of the data fork go into the stage
// directory as with zum_zuf_extract.
#ifndef ZUM_ENGINE_PACKAGE_FILE_DATA_SINK_H
#define ZUM_ENGINE_PACKAGE_FILE_DATA_SINK_H

#include <string>
#include <vector>

#include <sys/types.h>

#include "engine/zum.h"
#include "foundation/unique_fd.h"

namespace zu::zuf {

// Where the data files of a payload are written, chosen by the transaction.
class data_sink {
  public:
    virtual ~data_sink() = default;
    // Called once, after the signature holds and before any entry is written, with the
    // system paths of the data files of the payload in its order, when its data fork holds
    // only regular files (no links, no name twice) and directories. false: the whole payload
    // goes into the stage directory.
    virtual bool prepare(const std::vector<std::string> &files) = 0;
    // An empty file opened for writing, to hold the data file at the system path; an invalid
    // descriptor sends this one into the stage directory.
    virtual zu::unique_fd open(const std::string &path) = 0;
    // The file opened for path is complete (ok, its SHA-1 in 40 lower-case hex digits) or
    // is to be dropped.
    virtual void done(const std::string &path, bool ok, const std::string &hash) = 0;
};

// zum_zuf_extract of the package at path into dir, always verifying its signature, with
// its data files given to sink as it decides. 0 or -1, as zum_zuf_extract.
int extract_to(zum_handle *h, const char *path, const char *dir, data_sink &sink);

} // namespace zu::zuf

#endif
