// The one owner of signal dispositions: a part never replaces another's handler unnoticed,
// and a handler can let a signal's default action happen and still be there afterwards.
#include "process/Signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t firstRan = 0;
volatile std::sig_atomic_t secondRan = 0;
void First(int) {
  firstRan = 1;
}
void Second(int) {
  secondRan = 1;
}

TEST(Signals, AHeldSignalIsNotTakenByAnotherHandler) {
  process::Catch(SIGUSR1, First);
  process::Catch(SIGUSR1, First);  // the same holder asking again changes nothing
  EXPECT_THROW(process::Catch(SIGUSR1, Second), process::SignalTaken);
  EXPECT_THROW(process::Ignore(SIGUSR1), process::SignalTaken);
  raise(SIGUSR1);
  EXPECT_EQ(firstRan, 1);
  EXPECT_EQ(secondRan, 0);

  process::Release(SIGUSR1);
  process::Catch(SIGUSR1, Second);
  raise(SIGUSR1);
  EXPECT_EQ(secondRan, 1);
  process::Release(SIGUSR1);
}

void StopByDefault(int) {
  process::ActByDefault(SIGTSTP);
}

// The handler of a stop signal stops the process, and after SIGCONT it is there for the
// next stop: the process stops twice.
TEST(Signals, ActByDefaultStopsAndPutsTheHandlerBack) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A group of its own, whose parent is in another group of the session: the kernel
    // discards a stop signal sent to an orphaned group, as a CI run's may be.
    setpgid(0, 0);
    process::Catch(SIGTSTP, StopByDefault);
    for (int i = 0; i < 2; ++i) raise(SIGTSTP);
    _exit(7);
  }
  int status = 0;
  for (int stop = 0; stop < 2; ++stop) {
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "stop " << stop;
    EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
    kill(child, SIGCONT);
  }
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

// A caught quit signal, once the run has cleaned up, ends the process by that signal.
TEST(Signals, EndBySignalEndsAsTheSignalWould) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    process::InstallStopSignals();
    raise(SIGTERM);
    if (process::StopSignal() == SIGTERM) process::EndBySignal(SIGTERM);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
