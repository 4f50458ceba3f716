// The terminal frontend. Output is gathered and written once per event batch, so a frame is
// one write; the terminal modes it changes are undone from the destructor and, for the ways
// out that skip it, from signal handlers that use only async-signal-safe calls.
#include "platform/terminal/TerminalFrontend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/Signals.h"
#include "platform/TraceFile.h"
#include "platform/terminal/Cp437.h"
#include "platform/terminal/KeyDecoder.h"
#include "platform/terminal/Picture.h"

namespace platform {

namespace {

using terminal::ImageMode;

constexpr int kInFd = STDIN_FILENO;
constexpr int kOutFd = STDOUT_FILENO;

// The graphics screen is black around the picture, as the PC's monitor was.
constexpr char kEnterGraphics[] = "\x1b[?1049h\x1b[?25l\x1b[0;40m\x1b[2J\x1b[0m";
constexpr char kDeleteImages[] = "\x1b_Ga=d,q=2\x1b\\";
constexpr char kLeaveGraphics[] = "\x1b[0m\x1b[2J\x1b[?1049l\x1b[?25h";
constexpr char kResetText[] = "\x1b[0m\x1b[?25h";

// What the signal handlers need to give the terminal back; set while a frontend is open.
struct Restore {
  termios saved{};
  termios raw{};
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t alternate = 0;  // the alternate screen is on
  volatile sig_atomic_t kitty = 0;      // kitty images may be showing
};
Restore restore;

volatile sig_atomic_t interrupted = 0;  // SIGINT from outside (Ctrl+C is a key here)
volatile sig_atomic_t resized = 0;      // SIGWINCH
volatile sig_atomic_t resumed = 0;      // SIGCONT: the terminal was someone else's meanwhile

void WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

void WriteText(const char* text) {
  WriteAll(kOutFd, text, std::strlen(text));
}

// Async-signal-safe: the modes back as they were found.
void GiveBack() {
  if (!restore.active) return;
  const int savedErrno = errno;
  if (restore.alternate) {
    if (restore.kitty) WriteText(kDeleteImages);
    WriteText(kLeaveGraphics);
  } else {
    WriteText(kResetText);
  }
  tcsetattr(kInFd, TCSAFLUSH, &restore.saved);
  errno = savedErrno;
}

// Async-signal-safe: raw mode and the alternate screen again after the terminal was away.
void TakeAgain() {
  if (!restore.active) return;
  tcsetattr(kInFd, TCSAFLUSH, &restore.raw);
  if (restore.alternate) WriteText(kEnterGraphics);
}

void OnInterrupt(int) {
  interrupted = 1;
}
void OnResize(int) {
  resized = 1;
}
void OnContinue(int) {
  TakeAgain();
  resumed = 1;
}

// Suspended from outside: the terminal goes back to the shell, then the stop itself.
void OnSuspend(int) {
  GiveBack();
  signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  // Continued: SIGCONT's handler has taken the terminal again.
  struct sigaction again {};
  again.sa_handler = OnSuspend;
  sigemptyset(&again.sa_mask);
  sigaction(SIGTSTP, &again, nullptr);
}

// A crash: the terminal back first, then the signal's own action (a core, the status).
void OnCrash(int signalNumber) {
  GiveBack();
  restore.active = 0;
  raise(signalNumber);
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP};

void InstallHandlers() {
  static std::vector<char> alternateStack(std::max<std::size_t>(SIGSTKSZ, 65536));
  stack_t stack{};
  stack.ss_sp = alternateStack.data();
  stack.ss_size = alternateStack.size();
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the wait for keys wakes to see the flags
  action.sa_handler = OnInterrupt;
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = OnResize;
  sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = OnContinue;
  sigaction(SIGCONT, &action, nullptr);
  action.sa_handler = OnSuspend;
  sigaction(SIGTSTP, &action, nullptr);
  action.sa_handler = OnCrash;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
  for (int crash : kCrashSignals) sigaction(crash, &action, nullptr);
  // Writing to a terminal that has gone is an error to see, not a reason to die.
  signal(SIGTTOU, SIG_IGN);
}

void RemoveHandlers() {
  for (int handled : {SIGINT, SIGWINCH, SIGCONT, SIGTSTP, SIGTTOU}) signal(handled, SIG_DFL);
  for (int crash : kCrashSignals) signal(crash, SIG_DFL);
}

termios RawFrom(const termios& cooked) {
  termios raw = cooked;
  // Keys as typed: no echo, no line editing, no signal keys (Ctrl+C, Ctrl+Z are keys), no
  // flow control (Ctrl+S, Ctrl+Q), CR kept as CR. Output processing stays, so "\n" is a
  // line break in the report printed at the end.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

std::string Cup(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

struct Size {
  int columns = 80, rows = 25, cellWidth = 0, cellHeight = 0;
};

Size TerminalSize(int fd, const terminal::Replies& replies) {
  Size size;
  winsize window{};
  if (ioctl(fd, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
    size.columns = window.ws_col;
    size.rows = window.ws_row;
    if (window.ws_xpixel > 0 && window.ws_ypixel > 0) {
      size.cellWidth = window.ws_xpixel / window.ws_col;
      size.cellHeight = window.ws_ypixel / window.ws_row;
    }
  }
  if (size.cellWidth == 0 && replies.cellWidth > 0) {
    size.cellWidth = replies.cellWidth;
    size.cellHeight = replies.cellHeight;
  }
  return size;
}

// When CELLVIEW_TRACE_WRITES names a file, the size of every write to the terminal is logged
// there, one line each, for measuring what a frame and an idle poll cost.
// Each write's size, for measuring what a frame costs.
class WriteTrace {
 public:
  void Wrote(std::size_t bytes) {
    if (trace_.Enabled()) trace_.Line("write " + std::to_string(bytes));
  }

 private:
  TraceFile trace_{"CELLVIEW_TRACE_WRITES"};
};

class TerminalFrontend final : public Frontend {
 public:
  TerminalFrontend(terminal::TerminalInfo info, const std::string& typedAhead)
      : info_(std::move(info)), renderer_(info_.mode, info_.depth) {
    size_ = TerminalSize(kOutFd, info_.replies);
    std::vector<KeyText> keys;
    decoder_.Feed(typedAhead, keys);
    for (const KeyText& key : keys) typed_.Push(key);
    // Printing starts at the terminal's cursor; from below row 24 the terminal scrolls so
    // that it stands on row 24, as the PC's screen did from row 25.
    int row = info_.replies.cursorRow > 0 ? info_.replies.cursorRow : size_.rows;
    const int column = info_.replies.cursorColumn > 0 ? info_.replies.cursorColumn : 1;
    if (row > 24) {
      out_ += Cup(size_.rows, 1) + std::string(static_cast<std::size_t>(row - 24), '\n');
      row = 24;
    }
    start_ = {row, std::min(column, 80)};
    out_ += Cup(start_.first, start_.second);
    cursor_ = start_;
    Flush();
  }

  ~TerminalFrontend() override {
    if (graphics_) LeaveGraphics();
    Flush();
    GiveBack();
    restore.active = 0;
    RemoveHandlers();
  }
  TerminalFrontend(const TerminalFrontend&) = delete;
  TerminalFrontend& operator=(const TerminalFrontend&) = delete;

  std::pair<int, int> StartCursor() const override { return start_; }

  void Present(const Screen& screen) override {
    if (screen.Mode() != ScreenMode::Graphics || !graphics_) return;
    if (!fullRedraw_ && shown_ && screen == last_) return;
    last_ = screen;
    shown_ = true;
    Draw();
    Flush();
  }

  PollResult Poll(KeyBuffer& keys, std::chrono::milliseconds maxWait) override {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + maxWait;
    while (!typed_.Empty()) keys.Push(typed_.Pop());
    for (;;) {
      if (resized || resumed) {
        resized = 0;
        if (resumed) fullRedraw_ = true;
        resumed = 0;
        Resize();
      }
      Flush();
      if (QuitSignalled() || interrupted || gone_) return PollResult::Quit;
      const Clock::time_point now = Clock::now();
      if (decoder_.Holding() && now >= escapeDeadline_) Take(keys, {}, true);
      if (!keys.Empty()) return PollResult::Continue;
      Clock::time_point until = deadline;
      if (decoder_.Holding()) until = std::min(until, escapeDeadline_);
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
      if (left.count() <= 0 && now >= deadline) return PollResult::Continue;
      pollfd ready{kInFd, POLLIN, 0};
      const int count = poll(&ready, 1, static_cast<int>(std::max<long>(0, left.count())));
      if (count <= 0) continue;
      char buffer[256];
      const ssize_t n = read(kInFd, buffer, sizeof buffer);
      if (n > 0) {
        Take(keys, std::string_view(buffer, static_cast<std::size_t>(n)), false);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        gone_ = true;  // the terminal hung up
      }
    }
  }

  bool Interactive() const override { return true; }

  void TextPrinted(std::string_view text, int row, int column) override {
    if (graphics_) return;
    if (cursor_ != std::pair{row, column}) out_ += Cup(row, column);
    terminal::AppendUtf8(text, out_);
    cursor_ = {row, column + static_cast<int>(text.size())};
  }

  void LineEnded(int row, bool scrolled, bool) override {
    if (graphics_) return;
    // Rows 1..24 move up and row 25 stays, as on the PC.
    if (scrolled) out_ += "\x1b[1;24r\x1b[24;1H\n\x1b[r";
    out_ += Cup(row, 1);
    cursor_ = {row, 1};
  }

  void CursorMoved(int row, int column) override {
    if (graphics_) return;
    out_ += Cup(row, column);
    cursor_ = {row, column};
  }

  void ModeChanged(ScreenMode mode) override {
    if (mode == ScreenMode::Graphics && !graphics_) {
      out_ += kEnterGraphics;
      graphics_ = true;
      restore.alternate = 1;
      restore.kitty = info_.mode == ImageMode::Kitty;
      fullRedraw_ = true;
    } else if (mode == ScreenMode::Text && graphics_) {
      LeaveGraphics();
    }
  }

  void Report(std::string_view reportText) override {
    // In text mode the report is on the terminal already; over a picture it is kept to be
    // printed again on the ordinary screen, where it outlives the program.
    if (graphics_) report_ = reportText;
  }

 private:
  void Take(KeyBuffer& keys, std::string_view bytes, bool expired) {
    std::vector<KeyText> decoded;
    if (expired)
      decoder_.Expire(decoded);
    else
      decoder_.Feed(bytes, decoded);
    if (decoder_.Holding() && !expired)
      escapeDeadline_ = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(terminal::kEscapeMilliseconds);
    for (const KeyText& key : decoded) keys.Push(key);
  }

  void Resize() {
    const Size now = TerminalSize(kOutFd, info_.replies);
    if (now.columns != size_.columns || now.rows != size_.rows ||
        now.cellWidth != size_.cellWidth || now.cellHeight != size_.cellHeight)
      fullRedraw_ = true;
    size_ = now;
    if (graphics_ && shown_ && fullRedraw_) Draw();
  }

  void Draw() {
    const terminal::Placement place = terminal::PlacePicture(
        size_.columns, size_.rows, size_.cellWidth, size_.cellHeight, info_.mode);
    if (!(place == place_)) fullRedraw_ = true;
    place_ = place;
    if (fullRedraw_) {
      out_ += "\x1b[0;40m\x1b[2J\x1b[0m";
      rows_.clear();
    }
    if (info_.mode == ImageMode::Symbols) {
      std::vector<std::string> rows = renderer_.SymbolRows(last_, place);
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (i >= rows_.size() || rows[i] != rows_[i])
          out_ += Cup(place.top + static_cast<int>(i), place.left) + rows[i];
      rows_ = std::move(rows);
    } else {
      if (info_.mode == ImageMode::Kitty) out_ += kDeleteImages;
      out_ += Cup(place.top, place.left) + renderer_.Image(last_, place);
    }
    fullRedraw_ = false;
  }

  void LeaveGraphics() {
    if (info_.mode == ImageMode::Kitty) out_ += kDeleteImages;
    out_ += kLeaveGraphics;
    graphics_ = false;
    restore.alternate = 0;
    restore.kitty = 0;
    if (!report_.empty()) {
      out_ += report_;
      report_.clear();
    }
  }

  void Flush() {
    if (out_.empty()) return;
    WriteAll(kOutFd, out_.data(), out_.size());
    trace_.Wrote(out_.size());
    out_.clear();
  }

  terminal::TerminalInfo info_;
  terminal::PictureRenderer renderer_;
  terminal::KeyDecoder decoder_;
  KeyBuffer typed_;  // keys typed while the terminal was queried
  std::chrono::steady_clock::time_point escapeDeadline_{};
  Size size_;
  std::pair<int, int> start_{1, 1};
  std::pair<int, int> cursor_{1, 1};
  std::string out_;
  bool graphics_ = false;
  bool shown_ = false;
  bool fullRedraw_ = true;
  bool gone_ = false;
  Screen last_;
  terminal::Placement place_;
  std::vector<std::string> rows_;  // the symbol rows on the terminal now
  std::string report_;
  WriteTrace trace_;
};

// Queries the terminal on `fd` in raw mode, leaving it as it was found.
terminal::Replies QueryInRawMode(int fd, const terminal::Environment& environment) {
  termios cooked{};
  tcgetattr(fd, &cooked);
  const termios raw = RawFrom(cooked);
  tcsetattr(fd, TCSANOW, &raw);
  terminal::Replies replies =
      terminal::QueryTerminal(fd, fd, environment, terminal::kQueryLimit, nullptr);
  tcsetattr(fd, TCSAFLUSH, &cooked);
  return replies;
}

}  // namespace

std::unique_ptr<Frontend> OpenTerminalFrontend(const TerminalOptions& options, std::string& error) {
  if (!isatty(kInFd) || !isatty(kOutFd)) {
    error = "standard input and output must be a terminal";
    return nullptr;
  }
  const terminal::Environment environment = terminal::ReadEnvironment();
  // A forced mode that tmux would swallow is refused before the terminal is touched.
  terminal::TerminalInfo info =
      terminal::Decide(environment, terminal::Replies{}, options.forcedMode);
  if (!info.refusal.empty()) {
    error = info.refusal;
    return nullptr;
  }
  if (tcgetattr(kInFd, &restore.saved) != 0) {
    error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return nullptr;
  }
  restore.raw = RawFrom(restore.saved);
  restore.alternate = 0;
  restore.kitty = 0;
  InstallHandlers();
  restore.active = 1;
  tcsetattr(kInFd, TCSAFLUSH, &restore.raw);
  std::string typedAhead;
  const terminal::Replies replies =
      terminal::QueryTerminal(kInFd, kOutFd, environment, terminal::kQueryLimit, &typedAhead);
  info = terminal::Decide(environment, replies, options.forcedMode);
  return std::make_unique<TerminalFrontend>(std::move(info), typedAhead);
}

std::string DescribeTerminal(const TerminalOptions& options) {
  const terminal::Environment environment = terminal::ReadEnvironment();
  std::optional<terminal::Replies> replies;
  // With standard output redirected, the terminal the program was started from is asked.
  const int fd = isatty(kOutFd) ? kOutFd : open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && isatty(fd)) replies = QueryInRawMode(fd, environment);
  Size size;
  if (replies) size = TerminalSize(fd, *replies);
  if (fd >= 0 && fd != kOutFd) close(fd);
  const terminal::TerminalInfo info = terminal::Decide(environment, replies, options.forcedMode);
  std::string text = terminal::Describe(info);
  if (replies)
    text += "  size: " + std::to_string(size.columns) + "x" + std::to_string(size.rows) + " cells" +
            (size.cellWidth > 0 ? ", cell " + std::to_string(size.cellWidth) + "x" +
                                      std::to_string(size.cellHeight) + " pixels"
                                : ", cell size not told") +
            "\n";
  return text;
}

}  // namespace platform
