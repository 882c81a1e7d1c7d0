// Choosing one record among the versions and variants of a package: the default variant
// first, one other variant as a fallback, the newest version by strverscmp, and on equal
// versions the record met first.
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/catalogue/internal.h"
#include "engine/findpkg.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"

namespace zu::find {

namespace {

// A record without a version compares as the empty text, older than any other.
const char *version_of(const zuk_info &zui) {
    return zui.version ? zui.version : "";
}

// strverscmp compares runs of digits as numbers, so "1.10" is newer than "1.9", where strcmp would
// say the opposite.
int compare_versions(const zuk_info &a, const zuk_info &b) {
    return strverscmp(version_of(a), version_of(b));
}

// The unique name as a copy: the library's buffer is overwritten by the next call, and
// messages name two records at once.
std::string uname(const zuk_info *zui) {
    return zui ? std::string(zuk_puname(zui)) : std::string("(null)");
}

} // namespace

// Sorts the request into one of three kinds: NULL gives none, "" and "default" give default_only,
// other text gives named. Only none may fall back to another variant. The variant pointer is kept,
// not copied, so the caller's string must outlive this object.
variant_choice::variant_choice(const char *name, const char *variant, bool log)
    : request_(!variant                                              ? request::none
               : (!*variant || std::strcmp(variant, "default") == 0) ? request::default_only
                                                                     : request::named),
      variant_(variant), log_(log), fallback_allowed_(!variant) {
    if (!log_) return;
    const char *n = name ? name : "(null)";
    switch (request_) {
    case request::none:
        zlog(LOG_LVL_DEBUG, "zum_findone: Checking for %s (no variant specified).", n);
        break;
    case request::default_only:
        zlog(LOG_LVL_DEBUG, "zum_findone: Checking for %s (default variant specified).", n);
        break;
    case request::named:
        zlog(LOG_LVL_DEBUG, "zum_findone: Checking for %s (%s variant specified).", n, variant);
        break;
    }
}

// Dispatches on whether something is chosen, then on the request, then on the candidate's variant.
// The choice can return to -1 in other_candidate, after which the next candidate goes through
// first again, but with the fallback closed. The result therefore depends on the order of the
// calls.
void variant_choice::consider(zuk_info *const *list, long i) {
    const zuk_info &c = *list[i];
    if (chosen_ < 0)
        first(c, i);
    else if (request_ == request::named)
        same_named(c, i);
    else if (is_default_variant(c))
        default_candidate(c, i);
    else
        other_candidate(c, i);
}

// Nothing chosen yet.
void variant_choice::first(const zuk_info &c, long i) {
    if (request_ == request::named) {
        if (!is_default_variant(c) && std::strcmp(c.variant, variant_) == 0) {
            take(c, i);
            if (log_)
                zlog(LOG_LVL_DEBUG, "zum_findone: Initiallly selecting %s variant for %s", variant_,
                     uname(&c).c_str());
            return;
        }
    } else if (is_default_variant(c)) {
        take(c, i);
        // A default record closes the fallback for good, so later records of other variants are
        // refused whatever their version.
        fallback_allowed_ = false;
        if (log_)
            zlog(LOG_LVL_DEBUG, "zum_findone: Initiallly selecting default variant for %s",
                 uname(&c).c_str());
        return;
    } else if (fallback_allowed_) {
        // Provisional: a default record met later replaces it, and a second non-default variant
        // cancels it. fallback_ points into the record, so the list must stay alive while
        // candidates are fed.
        take(c, i);
        fallback_ = c.variant;
        if (log_)
            zlog(LOG_LVL_DEBUG, "zum_findone: Initiallly selecting fallback variant %s for %s",
                 c.variant, uname(&c).c_str());
        return;
    }
    // Reached by a record of the wrong variant for a named request, by a non-default one when only
    // the default was asked for, and by a non-default one after two fallbacks have cancelled each
    // other.
    if (log_)
        zlog(LOG_LVL_DEBUG, "zum_findone: Initiallly skipping %s due to variant mismatch",
             uname(&c).c_str());
}

// A named variant was requested and a record of it is chosen.
void variant_choice::same_named(const zuk_info &c, long i) {
    // Equal to the requested variant, since first accepts nothing else for a named request.
    const char *ours = rec_->variant;
    // Has to precede the strcmp below, as a default record's variant may be NULL.
    if (is_default_variant(c)) {
        if (log_)
            zlog(LOG_LVL_DEBUG,
                 "zum_findone: Skipping %s of default variant, as %s was in the relevant %s "
                 "variant",
                 uname(&c).c_str(), uname(rec_).c_str(), ours);
        return;
    }
    if (std::strcmp(c.variant, ours) != 0) {
        if (log_)
            zlog(LOG_LVL_DEBUG,
                 "zum_findone: Skipping %s of %s variant, as %s was in the relevant %s variant",
                 uname(&c).c_str(), c.variant, uname(rec_).c_str(), ours);
        return;
    }
    const int cmp = compare_versions(c, *rec_);
    if (log_) {
        const std::string was = uname(rec_), cand = uname(&c);
        if (cmp > 0)
            zlog(LOG_LVL_DEBUG,
                 "zum_findone: Replacing %s with %s in the %s variant, as this is newer",
                 was.c_str(), cand.c_str(), ours);
        else if (cmp == 0)
            zlog(LOG_LVL_DEBUG,
                 "zum_findone: Keeping %s instead of %s in the %s variant, first is first",
                 was.c_str(), cand.c_str(), ours);
        else
            zlog(LOG_LVL_DEBUG,
                 "zum_findone: Keeping %s instead of %s in the %s variant, as this is older",
                 was.c_str(), cand.c_str(), ours);
    }
    // Strictly newer only, so the earliest of equal versions stays: 1.2, 1.10, 1.10 at positions
    // 0, 1, 2 ends with 1.
    if (cmp > 0) take(c, i);
}

// No named variant requested, something chosen, the candidate of the default variant.
void variant_choice::default_candidate(const zuk_info &c, long i) {
    // Versions are not compared here: a default 1.0 replaces a fallback 2.0.
    if (!is_default_variant(*rec_)) {
        // The chosen one is the fallback: any default record beats it.
        if (log_)
            zlog(LOG_LVL_DEBUG,
                 "zum_findone: Default variant found: %s, overriding fallback variant %s: %s",
                 uname(&c).c_str(), fallback_ ? fallback_ : rec_->variant, uname(rec_).c_str());
        take(c, i);
        fallback_ = nullptr;
        fallback_allowed_ = false;
        return;
    }
    const int cmp = compare_versions(c, *rec_);
    if (log_) {
        const std::string was = uname(rec_), cand = uname(&c);
        if (cmp > 0)
            zlog(LOG_LVL_DEBUG,
                 "zum_findone: Replacing %s with %s in the default variant, as this is newer",
                 was.c_str(), cand.c_str());
        else if (cmp == 0)
            zlog(LOG_LVL_DEBUG,
                 "zum_findone: Keeping %s instead of %s in the default variant, first is first",
                 was.c_str(), cand.c_str());
        else
            zlog(LOG_LVL_DEBUG,
                 "zum_findone: Keeping %s instead of %s in the default variant, as this is older",
                 was.c_str(), cand.c_str());
    }
    if (cmp > 0) take(c, i);
}

// No named variant requested, something chosen, the candidate of another variant.
void variant_choice::other_candidate(const zuk_info &c, long i) {
    // With something chosen and the fallback closed, the chosen record is of the default variant,
    // and no other variant may displace it.
    if (!fallback_allowed_) {
        if (log_)
            zlog(LOG_LVL_DEBUG,
                 "zum_findone: Keeping %s instead of %s of variant %s, no fallback allowed "
                 "(anymore)",
                 uname(rec_).c_str(), uname(&c).c_str(), c.variant);
        return;
    }
    // Fallback is still allowed, so what is chosen is the fallback.
    if (std::strcmp(c.variant, fallback_) != 0) {
        if (log_)
            zlog(LOG_LVL_DEBUG,
                 "zum_findone: Skipping both %s and %s and set no fallback allowed, as only one "
                 "fallback can exist",
                 uname(&c).c_str(), uname(rec_).c_str());
        // Two different variants leave no single fallback, so neither is kept. With NULL
        // requested, variant a at 0 and b at 1 end in -1; a default record at 2 would still be
        // chosen, but another a at 2 would not, as the fallback stays closed.
        chosen_ = -1;
        rec_ = nullptr;
        fallback_ = nullptr;
        fallback_allowed_ = false;
        return;
    }
    const int cmp = compare_versions(c, *rec_);
    if (log_) {
        const std::string was = uname(rec_), cand = uname(&c);
        if (cmp > 0)
            zlog(LOG_LVL_DEBUG,
                 "zum_findone: Replacing %s with %s in the fallback variant %s, as this is newer",
                 was.c_str(), cand.c_str(), fallback_);
        else if (cmp == 0)
            zlog(LOG_LVL_DEBUG,
                 "zum_findone: Keeping %s instead of %s in the fallback variant %s, first is "
                 "first",
                 was.c_str(), cand.c_str(), fallback_);
        else
            zlog(LOG_LVL_DEBUG,
                 "zum_findone: Keeping %s instead of %s in the fallback variant %s, as this is "
                 "older",
                 was.c_str(), cand.c_str(), fallback_);
    }
    if (cmp > 0) {
        take(c, i);
        // Same text as before, but now pointing into the record that is chosen.
        fallback_ = c.variant;
    }
}

} // namespace zu::find

