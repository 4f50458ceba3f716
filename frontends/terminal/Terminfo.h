// The one question asked of the terminfo database, kept apart because its header defines
// macros (lines, columns, ...) that would clash with ordinary names.
#pragma once

#include <string>

namespace terminal {

// Whether `term` has a terminfo entry here and that entry cannot address the cursor (no
// cup). False for a name without an entry: nothing is known of it.
bool TerminfoLacksCursorAddressing(const std::string& term);

}  // namespace terminal
