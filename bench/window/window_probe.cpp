// Measures a windowed program from the outside, on the X server in DISPLAY: the time from its
// start to its first picture, its peak memory with the picture on show, its CPU time while
// idle, and the time from a key sent through XTest (as xdotool sends keys) to the next frame.
//
// Frames and keys are timed by the program itself: with CELLVIEW_TRACE_FRAMES naming a FIFO,
// it writes "key NS" when it takes a key event and "frame NS WxH" once SDL_UpdateWindowSurface
// has returned, NS being CLOCK_MONOTONIC nanoseconds. SDL syncs with the X server before that
// call returns, so the frame is then in the server's framebuffer. The probe takes its own
// CLOCK_MONOTONIC reading just before fork() and just before sending each key; the clocks are
// the same clock. --pixel-keys checks the trace from outside: it times each key to the moment
// an X client (this probe) reads a changed pixel at the screen's centre. --saves times a
// watched file's saves the same way: from just before the save to the pixel changed.
//
//   window_probe cells COUNT DIR           writes DIR/cells.001 with COUNT full-screen cells
//   window_probe versions DIR              writes DIR/a.001 and DIR/b.001, one full-screen cell
//                                          each, of two colours
//   window_probe run [options] -- PROGRAM [ARGS...]
//     --settle MS      wait after the first picture before reading memory (default 500)
//     --idle S         seconds of idle CPU to measure (default 0: none)
//     --keys N         Right presses timed by the trace (default 0)
//     --pixel-keys N   Right presses timed by reading the screen (default 0)
//     --saves N        saves of cells.001 in the working directory (which PROGRAM watches),
//                      a.001 and b.001 in turn, two renamed onto it, then two written over it
//                      in place, and so on; each timed to the changed pixel (default 0)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixture/CellFileBuilder.h"

namespace {

long long Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "window_probe: %s\n", why.c_str());
  std::exit(1);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool WriteBytes(const std::string& path, const fixture::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int MakeCells(int count, const std::string& dir) {
  fixture::CellFileBuilder builder;
  // Colours 1, 2, 3 in turn, so that every step to the next cell changes every pixel.
  for (int k = 0; k < count; ++k)
    builder.Add(fixture::PictureCell(160, 200, [k](int, int) { return 1 + k % 3; }));
  return WriteBytes(dir + "/cells.001", builder.Build()) ? 0 : 1;
}

int MakeVersions(const std::string& dir) {
  const auto version = [](int colour) {
    return fixture::CellFileBuilder()
        .Add(fixture::PictureCell(160, 200, [colour](int, int) { return colour; }))
        .Build();
  };
  return WriteBytes(dir + "/a.001", version(1)) && WriteBytes(dir + "/b.001", version(2)) ? 0 : 1;
}

fixture::Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return fixture::Bytes(std::istreambuf_iterator<char>(in), {});
}

// Saves `bytes` as cells.001: written beside it and renamed onto it, or written over it in
// place (truncated, written, closed), as editors save.
void Save(const fixture::Bytes& bytes, bool rename) {
  const char* path = rename ? ".cells.001.saving" : "cells.001";
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    Die(std::string("cannot write ") + path);
  close(fd);
  if (rename && std::rename(path, "cells.001") != 0) Die("cannot rename onto cells.001");
}

// The program's trace, read line by line from a FIFO that the probe holds open both ways, so
// that it never sees an end while the program starts.
class Trace {
 public:
  Trace() {
    char pattern[] = "/tmp/window-probe-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Die("no temporary directory");
    dir_ = pattern;
    path_ = dir_ + "/trace";
    if (mkfifo(path_.c_str(), 0600) != 0) Die("no FIFO");
    fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) Die("cannot open the FIFO");
  }
  ~Trace() {
    close(fd_);
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  const std::string& Path() const { return path_; }

  // The next line, waiting up to `timeoutMs`.
  std::optional<std::string> Next(int timeoutMs) {
    const long long deadline = Now() + timeoutMs * 1000000LL;
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const long long left = (deadline - Now()) / 1000000;
      pollfd wait{fd_, POLLIN, 0};
      if (left < 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t got = read(fd_, chunk, sizeof chunk);
      if (got > 0) buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Waits for a line starting with `kind` (and ending with `suffix`); gives its time.
  std::optional<long long> WaitFor(const std::string& kind, const std::string& suffix,
                                   int timeoutMs) {
    while (auto line = Next(timeoutMs)) {
      std::istringstream fields(*line);
      std::string word, size;
      long long time = 0;
      fields >> word >> time >> size;
      if (word == kind && (suffix.empty() || size == suffix)) return time;
    }
    return std::nullopt;
  }

  void Drain() {
    while (Next(0)) {
    }
  }

 private:
  std::string dir_, path_, buffer_;
  int fd_ = -1;
};

std::string StatusField(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name + ":", 0) == 0) {
      std::istringstream fields(line.substr(name.size() + 1));
      std::string value;
      fields >> value;
      return value;
    }
  return "?";
}

