// The quick binary form of the catalogue cache, read as at connect. An input that starts as
// the form does is read as one, its checksum made to hold so that the reader's other checks
// are reached; any other input is taken as catalogue LDIF, put into the form and read back,
// whole (the records must come back the same) and spoilt at places the input decides.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "backends/common/cache_binary.h"
#include "foundation/log.h"

namespace {

using namespace zucbase;

void reseal(std::string &bytes) {
    if (bytes.size() < 8) return;
    const std::uint64_t sum =
        cache_binary_checksum(std::string_view(bytes).substr(0, bytes.size() - 8));
    for (int i = 0; i < 8; ++i) bytes[bytes.size() - 8 + i] = static_cast<char>(sum >> (8 * i));
}

bool same_text(const char *a, const char *b) {
    return (!a && !b) || (a && b && std::strcmp(a, b) == 0);
}

bool same_record(const zuk_info &a, const zuk_info &b) {
    bool same = same_text(a.name, b.name) && same_text(a.variant, b.variant) &&
                same_text(a.version, b.version) && same_text(a.creator, b.creator) &&
                same_text(a.description, b.description) && same_text(a.file_hash, b.file_hash) &&
                same_text(a.abs_uri, b.abs_uri) && same_text(a.rel_uri, b.rel_uri) &&
                same_text(a.sig_subj, b.sig_subj) && a.arch == b.arch &&
                a.data_size == b.data_size && a.file_size == b.file_size &&
                a.sig_len == b.sig_len && a.sig_sha256_len == b.sig_sha256_len;
    if (same && a.sig_len) same = std::memcmp(a.sig_data, b.sig_data, a.sig_len) == 0;
    if (same && a.sig_sha256_len)
        same = std::memcmp(a.sig_sha256_data, b.sig_sha256_data, a.sig_sha256_len) == 0;
    std::size_t i = 0;
    for (; same && a.depends && a.depends[i]; ++i)
        same = b.depends && same_text(a.depends[i], b.depends[i]);
    return same && (!b.depends || !b.depends[i]);
}

void read_form(std::string bytes) {
    reseal(bytes);
    cache_image image;
    decode_cache_binary(bytes, nullptr, image);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Warnings about bad entries are expected; nothing is shown.
    static log_handle *log = [] {
        log_handle *h = log_init(nullptr, 1, 1, 1, nullptr);
        h->syslog_mask = 0;
        h->stderr_mask = 0;
        llog = h;
        return h;
    }();
    (void)log;
    const std::string input(reinterpret_cast<const char *>(data), size);
    if (input.starts_with("ZUMCBIN\n")) {
        read_form(input);
        return 0;
    }

    const parsed_catalogue parsed = parse_catalogue("fuzz", input, [](zuk_info &) { return true; });
    ldif_stamp stamp;
    stamp.size = size;
    const std::string form = encode_cache_binary(stamp, "dn: cn=fuzz\nobjectClass: x\n", parsed);
    if (form.empty()) return 0;
    cache_image image;
    if (!decode_cache_binary(form, &stamp, image) ||
        image.parsed.records.size() != parsed.records.size() ||
        image.parsed.malformed != parsed.malformed || image.parsed.stray != parsed.stray ||
        image.parsed.complete != parsed.complete)
        std::abort();
    for (std::size_t i = 0; i < parsed.records.size(); ++i)
        if (!same_record(*parsed.records[i], *image.parsed.records[i])) std::abort();
    ldif_stamp other = stamp;
    ++other.ino;
    if (decode_cache_binary(form, &other, image)) std::abort();

    // Spoilt: cut short, and a few bytes changed where the input's own bytes say.
    read_form(form.substr(0, form.size() * (size % 7) / 7));
    std::string changed = form;
    for (std::size_t i = 0; i + 1 < size && i < 16; i += 2)
        changed[(static_cast<std::size_t>(data[i]) * 131 + data[i + 1] * 7) %
                (changed.size() - 8)] ^= static_cast<char>(data[i + 1] | 1);
    read_form(changed);
    return 0;
}
