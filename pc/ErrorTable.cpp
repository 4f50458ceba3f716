// The one table from a failed system call's errno to the failure report's message.
#include <cerrno>
#include <string_view>

#include "pc/Errors.h"

namespace pc {

namespace {

struct ErrnoMessage {
  int error;
  std::string_view message;
};

constexpr ErrnoMessage kErrnoMessages[] = {
    // Access refused, no free system handle, creation refused, the name is a directory or
    // not a usable path, a file too large for the handle: any other refusal.
    {EACCES, message::PathFileAccessError},
    {EPERM, message::PathFileAccessError},
    {EISDIR, message::PathFileAccessError},
    {ENOTDIR, message::PathFileAccessError},
    {ELOOP, message::PathFileAccessError},
    {ENAMETOOLONG, message::PathFileAccessError},
    {EMFILE, message::PathFileAccessError},
    {ENFILE, message::PathFileAccessError},
    {EBADF, message::PathFileAccessError},
    {EINVAL, message::PathFileAccessError},
    {EEXIST, message::PathFileAccessError},
    {EFBIG, message::PathFileAccessError},
    {EOVERFLOW, message::PathFileAccessError},
    // Sharing and lock violations: the file is busy or locked by someone else.
    {EAGAIN, message::PermissionDenied},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, message::PermissionDenied},
#endif
    {EBUSY, message::PermissionDenied},
    {ETXTBSY, message::PermissionDenied},
    {ENOLCK, message::PermissionDenied},
    {EDEADLK, message::PermissionDenied},
    // Write-protected disk.
    {EROFS, message::PermissionDenied},
    // No directory entry free to create the file.
    {ENOSPC, message::TooManyFiles},
    {EDQUOT, message::TooManyFiles},
    // No memory for the open file's record.
    {ENOMEM, message::OutOfMemory},
    // No such file.
    {ENOENT, message::FileNotFound},
    // Hardware failure of the medium.
    {EIO, message::DeviceIoError},
    // No such unit.
    {ENXIO, message::DeviceUnavailable},
    {ENODEV, message::DeviceUnavailable},
#ifdef ENOMEDIUM
    // Drive not ready: no medium in it.
    {ENOMEDIUM, message::DiskNotReady},
#endif
#ifdef EMEDIUMTYPE
    // Unrecognised medium.
    {EMEDIUMTYPE, message::DiskMediaError},
#endif
};

}  // namespace

std::string_view MessageForErrno(int error) {
  for (const ErrnoMessage& row : kErrnoMessages)
    if (row.error == error) return row.message;
  // Any other failure.
  return message::DeviceIoError;
}

}  // namespace pc
