// The SDL2 window frontend. It draws through the window surface, with no OpenGL, so that it
// starts as fast and stays as small as a bare SDL2 window does.
#include "frontends/window/WindowFrontend.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontends/window/DisplayConnection.h"
#include "frontends/window/KeyMap.h"
#include "frontends/window/Layout.h"
#include "frontends/window/Screenshot.h"
#include "frontends/window/StatusBar.h"
#include "pc/Display.h"
#include "platform/CellListener.h"
#include "platform/WakeSource.h"
#include "process/Signals.h"
#include "process/TraceFile.h"

namespace window {

namespace {

using platform::CellListener;
using platform::Frontend;
using platform::KeyBuffer;
using platform::KeyText;
using platform::Listeners;
using platform::PollResult;
using platform::Rgb;
using platform::Screen;
using platform::ShownCell;

// When CELLVIEW_TRACE_FRAMES names a file (or a FIFO that a reader holds open), each key press
// and each presented frame is logged there with its CLOCK_MONOTONIC time, for the benchmarks
// and the tests.
// A frame is logged once SDL_UpdateWindowSurface returns, which is after the X server has
// taken the pixels (SDL syncs with it).
class FrameTrace {
 public:
  void Key() {
    if (trace_.Enabled()) trace_.Line("key " + std::to_string(process::MonotonicNanoseconds()));
  }
  // A frame of colour 0 only is marked "blank".
  void Frame(const Screen& screen) {
    if (!trace_.Enabled()) return;
    const bool blank = std::all_of(screen.Pixels().begin(), screen.Pixels().end(),
                                   [](std::uint8_t pixel) { return pixel == 0; });
    trace_.Line("frame " + std::to_string(process::MonotonicNanoseconds()) + " " +
                std::to_string(screen.Width()) + "x" + std::to_string(screen.Height()) +
                (blank ? " blank" : ""));
  }

 private:
  process::TraceFile trace_{"CELLVIEW_TRACE_FRAMES"};
};

class WindowFrontend final : public Frontend, public CellListener {
 public:
  WindowFrontend(SDL_Window* window, const WindowOptions& options)
      : window_(window),
        connection_(DisplayConnection(window)),
        ownLoop_(options.loop ? std::nullopt
                              : std::optional<modder::Loop>(std::in_place, options.fileName,
                                                            options.squarePixels)),
        loop_(options.loop ? *options.loop : *ownLoop_) {}
  ~WindowFrontend() override {
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  WindowFrontend(const WindowFrontend&) = delete;
  WindowFrontend& operator=(const WindowFrontend&) = delete;

  // The loop it runs behind has held the screens on the way to a cell: each one that comes
  // is drawn.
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
      if (const auto result = TakeKeys(keys)) return *result;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return PollResult::Continue;
      if (Wait(static_cast<int>(left.count()))) return PollResult::Continue;
    }
  }

  PollResult PollUntilEvent(KeyBuffer& keys) override {
    for (;;) {
      if (const auto result = TakeKeys(keys)) return *result;
      if (Wait(-1)) return PollResult::Continue;
    }
  }

  bool Interactive() const override { return true; }

  Listeners Listening() override { return {.cells = this}; }

  void Report(std::string_view reportText) override {
    Frontend::Report(reportText);
    StatusChanged();
  }

 private:
  void CellShown(const ShownCell&) override { StatusChanged(); }
  void ProblemShown(std::string_view) override { StatusChanged(); }

  // The title, and the bar where it is drawn, say what the loop says.
  void StatusChanged() {
    const std::string status = loop_.Status();
    if (status == title_) return;
    title_ = status;
    SDL_SetWindowTitle(window_, title_.c_str());
    if (barShown_) redrawWanted_ = true;
  }

  // Takes the events come, then gives the poll's result when it has one: a quit, a key
  // typed, or a way to a cell to type. Nothing while the poll may go on waiting.
  std::optional<PollResult> TakeKeys(KeyBuffer& keys) {
    TakeEvents(keys);
    if (quitWanted_ || process::QuitSignalled()) return PollResult::Quit;
    if (!keys.Empty() || loop_.Typing()) return PollResult::Continue;
    return std::nullopt;
  }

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

