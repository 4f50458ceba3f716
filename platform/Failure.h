// How the program ends: a service failure that must be reported, or the end itself.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pc/Errors.h"

namespace platform {

// Thrown by a service that detected a failure. The viewer's entry point catches it and hands
// the message to Console::ReportFailure, which ends the program. The index and the picture
// catch it only to try again the step-by-step way (a read ahead that failed in bytes they do
// not need) and throw it on when that fails too.
class Failure : public std::runtime_error {
 public:
  explicit Failure(std::string_view message) : std::runtime_error(std::string(message)) {}
};

// Thrown by Console::EndProgram and Console::ReportFailure once the program is over.
// Only the entry point (and tests) catch it; files have already been closed.
class ProgramEnd {
 public:
  explicit ProgramEnd(int status) : status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

// Thrown by Console::EndRun: the run is over as after EndProgram, but for Finish, and the
// entry point starts it again on the same frontend.
class RunRestart {};

// The code location the failure report names for a message: "SSSS:OOOO".
std::string FailureLocation(std::string_view message);

}  // namespace platform
