// strace attached for a while, then its summary table read; the context switches in /proc.
#include "tests/support/SystemCalls.h"

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"

namespace testing_support {

using namespace std::chrono_literals;

// Measures how busy another process is, in two independent ways. One attaches strace for a set
// time and takes the total from its summary file; the other samples the kernel's context-switch
// counters until they hold still. An empty reading means that nothing could be measured, which is
// different from a count of zero.
std::optional<long> SystemCallsOver(pid_t pid, std::chrono::seconds span,
                                    const std::filesystem::path& summary) {
  const std::string strace = Which("strace"), timeout = Which("timeout");
  if (strace.empty() || timeout.empty()) return {};
  // A summary left by an earlier run would pass the existence check below and be taken for this
  // one.
  std::filesystem::remove(summary);
  RunOptions options;
  // The interrupt sent after `span` makes strace detach and write its table; the extra 10 s leave
  // it time for that.
  options.timeout = span + 10s;
  const RunResult run = Run({timeout, "-s", "INT", std::to_string(span.count()), strace, "-c", "-f",
                             "-o", summary.string(), "-p", std::to_string(pid)},
                            options);
  if (!std::filesystem::exists(summary) || run.err.find("attach:") != std::string::npos) return {};
  const std::string text = ReadText(summary);
  if (text.find("attach") != std::string::npos) return {};
  // "100.00 0.000120 20 6 2 total": the calls are the fourth field; an empty table when
  // there were none.
  const std::size_t total = text.rfind(" total");
  if (total == std::string::npos) return 0;
  // With no newline before the total, rfind gives npos, and npos + 1 wraps to 0, the start of the
  // text.
  const std::size_t lineStart = text.rfind('\n', total) + 1;
  std::istringstream line(text.substr(lineStart, total - lineStart));
  std::string percent, seconds, perCall;
  long calls = 0;
  line >> percent >> seconds >> perCall >> calls;
  return calls;
}

namespace {

// The context switches of every thread of `pid` so far, or nothing once it has gone.
std::optional<long> ContextSwitches(pid_t pid) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  long total = 0;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream status(task.path() / "status");
    // Matches both the voluntary and the nonvoluntary counter of a thread.
    for (std::string line; std::getline(status, line);)
      if (line.find("ctxt_switches:") != std::string::npos)
        total += std::stol(line.substr(line.find(':') + 1));
  }
  if (error) return {};
  return total;
}

}  // namespace

bool FallsAsleep(pid_t pid, std::chrono::milliseconds limit, std::chrono::milliseconds quiet) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  std::optional<long> last = ContextSwitches(pid);
  auto since = Clock::now();
  while (last && Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    const std::optional<long> now = ContextSwitches(pid);
    // Any change restarts the quiet period. A process that has gone gives an empty reading, which
    // differs from the last count and ends the loop with false.
    if (now != last) {
      last = now;
      since = Clock::now();
    } else if (Clock::now() - since >= quiet) {
      return true;
    }
  }
  return false;
}

}  // namespace testing_support
