// The one table from a failed system call's errno to the failure report's messages.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string_view>

#include "pc/Errors.h"

namespace {

namespace message = pc::message;

TEST(MessageForErrnoTest, EachMessageHasItsConditions) {
  struct Row {
    int error;
    std::string_view expected;
  };
  // A few conditions of each kind; the next test holds every errno to the set of messages.
  const Row rows[] = {
      // Access refused, a name that is no usable path, no free handle: any other refusal.
      {EACCES, message::PathFileAccessError},
      {EISDIR, message::PathFileAccessError},
      {ENAMETOOLONG, message::PathFileAccessError},
      {EMFILE, message::PathFileAccessError},
      // Sharing and lock violations, and a write-protected disk.
      {EWOULDBLOCK, message::PermissionDenied},
      {ETXTBSY, message::PermissionDenied},
      {EROFS, message::PermissionDenied},
      // No directory entry free.
      {ENOSPC, message::TooManyFiles},
      {EDQUOT, message::TooManyFiles},
      {ENOMEM, message::OutOfMemory},
      {ENOENT, message::FileNotFound},
      {ENXIO, message::DeviceUnavailable},
      {ENODEV, message::DeviceUnavailable},
      {ENOMEDIUM, message::DiskNotReady},
      {EMEDIUMTYPE, message::DiskMediaError},
      // A failing medium, and any condition the table does not name.
      {EIO, message::DeviceIoError},
      {0, message::DeviceIoError},
      {EXDEV, message::DeviceIoError},
      {-1, message::DeviceIoError},
      {99999, message::DeviceIoError},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    EXPECT_EQ(pc::MessageForErrno(row.error), row.expected);
  }
}

TEST(MessageForErrnoTest, EveryErrnoGivesOneOfTheReportsMessages) {
  const std::set<std::string_view> messages = {
      message::PathFileAccessError, message::PermissionDenied, message::TooManyFiles,
      message::OutOfMemory,         message::FileNotFound,     message::DeviceIoError,
      message::DeviceUnavailable,   message::DiskNotReady,     message::DiskMediaError};
  std::set<std::string_view> reached;
  for (int error = 0; error < 200; ++error) {
    std::string_view text = pc::MessageForErrno(error);
    EXPECT_TRUE(messages.count(text)) << error << " -> " << text;
    reached.insert(text);
  }
  EXPECT_EQ(reached, messages);
}

}  // namespace