// User plus system CPU time of every thread, in clock ticks (/proc/PID/stat fields 14, 15),
// and in nanoseconds from the scheduler's own accounting.
struct CpuTime {
  long long ticks = 0;
  long long nanoseconds = 0;
};

CpuTime CpuOf(pid_t pid) {
  CpuTime cpu;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14 || index == 15) cpu.ticks += std::stoll(field);
    if (index == 15) break;
  }
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* dir = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
      long long onCpu = 0;
      if (schedstat >> onCpu) cpu.nanoseconds += onCpu;
    }
    closedir(dir);
  }
  return cpu;
}

unsigned long CentrePixel(Display* display) {
  const Window root = DefaultRootWindow(display);
  const int x = DisplayWidth(display, DefaultScreen(display)) / 2;
  const int y = DisplayHeight(display, DefaultScreen(display)) / 2;
  XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
  const unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
  if (image) XDestroyImage(image);
  return pixel;
}

void PressRight(Display* display, KeyCode right) {
  XTestFakeKeyEvent(display, right, True, CurrentTime);
  XTestFakeKeyEvent(display, right, False, CurrentTime);
  XFlush(display);
}

struct Options {
  int settleMs = 500;
  int idleSeconds = 0;
  int keys = 0;
  int pixelKeys = 0;
  int saves = 0;
  std::vector<std::string> program;
};

