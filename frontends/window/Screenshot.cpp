// Screenshots: written in full under a private temporary name, then given a free public name.
#include "frontends/window/Screenshot.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "frontends/screenpng/ScreenPng.h"
#include "process/FileSystem.h"

namespace platform {

namespace {

constexpr int kLastNumber = 9999;

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

std::filesystem::path NumberedName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "cellview-%04d.png", number);
  return name;
}

// Gives `from` the name `to` unless `to` exists; false when it does.
bool ClaimName(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int error = process::ClaimName(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
  if (error == 0) return true;
  if (error == EEXIST) return false;
  throw std::runtime_error("cannot name " + to.string() + ": " + std::strerror(error));
}

}  // namespace

std::filesystem::path SaveScreenshot(const Screen& screen, const std::filesystem::path& directory) {
  std::string temporary = (directory / ".cellview-shot-XXXXXX").string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw SystemError("cannot create a file in " + directory.string());
  close(fd);
  try {
    WritePng(screen, temporary);
    for (int number = 1; number <= kLastNumber; ++number) {
      const std::filesystem::path name = NumberedName(number);
      if (ClaimName(temporary, directory / name)) {
        unlink(temporary.c_str());  // gone already when the rename claimed the name
        return name;
      }
    }
    throw std::runtime_error("every name up to " + NumberedName(kLastNumber).string() +
                             " is taken");
  } catch (...) {
    unlink(temporary.c_str());
    throw;
  }
}

}  // namespace platform
