// Package records from their LDIF texts: the description, and for an installed package the
// installation record beside it.
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <strings.h>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "ldif/ldif.h"

namespace {

// Lookups in the first entry of one LDIF text. The entry is read once: fetching each
// attribute with ldif_entry_get_attr would re-read it per attribute, and a catalogue has tens
// of thousands of entries. The lines are taken by the rules of ldif_entry_get_attr; a text
// whose first line does not parse is left to those functions, which report it.
class ldif_text {
  public:
    explicit ldif_text(const char *text) : text_(text), len_(static_cast<long>(std::strlen(text))) {
        scan();
    }

    // The first value of name, or NULL when the entry has no such line.
    zu::unique_str get(const char *name, long *len = nullptr) const {
        char *value = nullptr;
        long n = 0;
        if (unparsed_) {
            n = ldif_entry_get_attr(text_, len_, name, &value, 1);
        } else {
            for (const auto &[attr, val] : lines_)
                if (strcasecmp(attr.c_str(), name) == 0) {
                    value = static_cast<char *>(std::malloc(val.size() + 1));
                    if (value) {
                        std::memcpy(value, val.data(), val.size());
                        value[val.size()] = '\0';
                        n = static_cast<long>(val.size());
                    }
                    break;
                }
        }
        if (len) *len = n;
        return zu::unique_str(value);
    }

    int count(const char *name) const {
        if (unparsed_) return ldif_entry_count_attr(text_, len_, name);
        int n = 0;
        for (const auto &line : lines_) n += strcasecmp(line.first.c_str(), name) == 0;
        return n;
    }

    // Every value of name in line order.
    std::vector<std::string> all(const char *name) const {
        std::vector<std::string> out;
        for (const auto &[attr, val] : lines_)
            if (strcasecmp(attr.c_str(), name) == 0) out.push_back(val);
        return out;
    }

  private:
    void scan() {
        const char *pos = text_;
        long left = len_;
        bool first = true;
        while (left > 0) {
            char *attr = nullptr;
            char *value = nullptr;
            size_t vlen = 0;
            const char *next = ldif_parse(pos, left, &attr, &value, &vlen, nullptr);
            zu::unique_str owned_attr(attr);
            zu::unique_str owned_value(value);
            if (!next || !attr || !value) {
                unparsed_ = first;
                break;
            }
            first = false;
            // An empty name with no colon in the line is the empty line that ends the entry.
            const auto span = static_cast<size_t>(next - pos);
            if (!*attr && !std::memchr(pos, ':', span)) break;
            if (std::strcmp(attr, "dn") != 0) lines_.emplace_back(attr, std::string(value, vlen));
            left -= static_cast<long>(span);
            pos = next;
        }
    }

    const char *text_;
    long len_;
    bool unparsed_ = false;
    std::vector<std::pair<std::string, std::string>> lines_;
};

bool is_blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The whole text as a signed decimal number, white space around it allowed. Trailing junk,
// an empty text and values beyond 64 bits are not numbers.
bool parse_decimal(std::string_view text, int64_t &out) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    out = value;
    return true;
}

// A size attribute has no rejection of its own: absent or unreadable, it is 0.
int64_t optional_decimal(const ldif_text &text, const char *name) {
    zu::unique_str value = text.get(name);
    int64_t n = 0;
    if (value && parse_decimal(value.get(), n)) return n;
    return 0;
}

// The bytes of a signature attribute. One too long for its length field is no signature;
// verification then says so.
void take_signature(const ldif_text &desc, const char *name, unsigned char *&data, uint32_t &len) {
    long n = 0;
    zu::unique_str sig = desc.get(name, &n);
    if (sig && n > 0 && static_cast<unsigned long>(n) <= std::numeric_limits<uint32_t>::max()) {
        data = reinterpret_cast<unsigned char *>(sig.release());
        len = static_cast<uint32_t>(n);
    }
}

