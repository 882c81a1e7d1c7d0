// The kept package files: each package file a request installed, linked from the stage area
// (copied across file systems), under /var/cache/zum/kept/NAME/VERSION[_VARIANT].zuk, so that
// pzum undo can put that version back later. kept_versions in zum.conf says how many
// versions of each package cleanup leaves.
#ifndef PZUM_KEPT_FILES_H
#define PZUM_KEPT_FILES_H

#include <string>
#include <vector>

#include "engine/zuk_info.h"
#include "tools/pzum/pzum.h"

namespace pz {

// kept_versions: 0 to 1000, default 3 (a wrong value is warned about).
int kept_versions(ekva *conf);
// The real path the file of name's version and variant is kept at ("" when a part is not a
// plain file name).
std::string kept_file(const std::string &name, const std::string &version,
                      const std::string &variant);
// Keeps the staged package files of what plan p installed or updated (a failure is told and
// changes nothing else).
void keep_package_files(session &s, const planned &p);
// Removes, per package, the kept files beyond the kept_versions most recently kept (the
// installed version's is always among those left, unless the limit is 0); the number removed
// (or, in a dry run, found), -1 when the cache could not be read.
int trim_kept_files(session &s, bool dry_run);
// A download writes its stage file in place: one that does not hold the file plan p wants
// and shares its data with a kept file is unlinked first, so the kept one stays whole.
void unshare_stale_stage_files(session &s, const planned &p);

} // namespace pz

#endif
