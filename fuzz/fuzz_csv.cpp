// CSV lines and word lines read from a stream until the end; every CSV line read is written
// again and read back, and the input is read whole as a file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/lconf.h"
#include "foundation/strlist.h"

namespace {
template <typename Read> void read_all(const uint8_t *data, size_t size, Read read) {
    FILE *fp = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!fp) return;
    while (!std::feof(fp) && !std::ferror(fp)) arr_free(read(fp));
    std::fclose(fp);
}
// A line's fields joined again, quoted as needed and all quoted, and split once more.
char **rewrite(FILE *fp) {
    char **fields = fgetcsv(fp, ',', 1);
    if (!fields) return nullptr;
    for (int quote_all = 0; quote_all < 2; ++quote_all) {
        if (char *line = arr2csv(fields, ',', quote_all)) {
            arr_free(csv2arr(line, ','));
            std::free(line);
        }
    }
    if (fields[0]) std::free(csv_quote(fields[0], ';', 0));
    return fields;
}

void read_as_file(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/zum-fuzz-csv." + std::to_string(getpid());
    FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp) return;
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);
    unsigned len = 0;
    char *text = _read_file(path.c_str(), &len);
    if (text && len != size) std::abort();
    std::free(text);
    ::unlink(path.c_str());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    read_all(data, size, [](FILE *fp) { return fgetcsv(fp, ',', 1); });
    read_all(data, size, [](FILE *fp) { return fgetcsv(fp, ';', 0); });
    read_all(data, size, fgets_words);
    read_all(data, size, rewrite);
    read_as_file(data, size);
    return 0;
}
