// How many system calls a running program makes while it should be asleep, as strace counts
// them (an idle viewer makes no wake-ups by the clock), and when it has fallen asleep.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace testing_support {

// The system calls of process `pid` and its threads over `span`, as `strace -c -f` counts
// them, its summary written to `summary`; nothing when strace cannot attach here (not
// installed, or ptrace not allowed).
std::optional<long> SystemCallsOver(pid_t pid, std::chrono::seconds span,
                                    const std::filesystem::path& summary);

// Whether process `pid` falls asleep within `limit`: none of its threads switched off the
// processor for `quiet` (a timed pause polls every frame, an idle viewer not at all). Read
// from /proc, so it needs no ptrace; false too if the process has gone.
bool FallsAsleep(pid_t pid, std::chrono::milliseconds limit,
                 std::chrono::milliseconds quiet = std::chrono::milliseconds(200));

}  // namespace testing_support
