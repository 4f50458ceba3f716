// The terminal frontend. Output is gathered per event batch and handed to the terminal
// without ever blocking, so that a slow terminal cannot hold up a key or a quit request: what
// it has not taken yet waits in the output queue, where a picture not yet begun gives way to a
// newer one. The terminal modes it changes (and its title) are undone from the destructor and,
// for the ways out that skip it, from the signal handlers of Restore.h. With nothing to do it
// sleeps in poll() without a timeout until a key, a signal, room for output that waits or a
// watched change comes.
#include "frontends/terminal/TerminalFrontend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "frontends/terminal/CellWidth.h"
#include "frontends/terminal/Detection.h"
#include "frontends/terminal/Escapes.h"
#include "frontends/terminal/KeyDecoder.h"
#include "frontends/terminal/OutputQueue.h"
#include "frontends/terminal/Picture.h"
#include "frontends/terminal/Restore.h"
#include "frontends/terminal/Sixel.h"
#include "frontends/terminal/TextLayout.h"
#include "platform/CellListener.h"
#include "platform/Cp437.h"
#include "platform/TextListener.h"
#include "platform/WakeSource.h"
#include "process/Signals.h"
#include "process/TraceFile.h"

namespace terminal {

namespace {

using terminal::Cup;
using terminal::ImageMode;
using terminal::interrupted;
using terminal::kDeleteImages;
using terminal::kEndString;
using terminal::kEnterGraphics;
using terminal::kInFd;
using terminal::kLeaveGraphics;
using terminal::kOutFd;
using terminal::kPopTitle;
using terminal::kPushTitle;
using terminal::kResetText;
using terminal::kRestoreMilliseconds;
using terminal::kSetTitle;
using terminal::resized;
using terminal::restore;
using terminal::resumed;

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

// When CELLVIEW_TRACE_WRITES names a file, every batch of bytes handed to the terminal is
// logged there, one line each, for measuring what a frame and an idle poll cost: "query N"
// (the detection), "write N" (output, a frame among it), "title N" (the status line set as
// the title or drawn on the last row), "dropped N" (a frame a newer one replaced before the
// terminal took any of it) and "reset N" (the way out). A slow terminal may take a batch in
// several system calls. What signal handlers write (a crash, a suspend) is not logged: the
// log is not async-signal-safe.
void Trace(const char* what, std::size_t bytes) {
  static process::TraceFile trace{"CELLVIEW_TRACE_WRITES"};
  if (trace.Enabled()) trace.Line(std::string(what) + " " + std::to_string(bytes));
}

class TerminalFrontend final : public platform::Frontend,
                               public platform::TextListener,
                               public platform::CellListener {
 public:
  TerminalFrontend(terminal::TerminalInfo info, const std::string& typedAhead,
                   const std::string& fileName, modder::Loop* loop)
      : info_(std::move(info)),
        renderer_(info_.mode, info_.depth, info_.symbols),
        ownLoop_(loop ? std::nullopt : std::optional<modder::Loop>(std::in_place, fileName)),
        loop_(loop ? *loop : *ownLoop_),
        fileName_(fileName),
        title_(platform::StatusLine(fileName)) {
    size_ = TerminalSize(kOutFd, info_.replies);
    sixelLimit_ = terminal::SixelLimit(
        info_.replies, {size_.columns * size_.cellWidth, size_.rows * size_.cellHeight});
    // Keys typed while the terminal was asked: an Esc among them waits as any Esc does for
    // the rest of a sequence, then counts as Esc.
    std::vector<platform::KeyText> keys;
    decoder_.Feed(typedAhead, keys);
    for (const platform::KeyText& key : keys) typed_.Push(key);
    if (decoder_.Holding())
      escapeDeadline_ = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(terminal::kEscapeMilliseconds);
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
    if (info_.title) {
      out_ += kPushTitle;
      restore.title = 1;
      QueueTitle();
    }
    Flush();
  }

  ~TerminalFrontend() override {
    // Pictures the terminal has not read are of no use now: those still here are dropped,
    // those the kernel holds for it thrown away, so that the reset comes next.
    if (queue_.DropPictures()) tcflush(restore.outFd, TCOFLUSH);
    queue_.SetTitle({});
    if (graphics_) LeaveGraphics();
    out_ += kResetText;
    if (restore.title) out_ += kPopTitle;
    restore.title = 0;
    Trace("reset", out_.size());
    queue_.Add(std::move(out_), false);
    out_.clear();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kRestoreMilliseconds);
    while (queue_.Drain() && !queue_.Empty() && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{restore.outFd, POLLOUT, 0};
      poll(&ready, 1, 10);
    }
    terminal::GiveBack(false);
    restore.active = 0;
    terminal::RemoveHandlers();
    if (restore.outFd != kOutFd) close(restore.outFd);
    restore.outFd = kOutFd;
  }
  TerminalFrontend(const TerminalFrontend&) = delete;
  TerminalFrontend& operator=(const TerminalFrontend&) = delete;

