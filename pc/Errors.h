// The failure report's messages and the one table from a failed system call's errno to
// them: what the console reports and what the tools print, without the console.
#pragma once

#include <string_view>

namespace pc {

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

// The report message for a failed system call's errno: the one table of them.
std::string_view MessageForErrno(int error);

}  // namespace pc
