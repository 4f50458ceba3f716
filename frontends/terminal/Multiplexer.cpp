/*
 * Runs the tmux command with its output on a pipe and reads that until end of file or a deadline;
 * a tmux that cannot be started or is too slow counts as titles not passed.
 */
#include "frontends/terminal/Multiplexer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

extern char** environ;

namespace terminal {

bool TmuxPassesTitles() {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The duplicate on standard output loses O_CLOEXEC, so it survives the exec while both original
  // pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char tmux[] = "tmux", show[] = "show-options", flags[] = "-gv", option[] = "set-titles";
  char* argv[] = {tmux, show, flags, option, nullptr};
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, "tmux", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end, read could never report end of file.
  close(out[1]);
  std::string answer;
  if (spawned == 0) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(250);
    for (;;) {
      // Rounded up, so 0.4 ms left still polls for 1 ms instead of counting as expired.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd ready{out[0], POLLIN, 0};
      const int woke = left > 0 ? poll(&ready, 1, static_cast<int>(left)) : 0;
      if (woke < 0 && errno == EINTR) continue;
      if (woke <= 0) {
        kill(child, SIGKILL);  // no answer in time: as if it said nothing
        answer.clear();
        break;
      }
      char buffer[64];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    // Reaps the child, killed or not, so no zombie stays.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(out[0]);
  // Empty output and "off\n" both give false.
  return answer == "on\n";
}

}  // namespace terminal
