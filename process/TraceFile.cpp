// Trace files for measurements.
#include "process/TraceFile.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace process {

TraceFile::TraceFile(const char* variable) {
  if (const char* path = std::getenv(variable))
    fd_ = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

TraceFile::~TraceFile() {
  if (fd_ >= 0) close(fd_);
}

void TraceFile::Line(std::string_view text) {
  if (fd_ < 0) return;
  std::string line(text);
  line += '\n';
  // A measurement that loses a line is still no reason to stop the program.
  (void)!write(fd_, line.data(), line.size());
}

long long MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace process
