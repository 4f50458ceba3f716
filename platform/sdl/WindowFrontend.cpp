// The SDL2 window frontend. It draws through the window surface, with no OpenGL, so that it
// starts as fast and stays as small as a bare SDL2 window does.
#include "platform/sdl/WindowFrontend.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/Signals.h"
#include "platform/TraceFile.h"
#include "platform/sdl/DisplayConnection.h"
#include "platform/sdl/KeyMap.h"
#include "platform/sdl/Layout.h"
#include "platform/sdl/Screenshot.h"

namespace platform {

namespace {

constexpr const char* kTitle = "cellview";

// When CELLVIEW_TRACE_FRAMES names a file (or a FIFO that a reader holds open), each key press
// and each presented frame is logged there with its CLOCK_MONOTONIC time, for the benchmarks.
// A frame is logged once SDL_UpdateWindowSurface returns, which is after the X server has
// taken the pixels (SDL syncs with it).
class FrameTrace {
 public:
  void Key() {
    if (trace_.Enabled()) trace_.Line("key " + std::to_string(MonotonicNanoseconds()));
  }
  void Frame(const Screen& screen) {
    if (trace_.Enabled())
      trace_.Line("frame " + std::to_string(MonotonicNanoseconds()) + " " +
                  std::to_string(screen.Width()) + "x" + std::to_string(screen.Height()));
  }

 private:
  TraceFile trace_{"CELLVIEW_TRACE_FRAMES"};
};

class WindowFrontend final : public Frontend {
 public:
  WindowFrontend(SDL_Window* window, bool squarePixels)
      : window_(window), connection_(DisplayConnection(window)), squarePixels_(squarePixels) {}
  ~WindowFrontend() override {
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  WindowFrontend(const WindowFrontend&) = delete;
  WindowFrontend& operator=(const WindowFrontend&) = delete;

  void Present(const Screen& screen) override {
    lastScreen_ = screen;
    if (!shown_) {
      SDL_ShowWindow(window_);
      shown_ = true;
    }
    Draw();
    trace_.Frame(screen);
  }

  PollResult Poll(KeyBuffer& keys, std::chrono::milliseconds maxWait) override {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + maxWait;
    for (;;) {
      TakeEvents(keys);
      if (quitWanted_ || QuitSignalled()) return PollResult::Quit;
      if (!keys.Empty()) return PollResult::Continue;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return PollResult::Continue;
      Wait(static_cast<int>(left.count()));
    }
  }

  bool Interactive() const override { return true; }

 private:
  // Handles every event that has come, redrawing when asked to, until none is left.
  void TakeEvents(KeyBuffer& keys) {
    SDL_Event event;
    for (;;) {
      while (SDL_PollEvent(&event)) Handle(event, keys);
      if (!redrawWanted_) return;
      redrawWanted_ = false;
      if (shown_) Draw();
    }
  }

  // Sleeps until an event may have come, or for `milliseconds`. On X11 this waits on the
  // connection itself rather than in SDL_WaitEventTimeout: SDL 2.26 answers that wait by
  // sending the window a wakeup message over a second connection, and one still on its way
  // when the window is destroyed at the end kills the program with an X error. The events
  // were all taken just before, so nothing can lie unread in Xlib's queue.
  void Wait(int milliseconds) {
    if (connection_ < 0) {
      SDL_WaitEventTimeout(nullptr, milliseconds);
      return;
    }
    pollfd ready{connection_, POLLIN, 0};
    poll(&ready, 1, milliseconds);
  }

  void Handle(const SDL_Event& event, KeyBuffer& keys) {
    switch (event.type) {
      case SDL_QUIT:
        quitWanted_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) quitWanted_ = true;
        // The X server keeps no copy of the window's pixels: redraw whenever it asks.
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          redrawWanted_ = true;
        break;
      case SDL_KEYDOWN: {
        trace_.Key();
        const KeyPress press = translator_.KeyDown(event.key.keysym.sym, event.key.keysym.mod);
        if (press.key) keys.Push(*press.key);
        // A held hotkey acts once, not at the typematic rate.
        if (press.hotkey && !event.key.repeat) Run(*press.hotkey);
        break;
      }
      case SDL_TEXTINPUT:
        for (const KeyText& key : translator_.TextInput(event.text.text)) keys.Push(key);
        break;
      default:
        break;
    }
  }

  void Run(Hotkey hotkey) {
    switch (hotkey) {
      case Hotkey::ToggleFullscreen: {
        const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
        SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        redrawWanted_ = true;
        break;
      }
      case Hotkey::Screenshot:
        if (shown_) Screenshot();
        break;
    }
  }

  void Screenshot() {
    try {
      const std::filesystem::path name = SaveScreenshot(lastScreen_, ".");
      std::fprintf(stderr, "cellview: saved %s\n", name.c_str());
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "cellview: no screenshot: %s\n", failure.what());
    }
  }

  void Draw() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;  // a window of no size has no surface
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const auto palette = Palette(lastScreen_.Mode());
    SurfaceColours colours{SDL_MapRGB(surface->format, 0, 0, 0), {}};
    for (std::size_t i = 0; i < palette.size(); ++i)
      colours.palette[i] = SDL_MapRGB(surface->format, palette[i].r, palette[i].g, palette[i].b);
    const Rect picture = PictureRect({surface->w, surface->h},
                                     {lastScreen_.Width(), lastScreen_.Height()}, squarePixels_);
    DrawScaled(lastScreen_, colours, picture,
               {static_cast<std::uint8_t*>(surface->pixels), surface->w, surface->h, surface->pitch,
                surface->format->BytesPerPixel});
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window_);
  }

  SDL_Window* window_;
  int connection_;  // the X connection's descriptor, or -1
  bool squarePixels_;
  bool shown_ = false;  // the window stays hidden until there is a screen to show
  bool redrawWanted_ = false;
  bool quitWanted_ = false;
  Screen lastScreen_;
  KeyTranslator translator_;
  FrameTrace trace_;
};

}  // namespace

std::unique_ptr<Frontend> OpenWindowFrontend(const WindowOptions& options, std::string& error) {
  // With neither display named, probing SDL's drivers only prints their own complaints.
  const auto named = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
  };
  if (!named("SDL_VIDEODRIVER") && !named("DISPLAY") && !named("WAYLAND_DISPLAY")) {
    error = "no display";
    return nullptr;
  }
  // Without this SDL would draw the window surface through an OpenGL texture.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  // With no display SDL falls back to drivers that show nothing; nobody would see the window.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (driver == "offscreen" || driver == "dummy") {
    error = "no display, only SDL's " + driver + " video driver";
    SDL_Quit();
    return nullptr;
  }
  const Size size = InitialWindowSize(options.scale, options.squarePixels);
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        size.width, size.height, flags);
  if (window == nullptr) {
    error = SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  // Only keys, text and window events matter; SDL drops the rest as they come.
  for (Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL,
                      SDL_KEYUP, SDL_TEXTEDITING})
    SDL_EventState(type, SDL_IGNORE);
  SDL_StartTextInput();
  return std::make_unique<WindowFrontend>(window, options.squarePixels);
}

}  // namespace platform
