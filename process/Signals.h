// The process's signal dispositions, all set here, so that no part of the program replaces
// another's handler without knowing. On top of that, quit requests from the system (SIGTERM,
// SIGHUP), which every frontend's Poll turns into PollResult::Quit so that the program ends
// as EndProgram does; and, for the tools, the same requests with SIGINT, which a run acts on
// by cleaning up and ending by the signal.
#pragma once

#include <stdexcept>
#include <string>

namespace process {

using SignalHandler = void (*)(int);

// Thrown when a part asks for a signal that another part's handler already holds.
class SignalTaken : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// How a handler is run.
enum class Delivery {
  // Without SA_RESTART, so that a blocking wait returns early with EINTR and sees the flag
  // the handler set.
  Interrupting,
  // For a crash: on a stack of its own (the fault may be a full stack), with the default
  // action back as it starts, so that raising the signal again takes that action.
  Crash,
};

// Makes `handler` the signal's handler. Asking again with the same handler changes nothing;
// asking while another handler holds it throws SignalTaken. Not for use in a handler.
void Catch(int signalNumber, SignalHandler handler, Delivery delivery = Delivery::Interrupting);

// The signal ignored; held like a handler.
void Ignore(int signalNumber);

// The default action back, and the signal free for another part.
void Release(int signalNumber);

// Takes the signal's default action now, as if it had never been caught (the process stops,
// or ends), then, if it goes on, puts the handler back. Safe in a handler: for one that must
// do something before a stop, and let the stop happen.
void ActByDefault(int signalNumber);

// Installs the handlers; call once at start, before the first poll. SIGINT is left alone:
// each frontend decides what Ctrl+C means.
void InstallQuitSignals();

// Makes SIGINT a quit request too: for a frontend whose keyboard is not the terminal it
// was started from, so that Ctrl+C there ends the run as Esc would.
void QuitOnInterrupt();

// Installs the handlers for SIGINT, SIGTERM and SIGHUP: for a program with no keyboard of
// its own, which polls QuitSignalled between steps of its work and, once it has cleaned up,
// ends by StopSignal (EndBySignal).
void InstallStopSignals();

// Whether SIGTERM or SIGHUP (or, after InstallStopSignals or QuitOnInterrupt, SIGINT) has
// arrived.
bool QuitSignalled();

// The signal that arrived last, 0 when none has.
int StopSignal();

// The error line for a run that a stop signal ended early: "interrupted by signal 15".
std::string InterruptedError();

// Ends the process by `signalNumber` with its default action, as if it had never been caught,
// so that a shell or a parent sees why the program ended.
[[noreturn]] void EndBySignal(int signalNumber);

// A descriptor that becomes readable when a quit signal arrives, for a frontend that sleeps
// in poll: a signal that comes just before the poll begins still wakes it. -1 before
// InstallQuitSignals, or when no pipe could be made.
int QuitSignalDescriptor();

}  // namespace process
