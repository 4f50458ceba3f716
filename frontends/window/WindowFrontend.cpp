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
#include <vector>

#include "frontends/window/DisplayConnection.h"
#include "frontends/window/KeyMap.h"
#include "frontends/window/Layout.h"
#include "frontends/window/Screenshot.h"
#include "platform/CellListener.h"
#include "platform/GoToCell.h"
#include "platform/WakeSource.h"
#include "process/Signals.h"
#include "process/TraceFile.h"

namespace window {

namespace {

// The largest zoom, as a multiple of the frame: a 16 x 16 sprite then fills a large screen.
constexpr int kMaxZoom = 64;
// A Ctrl+arrow moves the picture this fraction of the window.
constexpr int kPanFraction = 8;
// Digits the go-to prompt takes: more than any cell number needs.
constexpr std::size_t kPromptDigits = 6;

// When CELLVIEW_TRACE_FRAMES names a file (or a FIFO that a reader holds open), each key press
// and each presented frame is logged there with its CLOCK_MONOTONIC time, for the benchmarks.
// A frame is logged once SDL_UpdateWindowSurface returns, which is after the X server has
// taken the pixels (SDL syncs with it).
class FrameTrace {
 public:
  void Key() {
    if (trace_.Enabled()) trace_.Line("key " + std::to_string(process::MonotonicNanoseconds()));
  }
  void Frame(const platform::Screen& screen) {
    if (trace_.Enabled())
      trace_.Line("frame " + std::to_string(process::MonotonicNanoseconds()) + " " +
                  std::to_string(screen.Width()) + "x" + std::to_string(screen.Height()));
  }

