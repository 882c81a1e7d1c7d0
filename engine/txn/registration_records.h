// The two small records of a registration: the installation record and the file index.
#ifndef ZUM_ENGINE_TXN_REGISTRATION_RECORDS_H
#define ZUM_ENGINE_TXN_REGISTRATION_RECORDS_H

#include <cstdint>
#include <string>

namespace zu::txn {

// Writes an installation record (LDIF) at path: ezukInstallTime, ezukInstallType,
// ezukInstallHead when head is not NULL, one ezukUpdateTime per entry of updates (ended by
// 0; may be NULL), and one more for append_update when it is not 0. false on failure.
bool write_inst(const std::string &path, std::int64_t install_time, char type, const char *head,
                const std::int64_t *updates, std::int64_t append_update);
// Writes the empty hold marker "held" into the registration directory pkgdir (engine/hold.h).
bool mark_held(const std::string &pkgdir);
// Writes list (may be empty, not NULL) at path, one path per line. false on failure.
bool write_file_index(const std::string &path, char *const *list);

} // namespace zu::txn

#endif
