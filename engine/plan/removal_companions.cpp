// Collecting what goes along with a removal: dependencies that were brought in as
// dependencies, whose installing package is the one removed (or is gone), and that nothing
// else needs; then, the same way, what they brought in. The recursion runs on an explicit
// stack, and a name already collected (or the package the collection started from) is never
// taken twice, so a cycle ends it.
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/hold.h"
#include "engine/inventory.h"
#include "engine/plan/internal.h"
#include "engine/plan_delete.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"
#include "foundation/strlist.h"

namespace {

using zu::plan::unique_zud;

class collector {
  public:
    collector(zum_handle *h, int *total, zud ***deps) : h_(h), total_(total), deps_(deps) {
        next_ = zu::plan::count_deps(*deps_);
        cap_ = next_;
        for (std::size_t i = 0; i < next_; ++i)
            if ((*deps_)[i]->name) names_.insert((*deps_)[i]->name);
    }

    void run(const zuk_info *top) {
        names_.insert(top->name);
        enter(top);
        while (!stack_.empty()) {
            frame &f = stack_.back();
            const char *dep = f.cand->depends[f.next];
            if (!dep) {
                stack_.pop_back();
                continue;
            }
            ++f.next;
            const zuk_info *cand = f.cand;
            const std::string name(zu::dep_name(dep));
            if (const zuk_info *taken = consider(cand, name.c_str())) enter(taken);
        }
    }

  private:
    struct frame {
        const zuk_info *cand;
        std::size_t next;
    };

    void enter(const zuk_info *cand) {
        const int n = arr_count(cand->depends);
        if (n == 0) return;
        if (!zu::plan::reserve_deps(deps_, cap_, next_ + static_cast<std::size_t>(n)))
            throw std::bad_alloc();
        (*deps_)[next_] = nullptr;
        stack_.push_back({cand, 0});
    }

    // Whether another installed package than cand (and than the dependency itself) needs it.
    bool needed_elsewhere(const zuk_info *cand, const zuk_info *dep) {
        zu::c_ptr<zuk_info *, zum_zui_list_free> reqs(zum_chk_delete_reqs(h_, dep));
        for (zuk_info **p = reqs.get(); p && *p; ++p) {
            const char *other = (*p)->name;
            if (std::strcmp(other, cand->name) == 0 || std::strcmp(other, dep->name) == 0) continue;
            zlog(LOG_LVL_DEBUG,
                 "zum_chk_delete_deps: skipping dependency %s, %s also depends on it", dep->name,
                 other);
            return true;
        }
        return false;
    }

    // The dependency's installed record when it goes along, else NULL.
    const zuk_info *consider(const zuk_info *cand, const char *name) {
        if (names_.count(name)) {
            zlog(LOG_LVL_DEBUG, "zum_chk_delete_deps: found circular dependency on %s", name);
            return nullptr;
        }
        zu::unique_zui rec(zum_zul_info(h_, name));
        if (!rec) {
            zlog(LOG_LVL_WARNING,
                 "zum_chk_delete_deps: dependency %s has already ben deleted, this should not "
                 "really happen",
                 name);
            return nullptr;
        }
        if (rec->install_type != 'D') {
            zlog(LOG_LVL_DEBUG, "zum_chk_delete_deps: nope, %s WAS installed explicitely", name);
            return nullptr;
        }
        if (zum_is_held(h_, name)) {
            zlog(LOG_LVL_DEBUG, "zum_chk_delete_deps: nope, %s is held", name);
            return nullptr;
        }
        const char *head = rec->install_head;
        if (head && std::strcmp(head, cand->name) != 0) {
            zu::unique_zui owner(zum_zul_info(h_, head));
            if (owner) {
                zlog(LOG_LVL_DEBUG,
                     "zum_chk_delete_deps: nope, %s was installed as a dependency of %s, which "
                     "is still installed",
                     name, head);
                return nullptr;
            }
        }
        if (needed_elsewhere(cand, rec.get())) return nullptr;

        zlog(LOG_LVL_DEBUG,
             "zum_chk_delete_deps: %s seems not to be required by anybody else, adding it", name);
        unique_zud dep(zu::plan::new_zud());
        if (!dep) throw std::bad_alloc();
        dep->status = ZUD_INSTALLED;
        dep->action = 'D';
        dep->name = strdup(name);
        dep->candidate = strdup(cand->name);
        if (!dep->name || !dep->candidate) throw std::bad_alloc();
        if (!zu::plan::reserve_deps(deps_, cap_, next_ + 1)) throw std::bad_alloc();
        names_.insert(name);
        dep->package = rec.release();
        (*deps_)[next_++] = dep.release();
        (*deps_)[next_] = nullptr;
        ++*total_;
        return (*deps_)[next_ - 1]->package;
    }

    zum_handle *h_;
    int *total_;
    zud ***deps_;
    std::size_t next_ = 0;
    std::size_t cap_ = 0;
    std::unordered_set<std::string> names_;
    std::vector<frame> stack_;
};

} // namespace

extern "C" {

int zum_chk_delete_deps(zum_handle *h, const zuk_info *candidate, int *total, zud ***deps) {
    if (!h || !candidate || !candidate->name || !total || !deps) return 0;
    // What was collected stays; the array is terminated after it.
    zu::c_boundary_void([&] {
        zu::plan::inventory_scope scope;
        collector(h, total, deps).run(candidate);
    });
    return 0;
}

} // extern "C"
