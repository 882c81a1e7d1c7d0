// The question an install or update asks when a data file of the package would replace a
// file on the system that belongs to no package.
#ifndef ZUM_ENGINE_TXN_CONFLICT_QUESTION_H
#define ZUM_ENGINE_TXN_CONFLICT_QUESTION_H

#include "foundation/handles.h"

namespace zu::txn {

enum class conflict_answer { replace, leave, abort };

// Asks through the user interface, once a file, unless an earlier answer ("L", "R") stands
// for the rest of the package's files. abort when the user chose it or no answer came.
class conflict_question {
  public:
    conflict_answer ask(const char *path);

  private:
    zu::unique_ekva choices_;
    bool standing_ = false;
    conflict_answer answer_ = conflict_answer::abort;
};

} // namespace zu::txn

#endif
