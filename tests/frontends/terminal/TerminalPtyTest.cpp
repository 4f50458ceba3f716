// The real program on a pseudo-terminal whose far end is this test: a terminal that never
// answers the query, reads 100 bytes a second, or cannot move the cursor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixture/CellFileBuilder.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::TempDir;

// The viewer started on a new pseudo-terminal of `columns` x `rows`, with `environment`
// (NAME=VALUE; a bare NAME removes it) and its standard error in a pipe of its own. The far
// end is read by a thread at `bytesPerSecond` (0: as fast as it comes).
class PtyViewer {
 public:
  PtyViewer(const TempDir& dir, const std::vector<std::string>& environment, int columns, int rows,
            int bytesPerSecond = 0)
      : bytesPerSecond_(bytesPerSecond) {
    int errPipe[2];
    EXPECT_EQ(pipe(errPipe), 0);
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      dup2(errPipe[1], STDERR_FILENO);
      close(errPipe[0]);
      close(errPipe[1]);
      if (chdir(dir.Path().c_str()) != 0) _exit(126);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("TMUX");
      for (const std::string& entry : environment) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos)
          unsetenv(entry.c_str());
        else
          setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
      }
      execl(CELLVIEW_BINARY, CELLVIEW_BINARY, "--terminal", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(errPipe[1]);
    err_ = errPipe[0];
    reader_ = std::thread([this] { Read(); });
  }
  ~PtyViewer() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      Wait(10s);
    }
    done_ = true;
    reader_.join();
    close(master_);
    close(err_);
  }
  PtyViewer(const PtyViewer&) = delete;
  PtyViewer& operator=(const PtyViewer&) = delete;

  pid_t Pid() const { return pid_; }
  void Type(const std::string& keys) const { (void)!write(master_, keys.data(), keys.size()); }
  // Everything the far end has read so far.
  std::string Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  bool WaitToSee(const std::string& text, std::chrono::seconds limit = 20s) {
    for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
      if (Seen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Everything the far end read once the program's side of the terminal has closed, within
  // `limit`.
  std::string SeenToTheEnd(std::chrono::seconds limit = 20s) {
    for (const auto deadline = Clock::now() + limit; !ended_ && Clock::now() < deadline;)
      std::this_thread::sleep_for(10ms);
    return Seen();
  }
  // The exit status once the program ended within `limit`.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    for (const auto deadline = Clock::now() + limit; !status_ && Clock::now() < deadline;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_)
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      else
        std::this_thread::sleep_for(5ms);
    }
    return status_;
  }
  // The far end reads as fast as it can from now on.
  void ReadFast() { bytesPerSecond_ = 0; }
  // The terminal's modes as the program left them.
  termios Modes() const {
    termios modes{};
    tcgetattr(master_, &modes);
    return modes;
  }
  std::string Errors() const {
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(err_, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  void Read() {
    char buffer[4096];
    while (!done_) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      const int rate = bytesPerSecond_;
      // A slow terminal takes a tenth of its rate every tenth of a second.
      const ssize_t n =
          read(master_, buffer, rate > 0 ? static_cast<std::size_t>(rate / 10) : sizeof buffer);
      if (n <= 0) {
        if (errno == EIO) {  // the program has gone, and all it wrote is read
          ended_ = true;
          std::this_thread::sleep_for(20ms);
        }
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.append(buffer, static_cast<std::size_t>(n));
      }
      if (rate > 0) std::this_thread::sleep_for(100ms);
    }
  }

  int master_ = -1, err_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::atomic<int> bytesPerSecond_;
  std::atomic<bool> done_{false};
  std::atomic<bool> ended_{false};  // the program's side closed, and all of it read
  std::mutex mutex_;
  std::string seen_;
  std::thread reader_;
};

// Pictures whose colour changes at nearly every terminal cell, a few hundred kilobytes a
// frame at 200 x 60 in true colour, more than the kernel holds for a terminal.
testing_support::Bytes BusyPictures(int count) {
  fixture::CellFileBuilder builder;
  for (int cell = 0; cell < count; ++cell)
    builder.Add(
        fixture::PictureCell(160, 200, [cell](int x, int y) { return (x + y + cell) % 4; }));
  return builder.Build();
}

const std::vector<std::string> kXterm = {"TERM=xterm-256color", "COLORTERM=truecolor"};

struct QuitCase {
  std::string name;
  std::string keys;  // typed once the picture has begun to arrive; empty: SIGTERM is sent
  int status;
  int dropped;  // frames that newer ones replace before the terminal took any of them
};
std::ostream& operator<<(std::ostream& os, const QuitCase& c) {
  return os << c.name;
}

class SlowTerminal : public ::testing::TestWithParam<QuitCase> {};

