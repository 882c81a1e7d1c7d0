// The conflict question for a file of no package.
#include "engine/txn/conflict_question.h"

#include <string>
#include <string_view>
#include <utility>

#include "ui/zumui.h"

namespace zu::txn {

namespace {

zu::unique_ekva conflict_choices() {
    zu::unique_ekva choices(ekva_new(5, EKVA_DUPS));
    for (auto [key, text] :
         {std::pair{"l", "leave existing file"}, std::pair{"L", "leave all existing files"},
          std::pair{"r", "replace existing file"}, std::pair{"R", "replace all existing files"},
          std::pair{"a", "abort installation"}}) {
        // ekva_addval takes the pointer by address and may change it, so choices gives up
        // ownership for the call and takes back whatever pointer results, after a failure too.
        ekva *rec = choices.release();
        const int ok = rec ? ekva_addval(&rec, key, text, EKVA_APPEND) : 0;
        choices.reset(rec);
        if (!ok) return nullptr;
    }
    return choices;
}

} // namespace

conflict_answer conflict_question::ask(const char *path) {
    if (standing_) return answer_;
    // Built at the first question and reused; after a failed build it stays null, so the next call
    // tries again.
    if (!choices_) choices_ = conflict_choices();
    if (!choices_) return conflict_answer::abort;
    const std::string title =
        "The file " + std::string(path) + " already exists on the filesystem. Choose your action";
    const char *got = zumui_select(zumui, title.c_str(), choices_.get(), "r", 0);
    const std::string_view key(got ? got : "a");
    // After "L", standing_ is true and answer_ is leave, so the next call returns leave without
    // asking; "l" settles this file only.
    standing_ = key == "L" || key == "R";
    if (key == "l" || key == "L") return answer_ = conflict_answer::leave;
    if (key == "r" || key == "R") return answer_ = conflict_answer::replace;
    standing_ = false;
    // Reached by "a", a null answer or an unknown key.
    return conflict_answer::abort;
}

} // namespace zu::txn
