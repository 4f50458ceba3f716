// The private X server of the tests with windows, and the reading of its captures.
#include "tests/support/XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/PngImage.h"

namespace testing_support {

using namespace std::chrono_literals;

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// An xwd dump of a 32-bit TrueColor window: a big-endian header of 25 words, the window's
// name, a colour map, then the pixels in the byte order the header names.
std::optional<Image> ParseXwd(const std::string& data) {
  auto word = [&](std::size_t index) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + index * 4;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  };
  if (data.size() < 100) return std::nullopt;
  const std::uint32_t headerSize = word(0), width = word(4), height = word(5);
  const std::uint32_t lsbFirst = word(7) == 0, bitsPerPixel = word(11), bytesPerLine = word(12);
  const std::uint32_t masks[3] = {word(14), word(15), word(16)};
  const std::uint32_t colourCount = word(19);
  const std::size_t start = headerSize + std::size_t{colourCount} * 12;
  if (bitsPerPixel != 32 || data.size() < start + std::size_t{bytesPerLine} * height)
    return std::nullopt;
  Image image{static_cast<int>(width), static_cast<int>(height), {}};
  image.pixels.reserve(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p =
          reinterpret_cast<const unsigned char*>(data.data()) + start + y * bytesPerLine + x * 4;
      const std::uint32_t value = lsbFirst
                                      ? (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                                         std::uint32_t{p[1]} << 8 | p[0])
                                      : (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                         std::uint32_t{p[2]} << 8 | p[3]);
      std::uint32_t rgb = 0;
      for (std::uint32_t mask : masks) rgb = rgb << 8 | (value & mask) >> __builtin_ctz(mask);
      image.pixels.push_back(rgb);
    }
  }
  return image;
}

// The capture as a PNG file for a person to look at.
void WriteCapture(const Image& image, const std::filesystem::path& path) {
  PngImage png{image.width, image.height, {}};
  png.rgb.reserve(image.pixels.size() * 3);
  for (std::uint32_t rgb : image.pixels)
    for (int shift : {16, 8, 0}) png.rgb.push_back(static_cast<std::uint8_t>(rgb >> shift));
  WritePng(png, path);
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& display, int keepFd) {
  const pid_t child = fork();
  if (child != 0) return child;
  const int devNull = open("/dev/null", O_RDWR);
  dup2(devNull, STDIN_FILENO);
  dup2(devNull, STDOUT_FILENO);
  dup2(devNull, STDERR_FILENO);
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keepFd) close(fd);
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
}

// Xvfb on a display number it picks itself, and evilwm, a small window manager, for what
// only a window manager does: fullscreen, and closing a window politely.
bool XServer::Start(std::string& why, bool windowManager) {
  int ready[2];
  if (pipe(ready) != 0) return why = "no pipe", false;
  xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                 std::to_string(width_) + "x" + std::to_string(height_) + "x24", "-nolisten", "tcp",
                 "-noreset"},
                "", ready[1]);
  close(ready[1]);
  std::string number;
  pollfd waitFor{ready[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && poll(&waitFor, 1, 10000) > 0) {
    char buffer[16];
    const ssize_t got = read(ready[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  close(ready[0]);
  if (number.find('\n') == std::string::npos) {
    Shutdown();
    return why = !Which("Xvfb").empty() ? "Xvfb did not start" : "Xvfb is not installed", false;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
  // Xvfb names its display a moment before it takes clients. (-noreset keeps it from
  // resetting, and turning clients away meanwhile, each time its last client leaves.)
  int tries = 0;
  while (Tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).status != 0 && ++tries < 200)
    std::this_thread::sleep_for(25ms);
  if (tries == 200) {
    Shutdown();
    return why = "Xvfb takes no clients", false;
  }
  if (!windowManager) return true;
  if (Which("evilwm").empty()) {
    Shutdown();
    return why = "evilwm is not installed", false;
  }
  // "fixed" is in every X font set; evilwm's own default font may not be installed.
  windowManager_ = Spawn({"evilwm", "-fn", "fixed"}, display_);
  for (tries = 0; tries < 200 && !HasWindowManager(); ++tries) std::this_thread::sleep_for(25ms);
  if (tries == 200) {
    Shutdown();
    return why = "evilwm did not start", false;
  }
  return true;
}

void XServer::Shutdown() {
  Stop(windowManager_);
  Stop(xvfb_);
}

RunResult XServer::Tool(const std::vector<std::string>& argv) const {
  RunOptions options;
  options.timeout = 10s;
  options.extraEnv = {"DISPLAY=" + display_};
  std::vector<std::string> full = argv;
  full[0] = Which(argv[0]);
  if (full[0].empty()) return {127, false, "", argv[0] + " is not installed", {}};
  return Run(full, options);
}

bool XServer::HasWindowManager() const {
  return Tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") !=
         std::string::npos;
}

}  // namespace testing_support
