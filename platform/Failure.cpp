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
    {pc::message::IllegalFunctionCall, 5},
    {pc::message::Overflow, 6},
    {pc::message::OutOfMemory, 7},
    {pc::message::SubscriptOutOfRange, 9},
    {pc::message::DeviceFault, 25},
    {pc::message::FileNotFound, 53},
    {pc::message::FileAlreadyOpen, 55},
    {pc::message::DeviceIoError, 57},
    {pc::message::BadRecordNumber, 63},
    {pc::message::TooManyFiles, 67},
    {pc::message::DeviceUnavailable, 68},
    {pc::message::PermissionDenied, 70},
    {pc::message::DiskNotReady, 71},
    {pc::message::DiskMediaError, 72},
    {pc::message::PathFileAccessError, 75},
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
