// The spelling of the intent journal's records, shared by its writer and its reader.
#ifndef ZUM_ENGINE_TXN_JOURNAL_TEXT_H
#define ZUM_ENGINE_TXN_JOURNAL_TEXT_H

#include <optional>
#include <string>
#include <string_view>

#include "engine/journal.h"

namespace zu::journal::text {

inline constexpr std::string_view kHeader = "zum-intent 1";

// A field with its backslashes, spaces and line feeds escaped, so that fields split on
// spaces and records on line feeds.
std::string escape(std::string_view field);
// The field again; nullopt for a stray or unknown escape.
std::optional<std::string> unescape(std::string_view field);

const char *kind_word(txn_kind k);
const char *step_word(step s);
std::optional<txn_kind> kind_of(std::string_view word);
std::optional<step> step_of(std::string_view word);

} // namespace zu::journal::text

#endif
