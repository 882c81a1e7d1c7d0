// CSV lines and word lines read from a stream until the end.
#include <cstdint>
#include <cstdio>

#include "foundation/lconf.h"
#include "foundation/strlist.h"

namespace {
// Reads each input to its end three times, each time from a fresh stream; the loop tests the
// stream state because fgetcsv also returns null for an empty line.
template <typename Read> void read_all(const uint8_t *data, size_t size, Read read) {
    FILE *fp = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!fp) return;
    while (!std::feof(fp) && !std::ferror(fp)) arr_free(read(fp));
    std::fclose(fp);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // fmemopen may refuse a size of zero.
    if (size == 0) return 0;
    read_all(data, size, [](FILE *fp) { return fgetcsv(fp, ',', 1); });
    read_all(data, size, [](FILE *fp) { return fgetcsv(fp, ';', 0); });
    read_all(data, size, fgets_words);
    return 0;
}
