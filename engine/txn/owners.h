// "Who owns this installed path?" for the transactions of one request.
#ifndef ZUM_ENGINE_TXN_OWNERS_H
#define ZUM_ENGINE_TXN_OWNERS_H

#include <string>
#include <string_view>

#include "engine/zum.h"

namespace zu::txn {

// For the life of a scope, "who owns this installed path?" is answered from an index of
// every file index, read once (on the first question) instead of once per question. The
// transactions tell it what they register and remove. Outside a scope, owner_of asks the
// inventory (zum_file_owner). Scopes do not nest: an inner one does nothing.
class owner_scope {
  public:
    explicit owner_scope(zum_handle *h);
    ~owner_scope();
    owner_scope(const owner_scope &) = delete;
    owner_scope &operator=(const owner_scope &) = delete;

  private:
    bool active_ = false;
};
// The package whose file index lists path, as zum_file_owner answers it; "" for none.
std::string owner_of(zum_handle *h, const char *path);
// Tells the open index (if any) that name's file index is now list (NULL: gone).
void owner_update(std::string_view name, char *const *list);

} // namespace zu::txn

#endif
