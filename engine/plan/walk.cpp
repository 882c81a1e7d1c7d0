// The dependency walk: every dependency of a candidate, and of the packages chosen for them,
// resolved into one array in the order met. A name met again is recorded but not walked
// again, so a cycle ends the walk. The recursion runs on an explicit stack, so that a long
// chain of dependencies cannot exhaust the call stack.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/plan.h"
#include "engine/plan/internal.h"
#include "foundation/c_boundary.h"
#include "foundation/log.h"
#include "foundation/strlist.h"

namespace {

constexpr int kFailed = 99;

struct walk_flavour {
    const char *prefix;  // "zum_chk_install" or "zum_chk_walk"
    bool walk_installed; // installed dependencies are walked too
};

constexpr walk_flavour kInstall{"zum_chk_install", false};
constexpr walk_flavour kWalk{"zum_chk_walk", true};

class walker {
  public:
    walker(const walk_flavour &fl, zum_handle *h, void *conn, char **dirs, int *total, zud ***deps)
        : fl_(fl), h_(h), conn_(conn), dirs_(dirs), total_(total), deps_(deps) {
        // The free slot follows the records already stored, so a walk resumed on the array
        // of an earlier one appends to it; with no array it starts at 0.
        next_ = zu::plan::count_deps(*deps_);
        cap_ = next_;
        for (std::size_t i = 0; i < next_; ++i)
            if ((*deps_)[i]->name) unmarked_[(*deps_)[i]->name].push_back(i);
    }

    int run(const zuk_info *top) {
        if (!enter(top)) return kFailed;
        while (!stack_.empty()) {
            frame &f = stack_.back();
            const char *name = f.cand->depends[f.next];
            if (!name) {
                stack_.pop_back();
                continue;
            }
            ++f.next;
            const zuk_info *cand = f.cand;
            zud *dep = nullptr;
            switch (visit(cand, name, &dep)) {
            case step::failed:
                return kFailed;
            case step::done:
                break;
            case step::walk:
                if (!enter(dep->package)) return kFailed;
                break;
            }
        }
        return 0;
    }

  private:
    enum class step { failed, done, walk };

    struct frame {
        const zuk_info *cand;
        std::size_t next; // index of its next dependency name
    };

    // Starts on a candidate: its architecture, then room for its dependencies.
    bool enter(const zuk_info *cand) {
        if (cand->arch != ZUM_ARCH_ANY && cand->arch != h_->arch) {
            zlog(LOG_LVL_INFO, "Package arch %s doesn't match local arch %s, bye",
                 zu::plan::arch_name(cand->arch), zu::plan::arch_name(h_->arch));
            return false;
        }
        const int n = arr_count(cand->depends);
        if (n == 0) return true;
        *total_ += n;
        std::size_t want = std::max<std::size_t>(static_cast<std::size_t>(std::max(*total_, 0)),
                                                 next_ + static_cast<std::size_t>(n));
        if (!zu::plan::reserve_deps(deps_, cap_, want)) return false;
        (*deps_)[next_] = nullptr;
        stack_.push_back({cand, 0});
        return true;
    }

    step visit(const zuk_info *cand, const char *name, zud **out) {
        // Every earlier record of the name is a repetition now; each is marked only once.
        const std::string key(zu::dep_name(name));
        auto seen = unmarked_.find(key);
        const bool met = seen != unmarked_.end();
        if (met) {
            for (std::size_t i : seen->second) (*deps_)[i]->circular = 1;
            seen->second.clear();
        }

        zu::plan::unique_zud fresh(zu::plan::new_zud());
        if (!fresh || !zum_get_dependency(h_, cand->name, name, conn_, dirs_, fresh.get()))
            return step::failed;
        zud *dep = fresh.release();
        const std::size_t index = next_++;
        (*deps_)[index] = dep;
        (*deps_)[next_] = nullptr;
        unmarked_[key].push_back(index);
        zlog(LOG_LVL_DEBUG, "%s: Storing dependency %s with index %d", fl_.prefix, name,
             static_cast<int>(index));

        if (met) {
            zlog(LOG_LVL_DEBUG, "%s: Found circular dependency %s", fl_.prefix, name);
            return step::done;
        }
        if (dep->status == ZUD_UNRESOLVED) {
            zlog(LOG_LVL_INFO, "%s: Failed to resovle dependency %s for %s", fl_.prefix, name,
                 cand->name);
            return step::failed;
        }
        if (dep->status == ZUD_INSTALLED && !fl_.walk_installed) return step::done;
        if (!dep->package) return step::done;
        *out = dep;
        return step::walk;
    }

    const walk_flavour &fl_;
    zum_handle *h_;
    void *conn_;
    char **dirs_;
    int *total_;
    zud ***deps_;
    std::size_t next_ = 0;
    std::size_t cap_ = 0;
    // Per name, the records not yet marked as repeated; a name is known once it is a key.
    std::unordered_map<std::string, std::vector<std::size_t>> unmarked_;
    std::vector<frame> stack_;
};

int chk(const walk_flavour &fl, zum_handle *h, const zuk_info *candidate, void *conn, char **dirs,
        int *total, zud ***deps) {
    if (!h || !candidate || !total || !deps) return kFailed;
    return zu::c_boundary(kFailed, [&] {
        walker w(fl, h, conn, dirs, total, deps);
        return w.run(candidate);
    });
}

} // namespace

extern "C" {

int zum_chk_install(zum_handle *h, const zuk_info *candidate, void *conn, char **dirs, int *total,
                    zud ***deps) {
    return chk(kInstall, h, candidate, conn, dirs, total, deps);
}

int zum_chk_walk(zum_handle *h, const zuk_info *candidate, void *conn, char **dirs, int *total,
                 zud ***deps) {
    return chk(kWalk, h, candidate, conn, dirs, total, deps);
}

} // extern "C"
