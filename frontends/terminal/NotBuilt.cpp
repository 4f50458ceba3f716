// The terminal frontend's stand-in in a build without libchafa: the program links it all the
// same, and asking it for the terminal says why there is none.
#include <memory>
#include <string>

#include "frontends/terminal/TerminalFrontend.h"

namespace platform {

namespace {

constexpr const char* kNotBuilt = "the terminal frontend is not available in this build";

}  // namespace

const bool kTerminalFrontendBuilt = false;

process::Result<std::unique_ptr<Frontend>> OpenTerminalFrontend(const TerminalOptions&) {
  return process::Error{std::string(kNotBuilt) + "; use --headless"};
}

std::string DescribeTerminal(const TerminalOptions&) {
  return std::string(kNotBuilt) + "\n";
}

}  // namespace platform