// Steps shared by every kind: identity, description, dependencies, sizes and signature.
bool parse_description(zuk_info &zui, int kind, const char *label, const ldif_text &desc) {
    if (kind != ZUK_KIND_CATALOGUE) {
        zu::unique_str format = desc.get("ezumVersion");
        if (!format) {
            zlog(LOG_LVL_INFO, "zuk_info_parse: Unspecified package format");
            return false;
        }
        int number = 0;
        if (std::strcmp(format.get(), "1.0") == 0)
            number = 1;
        else if (std::strcmp(format.get(), "2.0") == 0)
            number = 2;
        else {
            zlog(LOG_LVL_INFO, "zuk_info_parse: Unknown package format %s", format.get());
            return false;
        }
        zlog(LOG_LVL_DEBUG, "%s: Package format: %d", label ? label : "(null)", number);
    }

    zui.name = desc.get("ezukName").release();
    zu::unique_str variant = desc.get("ezukVariant");
    // An empty variant line names no variant: the default one.
    if (variant && *variant) zui.variant = variant.release();
    zui.version = desc.get("ezukVersion").release();
    if (!zui.name || !zui.version) return false;

    zu::unique_str arch = desc.get("ezukArchitecture");
    if (!arch) {
        zlog(LOG_LVL_INFO, "zuk_info_parse: Unspecified architecture\n");
        return false;
    }
    zui.arch = zum_arch_getid(arch.get());
    if (zui.arch == ZUM_ARCH_UNKNOWN) {
        zlog(LOG_LVL_INFO, "zuk_info_parse: Unsupported architecture: %s\n", arch.get());
        return false;
    }

    zui.creator = desc.get("ezukCreator").release();
    zui.description = desc.get("ezukDescription").release();
    if (!zui.description) return false;

    if (desc.count("ezukDependency") > 0) {
        const std::vector<std::string> deps = desc.all("ezukDependency");
        if (deps.empty()) return false;
        zui.depends = static_cast<char **>(std::calloc(deps.size() + 1, sizeof(char *)));
        if (!zui.depends) return false;
        for (size_t i = 0; i < deps.size(); ++i) {
            zui.depends[i] = strdup(deps[i].c_str());
            if (!zui.depends[i]) return false;
        }
    }

    zui.data_size = optional_decimal(desc, "ezukDataSize");
    zui.file_hash = desc.get("ezukFileHash").release();
    zui.sig_subj = desc.get("ezukRsaSigSubj").release();
    take_signature(desc, "ezukRsaSigData", zui.sig_data, zui.sig_len);
    take_signature(desc, "ezukRsaSha256SigData", zui.sig_sha256_data, zui.sig_sha256_len);

    if (kind == ZUK_KIND_CATALOGUE) {
        zui.file_size = optional_decimal(desc, "ezukFileSize");
        zui.abs_uri = desc.get("ezukAbsoluteURI").release();
        zui.rel_uri = desc.get("ezukRelativeURI").release();
    }
    return true;
}

bool parse_installation(zuk_info &zui, const char *inst_text) {
    if (!inst_text || !*inst_text) {
        zlog(LOG_LVL_ERROR, "zuk_info_parse: No install info found, package is corrupt");
        return false;
    }
    const ldif_text inst(inst_text);

    zu::unique_str time = inst.get("ezukInstallTime");
    if (!time) {
        zlog(LOG_LVL_ERROR, "zuk_info_parse: No install time found, package is corrupt");
        return false;
    }
    if (!parse_decimal(time.get(), zui.install_time)) {
        zlog(LOG_LVL_ERROR, "zuk_info_parse: Failed to parse install time");
        return false;
    }

    const int updates = inst.count("ezukUpdateTime");
    if (updates > 0) {
        const std::vector<std::string> texts = inst.all("ezukUpdateTime");
        if (texts.size() < static_cast<size_t>(updates)) {
            zlog(LOG_LVL_ERROR, "zuk_info_parse: Failure reading update time, package is corrupt");
            return false;
        }
        zui.update_times = static_cast<int64_t *>(std::calloc(texts.size() + 1, sizeof(int64_t)));
        if (!zui.update_times) return false;
        for (size_t i = 0; i < texts.size(); ++i) {
            // The text is cut at a NUL byte, as a C reader of the line would see it.
            if (!parse_decimal(texts[i].c_str(), zui.update_times[i])) {
                zlog(LOG_LVL_ERROR, "zuk_info_parse: Failed to parse update time");
                return false;
            }
        }
    }

    zu::unique_str type = inst.get("ezukInstallType");
    if (!type) {
        zlog(LOG_LVL_ERROR, "zuk_info_parse: No install type found, package is corrupt");
        return false;
    }
    if (!*type) {
        zlog(LOG_LVL_ERROR, "zuk_info_parse: Failed to parse install type");
        return false;
    }
    zui.install_type = *type;
    if (zui.install_type == 'X') return true;
    if (zui.install_type == 'D') {
        zui.install_head = inst.get("ezukInstallHead").release();
        if (zui.install_head) return true;
        zlog(LOG_LVL_ERROR, "zuk_info_parse: No install head found, package is corrupt");
        return false;
    }
    zlog(LOG_LVL_ERROR, "zuk_info_parse: Invalid install type: %c", zui.install_type);
    return false;
}

} // namespace

zuk_info *zuk_info_parse(const char *label, int kind, const char *desc, const char *inst) {
    if (!desc || kind < ZUK_KIND_CATALOGUE || kind > ZUK_KIND_FILE) return nullptr;
    return zu::c_boundary(nullptr, [&]() -> zuk_info * {
        zu::unique_zui zui(static_cast<zuk_info *>(std::calloc(1, sizeof(zuk_info))));
        if (!zui) return nullptr;
        if (!parse_description(*zui, kind, label, ldif_text(desc))) return nullptr;
        if (kind == ZUK_KIND_INSTALLED && !parse_installation(*zui, inst)) return nullptr;
        return zui.release();
    });
}