  // Sleeps until an event may have come, or for `milliseconds` (-1: however long it takes);
  // whether a wake source asked the poll to return. On X11 this waits on the connection
  // itself, with the quit-signal pipe and the wake sources, rather than in
  // SDL_WaitEventTimeout: SDL 2.26 answers that wait by sending the window a wakeup message
  // over a second connection, and one still on its way when the window is destroyed at the
  // end kills the program with an X error. The events were all taken just before, so
  // nothing can lie unread in Xlib's queue.
  bool Wait(int milliseconds) {
    if (connection_ < 0) {
      // Without a connection to poll a quit signal could not wake SDL's wait: there the
      // window still wakes every frame.
      SDL_WaitEventTimeout(nullptr, milliseconds < 0 ? platform::kFrameMilliseconds : milliseconds);
      return false;
    }
    // The quit-signal pipe and a watched file's descriptors end the wait too.
    std::vector<pollfd> ready{{connection_, POLLIN, 0}};
    if (const int quit = process::QuitSignalDescriptor(); quit >= 0)
      ready.push_back({quit, POLLIN, 0});
    const std::size_t own = ready.size();
    if (platform::PollWithWake(ready, milliseconds) <= 0) return false;
    return platform::AnyWoke(ready, own);
  }

  // The loop acted on the view: draw it again, and say it.
  void Acted(bool taken) {
    if (!taken) return;
    redrawWanted_ = true;
    StatusChanged();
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
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) Acted(loop_.PointAt(std::nullopt, View()));
        break;
      case SDL_KEYDOWN: {
        trace_.Key();
        const KeyPress press = translator_.KeyDown(event.key.keysym.sym, event.key.keysym.mod);
        // A held hotkey acts once, not at the typematic rate.
        if (press.hotkey && !event.key.repeat) Run(*press.hotkey);
        if (press.key && !ModderKey(*press.key)) keys.Push(*press.key);
        break;
      }
      case SDL_TEXTINPUT:
        for (const KeyText& key : translator_.TextInput(event.text.text))
          if (!ModderKey(key)) keys.Push(key);
        break;
      case SDL_MOUSEWHEEL:
        if (event.wheel.y != 0) {
          int x = 0, y = 0;
          SDL_GetMouseState(&x, &y);
          Acted(loop_.ZoomAround(event.wheel.y > 0 ? 1 : -1, x, y, View()));
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) dragging_ = true;
        break;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) dragging_ = false;
        break;
      case SDL_MOUSEMOTION:
        if (dragging_) Acted(loop_.PanBy(event.motion.xrel, event.motion.yrel, View()));
        Acted(loop_.PointAt(std::pair{event.motion.x, event.motion.y}, View()));
        break;
      default:
        break;
    }
  }

  // The modder's keys (the PC's key texts the press gives) are the loop's to take: whether
  // it took `key` from the program. The inspector starts at the pixel under the mouse.
  bool ModderKey(const KeyText& key) {
    const bool inspecting = loop_.Inspecting();
    const bool taken = loop_.Key(key, View());
    if (taken && !inspecting && loop_.Inspecting()) PointAtMouse();
    Acted(taken);
    return taken;
  }

  void PointAtMouse() {
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    loop_.PointAt(std::pair{x, y}, View());
  }

  Size WindowSize() const {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    return surface ? Size{surface->w, surface->h} : Size{};
  }

  // Whether the title can be seen: not fullscreen, and a window manager that draws a title
  // bar (a border above the window tall enough for one).
  bool TitleSeen() const {
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0) return false;
    // Where the window manager says nothing of its frame, nothing says a title is drawn.
    int top = 0;
    return SDL_GetWindowBordersSize(window_, &top, nullptr, nullptr, nullptr) == 0 &&
           top >= kStatusBarHeight / 2;
  }

  // The part of the window the picture is placed in: all of it, but the status bar's rows.
  Size View() const {
    Size window = WindowSize();
    if (barShown_) window.height = std::max(0, window.height - kStatusBarHeight);
    return window;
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
    const process::Result<std::filesystem::path> name = SaveScreenshot(lastScreen_, ".");
    if (name)
      std::fprintf(stderr, "cellview: saved %s\n", name->c_str());
    else
      std::fprintf(stderr, "cellview: no screenshot: %s\n", name.error.c_str());
  }

  void Draw() {
    StatusChanged();
    loop_.TitleSeen(TitleSeen());
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;  // a window of no size has no surface
    barShown_ = loop_.StatusBarShown() && surface->h > kStatusBarHeight;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const auto palette = platform::Palette(lastScreen_.Mode());
    SurfaceColours colours{SDL_MapRGB(surface->format, 0, 0, 0), {}};
    for (std::size_t i = 0; i < palette.size(); ++i)
      colours.palette[i] = SDL_MapRGB(surface->format, palette[i].r, palette[i].g, palette[i].b);
    const Size view = View();
    const Surface pixels{static_cast<std::uint8_t*>(surface->pixels), surface->w, surface->h,
                         surface->pitch, surface->format->BytesPerPixel};
    DrawScaled(lastScreen_, colours, loop_.Placement(view),
               {pixels.pixels, view.width, view.height, pixels.pitch, pixels.bytesPerPixel});
    if (barShown_) {
      const Rgb ink = pc::kGraphicsPalette[3];
      DrawStatusBar(title_, SDL_MapRGB(surface->format, ink.r, ink.g, ink.b), colours, pixels);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window_);
  }

  SDL_Window* window_;
  int connection_;                       // the X connection's descriptor, or -1
  std::optional<modder::Loop> ownLoop_;  // where no loop was given
  modder::Loop& loop_;
  std::string title_;  // the status line shown
  bool barShown_ = false;
  bool dragging_ = false;
  bool shown_ = false;  // the window stays hidden until there is a screen to show
  bool redrawWanted_ = false;
  bool quitWanted_ = false;
  Screen lastScreen_;
  KeyTranslator translator_;
  FrameTrace trace_;
};

}  // namespace

