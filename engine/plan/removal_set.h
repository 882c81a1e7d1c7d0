// A removal planned over a whole set of packages: who goes, who blocks, and the order.
#ifndef ZUM_ENGINE_PLAN_REMOVAL_SET_H
#define ZUM_ENGINE_PLAN_REMOVAL_SET_H

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/plan.h"
#include "engine/zuk_info.h"
#include "engine/zum.h"
#include "foundation/handles.h"

namespace zu::plan {

class removal_set {
  public:
    explicit removal_set(zum_handle *h) : h_(h) {}

    // Adds an installed package asked for by name; false (with the UI line) when it is not
    // installed.
    bool add_named(const std::string &name);
    // Takes along every dependency (install type D) of the set whose dependents all go.
    void close();
    bool contains(const std::string &name) const { return index_.count(name) != 0; }
    // Whether a package outside the set keeps a named one installed (each one is told).
    bool blocked();
    // The plans, in the order they are to run (caller: zum_zut_list_free); NULL when memory
    // is short.
    zut **plans();

  private:
    struct member {
        zu::unique_zui rec;
        std::string taker; // the member it goes along with; empty for one that heads a plan
        bool named = false;
    };

    const std::vector<std::string> &dependents_of(const zuk_info *rec);
    bool all_go(const zuk_info *rec);
    void add(zu::unique_zui rec, const std::string &taker, bool named);
    void give_named_takers();
    std::vector<std::size_t> order();

    zum_handle *h_;
    std::vector<member> members_;
    std::unordered_map<std::string, std::size_t> index_;
    std::unordered_map<std::string, std::vector<std::string>> dependents_;
};

} // namespace zu::plan

#endif
