// The console services over the emulated screen.
#include "platform/Console.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/Failure.h"
#include "process/TextOutput.h"

namespace platform {

void Frontend::Report(std::string_view reportText) {
  process::StandardOutput().Write(reportText);
  process::StandardOutput().Flush();
}

namespace {

TextListener& TextListenerOf(Frontend& frontend, TextListener* text) {
  static TextListener nobody;
  if (text != nullptr) return *text;
  auto* listener = dynamic_cast<TextListener*>(&frontend);
  return listener != nullptr ? *listener : nobody;
}

}  // namespace

Console::Console(Frontend& frontend, FileTable& files, TextListener* text, CellListener* cells)
    : frontend_(frontend),
      text_(TextListenerOf(frontend, text)),
      cells_(cells != nullptr ? cells : dynamic_cast<CellListener*>(&frontend)),
      files_(files),
      startMode_(screen_.Mode()) {
  // Output begins at the cursor found at start, on row 24 if it stood on row 25.
  const auto [row, column] = text_.StartCursor();
  screen_.cursorRow = std::clamp(row, 1, 24);
  screen_.cursorColumn = std::clamp(column, 1, screen_.Columns());
}

void Console::SetGraphicsMode() {
  if (screen_.Mode() == ScreenMode::Graphics) return;
  screen_.SetMode(ScreenMode::Graphics);
  changed_ = true;
  text_.ModeChanged(ScreenMode::Graphics);
}

void Console::ClearScreen() {
  screen_.Clear();
  changed_ = true;
}

void Console::ClearScreenAround(int width, int height) {
  screen_.ClearAround(width, height);
  changed_ = true;
}

std::uint8_t* Console::RectStart(int x, int y, int width, int height) {
  if (x < 0 || y < 0 || width < 0 || height < 0 || x > screen_.Width() - width ||
      y > screen_.Height() - height)
    throw std::out_of_range("a rectangle that does not lie on the screen");
  return screen_.Pixels().data() + static_cast<std::size_t>(y) * screen_.Width() + x;
}

void Console::MoveCursor(int row, int column) {
  if (row < 1 || row > screen_.Rows() || column < 1 || column > screen_.Columns())
    throw Failure(pc::message::IllegalFunctionCall);
  screen_.cursorRow = row;
  screen_.cursorColumn = column;
  text_.CursorMoved(row, column);
}

void Console::PrintText(std::string_view text) {
  PutItem(text);
}

void Console::PrintNumber(std::int16_t value) {
  std::string form = value < 0 ? "-" : " ";
  // Widen first: the magnitude of -32768 does not fit 16 bits.
  const int magnitude = value < 0 ? -static_cast<int>(value) : value;
  form += std::to_string(magnitude);
  form += ' ';
  PutItem(form);
}

void Console::PutItem(std::string_view text) {
  const int room = screen_.Columns() - screen_.cursorColumn + 1;
  if (static_cast<int>(text.size()) > room && screen_.cursorColumn != 1) EndLine();
  // The text goes out to the frontend a row at a time: each run of characters that lands
  // on one row, then the wrap to the next.
  std::size_t runStart = 0;
  int runColumn = screen_.cursorColumn;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A row filled to its last column wraps only when the next character comes.
    if (screen_.cursorColumn > screen_.Columns()) {
      text_.TextPrinted(text.substr(runStart, i - runStart), screen_.cursorRow, runColumn);
      const bool scrolled = NextRow();
      text_.LineEnded(screen_.cursorRow, scrolled, true);
      runStart = i;
      runColumn = 1;
    }
    screen_.PutChar(screen_.cursorRow, screen_.cursorColumn, static_cast<std::uint8_t>(text[i]));
    ++screen_.cursorColumn;
  }
  changed_ = true;
  if (runStart < text.size())
    text_.TextPrinted(text.substr(runStart), screen_.cursorRow, runColumn);
}

bool Console::NextRow() {
  // Rows 1..24 scroll; row 25 stays as it is.
  const bool scrolled = screen_.cursorRow >= 24;
  if (scrolled) {
    screen_.ScrollUp();
    screen_.cursorRow = 24;
  } else {
    ++screen_.cursorRow;
  }
  screen_.cursorColumn = 1;
  return scrolled;
}

void Console::EndLine() {
  const bool scrolled = NextRow();
  changed_ = true;
  text_.LineEnded(screen_.cursorRow, scrolled, false);
}

void Console::Present() {
  if (!changed_) return;
  frontend_.Present(screen_);
  changed_ = false;
}

KeyText Console::PollKey() {
  // Pictures on the way to where typed keys lead need not be seen.
  if (!typed_.Pending()) Present();
  const PollResult result = keys_.Empty() && !typed_.Pending()
                                ? frontend_.PollUntilEvent(keys_)
                                : frontend_.Poll(keys_, std::chrono::milliseconds(0));
  if (result == PollResult::Quit) EndProgram();
  if (restartCheck_ && restartCheck_()) EndRun();
  if (typed_.Pending()) return typed_.Next();
  return keys_.Pop();
}

void Console::PollWithin(std::chrono::milliseconds wait) {
  Present();
  if (frontend_.Poll(keys_, keys_.Empty() ? wait : std::chrono::milliseconds(0)) ==
      PollResult::Quit)
    EndProgram();
}

void Console::EndScreen(bool finish) {
  files_.CloseAllFiles();
  Present();
  if (finish) frontend_.Finish(screen_);
  if (screen_.Mode() != startMode_) {
    screen_.SetMode(startMode_);
    changed_ = true;
    text_.ModeChanged(startMode_);
    Present();
  }
}

void Console::EndProgram() {
  EndScreen(true);
  throw ProgramEnd(exitStatus_);
}

void Console::EndRun() {
  EndScreen(false);
  throw RunRestart();
}

void Console::ReportFailure(std::string_view message) {
  exitStatus_ = 1;
  const std::string report = std::string(message) + " in " + "module " + "ORVANTEL" +
                             " at address " + FailureLocation(message);
  EndLine();
  PrintText(report);
  EndLine();
  frontend_.Report("\n" + report + "\n");
  if (frontend_.Interactive()) {
    EndLine();
    PrintText("Hit any key to return to system");
    // A short pause, then keys typed ahead are thrown away, so the report is not
    // dismissed by a key that was meant for the viewer.
    // The pause is timed, so its polls have deadlines and never sleep past it.
    using Clock = std::chrono::steady_clock;
    const auto pauseEnd = Clock::now() + std::chrono::milliseconds(300);
    for (auto now = Clock::now(); now < pauseEnd; now = Clock::now()) {
      PollWithin(std::min(std::chrono::ceil<std::chrono::milliseconds>(pauseEnd - now),
                          std::chrono::milliseconds(kFrameMilliseconds)));
      keys_.Clear();
    }
    keys_.Clear();
    typed_.Cancel();
    while (PollKey().empty()) {
    }
    EndLine();
  } else if (restartCheck_) {
    // No one may be there to answer, but a new version of the file may mend what failed:
    // the run waits for it, or for the end, rather than end here. Keys change nothing now.
    typed_.Cancel();
    for (;;) PollKey();
  }
  EndProgram();
}

}  // namespace platform
