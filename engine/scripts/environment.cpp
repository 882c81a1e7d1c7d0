// The package environment: ZUK_ variables describing the old and the new record of a script
// run, put into the process environment for the run and taken out again afterwards.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "engine/scripts.h"
#include "foundation/c_boundary.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "foundation/strlist.h"

extern char **environ;

namespace {

// Longest value a variable gets; the rest is cut.
constexpr std::size_t kMaxValue = 1950;
// Slots allocated for the list; the most ever set is 19 plus the terminator.
constexpr std::size_t kListRoom = 30;
// Longest variable name scriptenv_del takes out again.
constexpr std::size_t kMaxName = 32;

// Whether the environment holds exactly this string (not merely the same name).
bool in_environment(const char *entry) {
    for (char **e = environ; e && *e; ++e)
        if (*e == entry) return true;
    return false;
}

void scriptenv_del(char **list) noexcept {
    for (int i = 0; list[i]; ++i) {
        char *entry = list[i];
        const std::size_t head = strnlen(entry, kMaxName + 1);
        const char *eq = static_cast<const char *>(std::memchr(entry, '=', head));
        if (!eq) {
            zlog(LOG_LVL_WARNING,
                 "zum_scriptenv_del: Overlong env variable name, skipping entry %d", i);
            // Still in the environment: releasing it would leave the environment pointing at
            // freed memory, so it stays allocated.
            if (!in_environment(entry)) std::free(entry);
            continue;
        }
        // The name is at most kMaxName bytes, so the teardown itself never allocates.
        char name[kMaxName + 1];
        const auto len = static_cast<std::size_t>(eq - entry);
        std::memcpy(name, entry, len);
        name[len] = '\0';
        zlog(LOG_LVL_DEBUG, "zum_scriptenv_del: removing %s from env", name);
        ::unsetenv(name);
        if (!in_environment(entry)) std::free(entry);
    }
    std::free(list);
}

// The list under construction: malloc'd strings that the environment points to.
class env_list {
  public:
    env_list() : list_(static_cast<char **>(std::calloc(kListRoom, sizeof(char *)))) {}
    // Only reached with the list still held when building it failed halfway.
    ~env_list() {
        if (list_) scriptenv_del(list_);
    }
    env_list(const env_list &) = delete;
    env_list &operator=(const env_list &) = delete;

    bool ok() const { return list_ != nullptr; }
    char **release() { return std::exchange(list_, nullptr); }

    // Formats NAME=value (value cut), enters it into the environment and keeps it.
    void put(const char *name, std::string_view value, const char *msg) {
        if (!list_ || used_ + 1 >= kListRoom) return;
        std::string entry(name);
        entry += '=';
        entry += value.substr(0, kMaxValue);
        zlog(LOG_LVL_DEBUG, msg, entry.c_str());
        char *copy = strdup(entry.c_str());
        if (!copy) return;
        // putenv keeps the pointer: the string now belongs to the environment as well.
        if (::putenv(copy) != 0) {
            std::free(copy);
            return;
        }
        list_[used_++] = copy;
    }

  private:
    char **list_;
    std::size_t used_ = 0;
};

constexpr const char *kSetMsg = "zum_scriptenv_add: set %s in env";

// A field of a record: absent (no value) or its text.
struct field {
    bool present = false;
    std::string text;
};

using field_of = field (*)(const zuk_info &);

field variant_of(const zuk_info &z) {
    // An empty variant is the default variant, as the record parser reads it.
    if (!z.variant || !*z.variant) return {};
    return {true, z.variant};
}
field version_of(const zuk_info &z) {
    return {true, z.version ? z.version : ""};
}
field arch_of(const zuk_info &z) {
    const char *name = zum_arch_getname(z.arch);
    return {true, name ? name : ""};
}
field creator_of(const zuk_info &z) {
    if (!z.creator) return {};
    return {true, z.creator};
}
field description_of(const zuk_info &z) {
    if (!z.description) return {};
    return {true, z.description};
}
field depends_of(const zuk_info &z) {
    if (!z.depends || !z.depends[0]) return {};
    zu::unique_str joined(arr2str(z.depends, ' '));
    if (!joined) return {};
    return {true, joined.get()};
}

struct variable {
    const char *old_name;
    const char *plain_name;
    const char *new_name;
    field_of get;
};

constexpr variable kVariables[] = {
    {"ZUK_VARIANT_OLD", "ZUK_VARIANT", "ZUK_VARIANT_NEW", variant_of},
    {"ZUK_VERSION_OLD", "ZUK_VERSION", "ZUK_VERSION_NEW", version_of},
    {"ZUK_ARCHITECTURE_OLD", "ZUK_ARCHITECTURE", "ZUK_ARCHITECTURE_NEW", arch_of},
    {"ZUK_CREATOR_OLD", "ZUK_CREATOR", "ZUK_CREATOR_NEW", creator_of},
    {"ZUK_DESCRIPTION_OLD", "ZUK_DESCRIPTION", "ZUK_DESCRIPTION_NEW", description_of},
    {"ZUK_DEPENDENCIES_OLD", "ZUK_DEPENDENCIES", "ZUK_DEPENDENCIES_NEW", depends_of},
};

char **scriptenv_add(const zuk_info *old_zui, const zuk_info *new_zui) {
    if (!old_zui && !new_zui) return nullptr;
    env_list list;
    if (!list.ok()) return nullptr;

    const zuk_info &named = old_zui ? *old_zui : *new_zui;
    list.put("ZUK_NAME", named.name ? named.name : "",
             "zum_scriptenv_add: putting %s to environment");

    // The plain form follows the new record whenever there is one, even where it lacks the
    // field: an old variant must not pass for the new one.
    const zuk_info *plain = new_zui ? new_zui : old_zui;
    for (const variable &v : kVariables) {
        if (old_zui) {
            field f = v.get(*old_zui);
            if (f.present) list.put(v.old_name, f.text, kSetMsg);
        }
        field p = v.get(*plain);
        if (p.present) list.put(v.plain_name, p.text, kSetMsg);
        if (new_zui) {
            field f = v.get(*new_zui);
            if (f.present) list.put(v.new_name, f.text, kSetMsg);
        }
    }
    return list.release();
}

} // namespace

extern "C" {

char **zum_scriptenv_add(const zuk_info *old_zui, const zuk_info *new_zui) {
    return zu::c_boundary(nullptr, [&] { return scriptenv_add(old_zui, new_zui); });
}

void zum_scriptenv_del(char **list) {
    if (list) scriptenv_del(list);
}

} // extern "C"
