// Code locations for the failure report.
#include "platform/Failure.h"

#include <array>
#include <cstdio>
#include <utility>

namespace platform {

namespace {

// The classic run-time error number of each message; the report's location is the viewer's
// code segment and that number, so a report names its failure the same way every run.
constexpr std::array<std::pair<std::string_view, int>, 15> kErrorNumbers{{
    {message::IllegalFunctionCall, 5},
    {message::Overflow, 6},
    {message::OutOfMemory, 7},
    {message::SubscriptOutOfRange, 9},
    {message::DeviceFault, 25},
    {message::FileNotFound, 53},
    {message::FileAlreadyOpen, 55},
    {message::DeviceIoError, 57},
    {message::BadRecordNumber, 63},
    {message::TooManyFiles, 67},
    {message::DeviceUnavailable, 68},
    {message::PermissionDenied, 70},
    {message::DiskNotReady, 71},
    {message::DiskMediaError, 72},
    {message::PathFileAccessError, 75},
}};

constexpr int kCodeSegment = 0x0EB4;

}  // namespace

std::string FailureLocation(std::string_view message) {
  int number = 0;
  for (const auto& [text, code] : kErrorNumbers)
    if (text == message) number = code;
  char location[10];
  std::snprintf(location, sizeof location, "%04X:%04X", kCodeSegment, number);
  return location;
}

}  // namespace platform
