// Quit requests from the system (SIGTERM, SIGHUP), which every frontend's Poll turns into
// PollResult::Quit so that the program ends as EndProgram does.
#pragma once

namespace platform {

// Installs the handlers; call once at start, before the first poll. SIGINT is left alone:
// each frontend decides what Ctrl+C means.
void InstallQuitSignals();

// Whether SIGTERM or SIGHUP has arrived since InstallQuitSignals.
bool QuitSignalled();

}  // namespace platform
