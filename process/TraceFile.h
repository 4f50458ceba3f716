// A file of timing or size lines for measurements, named by an environment variable; when
// the variable is unset nothing is opened and every line is dropped.
#pragma once

#include <string_view>

namespace process {

class TraceFile {
 public:
  explicit TraceFile(const char* variable);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  bool Enabled() const { return fd_ >= 0; }
  // Appends one line, its '\n' added.
  void Line(std::string_view text);

 private:
  int fd_ = -1;
};

// CLOCK_MONOTONIC in nanoseconds, the clock the measuring scripts stamp with too.
long long MonotonicNanoseconds();

}  // namespace process
