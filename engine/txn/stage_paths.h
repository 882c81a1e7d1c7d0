// Where a package is while a transaction handles it (its stage) and where it is registered
// (its package directory and file index), with the names beside them that a registration
// is built at and an old one is kept at.
#ifndef ZUM_ENGINE_TXN_STAGE_PATHS_H
#define ZUM_ENGINE_TXN_STAGE_PATHS_H

#include <string>
#include <string_view>

#include "engine/zuk_info.h"
#include "engine/zum.h"

namespace zu::txn {

// The stage of one package, over the handle's stage area (real paths).
struct stage_paths {
    std::string file;    // stagearea/PUNAME.zuk
    std::string stage;   // stagearea/PUNAME
    std::string new_dir; // STAGE/new, the unpacked package
    std::string old_dir; // STAGE/old, the backup base
};
stage_paths stage_of(zum_handle *h, const zuk_info *zui);

// The installed directory / name and the file index / name of a package (real paths).
std::string package_dir(zum_handle *h, std::string_view name);
std::string file_index(zum_handle *h, std::string_view name);

// The names beside a package's registration and file index.
std::string new_name(const char *name); // .NAME.new
std::string old_name(const char *name); // .NAME.old

} // namespace zu::txn

#endif
