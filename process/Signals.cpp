// Signal dispositions and the quit-signal flag. Handlers only store to flags and wake pipes,
// which is all a handler may safely do.
#include "process/Signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

namespace process {

namespace {

// Who holds each signal: read in handlers, so lock-free atomics.
std::atomic<SignalHandler> holders[NSIG];
std::atomic<int> deliveries[NSIG];

static_assert(std::atomic<SignalHandler>::is_always_lock_free);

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

void SetDisposition(int signalNumber, SignalHandler handler, Delivery delivery) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  if (delivery == Delivery::Crash) action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
  sigaction(signalNumber, &action, nullptr);
}

// A stack for crash handlers, made the first time one is asked for.
void EnsureCrashStack() {
  static std::vector<char> stack = [] {
    std::vector<char> bytes(std::max<std::size_t>(SIGSTKSZ, 65536));
    stack_t alternate{};
    alternate.ss_sp = bytes.data();
    alternate.ss_size = bytes.size();
    sigaltstack(&alternate, nullptr);
    return bytes;
  }();
}

void Hold(int signalNumber, SignalHandler handler, Delivery delivery) {
  if (signalNumber <= 0 || signalNumber >= NSIG)
    throw SignalTaken("no such signal: " + std::to_string(signalNumber));
  const SignalHandler holder = holders[signalNumber].load();
  if (holder == handler && deliveries[signalNumber].load() == static_cast<int>(delivery)) return;
  if (holder != nullptr)
    throw SignalTaken("signal " + std::to_string(signalNumber) + " is already handled");
  if (delivery == Delivery::Crash) EnsureCrashStack();
  holders[signalNumber] = handler;
  deliveries[signalNumber] = static_cast<int>(delivery);
  SetDisposition(signalNumber, handler, delivery);
}

void OpenWakePipe() {
  // Non-blocking, so that a handler never waits on a full pipe; closed on exec, so that no
  // child inherits it.
  int ends[2];
  if (wakeRead < 0 && pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeRead = ends[0];
    wakeWrite = ends[1];
  }
}

}  // namespace

void Catch(int signalNumber, SignalHandler handler, Delivery delivery) {
  Hold(signalNumber, handler, delivery);
}

void Ignore(int signalNumber) {
  Hold(signalNumber, SIG_IGN, Delivery::Interrupting);
}

void Release(int signalNumber) {
  if (signalNumber <= 0 || signalNumber >= NSIG) return;
  holders[signalNumber] = nullptr;
  SetDisposition(signalNumber, SIG_DFL, Delivery::Interrupting);
}

void ActByDefault(int signalNumber) {
  SetDisposition(signalNumber, SIG_DFL, Delivery::Interrupting);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
  // Still here: the default action was a stop, and the process has been continued.
  if (const SignalHandler holder = holders[signalNumber].load(); holder != nullptr)
    SetDisposition(signalNumber, holder, static_cast<Delivery>(deliveries[signalNumber].load()));
}

void InstallQuitSignals() {
  OpenWakePipe();
  Catch(SIGTERM, OnQuitSignal);
  Catch(SIGHUP, OnQuitSignal);
}

void QuitOnInterrupt() {
  OpenWakePipe();
  Catch(SIGINT, OnQuitSignal);
}

void InstallStopSignals() {
  Catch(SIGINT, OnQuitSignal);
  Catch(SIGTERM, OnQuitSignal);
  Catch(SIGHUP, OnQuitSignal);
}

bool QuitSignalled() {
  return receivedSignal != 0;
}

int StopSignal() {
  return receivedSignal;
}

std::string InterruptedError() {
  return "interrupted by signal " + std::to_string(StopSignal());
}

void EndBySignal(int signalNumber) {
  holders[signalNumber] = nullptr;
  ActByDefault(signalNumber);
  _exit(128 + signalNumber);  // for a signal whose default action is not to end the process
}

int QuitSignalDescriptor() {
  return wakeRead;
}

}  // namespace process