int Run(const Options& options) {
  Trace trace;
  const long long start = Now();
  const pid_t child = fork();
  if (child == 0) {
    setenv("CELLVIEW_TRACE_FRAMES", trace.Path().c_str(), 1);
    std::vector<char*> argv;
    for (const auto& arg : options.program) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  const auto firstFrame = trace.WaitFor("frame", "320x200", 20000);
  if (!firstFrame) Die("no picture within 20 s from " + options.program[0]);
  std::printf("first_frame_ms %.3f\n", static_cast<double>(*firstFrame - start) / 1e6);

  std::this_thread::sleep_for(std::chrono::milliseconds(options.settleMs));
  std::printf("vmhwm_kb %s\nvmrss_kb %s\n", StatusField(child, "VmHWM").c_str(),
              StatusField(child, "VmRSS").c_str());

  if (options.idleSeconds > 0) {
    const CpuTime before = CpuOf(child);
    const long long from = Now();
    std::this_thread::sleep_for(std::chrono::seconds(options.idleSeconds));
    const CpuTime after = CpuOf(child);
    const double wall = static_cast<double>(Now() - from);
    const double ticks = static_cast<double>(after.ticks - before.ticks);
    std::printf("idle_cpu_percent %.3f\nidle_cpu_percent_schedstat %.4f\n",
                100.0 * ticks / static_cast<double>(sysconf(_SC_CLK_TCK)) / (wall / 1e9),
                100.0 * static_cast<double>(after.nanoseconds - before.nanoseconds) / wall);
  }

  if (options.keys > 0 || options.pixelKeys > 0 || options.saves > 0) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) Die("cannot open the display");
    const KeyCode right = XKeysymToKeycode(display, XK_Right);
    // The window is centred on the screen; with no window manager the key goes where the
    // pointer is.
    XTestFakeMotionEvent(display, -1, DisplayWidth(display, DefaultScreen(display)) / 2,
                         DisplayHeight(display, DefaultScreen(display)) / 2, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    std::vector<double> toFrame, toEvent, eventToFrame;
    for (int i = 0; i < options.keys; ++i) {
      trace.Drain();
      const long long sent = Now();
      PressRight(display, right);
      const auto event = trace.WaitFor("key", "", 2000);
      const auto frame = trace.WaitFor("frame", "", 2000);
      if (!event || !frame) Die("no frame after key " + std::to_string(i + 1));
      toFrame.push_back(static_cast<double>(*frame - sent) / 1e6);
      toEvent.push_back(static_cast<double>(*event - sent) / 1e6);
      eventToFrame.push_back(static_cast<double>(*frame - *event) / 1e6);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (options.keys > 0) {
      std::printf(
          "key_to_frame_ms_median %.3f\nkey_to_event_ms_median %.3f\n"
          "event_to_frame_ms_median %.3f\nkey_to_frame_ms_max %.3f\nkey_to_frame_ms",
          Median(toFrame), Median(toEvent), Median(eventToFrame),
          *std::max_element(toFrame.begin(), toFrame.end()));
      for (double ms : toFrame) std::printf(" %.3f", ms);
      std::printf("\n");
    }

    std::vector<double> toPixel;
    for (int i = 0; i < options.pixelKeys; ++i) {
      const unsigned long before = CentrePixel(display);
      const long long sent = Now();
      PressRight(display, right);
      long long seen = 0;
      while (Now() - sent < 2000000000LL)
        if (CentrePixel(display) != before) {
          seen = Now();
          break;
        }
      if (seen == 0) Die("the screen did not change after key " + std::to_string(i + 1));
      toPixel.push_back(static_cast<double>(seen - sent) / 1e6);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (options.pixelKeys > 0) std::printf("key_to_pixel_ms_median %.3f\n", Median(toPixel));

    const fixture::Bytes versions[] = {ReadBytes("a.001"), ReadBytes("b.001")};
    std::vector<double> renamed, inPlace;
    for (int i = 0; i < options.saves; ++i) {
      // The watch's quiet time over, the viewer idle again.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const bool rename = i / 2 % 2 == 0;
      const unsigned long before = CentrePixel(display);
      const long long saved = Now();
      Save(versions[(i + 1) % 2], rename);
      // The new colour; black on the way (a frame of the restart) is not the new picture.
      long long seen = 0;
      while (Now() - saved < 5000000000LL) {
        const unsigned long now = CentrePixel(display);
        if (now != before && now != BlackPixel(display, DefaultScreen(display))) {
          seen = Now();
          break;
        }
      }
      if (seen == 0) Die("the screen did not change after save " + std::to_string(i + 1));
      (rename ? renamed : inPlace).push_back(static_cast<double>(seen - saved) / 1e6);
    }
    const auto print = [](const char* name, const std::vector<double>& values) {
      std::printf("%s_ms_median %.3f\n%s_ms", name, Median(values), name);
      for (double ms : values) std::printf(" %.3f", ms);
      std::printf("\n");
    };
    if (options.saves > 0) {
      print("rename_save_to_pixel", renamed);
      print("in_place_save_to_pixel", inPlace);
    }
    XCloseDisplay(display);
  }

  kill(child, SIGTERM);
  int status = 0;
  for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
    if (waited == 300) kill(child, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::printf("exit_status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "cells") return MakeCells(std::stoi(args[1]), args[2]);
  if (args.size() == 2 && args[0] == "versions") return MakeVersions(args[1]);
  if (args.empty() || args[0] != "run")
    Die("usage: window_probe cells N DIR | versions DIR | run [...] -- PROGRAM");
  Options options;
  std::size_t i = 1;
  for (; i < args.size() && args[i] != "--"; i += 2) {
    if (i + 1 >= args.size()) Die("missing value for " + args[i]);
    const int value = std::stoi(args[i + 1]);
    if (args[i] == "--settle")
      options.settleMs = value;
    else if (args[i] == "--idle")
      options.idleSeconds = value;
    else if (args[i] == "--keys")
      options.keys = value;
    else if (args[i] == "--pixel-keys")
      options.pixelKeys = value;
    else if (args[i] == "--saves")
      options.saves = value;
    else
      Die("unknown option " + args[i]);
  }
  options.program.assign(args.begin() + static_cast<std::ptrdiff_t>(std::min(i + 1, args.size())),
                         args.end());
  if (options.program.empty()) Die("no program to run");
  return Run(options);
}
