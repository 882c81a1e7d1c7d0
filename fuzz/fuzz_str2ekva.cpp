// The one-line record form, with the first byte choosing the separator, and the text and
// CSV forms of whatever it parses to.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/ekva.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const char sep = static_cast<char>(data[0]);
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    ekva *rec = str2ekva(text.c_str(), sep);
    std::free(ekva2str(rec, sep));
    std::free(ekva2csv(rec, ',', 0, 0));
    std::free(ekva2csv(rec, ',', 1, 1));
    ekva_free(rec);
    return 0;
}
