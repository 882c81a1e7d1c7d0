// The lists behind the package views: the installed packages read from the inventory, and
// the catalogue packages that are not installed yet.
#include "gui/gzum-package-view.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "engine/findpkg.h"
#include "engine/inventory.h"
#include "foundation/handles.h"
#include "foundation/log.h"
#include "foundation/strlist.h"

namespace {

const char *or_null(const char *s) {
    return s ? s : "(null)";
}

// A GLib list of records the list owns until it is handed out.
class record_glist {
  public:
    record_glist() = default;
    ~record_glist() { g_list_free_full(list_, free_record); }
    record_glist(const record_glist &) = delete;
    record_glist &operator=(const record_glist &) = delete;

    void prepend(zuk_info *zui) { list_ = g_list_prepend(list_, zui); }
    void sort() { list_ = g_list_sort(list_, gzum_zui_compare); }
    GList *release() {
        GList *l = list_;
        list_ = nullptr;
        return l;
    }

  private:
    static void free_record(gpointer p) { zuk_info_free(static_cast<zuk_info *>(p)); }
    GList *list_ = nullptr;
};

// Whether the entry is a directory, following a symbolic link as stat() would.
bool is_directory(DIR *dir, const dirent *e) {
    if (e->d_type == DT_DIR) return true;
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// The filter also looks at the description, matched like the name.
zu::unique_ekva description_criteria(const char *filter) {
    zu::unique_ekva rec(ekva_new(2, EKVA_DUPS));
    if (!rec) throw std::bad_alloc();
    ekva *raw = rec.release();
    const int added = ekva_addval(&raw, "ezukDescription", filter, EKVA_APPEND);
    rec.reset(raw);
    if (added <= 0) throw std::bad_alloc();
    return rec;
}

GList *list_zui(zum_handle *h, const char *filter, int sort) {
    const char *dir = h && h->dirs ? ekva_getval(h->dirs, "installed") : nullptr;
    zlog(LOG_LVL_DEBUG, "gzum_list_zui: Reading installed packages in %s", or_null(dir));
    zu::unique_dir d(dir ? ::opendir(dir) : nullptr);
    if (!d) {
        const int err = dir ? errno : ENOENT;
        zlog(LOG_LVL_WARNING, "Failure opening <%s> for reading: %s", or_null(dir),
             std::strerror(err));
        return nullptr;
    }
    zu::unique_ekva criteria;
    if (filter) criteria = description_criteria(filter);

    record_glist found;
    int count = 0;
    while (const dirent *e = ::readdir(d.get())) {
        if (!is_directory(d.get(), e)) {
            zlog(LOG_LVL_DEBUG, "Omitting non-directory %s", e->d_name);
            continue;
        }
        if (e->d_name[0] == '.') continue;
        zu::unique_zui zui(zum_zul_info(h, e->d_name));
        if (!zui) {
            zlog(LOG_LVL_WARNING, "Failure parsing info for <%s>, skipping entry", e->d_name);
            continue;
        }
        if (!zum_zui_match(zui.get(), ZUK_KIND_INSTALLED, filter, nullptr, nullptr, 5,
                           criteria.get())) {
            zlog(LOG_LVL_DEBUG, "Local package %s does not match wildcard %s", or_null(zui->name),
                 or_null(filter));
            continue;
        }
        found.prepend(zui.release());
        ++count;
    }
    zlog(LOG_LVL_DEBUG, "Found %d packages", count);
    if (sort && count > 1) {
        zlog(LOG_LVL_DEBUG, "Sorting packages");
        found.sort();
    }
    if (::closedir(d.release()) != 0) {
        const int err = errno;
        zlog(LOG_LVL_WARNING, "Failure closing <%s>: %s", dir, std::strerror(err));
    }
    return found.release();
}

// Whether a DEBUG line would be written anywhere.
bool debug_visible() {
    const log_handle *l = llog;
    if (!l) return false;
    return (l->file_on && (l->file_mask & LOG_LVL_DEBUG)) || (l->syslog_mask & LOG_LVL_DEBUG) ||
           (l->stderr_mask & LOG_LVL_DEBUG);
}

// zum_findone's choice for each record's own name and variant among a result list.
// zum_findone looks only at the records of the name asked for, so asking it about the
// records of that name alone gives the same choice (and the same messages) without a walk
// of the whole list per record. When nobody reads the messages, each question is asked
// once.
class newest_choice {
  public:
    explicit newest_choice(zuk_info **list) : list_(list), log_(debug_visible()) {
        for (std::size_t i = 0; list_[i]; ++i) {
            if (!list_[i]->name) continue;
            group &g = groups_[list_[i]->name];
            g.records.push_back(list_[i]);
            g.at.push_back(static_cast<long>(i));
        }
        for (auto &entry : groups_) entry.second.records.push_back(nullptr);
    }

    // The index in the list of the record chosen for list[i]'s name and variant, or -1.
    long chosen_for(std::size_t i) {
        const zuk_info &r = *list_[i];
        if (!r.name) return zum_findone(r.name, r.variant, list_);
        group &g = groups_.at(r.name);
        long pick;
        if (log_) {
            pick = zum_findone(r.name, r.variant, g.records.data());
        } else {
            std::string key(r.variant ? "=" : "");
            if (r.variant) key.append(r.variant);
            auto it = g.answers.find(key);
            if (it == g.answers.end())
                it = g.answers
                         .emplace(std::move(key), zum_findone(r.name, r.variant, g.records.data()))
                         .first;
            pick = it->second;
        }
        return pick >= 0 ? g.at[static_cast<std::size_t>(pick)] : -1;
    }

  private:
    struct group {
        std::vector<zuk_info *> records;               // NULL-terminated, in list order
        std::vector<long> at;                          // their indexes in the list
        std::unordered_map<std::string, long> answers; // by variant asked for
    };

    zuk_info **list_;
    bool log_;
    std::unordered_map<std::string_view, group> groups_;
};

GList *findpkg_new(zum_handle *h, void *conn, const char *name, const char *variant, ekva *criteria,
                   int newest) {
    zlog(LOG_LVL_DEBUG, "zum_findpkg_new: Searching the catalogue for %s", or_null(name));
    zuk_info **raw = nullptr;
    const int n = zum_findpkg(conn, name, variant, nullptr, 5, criteria, &raw);
    zu::c_ptr<zuk_info *, zum_zui_list_free> results(raw);
    if (n < 1 || !raw) return nullptr;

    zu::unique_arr names(zum_list_arr(h, 0));
    zlog(LOG_LVL_DEBUG, "zum_findpkg_new: %04d entries found in catalogue", n);
    std::unordered_set<std::string_view> installed;
    for (char **p = names.get(); p && *p; ++p) installed.insert(*p);

    std::optional<newest_choice> choice;
    if (newest) choice.emplace(raw);
    record_glist out;
    for (std::size_t i = 0; raw[i]; ++i) {
        const zuk_info &r = *raw[i];
        if (r.name && installed.count(r.name)) {
            zlog(LOG_LVL_DEBUG, "zum_findpkg_new: %s already installed, skipping", r.name);
            continue;
        }
        if (newest) {
            const long chosen = choice->chosen_for(i);
            if (chosen != static_cast<long>(i)) {
                const char *newer = chosen >= 0 ? raw[chosen]->version : nullptr;
                zlog(LOG_LVL_DEBUG,
                     "zum_findpkg_new: %s not installed, but %s is older than the newest "
                     "version %s, skipping",
                     or_null(r.name), or_null(r.version), or_null(newer));
                continue;
            }
            zlog(LOG_LVL_DEBUG,
                 "zum_findpkg_new: %s not installed and %s is the newest version, copying",
                 or_null(r.name), or_null(r.version));
        } else {
            zlog(LOG_LVL_DEBUG, "zum_findpkg_new: %s not installed, copying", or_null(r.name));
        }
        zuk_info *copy = zuk_info_copy(&r);
        if (!copy) throw std::bad_alloc();
        out.prepend(copy);
    }
    return out.release();
}

} // namespace

extern "C" {

GList *gzum_list_zui(zum_handle *h, const char *filter, int sort) {
    try {
        return list_zui(h, filter, sort);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

GList *gzum_findpkg_new(zum_handle *h, void *conn, const char *name, const char *variant,
                        ekva *criteria, int newest) {
    try {
        return findpkg_new(h, conn, name, variant, criteria, newest);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

gint gzum_zui_compare(gconstpointer a, gconstpointer b) {
    const auto *x = static_cast<const zuk_info *>(a);
    const auto *y = static_cast<const zuk_info *>(b);
    const char *p = x && x->name ? x->name : "";
    const char *q = y && y->name ? y->name : "";
    return std::strcmp(p, q);
}

} // extern "C"
