// The engine's log lines as pzum shows them: those that only a developer reads (result
// codes, "Aborting") appear with --verbose alone, and the reason a package change failed is
// kept to be said in the user's words.
#ifndef PZUM_ENGINE_MESSAGES_H
#define PZUM_ENGINE_MESSAGES_H

#include <string>

namespace pz {

// From now on, for the rest of the process.
void watch_engine_messages(bool verbose);
// The reason the engine gave for the last failure, in plain words ("file /usr/bin/x is
// already owned by bar"), or empty when it said none that is known; forgotten once taken.
std::string take_failure_reason();

} // namespace pz

#endif