process::Result<std::unique_ptr<platform::Frontend>> OpenWindowFrontend(
    const WindowOptions& options) {
  // With neither display named, probing SDL's drivers only prints their own complaints.
  const auto named = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
  };
  if (!named("SDL_VIDEODRIVER") && !named("DISPLAY") && !named("WAYLAND_DISPLAY")) {
    return process::Error{"no display"};
  }
  // Xlib reads a title in the character set of LC_CTYPE, and SDL hands it UTF-8: in the C
  // locale every non-ASCII character of the status line would come out garbled in WM_NAME,
  // and _NET_WM_NAME would not change at all.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  // Without this SDL would draw the window surface through an OpenGL texture.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Signals are the process's to handle, not SDL's: SDL would take SIGINT and SIGTERM for
  // itself, or not, depending on who came first.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return process::Error{SDL_GetError()};
  // With no display SDL falls back to drivers that show nothing; nobody would see the window.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (driver == "offscreen" || driver == "dummy") {
    SDL_Quit();
    return process::Error{"no display, only SDL's " + driver + " video driver"};
  }
  const Size size = InitialWindowSize(options.scale, options.squarePixels);
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const std::string title = platform::StatusLine(options.fileName);
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, size.width, size.height, flags);
  if (window == nullptr) {
    process::Error failed{SDL_GetError()};
    SDL_Quit();
    return failed;
  }
  // Keys, text, window events and the mouse's for zoom and pan matter; SDL drops the rest as
  // they come.
  for (Uint32 type : {SDL_KEYUP, SDL_TEXTEDITING}) SDL_EventState(type, SDL_IGNORE);
  SDL_StartTextInput();
  // Only once the window is open: a terminal tried after a window that could not open wants
  // SIGINT for itself.
  process::QuitOnInterrupt();
  return std::make_unique<WindowFrontend>(window, options);
}

}  // namespace window
