// The quit-signal flag: the handler only stores to it, which is all a handler may safely do.
#include "platform/Signals.h"

#include <signal.h>

#include <csignal>

namespace platform {

namespace {

volatile std::sig_atomic_t quitSignalled = 0;

void OnQuitSignal(int) {
  quitSignalled = 1;
}

}  // namespace

void InstallQuitSignals() {
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking wait in a frontend returns early with EINTR and sees the flag.
  action.sa_flags = 0;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

bool QuitSignalled() {
  return quitSignalled != 0;
}

}  // namespace platform
