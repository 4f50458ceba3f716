// A private X server for tests of programs with windows: Xvfb on a display number of its
// own, with a small window manager when one is asked for, and captures read from xwd.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace testing_support {

// Whether the tests run in CI, where a missing X server is a failure, not a skip.
bool InCi();

// A capture: 0xRRGGBB per pixel.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // How many pixels of `colour` lie in [left, right) x [top, bottom).
  int Count(int left, int top, int right, int bottom, std::uint32_t colour) const {
    int count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) count += At(x, y) == colour;
    return count;
  }
  bool All(int left, int top, int right, int bottom, std::uint32_t colour) const {
    return Count(left, top, right, bottom, colour) == (right - left) * (bottom - top);
  }
};

// An xwd dump of a 32-bit TrueColor window, or nothing when it is not one.
std::optional<Image> ParseXwd(const std::string& data);

// The capture as a PNG file for a person to look at.
void WriteCapture(const Image& image, const std::filesystem::path& path);

// Starts `argv` with DISPLAY set to `display` (unless empty), its standard streams on
// /dev/null and every descriptor but `keepFd` closed.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& display, int keepFd = -1);
// Ends a process Spawn started, and waits for it.
void Stop(pid_t& pid);

class XServer {
 public:
  XServer(int width, int height) : width_(width), height_(height) {}
  ~XServer() { Shutdown(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Starts Xvfb with one screen of the size given, and evilwm when `windowManager`; false
  // with `why` set when it cannot.
  bool Start(std::string& why, bool windowManager = true);
  void Shutdown();

  const std::string& Display() const { return display_; }
  // Runs a tool found on PATH against this display.
  RunResult Tool(const std::vector<std::string>& argv) const;

 private:
  bool HasWindowManager() const;

  int width_, height_;
  pid_t xvfb_ = -1;
  pid_t windowManager_ = -1;
  std::string display_;
};

}  // namespace testing_support