namespace {

int findone(const char *name, const char *variant, zuk_info **list) {
    // Built before the argument check, so the request is logged even when there is nothing to
    // search.
    zu::find::variant_choice choice(name, variant, zu::find::debug_visible());
    if (!name || !list) return -1;
    // The bound keeps the index within the int that is returned. Records without a name or with
    // another name are passed over silently, and positions still count them.
    for (long i = 0; list[i] && i < INT_MAX; ++i)
        if (list[i]->name && std::strcmp(list[i]->name, name) == 0) choice.consider(list, i);
    return static_cast<int>(choice.chosen());
}

// Searches, drops the records of foreign architectures, lets zum_findone choose and frees the
// rest. The caller owns the record returned; NULL means that none qualified.
zuk_info *findone_zuc(zum_handle *h, const char *name, const char *variant, const char *version,
                      void *conn) {
    zuk_info **found = nullptr;
    const int n = zum_findpkg(conn, name, variant, version, 5, nullptr, &found);
    zlog(LOG_LVL_DEBUG, "Number of packages returned for %s: %d", name ? name : "(null)", n);
    // A package for another machine is never the one chosen: choose among the others, then
    // map the choice back onto the list found.
    std::vector<zuk_info *> fit;
    // where[k] is the position in found of fit[k]. If found holds three records and the first is
    // foreign, where is {1, 2}, and a choice of 1 in fit means record 2 of found.
    std::vector<long> where;
    try {
        for (long i = 0; found && found[i]; ++i) {
            if (!zu::find::arch_fits(h, *found[i], true)) continue;
            fit.push_back(found[i]);
            where.push_back(i);
        }
        // zum_findone stops at this NULL; with no fitting record it is the only entry and the
        // answer is -1.
        fit.push_back(nullptr);
    } catch (...) {
        // found is a plain pointer that nothing else releases, so it is freed before the exception
        // travels on to the C boundary.
        zum_zui_list_free(found);
        throw;
    }
    const int idx = zum_findone(name, variant, fit.data());
    // A negative idx must not index where; passing -1 on makes keep_one free the whole list.
    return zu::find::keep_one(found, idx >= 0 ? where[static_cast<std::size_t>(idx)] : -1);
}

} // namespace

extern "C" {

// Returns a position in list, or -1 when nothing suits; the list and its records are left as they
// were.
int zum_findone(const char *name, const char *variant, zuk_info **list) {
    return zu::c_boundary(-1, [&] { return findone(name, variant, list); });
}

zuk_info *zum_findone_zuc(zum_handle *h, const char *name, const char *variant, const char *version,
                          void *conn) {
    return zu::c_boundary(nullptr, [&] { return findone_zuc(h, name, variant, version, conn); });
}

} // extern "C"
