// The page frontend over the hooks of the page's script, reached through Module.page.
#include "frontends/page/PageFrontend.h"

#include <emscripten.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/Keyboard.h"
#include "platform/Cp437.h"

namespace web {

namespace {

// A key as pc/Keyboard.h codes it (Char or Scan), as the page's script types it; -1 for none.
// clang-format off
EM_JS(int, PageNextKey, (), { return Module.page.nextKey(); });
EM_JS(int, PageStopped, (), { return Module.page.stopped() ? 1 : 0; });
EM_JS(void, PagePresent, (int width, int height, const std::uint8_t* pixels,
                          const std::uint8_t* colours, const char* text), {
  Module.page.present(width, height, HEAPU8.subarray(pixels, pixels + width * height),
                      HEAPU8.subarray(colours, colours + 12), UTF8ToString(text));
});
EM_JS(void, PageEnded, (int status), { Module.page.ended(status); });
// The name of the file the page was given, which the status line names: the program itself
// always reads it as cells.001. Its length in UTF-8, then the name itself, ended by a NUL.
EM_JS(int, PageFileNameBytes, (), { return lengthBytesUTF8(Module.page.fileName); });
EM_JS(void, PageCopyFileName, (char* buffer, int bytes), {
  stringToUTF8(Module.page.fileName, buffer, bytes);
});
EM_JS(void, PageCellShown, (const char* line, int index, int count, int width, int height), {
  Module.page.cellShown(UTF8ToString(line), index, count, width, height);
});
EM_JS(void, PageReported, (), { Module.page.reported(); });
// Resolves after `milliseconds` (never when negative), or as soon as a key or a go-to
// arrives or the run is stopped.
EM_ASYNC_JS(void, PageWait, (int milliseconds), { await Module.page.wait(milliseconds); });
// clang-format on

// The characters on the screen as UTF-8, one line per row, so that the page can give them to
// a reader the canvas is too small for, or who does not see it.
std::string ScreenText(const platform::Screen& screen) {
  std::string text;
  for (int row = 1; row <= screen.Rows(); ++row) {
    platform::AppendUtf8(screen.RowText(row), text);
    text += '\n';
  }
  return text;
}

void DrawOnCanvas(const platform::Screen& screen) {
  std::array<std::uint8_t, 12> colours{};
  const std::array<platform::Rgb, 4> palette = platform::Palette(screen.Mode());
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colours[i * 3 + 0] = palette[i].r;
    colours[i * 3 + 1] = palette[i].g;
    colours[i * 3 + 2] = palette[i].b;
  }
  PagePresent(screen.Width(), screen.Height(), screen.Pixels().data(), colours.data(),
              ScreenText(screen).c_str());
}

platform::KeyText KeyOf(int code) {
  const auto key = static_cast<pc::KeyCode>(code);
  const char value = pc::CodeByte(key);
  return pc::IsScan(key) ? platform::ExtendedKey(value) : platform::KeyText(1, value);
}

// Moves the keys the user typed on the page into the buffer; a key meeting a full buffer is
// dropped, as it would have been when typed.
void TakeKeys(platform::KeyBuffer& keys) {
  for (int code = PageNextKey(); code >= 0; code = PageNextKey()) keys.Push(KeyOf(code));
}

}  // namespace

void PageFrontend::Present(const platform::Screen& screen) {
  if (finished_) return;
  DrawOnCanvas(screen);
}

platform::PollResult PageFrontend::PollFor(platform::KeyBuffer& keys, int milliseconds) {
  if (PageStopped()) return platform::PollResult::Quit;
  TakeKeys(keys);
  if (keys.Empty() && milliseconds != 0) {
    PageWait(milliseconds);
    if (PageStopped()) return platform::PollResult::Quit;
    TakeKeys(keys);
  }
  return platform::PollResult::Continue;
}

platform::PollResult PageFrontend::Poll(platform::KeyBuffer& keys,
                                        std::chrono::milliseconds maxWait) {
  return PollFor(keys, static_cast<int>(maxWait.count()));
}

platform::PollResult PageFrontend::PollUntilEvent(platform::KeyBuffer& keys) {
  return PollFor(keys, -1);
}

void PageFrontend::CellShown(const platform::ShownCell& cell) {
  std::vector<char> fileName(static_cast<std::size_t>(PageFileNameBytes()) + 1);
  PageCopyFileName(fileName.data(), static_cast<int>(fileName.size()));
  platform::ShownCell named = cell;
  named.fileName = fileName.data();
  PageCellShown(platform::StatusLine(named).c_str(), cell.index, cell.count, cell.width,
                cell.height);
}

void PageFrontend::Report(std::string_view reportText) {
  PageReported();
  Frontend::Report(reportText);
}

void PageFrontend::Finish(const platform::Screen& lastScreen) {
  if (finished_) return;
  DrawOnCanvas(lastScreen);
  finished_ = true;
}

void AnnounceExit(int status) {
  PageEnded(status);
}

}  // namespace web
