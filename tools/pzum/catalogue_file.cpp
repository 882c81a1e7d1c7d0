// Fetching one catalogue package file outside a transaction, through the backend's readpkg:
// a query takes no lock and may run unprivileged, so it never writes into the stage area.
#include "tools/pzum/catalogue_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "engine/inventory.h"
#include "engine/zuc.h"
#include "foundation/handles.h"
#include "foundation/unique_fd.h"

namespace pz {

// Finds the package file for a catalogue record: a staged copy if it matches the record, otherwise
// a temporary file filled by the backend and then checked. The returned object removes a temporary
// file when destroyed, and moving it hands that duty over. Each failure is reported before nullopt
// is returned.
catalogue_file::catalogue_file(catalogue_file &&other) noexcept
    : path_(std::move(other.path_)), temp_(other.temp_) {
    other.temp_ = false;
}

catalogue_file::~catalogue_file() {
    if (temp_) ::unlink(path_.c_str());
}

std::optional<catalogue_file> fetch_catalogue_file(session &s, const zuk_info &zui) {
    const char *area = s.handle()->dirs ? ekva_getval(s.handle()->dirs, "stagearea") : nullptr;
    if (area) {
        std::string staged = std::string(area) + "/" + zuk_puname(&zui) + ".zuk";
        if (zum_stage_have_zuk(staged.c_str(), &zui)) return catalogue_file(staged, false);
    }
    if (!zum_zuc_readpkg) {
        complain("the catalogue backend cannot give package files");
        return std::nullopt;
    }
    const char *tmpdir = std::getenv("TMPDIR");
    std::string path = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/pzum-files-XXXXXX.zuk";
    // The 4 is the length of ".zuk"; mkstemps fills in the X's before it, in place.
    zu::unique_fd fd(::mkstemps(path.data(), 4));
    if (!fd) {
        complain("cannot make a temporary file for the package file of %s", zui.name);
        return std::nullopt;
    }
    // Owns the file from here on, so every early return below deletes it.
    catalogue_file file(path, true);
    zu::unique_file out(::fdopen(fd.get(), "w"));
    if (!out) {
        complain("cannot make a temporary file for the package file of %s", zui.name);
        return std::nullopt;
    }
    // The stream now owns the descriptor; keeping it here would close it twice.
    fd.release();
    const std::int64_t n = zum_zuc_readpkg(s.conn(), &zui, out.get());
    // Closing flushes, so a write error may show only here, and the check below reads complete
    // data.
    const bool written = std::fclose(out.release()) == 0;
    if (n < 0 || !written) {
        complain("the catalogue backend could not give the package file of %s", zui.name);
        return std::nullopt;
    }
    if (!zum_stage_have_zuk(file.path().c_str(), &zui)) {
        complain("the package file of %s does not match its catalogue record", zui.name);
        return std::nullopt;
    }
    return file;
}

} // namespace pz
