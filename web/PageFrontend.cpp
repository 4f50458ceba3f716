// The page frontend over the hooks of page.js, reached through Module.page.
#include "web/PageFrontend.h"

#include <emscripten.h>

#include <array>
#include <cstdint>

namespace web {

namespace {

// A key as page.js encodes it: 0x100 | character code, or 0x200 | scan code; -1 for none.
// clang-format off
EM_JS(int, PageNextKey, (), { return Module.page.nextKey(); });
EM_JS(int, PageStopped, (), { return Module.page.stopped() ? 1 : 0; });
EM_JS(void, PagePresent, (int width, int height, const std::uint8_t* pixels,
                          const std::uint8_t* colours), {
  Module.page.present(width, height, HEAPU8.subarray(pixels, pixels + width * height),
                      HEAPU8.subarray(colours, colours + 12));
});
EM_JS(void, PageEnded, (int status), { Module.page.ended(status); });
// Resolves after `milliseconds`, or as soon as a key arrives or the run is stopped.
EM_ASYNC_JS(void, PageWait, (int milliseconds), { await Module.page.wait(milliseconds); });
// clang-format on

void DrawOnCanvas(const platform::Screen& screen) {
  std::array<std::uint8_t, 12> colours{};
  const std::array<platform::Rgb, 4> palette = platform::Palette(screen.Mode());
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colours[i * 3 + 0] = palette[i].r;
    colours[i * 3 + 1] = palette[i].g;
    colours[i * 3 + 2] = palette[i].b;
  }
  PagePresent(screen.Width(), screen.Height(), screen.Pixels().data(), colours.data());
}

// Moves the page's queued keys into the buffer; a key meeting a full buffer is dropped, as
// it would have been when typed.
void TakeKeys(platform::KeyBuffer& keys) {
  for (int code = PageNextKey(); code >= 0; code = PageNextKey()) {
    const char value = static_cast<char>(code & 0xFF);
    keys.Push((code & 0x200) != 0 ? platform::ExtendedKey(value) : platform::KeyText(1, value));
  }
}

}  // namespace

void PageFrontend::Present(const platform::Screen& screen) {
  if (!finished_) DrawOnCanvas(screen);
}

platform::PollResult PageFrontend::Poll(platform::KeyBuffer& keys,
                                        std::chrono::milliseconds maxWait) {
  if (PageStopped()) return platform::PollResult::Quit;
  TakeKeys(keys);
  if (keys.Empty() && maxWait.count() > 0) {
    PageWait(static_cast<int>(maxWait.count()));
    if (PageStopped()) return platform::PollResult::Quit;
    TakeKeys(keys);
  }
  return platform::PollResult::Continue;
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
