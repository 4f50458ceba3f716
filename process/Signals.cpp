// The quit-signal flag: the handler only stores to it and wakes the pipe, which is all a
// handler may safely do.
#include "process/Signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace process {

namespace {

volatile std::sig_atomic_t receivedSignal = 0;
int wakeRead = -1;
int wakeWrite = -1;

void OnQuitSignal(int signalNumber) {
  receivedSignal = signalNumber;
  // write() may be called from a handler; errno is the interrupted code's, so kept.
  const int saved = errno;
  if (wakeWrite >= 0 && write(wakeWrite, "q", 1) < 0) {
    // A full pipe already wakes whoever polls it.
  }
  errno = saved;
}

void Catch(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking wait returns early with EINTR and sees the flag.
  action.sa_flags = 0;
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void InstallQuitSignals() {
  // Non-blocking, so that a handler never waits on a full pipe; closed on exec, so that no
  // child inherits it.
  int ends[2];
  if (wakeRead < 0 && pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeRead = ends[0];
    wakeWrite = ends[1];
  }
  Catch(SIGTERM);
  Catch(SIGHUP);
}

void InstallStopSignals() {
  Catch(SIGINT);
  Catch(SIGTERM);
  Catch(SIGHUP);
}

bool QuitSignalled() {
  return receivedSignal != 0;
}

int StopSignal() {
  return receivedSignal;
}

void EndBySignal(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);  // for a signal whose default action is not to end the process
}

int QuitSignalDescriptor() {
  return wakeRead;
}

}  // namespace process
