// What a backend module's file must be before the loader maps it.
#ifndef ZUM_ENGINE_CATALOGUE_MODULE_FILE_H
#define ZUM_ENGINE_CATALOGUE_MODULE_FILE_H

#include <optional>
#include <string>

namespace zu::catalogue {

// Why the file at path must not reach the loader, or nothing: a file that is not regular
// (a FIFO would hang it), or an ELF object whose program or section header tables or a
// loaded segment lie past the end of the file (touching a mapped page past the end of a
// truncated file is a SIGBUS). What the loader refuses safely by itself (a missing file, a
// directory, no ELF object) is left to it.
std::optional<std::string> module_file_fault(const char *path);

} // namespace zu::catalogue

#endif
