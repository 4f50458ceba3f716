// Giving the terminal back from signal handlers: every call here is async-signal-safe.
#include "frontends/terminal/Restore.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frontends/terminal/Escapes.h"
#include "process/Signals.h"

namespace terminal {

Restore restore;
volatile sig_atomic_t interrupted = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t resumed = 0;

namespace {

int signalRead = -1;
int signalWrite = -1;

// Async-signal-safe: wakes the wait for keys.
void WakeFromHandler() {
  const int saved = errno;
  if (signalWrite >= 0 && write(signalWrite, "s", 1) < 0) {
    // A full pipe already wakes the wait.
  }
  errno = saved;
}

// Async-signal-safe: writes what the terminal takes within about `milliseconds`; the number
// of bytes written.
std::size_t WriteWithin(const char* bytes, std::size_t size, int milliseconds) {
  std::size_t written = 0;
  for (int waits = 0; written < size;) {
    const ssize_t n = write(restore.outFd, bytes + written, size - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && waits++ < milliseconds / 10) {
      pollfd ready{restore.outFd, POLLOUT, 0};
      poll(&ready, 1, 10);
    } else {
      break;
    }
  }
  return written;
}

void WriteText(const char* text) {
  WriteWithin(text, std::strlen(text), kRestoreMilliseconds);
}

// Async-signal-safe: when pictures went out, throws away what the terminal has not read yet,
// so that what gives it back comes next, and ends a picture cut short.
void DropBacklog() {
  if (!restore.backlog) return;
  tcflush(restore.outFd, TCOFLUSH);
  WriteText(kEndString);
  restore.backlog = 0;
}

// Async-signal-safe: raw mode, the alternate screen and the title's place again after the
// terminal was away; the wait for keys sets the status line again.
void TakeAgain() {
  if (!restore.active) return;
  tcsetattr(kInFd, TCSANOW, &restore.raw);
  if (restore.alternate) WriteText(kEnterGraphics);
  if (restore.title) WriteText(kPushTitle);
}

void OnInterrupt(int) {
  interrupted = 1;
  WakeFromHandler();
}
void OnResize(int) {
  resized = 1;
  WakeFromHandler();
}
void OnContinue(int) {
  TakeAgain();
  resumed = 1;
  WakeFromHandler();
}

// Suspended from outside: the terminal goes back to the shell, then the stop itself; when
// continued, SIGCONT's handler has taken the terminal again.
void OnSuspend(int) {
  GiveBack();
  process::ActByDefault(SIGTSTP);
}

// A crash: the terminal back first, then the signal's own action (a core, the status).
void OnCrash(int signalNumber) {
  GiveBack();
  restore.active = 0;
  raise(signalNumber);
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP};
constexpr int kHandledSignals[] = {SIGINT, SIGWINCH, SIGCONT, SIGTSTP, SIGTTOU};

}  // namespace

void GiveBack(bool screen) {
  if (!restore.active) return;
  const int savedErrno = errno;
  if (screen) {
    DropBacklog();
    if (restore.alternate) {
      if (restore.kitty) WriteText(kDeleteImages);
      WriteText(kLeaveGraphics);
    } else {
      WriteText(kResetText);
    }
    if (restore.title) WriteText(kPopTitle);
  }
  // At once, not after the output drains (a slow terminal could take minutes); replies
  // and keys not read yet are thrown away so that the shell does not take them as typed.
  tcsetattr(kInFd, TCSANOW, &restore.saved);
  tcflush(kInFd, TCIFLUSH);
  errno = savedErrno;
}

int SignalDescriptor() {
  return signalRead;
}

void OpenSignalPipe() {
  // Non-blocking, so that a handler never waits; closed on exec, so that no child inherits it.
  int ends[2];
  if (signalRead < 0 && pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
    signalRead = ends[0];
    signalWrite = ends[1];
  }
}

void DrainSignals() {
  char buffer[64];
  while (read(signalRead, buffer, sizeof buffer) > 0) {
  }
}

void InstallHandlers() {
  process::Catch(SIGINT, OnInterrupt);
  process::Catch(SIGWINCH, OnResize);
  process::Catch(SIGCONT, OnContinue);
  process::Catch(SIGTSTP, OnSuspend);
  for (int crash : kCrashSignals) process::Catch(crash, OnCrash, process::Delivery::Crash);
  // Writing to a terminal that has gone is an error to see, not a reason to die.
  process::Ignore(SIGTTOU);
}

void RemoveHandlers() {
  for (int handled : kHandledSignals) process::Release(handled);
  for (int crash : kCrashSignals) process::Release(crash);
}

termios RawFrom(const termios& cooked) {
  termios raw = cooked;
  // Keys as typed: no echo, no line editing, no signal keys (Ctrl+C, Ctrl+Z are keys), no
  // flow control (Ctrl+S, Ctrl+Q), CR kept as CR. Output processing stays, so "\n" is a
  // line break in the report printed at the end.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace terminal
