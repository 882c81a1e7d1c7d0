// Whether what a transaction is about to install is what was signed.
#ifndef ZUM_ENGINE_TXN_AGREEMENT_H
#define ZUM_ENGINE_TXN_AGREEMENT_H

#include <string>
#include <vector>

#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/handles.h"

namespace zu::txn {

// The signed description (NEW/info/desc.txt) of the package unpacked in new_dir from
// stage_file, when the header of stage_file and the record planned (may be NULL) name the
// same package: name, variant, version, architecture and dependencies. NULL after an ERROR
// (beginning with fn) that says what disagrees. What is installed is described by it.
zu::unique_zui signed_record(const char *fn, const std::string &stage_file,
                             const std::string &new_dir, const zuk_info *planned);
// Whether every record of packages (what a request will install or update, as planned) and
// the header of its staged file name the package of the info/desc.txt in that file's signed
// payload, the same fields compared as above; the description is read from the payload
// without unpacking it. false after the ERRORs (beginning with fn) that say which package
// differs and that the request is refused. A request of one package is left to signed_record.
bool request_agrees(zum_handle *h, const char *fn, const std::vector<const zuk_info *> &packages);

} // namespace zu::txn

#endif
