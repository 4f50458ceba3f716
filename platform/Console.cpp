// The console services over the emulated screen.
#include "platform/Console.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/Failure.h"

namespace platform {

void Frontend::Report(std::string_view reportText) {
  std::fwrite(reportText.data(), 1, reportText.size(), stdout);
  std::fflush(stdout);
}

Console::Console(Frontend& frontend, FileTable& files)
    : frontend_(frontend), files_(files), startMode_(screen_.mode) {}

void Console::SetGraphicsMode() {
  if (screen_.mode == ScreenMode::Graphics) return;
  screen_.SetMode(ScreenMode::Graphics);
  changed_ = true;
}

void Console::ClearScreen() {
  screen_.Clear();
  changed_ = true;
}

void Console::ClearScreenAround(int width, int height) {
  screen_.ClearAround(width, height);
  changed_ = true;
}

void Console::MoveCursor(int row, int column) {
  if (row < 1 || row > screen_.rows || column < 1 || column > screen_.columns)
    throw Failure(message::IllegalFunctionCall);
  screen_.cursorRow = row;
  screen_.cursorColumn = column;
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
  const int room = screen_.columns - screen_.cursorColumn + 1;
  if (static_cast<int>(text.size()) > room && screen_.cursorColumn != 1) EndLine();
  for (char c : text) {
    // A row filled to its last column wraps only when the next character comes.
    if (screen_.cursorColumn > screen_.columns) NextRow();
    screen_.PutChar(screen_.cursorRow, screen_.cursorColumn, static_cast<std::uint8_t>(c));
    ++screen_.cursorColumn;
  }
  changed_ = true;
  frontend_.Echo(text);
}

void Console::NextRow() {
  // Rows 1..24 scroll; row 25 stays as it is.
  if (screen_.cursorRow >= 24) {
    screen_.ScrollUp();
    screen_.cursorRow = 24;
  } else {
    ++screen_.cursorRow;
  }
  screen_.cursorColumn = 1;
}

void Console::EndLine() {
  NextRow();
  changed_ = true;
  frontend_.Echo("\n");
}

void Console::Present() {
  if (!changed_) return;
  frontend_.Present(screen_);
  changed_ = false;
}

KeyText Console::PollKey() {
  Present();
  const auto wait =
      keys_.Empty() ? std::chrono::milliseconds(kFrameMilliseconds) : std::chrono::milliseconds(0);
  if (frontend_.Poll(keys_, wait) == PollResult::Quit) EndProgram();
  return keys_.Pop();
}

void Console::EndProgram() {
  files_.CloseAllFiles();
  Present();
  frontend_.Finish(screen_);
  if (screen_.mode != startMode_) {
    screen_.SetMode(startMode_);
    changed_ = true;
    Present();
  }
  throw ProgramEnd(exitStatus_);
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
    const auto pauseEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < pauseEnd) PollKey();
    keys_.Clear();
    while (PollKey().empty()) {
    }
    EndLine();
  }
  EndProgram();
}

}  // namespace platform
