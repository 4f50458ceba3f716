// Screenshots: written in full under a private temporary name, then given a free public name.
#include "frontends/window/Screenshot.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontends/screenpng/ScreenPng.h"
#include "process/FileSystem.h"

namespace window {

namespace {

constexpr int kLastNumber = 9999;

// Pads the number to four digits, so 7 gives cellview-0007.png.
std::filesystem::path NumberedName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "cellview-%04d.png", number);
  return name;
}

}  // namespace

process::Result<std::filesystem::path> SaveScreenshot(const platform::Screen& screen,
                                                      const std::filesystem::path& directory) {
  // The temporary file lies in the target directory itself because a hard link cannot cross file
  // systems. mkstemp replaces the six X's in place, so the string has to be writable.
  std::string temporary = (directory / ".cellview-shot-XXXXXX").string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    // Copied at once, since building the message may overwrite errno.
    const int error = errno;
    return process::Error{
        "cannot create a file in " + directory.string() + ": " + std::strerror(error), error};
  }
  // Only the name is needed from here on: WritePng is given the path, and the empty file keeps
  // that name taken.
  close(fd);
  // The temporary file goes whatever happens: a claimed name is a link of its own.
  struct Remover {
    // Refers to the string declared above, which is destroyed after the remover.
    const std::string& path;
    ~Remover() { unlink(path.c_str()); }
  } remover{temporary};
  if (const process::Result<process::Done> written = screenpng::WritePng(screen, temporary);
      !written)
    return process::Error{written.error, written.systemError};
  for (int number = 1; number <= kLastNumber; ++number) {
    const std::filesystem::path name = NumberedName(number);
    const std::filesystem::path target = directory / name;
    const int error = process::ClaimName(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str());
    if (error == 0) return name;
    // A taken name moves on to the next number; with 0001 and 0002 present, 0003 is tried. Other
    // errors end the search.
    if (error != EEXIST)
      return process::Error{"cannot name " + target.string() + ": " + std::strerror(error), error};
  }
  return process::Error{"every name up to " + NumberedName(kLastNumber).string() + " is taken"};
}

}  // namespace window
