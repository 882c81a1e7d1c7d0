// Pieces shared by the report writers; not part of the library's API.
#ifndef ZUM_ENGINE_REPORTS_INTERNAL_H
#define ZUM_ENGINE_REPORTS_INTERNAL_H

#include <cstdint>
#include <string>

#include "engine/zuk_info.h"
#include "foundation/ekva.h"

namespace zu::reports {

// A time as local "%Y-%m-%d %H:%M:%S"; the decimal seconds when it has no calendar form.
std::string local_time(int64_t t);

// "ezukUid=<unique name>,<base DN>".
std::string record_dn(const zuk_info &zui);

// "update", "install", "delete", or NULL for another action character.
const char *action_word(char action);

// The last of the update times (the array is ended by 0), or 0 when there is none.
int64_t last_update(const zuk_info &zui);

// Shows the details form "Package details" (the form mode of zum_zuk_info_write).
int write_form(const zuk_info *zui, int kind);

} // namespace zu::reports

#endif
