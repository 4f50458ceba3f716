// strace attached for a while, then its summary table read.
#include "tests/support/SystemCalls.h"

#include <sstream>
#include <string>

#include "tests/support/TestSupport.h"

namespace testing_support {

using namespace std::chrono_literals;

std::optional<long> SystemCallsOver(pid_t pid, std::chrono::seconds span,
                                    const std::filesystem::path& summary) {
  const std::string strace = Which("strace"), timeout = Which("timeout");
  if (strace.empty() || timeout.empty()) return {};
  std::filesystem::remove(summary);
  RunOptions options;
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
  const std::size_t lineStart = text.rfind('\n', total) + 1;
  std::istringstream line(text.substr(lineStart, total - lineStart));
  std::string percent, seconds, perCall;
  long calls = 0;
  line >> percent >> seconds >> perCall >> calls;
  return calls;
}

}  // namespace testing_support
