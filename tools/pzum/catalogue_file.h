// A catalogue package's file fetched for reading only (files --catalogue): the copy a
// transaction left in the stage area when it is the right one, else a download into a
// temporary file, removed again when this ends.
#ifndef PZUM_CATALOGUE_FILE_H
#define PZUM_CATALOGUE_FILE_H

#include <optional>
#include <string>

#include "engine/zuk_info.h"
#include "tools/pzum/pzum.h"

namespace pz {

class catalogue_file {
  public:
    catalogue_file(std::string path, bool temporary) : path_(std::move(path)), temp_(temporary) {}
    catalogue_file(catalogue_file &&other) noexcept;
    catalogue_file &operator=(catalogue_file &&) = delete;
    catalogue_file(const catalogue_file &) = delete;
    ~catalogue_file();
    const std::string &path() const { return path_; }

  private:
    std::string path_;
    bool temp_;
};

// The package file of the catalogue record zui, checked against the record's size and SHA-1;
// nullopt with the reason printed when the backend could not give it.
std::optional<catalogue_file> fetch_catalogue_file(session &s, const zuk_info &zui);

} // namespace pz

#endif
