// Package records as attribute records, their unique name, and the status words.
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/c_boundary.h"
#include "foundation/ekva_builder.h"
#include "ldif/base64.h"

namespace {

// Turns a package record into a list of keyed attributes, and formats the short texts that name a
// package and its state. zuk_info_ekva is the entry: with a record, record_form adds its values,
// and without one, heading_form adds the keys alone. Both start from the common keys and add more
// by kind. The pattern search in engine/records/match.cpp walks the resulting list, so the key
// spellings here are the ones a search can name. zuk_puname keeps its result in one static buffer,
// which the next call overwrites.
constexpr int kFormCapacity = 40;

// Null for a status outside these four makes record_form leave the ezukSignature key out, instead
// of adding it without a value.
const char *signature_word(int status) {
    switch (status) {
    case ZUS_VERIFIED:
        return "Verified";
    case ZUS_INVALID:
        return "Invalid";
    case ZUS_UNTRUSTED:
        return "Untrusted";
    case ZUS_MISSING:
        return "Missing";
    default:
        return nullptr;
    }
}

void heading_form(zu::ekva_builder &f, int kind) {
    for (const char *key :
         {"ezukName", "ezukVariant", "ezukVersion", "ezukArchitecture", "ezukCreator",
          "ezukDescription", "ezukDependency", "ezukRsaSigSubj", "ezukRsaSigData;binary"})
        f.add(key, nullptr);
    // A kind that is neither catalogue nor installed ends with the nine common keys.
    if (kind == ZUK_KIND_CATALOGUE) {
        for (const char *key :
             {"ezukFileSize", "ezukFileHash", "ezukAbsoluteURI", "ezukRelativeURI"})
            f.add(key, nullptr);
    } else if (kind == ZUK_KIND_INSTALLED) {
        for (const char *key :
             {"ezukInstallTime", "ezukUpdateTime", "ezukInstallType", "ezukInstallHead"})
            f.add(key, nullptr);
    }
}

void record_form(zu::ekva_builder &f, const zuk_info &zui, int kind) {
    f.add("ezukName", zui.name);
    f.add("ezukVariant", zui.variant);
    f.add("ezukVersion", zui.version);
    f.add("ezukArchitecture", zum_arch_getname(zui.arch));
    f.add("ezukCreator", zui.creator);
    if (const char *word = signature_word(zui.sig_status)) f.add("ezukSignature", word);

    f.add("ezukDescription", zui.description);
    // The key is repeated for each dependency. The array ends at its null pointer, and a record
    // with no array still gets the key once, without a value.
    if (zui.depends) {
        for (char **dep = zui.depends; *dep; ++dep) f.add("ezukDependency", *dep);
    } else {
        f.add("ezukDependency", nullptr);
    }
    f.add_number("ezukDataSize", zui.data_size);

    if (kind != ZUK_KIND_INSTALLED) {
        f.add("ezukRsaSigSubj", zui.sig_subj);
        if (zui.sig_data && zui.sig_len > 0) {
            // Base64 turns 256 bytes into 344 characters. The buffer is sized for the worst case,
            // so the resize below cuts it to the length actually written; a negative result leaves
            // the key out.
            std::string text(LUTIL_BASE64_ENCODE_LEN(static_cast<size_t>(zui.sig_len)), '\0');
            const int n = lutil_b64_ntop(zui.sig_data, zui.sig_len, text.data(), text.size());
            if (n >= 0) {
                text.resize(static_cast<size_t>(n));
                f.add("ezukRsaSigData;binary", text);
            }
        }
    }
    if (kind == ZUK_KIND_CATALOGUE) {
        f.add_number("ezukFileSize", zui.file_size);
        f.add("ezukFileHash", zui.file_hash);
        f.add("ezukAbsoluteURI", zui.abs_uri);
        f.add("ezukRelativeURI", zui.rel_uri);
    }
    if (kind == ZUK_KIND_INSTALLED) {
        f.add_number("ezukInstallTime", zui.install_time);
        if (zui.update_times) {
            // A zero ends the list, so zero cannot itself be a stored update time.
            for (const int64_t *t = zui.update_times; *t != 0; ++t)
                f.add_number("ezukUpdateTime", *t);
        } else {
            f.add("ezukUpdateTime", nullptr);
        }
        const char type[2] = {zui.install_type, '\0'};
        f.add("ezukInstallType", type);
        if (zui.install_type == 'D') f.add("ezukInstallHead", zui.install_head);
    }
}

const char *or_empty(const char *s) {
    return s ? s : "";
}

// One name per call, as the callers expect; they copy it when they need two at once.
char puname_buf[1024];

} // namespace

// The caller owns the returned list, as attrs_match shows by holding it in a unique_ekva.
ekva *zuk_info_ekva(const zuk_info *zui, int kind) {
    return zu::c_boundary(nullptr, [&] {
        zu::ekva_builder f(kFormCapacity, EKVA_DUPS_ALT);
        if (zui)
            record_form(f, *zui, kind);
        else
            heading_form(f, kind);
        return f.release();
    });
}

// Name "foo", variant "dev" and version "1.2" on architecture A give "foo_dev_A_1.2", and without
// a variant "foo_A_1.2". Absent parts become empty texts, and a result over 1023 characters is
// cut.
const char *zuk_puname(const zuk_info *zui) {
    if (!zui) return nullptr;
    const char *arch = or_empty(zum_arch_getname(zui->arch));
    if (zui->variant)
        std::snprintf(puname_buf, sizeof puname_buf, "%s_%s_%s_%s", or_empty(zui->name),
                      zui->variant, arch, or_empty(zui->version));
    else
        std::snprintf(puname_buf, sizeof puname_buf, "%s_%s_%s", or_empty(zui->name), arch,
                      or_empty(zui->version));
    return puname_buf;
}

const char *zuk_stat_desc(char status) {
    switch (status) {
    case 'I':
        return "installed";
    case 'R':
        return "available remotely";
    case 'L':
        return "available locally";
    default:
        return "unavailable";
    }
}
