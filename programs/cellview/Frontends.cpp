// The frontend the command line asks for. The headless one is linked; the window and the
// terminal are modules loaded when asked for, from the build tree's frontends/ beside the
// program or from the installation's library directory, both found from where the program
// itself is (never from the environment). A module that was not built, or cannot be
// loaded, is said so.
#include "programs/cellview/Frontends.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string_view>
#include <utility>

#include "frontends/headless/HeadlessFrontend.h"
#include "frontends/headless/KeyList.h"
#include "frontends/terminal/TerminalFrontend.h"
#include "frontends/window/WindowFrontend.h"

namespace cellview {

namespace {

#ifdef CELLVIEW_WINDOW_MODULE
constexpr bool kWindowBuilt = true;
#else
constexpr bool kWindowBuilt = false;
#endif
#ifdef CELLVIEW_TERMINAL_MODULE
constexpr bool kTerminalBuilt = true;
#else
constexpr bool kTerminalBuilt = false;
#endif

// The directory the running program is in, with its trailing slash.
std::string ProgramDirectory() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  const std::string_view self(path, static_cast<std::size_t>(length));
  return std::string(self.substr(0, self.rfind('/') + 1));
}

// The entry `entry` of the module `file`, loaded once for the run and never unloaded (its
// frontend's code runs until the end); nothing, with the reason in `why`, when it cannot be.
const void* ModuleEntry(const char* file, const char* entry, std::string& why) {
  const std::string directory = ProgramDirectory();
  std::string_view places = CELLVIEW_MODULE_DIRS;
  for (;;) {
    const std::size_t colon = places.find(':');
    const std::string path = directory + std::string(places.substr(0, colon)) + "/" + file;
    if (::access(path.c_str(), F_OK) == 0) {
      void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      const void* found = module ? ::dlsym(module, entry) : nullptr;
      if (found == nullptr) why = "cannot load " + path + ": " + ::dlerror();
      return found;
    }
    if (colon == std::string_view::npos) break;
    places.remove_prefix(colon + 1);
  }
  why = "cannot find " + std::string(file) + " beside " + directory;
  return nullptr;
}

template <class Module>
const Module* LoadModule(const char* file, const char* entry, std::string& why) {
  static std::string reason;
  static const auto* module = static_cast<const Module*>(ModuleEntry(file, entry, reason));
  why = reason;
  return module;
}

const window::WindowModule* WindowModule(std::string& why) {
  if (!kWindowBuilt) {
    why = window::kWindowNotBuilt;
    return nullptr;
  }
  return LoadModule<window::WindowModule>(window::kWindowModuleFile, window::kWindowModuleEntry,
                                          why);
}

const terminal::TerminalModule* TerminalModule(std::string& why) {
  if (!kTerminalBuilt) {
    why = terminal::kTerminalNotBuilt;
    return nullptr;
  }
  return LoadModule<terminal::TerminalModule>(terminal::kTerminalModuleFile,
                                              terminal::kTerminalModuleEntry, why);
}

terminal::TerminalOptions TerminalOptionsOf(const CommandLine& line, modder::Loop* loop = nullptr) {
  terminal::TerminalOptions options;
  options.loop = loop;
  options.forcedMode = line.terminalMode;
  options.fileName = line.cellFile;
  return options;
}

std::unique_ptr<platform::Frontend> OpenTerminal(const CommandLine& line, modder::Loop& loop) {
  // The terminal's picture keeps its shape itself: its pixels are square to the loop; and it
  // has no pointer, so the arrows move the inspector's cursor.
  loop.SquarePixels(true);
  loop.ArrowsMoveCursor(true);
  std::string why;
  const terminal::TerminalModule* module = TerminalModule(why);
  if (module == nullptr) {
    Complain(why + (kTerminalBuilt ? "" : "; use --headless"));
    return nullptr;
  }
  process::Result<std::unique_ptr<platform::Frontend>> terminal =
      module->open(TerminalOptionsOf(line, &loop));
  if (!terminal) {
    Complain(terminal.error);
    return nullptr;
  }
  return std::move(*terminal);
}

}  // namespace

std::unique_ptr<platform::Frontend> OpenFrontend(const CommandLine& line, bool& inTerminal,
                                                 modder::Loop& loop) {
  inTerminal = false;
  if (line.headless) {
    headless::HeadlessOptions options;
    // The command line has checked the list already.
    if (!line.keyList.empty()) options.keys = *headless::ParseKeyList(line.keyList);
    options.dumpPng = line.dumpPng;
    options.dumpText = line.dumpText;
    options.waitAtEnd = line.watch;
    return std::make_unique<headless::HeadlessFrontend>(std::move(options));
  }
  if (line.terminal || !line.terminalMode.empty()) {
    inTerminal = true;
    return OpenTerminal(line, loop);
  }
  window::WindowOptions windowOptions = line.window;
  windowOptions.fileName = line.cellFile;
  windowOptions.loop = &loop;
  std::string why;
  const window::WindowModule* module = WindowModule(why);
  process::Result<std::unique_ptr<platform::Frontend>> window =
      module ? module->open(windowOptions) : process::Error{why};
  if (window) return std::move(*window);
  // With no display, a terminal on standard output is the next best screen.
  if (kTerminalBuilt && isatty(STDOUT_FILENO)) {
    inTerminal = true;
    return OpenTerminal(line, loop);
  }
  if (module != nullptr)
    Complain("cannot open a window (" + window.error + "); set DISPLAY, or run with --headless");
  else
    Complain(window.error);
  return nullptr;
}

std::string DescribeTerminal(const CommandLine& line) {
  std::string why;
  const terminal::TerminalModule* module = TerminalModule(why);
  return module ? module->describe(TerminalOptionsOf(line)) : why + "\n";
}

}  // namespace cellview