TEST_P(SlowTerminal, AQuitRequestIsHonouredAtOnceAndTheTerminalGivenBack) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", BusyPictures(4));
  std::vector<std::string> environment = kXterm;
  environment.push_back("CELLVIEW_TRACE_WRITES=" + (dir / "trace.log").string());
  PtyViewer viewer(dir, environment, 200, 60, 100);
  // The picture has begun: the alternate screen is on (after the unanswered query).
  ASSERT_TRUE(viewer.WaitToSee("\x1b[?1049h")) << viewer.Seen().size() << " bytes seen";
  const auto asked = Clock::now();
  if (GetParam().keys.empty())
    kill(viewer.Pid(), SIGTERM);
  else
    viewer.Type(GetParam().keys);
  // The terminal still reads 100 bytes a second: megabytes of pictures would take hours.
  const std::optional<int> status = viewer.Wait(5s);
  ASSERT_TRUE(status)
      << "still running "
      << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count()
      << " ms after the request";
  EXPECT_EQ(*status, GetParam().status);
  // What the terminal reads last gives it back: the ordinary screen, the cursor shown.
  viewer.ReadFast();
  EXPECT_TRUE(viewer.WaitToSee("\x1b[?1049l\x1b[?25h", 10s));
  const termios modes = viewer.Modes();
  EXPECT_TRUE(modes.c_lflag & ICANON);
  EXPECT_TRUE(modes.c_lflag & ECHO);
  // Of three pictures asked for while the first still goes out, the last waits and the two
  // before it give way, unsent.
  const std::string trace = testing_support::ReadText(dir / "trace.log");
  int dropped = 0;
  for (std::size_t at = 0; (at = trace.find("dropped ", at)) != std::string::npos; ++at) ++dropped;
  EXPECT_EQ(dropped, GetParam().dropped) << trace;
  EXPECT_NE(trace.find("reset "), std::string::npos) << trace;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SlowTerminal,
    ::testing::Values(QuitCase{"Esc", "\x1b", 0, 0},
                      // Pictures asked for faster than the terminal takes them, then Esc.
                      QuitCase{"RightsThenEsc", "\x1b[C\x1b[C\x1b[C\x1b", 0, 2},
                      QuitCase{"Sigterm", "", 0, 0}),
    testing_support::CaseName());

TEST(SilentTerminal, EscTypedWhileTheQueryWaitsIsSeen) {
  TempDir dir;
  testing_support::WriteFile(dir / "cells.001", BusyPictures(1));
  PtyViewer viewer(dir, kXterm, 80, 25);
  // The query comes and is never answered; Esc is typed 20 ms after it.
  ASSERT_TRUE(viewer.WaitToSee("\x1b[c"));
  std::this_thread::sleep_for(20ms);
  viewer.Type("\x1b");
  const std::optional<int> status = viewer.Wait(5s);
  ASSERT_TRUE(status) << "the Esc was lost";
  EXPECT_EQ(*status, 0);
}

struct RefusalCase {
  std::string name;
  std::vector<std::string> environment;
  std::string says;
};
std::ostream& operator<<(std::ostream& os, const RefusalCase& c) {
  return os << c.name;
}

class CursorlessTerminal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CursorlessTerminal, IsRefusedInOneLineBeforeAnythingIsWritten) {
  TempDir dir;
  // A terminfo entry of our own that has everything but cursor addressing.
  const std::string source = (dir / "nocup.src").string();
  testing_support::WriteFile(source, std::string("nocup|a terminal without cup,\n"
                                                 "\tam, cols#80, lines#24, bel=^G, cr=\\r,\n"));
  ASSERT_EQ(std::system(("tic -o " + (dir / "terminfo").string() + " " + source).c_str()), 0);
  std::vector<std::string> environment = GetParam().environment;
  environment.push_back("TERMINFO=" + (dir / "terminfo").string());
  PtyViewer viewer(dir, environment, 80, 25);
  const std::optional<int> status = viewer.Wait(5s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 2);
  const std::string errors = viewer.Errors();
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
  for (const std::string& part :
       {GetParam().says, std::string("standard input and standard output"),
        std::string("--headless")})
    EXPECT_NE(errors.find(part), std::string::npos) << errors;
  // Not a query, not a colour, not the alternate screen: nothing reached the terminal.
  const std::string seen = viewer.SeenToTheEnd();
  EXPECT_EQ(seen.find('\x1b'), std::string::npos) << seen;
}

INSTANTIATE_TEST_SUITE_P(
    Terms, CursorlessTerminal,
    ::testing::Values(
        RefusalCase{"Unset", {"TERM"}, "TERM is not set"},
        RefusalCase{"Empty", {"TERM="}, "TERM is not set"},
        RefusalCase{"Dumb", {"TERM=dumb"}, "TERM=dumb cannot move the cursor"},
        RefusalCase{"TerminfoWithoutCup", {"TERM=nocup"}, "TERM=nocup cannot move the cursor"}),
    testing_support::CaseName());

}  // namespace
