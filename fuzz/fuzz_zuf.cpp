// Package files from outside: the input is the whole file. The header reader, the record
// parser and the archive walk of the index must give a record, a list or nothing. The
// record is read again with its signature checked against an empty certificate store, so
// that the signature fields are parsed and tried too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/zuf.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/ekva.h"
#include "foundation/log.h"
#include "foundation/strlist.h"

namespace {

std::string scratch;

void remove_scratch() {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}

const std::string &package_path() {
    static const std::string path = [] {
        std::string tmpl = "/tmp/zum-fuzz-zuf.XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        scratch = tmpl;
        std::atexit(remove_scratch);
        // Every message is formatted (the format paths are part of what is tried) and
        // dropped.
        llog = log_init("/dev/null", 15, 0, 0, nullptr);
        llog->syslog_mask = 0;
        llog->stderr_mask = 0;
        return tmpl + "/pkg.zuk";
    }();
    return path;
}

zum_handle &checking_handle() {
    static zum_handle h = [] {
        zum_handle out{};
        const std::string store = std::filesystem::path(package_path()).parent_path() / "certs";
        std::filesystem::create_directories(store);
        out.dirs = ekva_init(2);
        ekva_addval(&out.dirs, "certstore", store.c_str(), EKVA_REPLACE);
        return out;
    }();
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &path = package_path();
    FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp) return 0;
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);

    zuk_info *zui = zum_zuf_info(nullptr, path.c_str(), 0);
    if (zui) {
        // A record always says where its file is, how big it is and what it hashes to.
        if (!zui->name || !zui->version || !zui->rel_uri || zui->sig_status != 0 ||
            zui->file_size != static_cast<int64_t>(size) || !zui->file_hash ||
            std::strlen(zui->file_hash) != 40)
            std::abort();
        zuk_info_free(zui);
        zum = &checking_handle();
        zuk_info *checked = zum_zuf_info(zum, path.c_str(), 1);
        // Nothing is trusted here, so nothing may come out verified.
        if (checked && checked->sig_status == ZUS_VERIFIED) std::abort();
        zuk_info_free(checked);
        zum = nullptr;
    }

    char **paths = zum_zuf_index(nullptr, path.c_str());
    for (char **p = paths; p && *p; ++p)
        if ((*p)[0] != '/') std::abort(); // every entry is an absolute path
    arr_free(paths);
    return 0;
}