 private:
  process::TraceFile trace_{"CELLVIEW_TRACE_FRAMES"};
};

class WindowFrontend final : public platform::Frontend, public platform::CellListener {
 public:
  WindowFrontend(SDL_Window* window, const WindowOptions& options)
      : window_(window),
        connection_(DisplayConnection(window)),
        squarePixels_(options.squarePixels),
        fileName_(options.fileName) {}
  ~WindowFrontend() override {
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  WindowFrontend(const WindowFrontend&) = delete;
  WindowFrontend& operator=(const WindowFrontend&) = delete;

  void Present(const platform::Screen& screen) override {
    lastScreen_ = screen;
    if (lastScreen_.Mode() != platform::ScreenMode::Graphics) zoom_ = 0;
    // While the way to a cell is typed only the cell arrived at is worth showing.
    if (way_.Pending()) {
      held_ = true;
      return;
    }
    held_ = false;
    if (!shown_) {
      SDL_ShowWindow(window_);
      shown_ = true;
    }
    Draw();
    trace_.Frame(screen);
  }

  platform::PollResult Poll(platform::KeyBuffer& keys, std::chrono::milliseconds maxWait) override {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + maxWait;
    for (;;) {
      if (const auto result = TakeKeys(keys)) return *result;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return platform::PollResult::Continue;
      if (Wait(static_cast<int>(left.count()))) return platform::PollResult::Continue;
    }
  }

  platform::PollResult PollUntilEvent(platform::KeyBuffer& keys) override {
    for (;;) {
      if (const auto result = TakeKeys(keys)) return *result;
      if (Wait(-1)) return platform::PollResult::Continue;
    }
  }

  bool Interactive() const override { return true; }

  void Report(std::string_view reportText) override {
    // The report is read at the size it was printed at, and no key of a way answers it.
    reported_ = true;
    way_.Cancel();
    CloseGoToPrompt();
    zoom_ = 0;
    platform::Frontend::Report(reportText);
  }

 private:
  void CellShown(const platform::ShownCell& cell) override {
    cell_ = cell;
    // A notice is text: no zoom carries to it, and none is made of it.
    if (!cell.drawn) zoom_ = 0;
    if (!prompt_ && !way_.Pending()) ShowTitle();
  }

  void ProblemShown(std::string_view line) override {
    problem_ = line;
    if (!prompt_ && !way_.Pending()) ShowTitle();
  }

  void ShowTitle() {
    const std::string title = prompt_             ? platform::GoToPromptLine(fileName_, *prompt_)
                              : !problem_.empty() ? platform::ProblemLine(fileName_, problem_)
                              : cell_             ? platform::StatusLine(*cell_)
                                                  : platform::StatusLine(fileName_);
    SDL_SetWindowTitle(window_, title.c_str());
  }

  // The zoom, pan and go-to keys are the window's only while a cell's picture is shown and
  // no failure report has come: at the program's prompts and in text mode every key is the
  // program's.
  bool ModderKeysOn() const {
    return cell_ && cell_->drawn && !reported_ &&
           lastScreen_.Mode() == platform::ScreenMode::Graphics;
  }

  // Takes the events come, then gives the poll's result when it has one: a quit, a key
  // typed or a key of the way to a cell. Nothing while the poll may go on waiting.
  std::optional<platform::PollResult> TakeKeys(platform::KeyBuffer& keys) {
    TakeEvents(keys);
    if (quitWanted_ || process::QuitSignalled()) return platform::PollResult::Quit;
    if (!keys.Empty()) return platform::PollResult::Continue;
    if (way_.Pending()) {
      keys.Push(way_.Next());
      return platform::PollResult::Continue;
    }
    if (held_) {
      // The way is typed: the cell arrived at is drawn, and named.
      held_ = false;
      Present(lastScreen_);
      ShowTitle();
    }
    return std::nullopt;
  }

  // Handles every event that has come, redrawing when asked to, until none is left.
  void TakeEvents(platform::KeyBuffer& keys) {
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

  void Handle(const SDL_Event& event, platform::KeyBuffer& keys) {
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
        // A held hotkey acts once, not at the typematic rate.
        if (press.hotkey && !event.key.repeat) Run(*press.hotkey);
        if (prompt_) {
          PromptKey(event.key.keysym.sym);
        } else if (!(ModderKeysOn() && ModderKey(event.key.keysym.sym, event.key.keysym.mod)) &&
                   press.key) {
          keys.Push(*press.key);
        }
        break;
      }
      case SDL_TEXTINPUT:
        for (const platform::KeyText& key : translator_.TextInput(event.text.text)) {
          if (prompt_)
            PromptText(key);
          else if (!(ModderKeysOn() && ZoomKey(key)))
            keys.Push(key);
        }
        break;
      case SDL_MOUSEWHEEL:
        if (ModderKeysOn() && !prompt_ && event.wheel.y != 0) {
          int x = 0, y = 0;
          SDL_GetMouseState(&x, &y);
          ZoomBy(event.wheel.y > 0 ? 1 : -1, x, y);
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) dragging_ = true;
        break;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) dragging_ = false;
        break;
      case SDL_MOUSEMOTION:
        if (dragging_ && ModderKeysOn() && zoom_ > 0) PanBy(event.motion.xrel, event.motion.yrel);
        break;
      default:
        break;
    }
  }

  // Ctrl+G opens the go-to prompt; Ctrl+arrows pan a zoomed picture. Whether it took the key.
  bool ModderKey(SDL_Keycode key, std::uint16_t modifiers) {
    const bool ctrl = (modifiers & KMOD_CTRL) != 0 && (modifiers & (KMOD_ALT | KMOD_SHIFT)) == 0;
    if (!ctrl) return false;
    if (key == SDLK_g) {
      prompt_ = std::string();
      ShowTitle();
      return true;
    }
    if (zoom_ == 0) return false;
    const Size window = WindowSize();
    const int stepX = std::max(1, window.width / kPanFraction);
    const int stepY = std::max(1, window.height / kPanFraction);
    switch (key) {
      case SDLK_LEFT:
        return PanBy(stepX, 0), true;
      case SDLK_RIGHT:
        return PanBy(-stepX, 0), true;
      case SDLK_UP:
        return PanBy(0, stepY), true;
      case SDLK_DOWN:
        return PanBy(0, -stepY), true;
      default:
        return false;
    }
  }

  // + (or =) and - zoom around the centre, 0 goes back to fit. Whether it took the key.
  bool ZoomKey(const platform::KeyText& key) {
    const Size window = WindowSize();
    if (key == "+" || key == "=") return ZoomBy(1, window.width / 2, window.height / 2), true;
    if (key == "-") return ZoomBy(-1, window.width / 2, window.height / 2), true;
    if (key == "0") return ZoomTo(0), true;
    return false;
  }

