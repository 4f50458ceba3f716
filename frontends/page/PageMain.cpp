// The page's program: the viewer on the page frontend, behind the modder's loop, in the
// directory where the page put the chosen file as cells.001. The loop's rules reach the
// page's script through the exports below.
#include <emscripten.h>

#include <cstdio>
#include <exception>
#include <string>

#include "app/Viewer.h"
#include "app/modder/Loop.h"
#include "app/modder/LoopFrontend.h"
#include "app/modder/ReadOut.h"
#include "app/modder/View.h"
#include "frontends/page/PageFrontend.h"
#include "platform/Console.h"
#include "platform/Files.h"

namespace {

modder::Loop* runLoop = nullptr;  // the run's, while it runs

// clang-format off
// The cell the page asks a new run to go to once it shows its first (a watched file's new
// version, "Run from here"), or -1.
EM_JS(int, PageStartCell, (), { return Module.page.startCell ? Module.page.startCell() : -1; });
// clang-format on

}  // namespace

extern "C" {

// Whether the modder's keys are the page's now: over a cell's picture, no report given.
EMSCRIPTEN_KEEPALIVE int ModderKeysOn() {
  return runLoop != nullptr && runLoop->KeysOn() ? 1 : 0;
}
// The largest zoom, in device pixels a column.
EMSCRIPTEN_KEEPALIVE int ModderMaxZoom() {
  return modder::kMaxZoom;
}
// Goes to cell `target` by keys, as the go-to prompt does; whether it will (a cell's picture
// is shown, no report given).
EMSCRIPTEN_KEEPALIVE int ModderGoTo(int target) {
  return runLoop != nullptr && runLoop->GoTo(target) ? 1 : 0;
}
// The read-out's words for pixel (x, y) of palette index `index`, in bits `shift` + 1 and
// `shift` of the file's byte `byte`, as the window and the terminal say them: a C string,
// valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* ModderReadOut(int x, int y, int index, int byte, int shift) {
  static std::string words;
  words = modder::PixelWords(x, y, index, byte, shift);
  return words.c_str();
}
// The zoom at which a cell of `width` x `height` pixels fills a view of `across` x `down`
// device pixels (f).
EMSCRIPTEN_KEEPALIVE int ModderFitCell(int width, int height, int across, int down) {
  return modder::FitCellMultiple({width, height}, {across, down}, false);
}
// Toggles whether the zoom stays when another cell is shown (z); whether it now does.
EMSCRIPTEN_KEEPALIVE int ModderToggleKeep() {
  return runLoop != nullptr && runLoop->ToggleKeep() && runLoop->Kept() ? 1 : 0;
}
// Whether the zoom stays when another cell is shown.
EMSCRIPTEN_KEEPALIVE int ModderKept() {
  return runLoop != nullptr && runLoop->Kept() ? 1 : 0;
}
// Whether keys of a way to a cell are being typed: the cells shown meanwhile are passed, not
// arrived at.
EMSCRIPTEN_KEEPALIVE int ModderTyping() {
  return runLoop != nullptr && runLoop->Typing() ? 1 : 0;
}
// The fraction of the view a Ctrl+arrow pans.
EMSCRIPTEN_KEEPALIVE int ModderPanFraction() {
  return modder::kPanFraction;
}
// Device pixels a row at a zoom of `columns` device pixels a column, at 4:3.
EMSCRIPTEN_KEEPALIVE int ModderRowsFor(int columns) {
  return modder::RowsFor(columns, false);
}

}  // extern "C"

int main() {
  int status = 1;
  try {
    web::PageFrontend frontend;
    modder::Loop loop("cells.001");
    runLoop = &loop;
    if (const int start = PageStartCell(); start >= 0) loop.StartAt(start);
    modder::LoopFrontend looped(frontend, loop);
    platform::FileTable files;
    platform::Console console(looped, files);
    status = app::RunViewer(console, files);
  } catch (const std::exception& unexpected) {
    std::fprintf(stderr, "cellview: internal error: %s\n", unexpected.what());
  }
  runLoop = nullptr;
  // The runtime keeps main's result to itself once the program has waited for a key.
  web::AnnounceExit(status);
  return status;
}
