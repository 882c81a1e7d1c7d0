// What a request names: a package file (FILE.zuk, or any path) or a package name, and the
// version and variant chosen with -o. Names are plain data: nothing here, nor anywhere in
// pzum, hands them to a shell.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/inventory.h"
#include "engine/zuf.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

bool ends_with_zuk(std::string_view s) {
    return s.size() > 4 && s.substr(s.size() - 4) == ".zuk";
}

void set_choice(selection &sel, std::string_view item) {
    const std::size_t eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    if (eq == std::string_view::npos || (key != "version" && key != "variant"))
        throw usage_error{"-o takes version=V and variant=X, not " + std::string(item)};
    std::optional<std::string> &slot = key == "version" ? sel.version : sel.variant;
    if (slot) throw usage_error{"-o gives " + std::string(key) + " more than once"};
    slot = std::string(item.substr(eq + 1));
}

} // namespace

selection parse_selection(const command_line &cl) {
    selection sel;
    for (const auto &[name, value] : cl.options) {
        if (name != "-o") continue;
        std::string_view rest = value;
        for (;;) {
            const std::size_t comma = rest.find(',');
            set_choice(sel, rest.substr(0, comma));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return sel;
}

std::optional<target> resolve_target(session &s, const std::string &request) {
    target t;
    if (!ends_with_zuk(request) && request.find('/') == std::string::npos) {
        t.arg = t.name = request;
        return t;
    }
    if (!ends_with_zuk(request)) {
        complain("%s: package files are named *.zuk", request.c_str());
        return std::nullopt;
    }
    // Made absolute: the transactions copy it later, from wherever they are working.
    zu::unique_str abs(::realpath(request.c_str(), nullptr));
    struct stat st {};
    if (!abs || ::stat(abs.get(), &st) != 0) {
        complain("%s: cannot read the package file: %s", request.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        complain("%s: not a package file", request.c_str());
        return std::nullopt;
    }
    zu::unique_zui zui(zum_zuf_info(s.handle(), abs.get(), 0));
    if (!zui || !zui->name) {
        complain("%s is not a valid package file", request.c_str());
        return std::nullopt;
    }
    t.arg = abs.get();
    t.name = zui->name;
    t.is_file = true;
    return t;
}

bool is_installed(session &s, const std::string &name) {
    zu::unique_zui zui(zum_zul_info(s.handle(), name.c_str()));
    return zui != nullptr;
}

} // namespace pz
