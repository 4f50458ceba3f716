// How the program ends: a service failure that must be reported, or the end itself.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The failure messages, exactly as the failure report prints them.
namespace message {
inline constexpr std::string_view IllegalFunctionCall = "Illegal function call";
inline constexpr std::string_view Overflow = "Overflow";
inline constexpr std::string_view OutOfMemory = "Out of memory";
inline constexpr std::string_view SubscriptOutOfRange = "Subscript out of range";
inline constexpr std::string_view DeviceFault = "Device fault";
inline constexpr std::string_view FileNotFound = "File not found";
inline constexpr std::string_view FileAlreadyOpen = "File already open";
inline constexpr std::string_view DeviceIoError = "Device I/O error";
inline constexpr std::string_view BadRecordNumber = "Bad record number";
inline constexpr std::string_view TooManyFiles = "Too many files";
inline constexpr std::string_view DeviceUnavailable = "Device unavailable";
inline constexpr std::string_view PermissionDenied = "Permission denied";
inline constexpr std::string_view DiskNotReady = "Disk not ready";
inline constexpr std::string_view DiskMediaError = "Disk-media error";
inline constexpr std::string_view PathFileAccessError = "Path/File access error";
}  // namespace message

// Thrown by a service that detected a failure. The entry point catches it and hands the
// message to Console::ReportFailure, which ends the program; nothing else catches it.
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

// The code location the failure report names for a message: "SSSS:OOOO".
std::string FailureLocation(std::string_view message);

}  // namespace platform