  std::pair<int, int> StartCursor() const override { return start_; }

  void Present(const platform::Screen& screen) override {
    // A way's end, or a reload's, lets the loop's status line go on from where it was held.
    ShowStatus();
    if (screen.Mode() != platform::ScreenMode::Graphics || !graphics_) return;
    if (!fullRedraw_ && shown_ && screen == last_) return;
    last_ = screen;
    shown_ = true;
    Draw();
  }

  platform::PollResult Poll(platform::KeyBuffer& keys, std::chrono::milliseconds maxWait) override {
    return Wait(keys, Clock::now() + maxWait);
  }

  platform::PollResult PollUntilEvent(platform::KeyBuffer& keys) override {
    return Wait(keys, std::nullopt);
  }

  bool Interactive() const override { return true; }
  platform::Listeners Listening() override { return {this, this}; }

  void TextPrinted(std::string_view text, int row, int column) override {
    if (graphics_) return;
    if (cursor_ != std::pair{row, column}) out_ += Cup(row, column);
    platform::AppendUtf8(text, out_);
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

  void ModeChanged(platform::ScreenMode mode) override {
    if (mode == platform::ScreenMode::Graphics && !graphics_) {
      out_ += kEnterGraphics;
      graphics_ = true;
      restore.alternate = 1;
      restore.kitty = info_.mode == ImageMode::Kitty;
      fullRedraw_ = true;
    } else if (mode == platform::ScreenMode::Text && graphics_) {
      LeaveGraphics();
    }
  }

  void Report(std::string_view reportText) override {
    // In text mode the report is on the terminal already; over a picture it is kept to be
    // printed again on the ordinary screen, where it outlives the program.
    if (graphics_) report_ = reportText;
  }

  // The loop it runs behind has heard of them first.
  void CellShown(const platform::ShownCell&) override { ShowStatus(); }
  void ProblemShown(std::string_view) override { ShowStatus(); }

 private:
  using Clock = std::chrono::steady_clock;

  // The status line is the modder's loop's: a problem stands in it until it is over,
  // whatever cells are shown meanwhile; the go-to prompt; the pixel inspected.
  void ShowStatus() { title_ = loop_.Status(); }

  // The picture's own pixels are the loop's view: zoom and pan are in screen pixels, and the
  // placement keeps the picture's shape.
  modder::Size View() const { return {last_.Width(), last_.Height()}; }

  // The screen as shown: zoomed and panned as the loop says, by whole factors, each screen
  // pixel `scale` x `scale` pixels of the picture; the pixel inspected marked in the colour
  // furthest from its own.
  platform::Screen Shown() const {
    const modder::Size view = View();
    const modder::Rect picture = loop_.Placement(view);
    const std::optional<std::pair<int, int>> inspected = loop_.Inspected();
    if (picture == modder::Rect{0, 0, view.width, view.height} && !inspected) return last_;
    platform::Screen shown = last_;
    std::span<std::uint8_t> to = shown.Pixels();
    const std::span<const std::uint8_t> from = last_.Pixels();
    for (int y = 0; y < view.height; ++y)
      for (int x = 0; x < view.width; ++x) {
        const int sourceX =
            static_cast<int>(static_cast<long long>(x - picture.x) * view.width / picture.width);
        const int sourceY =
            static_cast<int>(static_cast<long long>(y - picture.y) * view.height / picture.height);
        std::uint8_t colour = from[static_cast<std::size_t>(sourceY) * view.width + sourceX];
        if (inspected && *inspected == std::pair{sourceX, sourceY}) colour ^= 3;
        to[static_cast<std::size_t>(y) * view.width + x] = colour;
      }
    return shown;
  }

  // Takes keys until one comes, a quit is asked for, a wake descriptor fires or `deadline`
  // passes (none: however long it takes). The clock is asked to wake it only while something
  // is due: the deadline, or the end of an Esc that the decoder holds.
  platform::PollResult Wait(platform::KeyBuffer& keys, std::optional<Clock::time_point> deadline) {
    while (!typed_.Empty()) keys.Push(typed_.Pop());
    // Keys typed ahead are the program's at once: the title can wait for a pause.
    const bool mayWait = keys.Empty() && (!deadline || *deadline > Clock::now());
    for (;;) {
      if (resized || resumed) {
        resized = 0;
        if (resumed) {
          // The terminal was the shell's meanwhile (the suspend threw away what it had not
          // read): the rest of a picture half sent would land in it as text.
          if (queue_.DropPictures()) tcflush(restore.outFd, TCOFLUSH);
          fullRedraw_ = true;
          titleShown_.clear();
        }
        resumed = 0;
        Resize();
      }
      if (mayWait) QueueTitle();
      Flush();
      if (process::QuitSignalled() || interrupted || gone_) return platform::PollResult::Quit;
      const Clock::time_point now = Clock::now();
      if (decoder_.Holding() && now >= escapeDeadline_) Take(keys, {}, true);
      // A way to a cell planned at the go-to prompt: the loop types it, a key a poll.
      if (!keys.Empty() || loop_.Typing()) return platform::PollResult::Continue;
      if (deadline && now >= *deadline) return platform::PollResult::Continue;
      std::optional<Clock::time_point> until = deadline;
      if (decoder_.Holding()) until = until ? std::min(*until, escapeDeadline_) : escapeDeadline_;
      const int timeout =
          until ? static_cast<int>(std::max<long>(
                      0, std::chrono::ceil<std::chrono::milliseconds>(*until - now).count()))
                : -1;
      // Keys; the signals that end a wait; room for output while some waits; and a watched
      // file's descriptors, which end the wait with no key.
      std::vector<pollfd> ready{{kInFd, POLLIN, 0}, {terminal::SignalDescriptor(), POLLIN, 0}};
      if (const int quit = process::QuitSignalDescriptor(); quit >= 0)
        ready.push_back({quit, POLLIN, 0});
      const std::size_t output = ready.size();
      const bool waiting = !queue_.Empty();
      if (waiting) ready.push_back({restore.outFd, POLLOUT, 0});
      const std::size_t own = ready.size();
      if (platform::PollWithWake(ready, timeout) <= 0) continue;
      if (ready[1].revents != 0) terminal::DrainSignals();
      if (waiting && ready[output].revents != 0 && !queue_.Drain()) gone_ = true;
      if (ready[0].revents == 0) {
        if (platform::AnyWoke(ready, own)) return platform::PollResult::Continue;
        continue;
      }
      char buffer[256];
      const ssize_t n = read(kInFd, buffer, sizeof buffer);
      if (n > 0) {
        Take(keys, std::string_view(buffer, static_cast<std::size_t>(n)), false);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        gone_ = true;  // the terminal hung up
      }
    }
  }

  // The status line, when it changed, into the title when the title is ours, and onto the
  // last row when that has it and a picture is shown.
  void QueueTitle() {
    if (title_ == titleShown_) return;
    titleShown_ = title_;
    std::string bytes;
    if (restore.title) bytes += kSetTitle + title_ + kEndString;
    if (graphics_ && info_.statusRow) bytes += StatusRow();
    if (bytes.empty()) return;
    Trace("title", bytes.size());
    queue_.SetTitle(std::move(bytes));
  }

  // The status line on the terminal's last row, dark on light grey, cut to the row's width but
  // for its last column, whose character would make some terminals scroll. Wrapping is off
  // meanwhile: characters wider than one cell must not carry the line onto another row.
  std::string StatusRow() const {
    std::string text = Cup(size_.rows, 1) + "\x1b[?7l\x1b[0;30;47m";
    int width = 0;
    for (std::size_t at = 0; at < title_.size();) {
      const auto lead = static_cast<unsigned char>(title_[at]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      char32_t point = length == 1 ? lead : lead & (0x7F >> length);
      for (std::size_t k = 1; k < length && at + k < title_.size(); ++k)
        point = point << 6 | (static_cast<unsigned char>(title_[at + k]) & 0x3F);
      const int cells = terminal::CellsOf(point);
      if (width + cells > size_.columns - 1) break;
      width += cells;
      text.append(title_, at, length);
      at += length;
    }
    text.append(static_cast<std::size_t>(std::max(0, size_.columns - 1 - width)), ' ');
    return text + "\x1b[0;40m\x1b[K\x1b[0m\x1b[?7h";
  }

  void Take(platform::KeyBuffer& keys, std::string_view bytes, bool expired) {
    std::vector<platform::KeyText> decoded;
    if (expired)
      decoder_.Expire(decoded);
    else
      decoder_.Feed(bytes, decoded);
    if (decoder_.Holding() && !expired)
      escapeDeadline_ = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(terminal::kEscapeMilliseconds);
    bool acted = false;
    for (const platform::KeyText& key : decoded) {
      // Over a picture the modder's keys are the loop's, not the program's.
      if (graphics_ && loop_.Key(key, View())) {
        acted = true;
        continue;
      }
      keys.Push(key);
    }
    if (!acted) return;
    ShowStatus();
    if (graphics_ && shown_) Draw();
  }

  void Resize() {
    const Size now = TerminalSize(kOutFd, info_.replies);
    if (now.columns != size_.columns || now.rows != size_.rows ||
        now.cellWidth != size_.cellWidth || now.cellHeight != size_.cellHeight)
      fullRedraw_ = true;
    size_ = now;
    if (graphics_ && shown_ && fullRedraw_) Draw();
  }

  // Queues a frame of the last screen; one still waiting whole gives way to it.
  void Draw() {
    // What was gathered before the frame goes first, and is logged with it as one batch.
    QueueTitle();
    const std::size_t gathered = out_.size();
    queue_.Add(std::move(out_), false);
    out_.clear();
    if (queue_.EndsWithUnbegunPicture()) {
      Trace("dropped", queue_.DropUnbegunPicture());
      rows_ = std::move(rowsBeforeFrame_);
      fullRedraw_ = fullRedraw_ || frameWasFull_;
    }
    rowsBeforeFrame_ = rows_;
    frameWasFull_ = fullRedraw_;
    // Symbols keep off the status line's row as images keep off the bottom row anyway.
    const int usableRows = info_.statusRow && info_.mode == ImageMode::Symbols
                               ? std::max(1, size_.rows - 1)
                               : size_.rows;
    const terminal::Placement place = terminal::PlacePicture(
        size_.columns, usableRows, size_.cellWidth, size_.cellHeight, info_.mode,
        info_.mode == ImageMode::Sixel ? sixelLimit_ : terminal::PixelSize{});
    if (!(place == place_)) fullRedraw_ = true;
    place_ = place;
    std::string frame;
    const bool cleared = fullRedraw_;
    if (cleared) {
      frame += "\x1b[0;40m\x1b[2J\x1b[0m";
      rows_.clear();
    }
    if (info_.mode == ImageMode::Symbols) {
      // Text wider than the picture runs over the black beside it: such a row is cleared
      // whole before it is drawn again.
      const bool textBeside = place.columns < last_.Columns();
      std::vector<std::string> rows = renderer_.SymbolRows(Shown(), place);
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (i >= rows_.size() || rows[i] != rows_[i]) {
          const int row = place.top + static_cast<int>(i);
          if (textBeside) frame += Cup(row, 1) + "\x1b[0;40m\x1b[2K";
          frame += Cup(row, place.left) + rows[i];
        }
      rows_ = std::move(rows);
    } else {
      if (info_.mode == ImageMode::Kitty) frame += kDeleteImages;
      frame += Cup(place.top, place.left) + renderer_.Image(Shown(), place);
    }
    // The clearing took the status line's row too.
    if (cleared && info_.statusRow) frame += StatusRow();
    fullRedraw_ = false;
    if (gathered + frame.size() > 0) Trace("write", gathered + frame.size());
    queue_.Add(std::move(frame), true);
    if (!queue_.Drain()) gone_ = true;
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

  // Hands what was gathered to the terminal, as much as it takes now.
  void Flush() {
    if (!out_.empty()) {
      Trace("write", out_.size());
      queue_.Add(std::move(out_), false);
      out_.clear();
    }
    if (!queue_.Drain()) gone_ = true;
  }

  terminal::TerminalInfo info_;
  terminal::PictureRenderer renderer_;
  std::optional<modder::Loop> ownLoop_;  // where no loop was given
  modder::Loop& loop_;
  terminal::KeyDecoder decoder_;
  platform::KeyBuffer typed_;  // keys typed while the terminal was queried
  std::chrono::steady_clock::time_point escapeDeadline_{};
  Size size_;
  std::pair<int, int> start_{1, 1};
  std::pair<int, int> cursor_{1, 1};
  std::string out_;
  bool graphics_ = false;
  bool shown_ = false;
  bool fullRedraw_ = true;
  bool gone_ = false;
  platform::Screen last_;
  terminal::Placement place_;
  std::vector<std::string> rows_;  // the symbol rows on the terminal once the queue drains
  std::vector<std::string> rowsBeforeFrame_;  // the same before the frame last queued
  bool frameWasFull_ = false;                 // that frame redrew everything
  terminal::PixelSize sixelLimit_;
  std::string report_;
  terminal::OutputQueue queue_{restore.outFd, restore.backlog};
  std::string fileName_;
  std::string title_;       // the status line
  std::string titleShown_;  // the status line the title was last set to
};

// Queries the terminal on `fd` in raw mode, leaving it as it was found.
terminal::Replies QueryInRawMode(int fd, const terminal::Environment& environment) {
  termios cooked{};
  tcgetattr(fd, &cooked);
  const termios raw = terminal::RawFrom(cooked);
  tcsetattr(fd, TCSANOW, &raw);
  terminal::Replies replies =
      terminal::QueryTerminal(fd, fd, environment, terminal::kQueryLimit, nullptr);
  tcsetattr(fd, TCSAFLUSH, &cooked);
  return replies;
}

}  // namespace

process::Result<std::unique_ptr<platform::Frontend>> OpenTerminalFrontend(
    const TerminalOptions& options) {
  const bool input = isatty(kInFd), output = isatty(kOutFd);
  if (!input || !output)
    return process::Error{terminal::NotATerminal(!input && !output
                                                     ? "standard input and standard output"
                                                 : !input ? "standard input"
                                                          : "standard output")};
  const terminal::Environment environment = terminal::ReadEnvironment();
  const std::optional<ImageMode> forcedMode = terminal::ImageModeNamed(options.forcedMode);
  // A terminal that cannot move the cursor, or a forced mode that tmux would swallow, is
  // refused before the terminal is touched.
  terminal::TerminalInfo info = terminal::Decide(environment, terminal::Replies{}, forcedMode);
  if (!info.refusal.empty()) return process::Error{info.refusal};
  if (tcgetattr(kInFd, &restore.saved) != 0)
    return process::Error{std::string("cannot read the terminal's modes: ") + std::strerror(errno),
                          errno};
  restore.raw = terminal::RawFrom(restore.saved);
  restore.alternate = 0;
  restore.kitty = 0;
  restore.backlog = 0;
  // A descriptor of our own for output, non-blocking, so that standard output's flags (which
  // the shell shares) are never changed.
  restore.outFd = kOutFd;
  if (const char* name = ttyname(kOutFd)) {
    const int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) restore.outFd = fd;
  }
  terminal::OpenSignalPipe();
  terminal::InstallHandlers();
  restore.active = 1;
  tcsetattr(kInFd, TCSAFLUSH, &restore.raw);
  std::string typedAhead;
  const std::string query = terminal::QueryBytes(environment);
  Trace("query", query.size());
  const terminal::Replies replies =
      terminal::QueryTerminal(kInFd, kOutFd, environment, terminal::kQueryLimit, &typedAhead);
  info = terminal::Decide(environment, replies, forcedMode);
  return std::make_unique<TerminalFrontend>(std::move(info), typedAhead, options.fileName,
                                            options.loop);
}

std::string DescribeTerminal(const TerminalOptions& options) {
  const terminal::Environment environment = terminal::ReadEnvironment();
  const std::optional<ImageMode> forcedMode = terminal::ImageModeNamed(options.forcedMode);
  std::optional<terminal::Replies> replies;
  // With standard output redirected, the terminal the program was started from is asked.
  const int fd = isatty(kOutFd) ? kOutFd : open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  // A terminal that would be refused is not asked either: it would print the query.
  const bool refused =
      !terminal::Decide(environment, terminal::Replies{}, forcedMode).refusal.empty();
  if (fd >= 0 && isatty(fd) && !refused) {
    Trace("query", terminal::QueryBytes(environment).size());
    replies = QueryInRawMode(fd, environment);
  }
  Size size;
  if (replies) size = TerminalSize(fd, *replies);
  if (fd >= 0 && fd != kOutFd) close(fd);
  const terminal::TerminalInfo info = terminal::Decide(environment, replies, forcedMode);
  std::vector<std::string> facts;
  if (replies) {
    facts.push_back("terminal size: " + std::to_string(size.columns) + "x" +
                    std::to_string(size.rows) + " cells" +
                    (size.cellWidth > 0 ? " of " + std::to_string(size.cellWidth) + "x" +
                                              std::to_string(size.cellHeight) + " pixels"
                                        : ", their pixel size not told"));
    if (info.mode == ImageMode::Sixel) {
      // What is really sent at this size: the picture in whole cells within the limit.
      const terminal::PixelSize limit = terminal::SixelLimit(
          *replies, {size.columns * size.cellWidth, size.rows * size.cellHeight});
      const terminal::PixelSize sent = terminal::SixelSize(terminal::PlacePicture(
          size.columns, size.rows, size.cellWidth, size.cellHeight, ImageMode::Sixel, limit));
      facts.push_back("sixel picture sent: " + std::to_string(sent.width) + "x" +
                      std::to_string(sent.height) + " pixels" +
                      (replies->graphicsWidth > 0
                           ? ""
                           : " (the terminal did not tell its limit: kept within " +
                                 std::to_string(limit.width) + "x" + std::to_string(limit.height) +
                                 ")"));
    }
  }
  return terminal::Describe(info, facts);
}

}  // namespace terminal
