// Putting a data file in place that was written beside its path under a temporary name.
#ifndef ZUM_ENGINE_FILEOPS_PLACE_WRITTEN_H
#define ZUM_ENGINE_FILEOPS_PLACE_WRITTEN_H

#include <cstdint>
#include <string>

namespace zu::fops {

// Renames the regular file temp, in the directory of the system path dst, over dst, after
// saving the file there into the backup area base as zum_zuf_copy does (base NULL: it is
// saved already); what dst held stays in place until the rename. shown names the file's
// source in the trace. The file's size, or -1 after the ERROR (the file stays under its
// temporary name).
int64_t place_written(const char *dst, const std::string &temp, const char *base,
                      const char *shown);

} // namespace zu::fops

#endif