  void PromptKey(SDL_Keycode key) {
    if (key == SDLK_ESCAPE) {
      CloseGoToPrompt();
    } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
      const std::optional<int> target = platform::CellNumber(*prompt_);
      CloseGoToPrompt();
      if (target && cell_) way_.Plan(*target, cell_->count);
    } else if (key == SDLK_BACKSPACE && !prompt_->empty()) {
      prompt_->pop_back();
      ShowTitle();
    }
  }

  void PromptText(const platform::KeyText& key) {
    if (key.size() != 1 || key[0] < '0' || key[0] > '9' || prompt_->size() >= kPromptDigits) return;
    *prompt_ += key;
    ShowTitle();
  }

  void CloseGoToPrompt() {
    if (!prompt_) return;
    prompt_.reset();
    ShowTitle();
  }

  Size WindowSize() const {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    return surface ? Size{surface->w, surface->h} : Size{};
  }
  Size ScreenSize() const { return {lastScreen_.Width(), lastScreen_.Height()}; }

  Rect Placement() const {
    if (zoom_ > 0) return view_;
    return PictureRect(WindowSize(), ScreenSize(), squarePixels_);
  }

  // Zooms `steps` whole multiples from the one shown, never below fit.
  void ZoomBy(int steps, int anchorX, int anchorY) {
    const int fit = FitMultiple(WindowSize(), ScreenSize(), squarePixels_);
    const int shown = zoom_ > 0 ? zoom_ : fit;
    ZoomTo(std::clamp(shown + steps, 0, kMaxZoom), anchorX, anchorY);
  }

  void ZoomTo(int multiple, int anchorX = 0, int anchorY = 0) {
    const Size window = WindowSize();
    const int fit = FitMultiple(window, ScreenSize(), squarePixels_);
    const int zoom = multiple > fit ? multiple : 0;
    if (zoom == zoom_) return;
    if (zoom > 0)
      view_ =
          ZoomedAround(Placement(), zoom, ScreenSize(), squarePixels_, anchorX, anchorY, window);
    zoom_ = zoom;
    redrawWanted_ = true;
  }

  void PanBy(int dx, int dy) {
    view_ = KeptInWindow({view_.x + dx, view_.y + dy, view_.width, view_.height}, WindowSize());
    redrawWanted_ = true;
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
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;  // a window of no size has no surface
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const auto palette = platform::Palette(lastScreen_.Mode());
    SurfaceColours colours{SDL_MapRGB(surface->format, 0, 0, 0), {}};
    for (std::size_t i = 0; i < palette.size(); ++i)
      colours.palette[i] = SDL_MapRGB(surface->format, palette[i].r, palette[i].g, palette[i].b);
    if (zoom_ > 0) {
      // A window resized under a zoom keeps the zoom if it is still above fit.
      if (zoom_ <= FitMultiple({surface->w, surface->h}, ScreenSize(), squarePixels_))
        zoom_ = 0;
      else
        view_ = KeptInWindow(view_, {surface->w, surface->h});
    }
    const Rect picture = Placement();
    DrawScaled(lastScreen_, colours, picture,
               {static_cast<std::uint8_t*>(surface->pixels), surface->w, surface->h, surface->pitch,
                surface->format->BytesPerPixel});
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window_);
  }

  SDL_Window* window_;
  int connection_;  // the X connection's descriptor, or -1
  bool squarePixels_;
  std::string fileName_;
  std::optional<platform::ShownCell> cell_;  // the cell last shown
  std::string problem_;                      // shown in its place until the next cell, if any
  bool reported_ = false;                    // a failure report has come
  std::optional<std::string> prompt_;        // the go-to prompt's digits, while it is open
  platform::GoToCellKeys way_;               // keys still to type on the way to a cell
  bool held_ = false;                        // a screen came while the way was typed
  int zoom_ = 0;                             // a multiple of the frame above fit, or 0: fit
  Rect view_;                                // where the zoomed picture lies in the window
  bool dragging_ = false;
  bool shown_ = false;  // the window stays hidden until there is a screen to show
  bool redrawWanted_ = false;
  bool quitWanted_ = false;
  platform::Screen lastScreen_;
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
