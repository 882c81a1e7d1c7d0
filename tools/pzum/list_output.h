// Package lists and package records as the queries write them: the text table (columns as
// wide as their longest value, so nothing is cut), the engine's CSV and LDIF, or JSON.
#ifndef PZUM_LIST_OUTPUT_H
#define PZUM_LIST_OUTPUT_H

#include "engine/zuk_info.h"
#include "tools/pzum/json_writer.h"
#include "tools/pzum/pzum.h"

namespace pz {

// Writes list (NULL-terminated, may be NULL) in the session's format; command names the
// JSON document. kOk or kFailed (reason printed).
int write_package_list(session &s, zuk_info **list, int kind, const char *command);

// The members every JSON package object has (the object itself is opened by the caller);
// held is written for an installed package.
void package_members(json_writer &j, const zuk_info &zui, int kind, bool held = false);

// Whether --format json was asked for.
bool json_wanted(const session &s);

} // namespace pz

#endif
