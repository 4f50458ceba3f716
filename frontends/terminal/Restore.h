// What the terminal frontend changes in the terminal, kept where signal handlers can give it
// back: the destructor undoes it on the ordinary way out, and handlers that use only
// async-signal-safe calls on the ways out that skip it (a crash, a suspend).
#pragma once

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace terminal {

inline constexpr int kInFd = STDIN_FILENO;
inline constexpr int kOutFd = STDOUT_FILENO;
// How long the way out waits for a slow terminal to take the bytes that give it back.
inline constexpr int kRestoreMilliseconds = 300;

// What the signal handlers need to give the terminal back; set while a frontend is open.
struct Restore {
  termios saved{};
  termios raw{};
  int outFd = kOutFd;  // the frontend's own, non-blocking, descriptor of the terminal
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t alternate = 0;  // the alternate screen is on
  volatile sig_atomic_t kitty = 0;      // kitty images may be showing
  // Pictures went out that the terminal may not have read yet (a slow one can take minutes
  // over the kernel's share of a frame): what gives the terminal back must not wait behind.
  volatile sig_atomic_t backlog = 0;
  volatile sig_atomic_t title = 0;  // the terminal's title is pushed, the status line shown
};
extern Restore restore;

extern volatile sig_atomic_t interrupted;  // SIGINT from outside (Ctrl+C is a key here)
extern volatile sig_atomic_t resized;      // SIGWINCH
extern volatile sig_atomic_t resumed;      // SIGCONT: the terminal was someone else's meanwhile

// Readable once one of the three came, so that a signal just before a wait begins ends it
// too; -1 until OpenSignalPipe. DrainSignals reads it empty.
int SignalDescriptor();
void OpenSignalPipe();
void DrainSignals();

// Async-signal-safe: the modes back as they were found; the screen too when `screen`.
void GiveBack(bool screen = true);

// The handlers of SIGINT, SIGWINCH, SIGCONT, SIGTSTP and the crash signals, and their removal.
void InstallHandlers();
void RemoveHandlers();

// Keys as typed: `cooked` without echo, line editing, signal keys or flow control.
termios RawFrom(const termios& cooked);

}  // namespace terminal
