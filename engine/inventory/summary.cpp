// The installed directory read through its summary when nothing changed, walked otherwise.
#include "engine/inventory/summary.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/inventory.h"
#include "engine/inventory/internal.h"
#include "engine/inventory_summary.h"
#include "foundation/handles.h"
#include "foundation/io.h"
#include "foundation/lconf.h"
#include "foundation/log.h"
#include <cstdio>

namespace zu::inventory {

namespace {

// Longest path of a package's description that is still looked at.
constexpr std::size_t kMaxDescPath = 4096;

// The summary last read or written by this process, and what its file looked like then, so
// that an unchanged file is not read again.
struct kept_summary {
    std::string path;
    file_mark file;
    summary s;
};
std::optional<kept_summary> kept;

// What the lock holder knows of the directory between its commit steps; the summary file is
// written once, when the lock goes, so a request of many packages writes it once.
struct pending {
    std::optional<summary> s;                // the directory as last read or brought up to date
    std::unordered_set<std::string> changed; // packages committed since
    bool unsaved = false;                    // s is not what the file holds
};

pending *pending_of(zum_handle *h) {
    return static_cast<pending *>(h->pending_summary);
}

void finish_pending(zum_handle *h);

pending &make_pending(zum_handle *h) {
    if (!h->pending_summary) h->pending_summary = new pending;
    h->before_unlock = finish_pending;
    return *pending_of(h);
}

std::optional<file_mark> stat_mark(int dirfd, const std::string &path) {
    struct stat st {};
    if (::fstatat(dirfd, path.c_str(), &st, 0) != 0) return std::nullopt;
    return mark_of(st);
}

// The stored summary, or NULL when there is none that reads.
summary *load(const std::string &path) {
    const std::optional<file_mark> now = stat_mark(AT_FDCWD, path);
    if (!now) return nullptr;
    if (kept && kept->path == path && kept->file == *now) return &kept->s;
    kept.reset();
    zu::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::string text;
    if (!fd || !zu::read_all(fd.get(), text)) return nullptr;
    std::optional<summary> s = parse_summary(text);
    if (!s) return nullptr;
    kept = kept_summary{path, *now, std::move(*s)};
    return &kept->s;
}

void save(zum_handle *h, summary s) {
    const std::string path = summary_path(h);
    if (path.empty() || !h->locked) return;
    // A cache: it need not survive a crash, since a reader checks it against the directory.
    // Only the lock holder writes it, so the temporary file has a fixed name.
    const std::string temp = path.substr(0, path.rfind('/') + 1) + ".installed.summary.new";
    int err = 0;
    {
        zu::unique_fd fd(
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd || !zu::write_all(fd.get(), format_summary(s))) err = errno ? errno : EIO;
    }
    if (!err && std::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        zlog(LOG_LVL_DEBUG, "The inventory summary %s could not be written: %s", path.c_str(),
             std::strerror(err));
        kept.reset();
        return;
    }
    const std::optional<file_mark> now = stat_mark(AT_FDCWD, path);
    if (now)
        kept = kept_summary{path, *now, std::move(s)};
    else
        kept.reset();
}

// What the summary says of one entry, read now.
summary_entry describe(zum_handle *h, DIR *d, const dirent *e, zu::unique_zui *rec) {
    summary_entry out;
    out.name = e->d_name;
    out.ino = e->d_ino;
    if (kind_of(d, e) != entry_kind::directory) {
        out.what = summary_entry::not_directory;
        return out;
    }
    if (e->d_name[0] == '.') {
        out.what = summary_entry::hidden;
        return out;
    }
    out.what = summary_entry::read_again;
    const int fd = ::dirfd(d);
    const std::string desc_path = out.name + "/desc.txt", inst_path = out.name + "/inst.txt";
    const std::optional<file_mark> desc_before = stat_mark(fd, desc_path);
    const std::optional<file_mark> inst_before = stat_mark(fd, inst_path);
    std::string desc, inst;
    bool texts = false;
    zu::unique_zui read(read_installed(h, e->d_name, &desc, &inst));
    texts = !desc.empty() || !inst.empty() || read;
    const std::optional<file_mark> desc_after = stat_mark(fd, desc_path);
    const std::optional<file_mark> inst_after = stat_mark(fd, inst_path);
    if (texts && desc_before && inst_before && desc_before == desc_after &&
        inst_before == inst_after) {
        out.what = summary_entry::package;
        out.desc_mark = *desc_before;
        out.inst_mark = *inst_before;
        out.desc = std::move(desc);
        out.inst = std::move(inst);
    }
    if (rec) *rec = std::move(read);
    return out;
}

// Whether the directory, read from its start, is what s describes.
bool describes(const summary &s, DIR *d) {
    const int fd = ::dirfd(d);
    std::size_t i = 0;
    while (const dirent *e = ::readdir(d)) {
        if (i >= s.entries.size()) return false;
        const summary_entry &x = s.entries[i++];
        if (x.name != e->d_name || x.ino != e->d_ino) return false;
        const bool dir = kind_of(d, e) == entry_kind::directory;
        if (dir == (x.what == summary_entry::not_directory)) return false;
        if (x.what != summary_entry::package) continue;
        if (stat_mark(fd, x.name + "/desc.txt") != x.desc_mark ||
            stat_mark(fd, x.name + "/inst.txt") != x.inst_mark)
            return false;
    }
    return i == s.entries.size();
}

void replay(zum_handle *h, const summary &s, const installed_visitor &v) {
    for (const summary_entry &e : s.entries) {
        const char *name = e.name.c_str();
        zu::unique_zui rec;
        switch (e.what) {
        case summary_entry::not_directory:
            zlog(LOG_LVL_DEBUG, "Omitting non-directory %s", name);
            if (v.not_directory) v.not_directory(name);
            continue;
        case summary_entry::hidden:
            continue;
        case summary_entry::read_again:
            rec.reset(zum_zul_info(h, name));
            break;
        case summary_entry::package:
            rec.reset(zuk_info_parse(name, ZUK_KIND_INSTALLED, e.desc.c_str(), e.inst.c_str()));
            break;
        }
        if (!rec) {
            if (v.unreadable) v.unreadable(name);
            continue;
        }
        if (!v.take(std::move(rec))) return;
    }
}

// The walk; with fresh, what it saw goes there. false when take stopped it.
bool walk(zum_handle *h, DIR *d, const installed_visitor &v, summary *fresh) {
    while (const dirent *e = ::readdir(d)) {
        zu::unique_zui rec;
        if (fresh) {
            fresh->entries.push_back(describe(h, d, e, &rec));
            const summary_entry::kind k = fresh->entries.back().what;
            if (k == summary_entry::not_directory) {
                zlog(LOG_LVL_DEBUG, "Omitting non-directory %s", e->d_name);
                if (v.not_directory) v.not_directory(e->d_name);
                continue;
            }
            if (k == summary_entry::hidden) continue;
        } else {
            if (kind_of(d, e) != entry_kind::directory) {
                zlog(LOG_LVL_DEBUG, "Omitting non-directory %s", e->d_name);
                if (v.not_directory) v.not_directory(e->d_name);
                continue;
            }
            if (e->d_name[0] == '.') continue;
            rec.reset(zum_zul_info(h, e->d_name));
        }
        if (!rec) {
            if (v.unreadable) v.unreadable(e->d_name);
            continue;
        }
        if (v.take && !v.take(std::move(rec))) return false;
    }
    return true;
}

zu::unique_dir open_dir(const char *dir) {
    zu::unique_dir d(::opendir(dir));
    if (!d) {
        int err = errno;
        zlog(LOG_LVL_WARNING, "Failure opening <%s> for reading: %s", dir, std::strerror(err));
    }
    return d;
}

int close_dir(zu::unique_dir d) {
    return ::closedir(d.release()) == 0 ? 0 : errno;
}

// The pending summary made to describe the directory again: entries of packages committed
// since are read anew, the others taken over (the lock holder being the only writer). Without
// any summary to start from nothing is made: the next walk of a lock holder makes one.
void bring_up_to_date(zum_handle *h, pending &p, DIR *d) {
    if (p.changed.empty()) return;
    if (!p.s) {
        if (load(summary_path(h))) p.s = std::move(kept->s);
        kept.reset();
    }
    if (!p.s) {
        p.changed.clear();
        return;
    }
    std::unordered_map<std::string_view, summary_entry *> known;
    for (summary_entry &e : p.s->entries) known.emplace(e.name, &e);
    summary next;
    next.entries.reserve(p.s->entries.size() + p.changed.size());
    while (const dirent *e = ::readdir(d)) {
        auto it = known.find(e->d_name);
        const bool same = it != known.end() && it->second->ino == e->d_ino && e->d_name[0] != '.' &&
                          !p.changed.count(e->d_name) &&
                          (kind_of(d, e) == entry_kind::directory) ==
                              (it->second->what != summary_entry::not_directory);
        if (!same) {
            next.entries.push_back(describe(h, d, e, nullptr));
            continue;
        }
        // The name is copied: the map's keys look at it.
        summary_entry &old = *it->second;
        summary_entry x;
        x.what = old.what;
        x.ino = old.ino;
        x.name = old.name;
        x.desc_mark = old.desc_mark;
        x.inst_mark = old.inst_mark;
        x.desc = std::move(old.desc);
        x.inst = std::move(old.inst);
        next.entries.push_back(std::move(x));
    }
    ::rewinddir(d);
    p.s = std::move(next);
    p.changed.clear();
    p.unsaved = true;
}

// Run before the lock goes: the pending summary brought up to date and written.
void finish_pending(zum_handle *h) {
    std::unique_ptr<pending> p(pending_of(h));
    h->pending_summary = nullptr;
    h->before_unlock = nullptr;
    if (!p || !h->locked) return;
    if (!p->changed.empty()) {
        const char *dir = role_dir(h, "installed");
        zu::unique_dir d(dir ? ::opendir(dir) : nullptr);
        if (!d) return;
        bring_up_to_date(h, *p, d.get());
    }
    if (p->s && p->unsaved) save(h, std::move(*p->s));
}

} // namespace

std::string summary_path(zum_handle *h) {
    const char *dir = role_dir(h, "installed");
    if (!dir || !*dir) return {};
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path + ".summary";
}

zuk_info *read_installed(zum_handle *h, const char *name, std::string *desc, std::string *inst) {
    const char *dir = role_dir(h, "installed");
    if (!dir || !is_entry_name(name)) return nullptr;
    const std::string base = std::string(dir) + "/" + name + "/";
    const std::string desc_path = base + "desc.txt";
    if (desc_path.size() > kMaxDescPath) {
        zlog(LOG_LVL_DEBUG, "Filename <%s> too long, skipping entry %s", desc_path.c_str(), name);
        return nullptr;
    }
    unsigned int len = 0;
    zu::unique_str d(_read_file(desc_path.c_str(), &len));
    if (!d) return nullptr;
    d.get()[len] = '\0';
    zu::unique_str i(_read_file((base + "inst.txt").c_str(), &len));
    if (!i) return nullptr;
    i.get()[len] = '\0';
    if (desc && inst) {
        desc->assign(d.get());
        inst->assign(i.get());
    }
    return zuk_info_parse(name, ZUK_KIND_INSTALLED, d.get(), i.get());
}

pass_result each_installed(zum_handle *h, const installed_visitor &v) {
    pass_result out;
    const char *dir = role_dir(h, "installed");
    if (!dir) return out;
    zu::unique_dir d = open_dir(dir);
    if (!d) return out;
    out.opened = true;
    const std::string path = summary_path(h);
    pending *p = h->locked ? pending_of(h) : nullptr;
    if (p) bring_up_to_date(h, *p, d.get());
    // Even the lock holder's own summary is checked: the directory is not only its to change.
    if (const summary *s = p && p->s ? &*p->s : load(path)) {
        if (describes(*s, d.get())) {
            out.close_error = close_dir(std::move(d));
            replay(h, *s, v);
            return out;
        }
        ::rewinddir(d.get());
    }
    std::optional<summary> fresh;
    if (h->locked && !path.empty()) fresh.emplace();
    const bool whole = walk(h, d.get(), v, fresh ? &*fresh : nullptr);
    out.close_error = close_dir(std::move(d));
    if (fresh && whole) {
        // Kept for the lock holder's later passes and written when the lock goes.
        pending &q = make_pending(h);
        q.s = std::move(*fresh);
        q.changed.clear();
        q.unsaved = true;
    }
    return out;
}

void summary_after_commit(zum_handle *h, const char *name) {
    if (!h || !h->locked || !name || summary_path(h).empty()) return;
    make_pending(h).changed.insert(name);
}

} // namespace zu::inventory
