// Quit requests from the system (SIGTERM, SIGHUP), which every frontend's Poll turns into
// PollResult::Quit so that the program ends as EndProgram does; and, for the tools, the same
// requests with SIGINT, which a run acts on by cleaning up and ending by the signal.
#pragma once

namespace process {

// Installs the handlers; call once at start, before the first poll. SIGINT is left alone:
// each frontend decides what Ctrl+C means.
void InstallQuitSignals();

// Installs the handlers for SIGINT, SIGTERM and SIGHUP: for a program with no keyboard of
// its own, which polls StopSignal between steps of its work.
void InstallStopSignals();

// Whether SIGTERM or SIGHUP (or, after InstallStopSignals, SIGINT) has arrived.
bool QuitSignalled();

// The signal that arrived last, 0 when none has.
int StopSignal();

// Ends the process by `signalNumber` with its default action, as if it had never been caught,
// so that a shell or a parent sees why the program ended.
[[noreturn]] void EndBySignal(int signalNumber);

// A descriptor that becomes readable when a quit signal arrives, for a frontend that sleeps
// in poll: a signal that comes just before the poll begins still wakes it. -1 before
// InstallQuitSignals, or when no pipe could be made.
int QuitSignalDescriptor();

}  // namespace process
