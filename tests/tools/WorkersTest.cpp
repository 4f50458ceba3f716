// The tools' worker threads when something fails: a cell's work or its taking in order that
// throws, a thread that cannot start. The exception comes out on the calling thread once
// every thread started has been joined, and the calling thread's signal mask is as it was.
// Each case runs in a child, where std::terminate would show as its status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/support/TestSupport.h"
#include "tools/Workers.h"

namespace {

using testing_support::RunResult;

// Whether the calling thread blocks none of the stop signals.
bool StopSignalsOpen() {
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGINT) == 0 && sigismember(&mask, SIGTERM) == 0 &&
         sigismember(&mask, SIGHUP) == 0;
}

struct FailureCase {
  const char* name;
  int throwAtProduce;  // the cell whose work throws, or -1
  int throwAtConsume;  // the cell whose taking in order throws, or -1
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) {
  return out << c.name;
}

class WorkFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WorkFailure, ComesOutOnTheCallingThreadWithEveryThreadJoined) {
  const FailureCase c = GetParam();
  const RunResult result = testing_support::RunInChild([c] {
    try {
      celltools::ProduceInOrder(
          1000, 4,
          [c](std::size_t k) {
            if (static_cast<int>(k) == c.throwAtProduce) throw std::runtime_error("produce");
          },
          [c](std::size_t k) {
            if (static_cast<int>(k) == c.throwAtConsume) throw std::runtime_error("consume");
            return true;
          });
    } catch (const std::runtime_error&) {
      return StopSignalsOpen() ? 0 : 2;
    }
    return 3;
  });
  EXPECT_EQ(result.status, 0) << "2: signals left blocked, 3: nothing thrown; " << result.err;
}

INSTANTIATE_TEST_SUITE_P(Workers, WorkFailure,
                         ::testing::Values(FailureCase{"InAWorker", 500, -1},
                                           FailureCase{"InTheOrderedTaking", -1, 5}),
                         testing_support::CaseName());

// As a user at the limit of their processes, a thread cannot start: the run ends with the
// system's reason, not by std::terminate, and the calling thread takes signals again.
TEST(Workers, AThreadThatCannotStartIsAnErrorAndLeavesNoThreadBehind) {
  testing_support::RunOptions options;
  options.asUnprivileged = true;
  for (const rlim_t limit : {rlim_t{1}, rlim_t{2}}) {
    SCOPED_TRACE("processes at most " + std::to_string(limit));
    for (const bool ordered : {false, true}) {
      const RunResult result = testing_support::RunInChild(
          [limit, ordered] {
            // The child itself is one of the user's processes; with 2 one thread may start.
            const rlimit processes{limit, limit};
            if (setrlimit(RLIMIT_NPROC, &processes) != 0) return 4;
            try {
              if (ordered)
                celltools::ProduceInOrder(
                    1000, 8, [](std::size_t) {}, [](std::size_t) { return true; });
              else
                celltools::ForEachIndex(1000, 8, [](std::size_t) {});
            } catch (const std::system_error& error) {
              if (error.code() != std::errc::resource_unavailable_try_again) return 5;
              return StopSignalsOpen() ? 0 : 2;
            }
            return 3;
          },
          options);
      EXPECT_EQ(result.status, 0)
          << (ordered ? "ProduceInOrder" : "ForEachIndex")
          << " - 2: signals left blocked, 3: every thread started, 5: another error; "
          << result.err;
    }
  }
}

}  // namespace
