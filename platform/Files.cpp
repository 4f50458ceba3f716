// Numbered binary files over POSIX: 1-based positions, zero-filled reads, ordinary files only.
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>

#include "platform/Failure.h"
#include "platform/FileStatus.h"

namespace platform {

namespace {

[[noreturn]] void FailWithErrno(int error) {
  throw Failure(pc::MessageForErrno(error));
}

// A name with an embedded NUL would silently name another file.
void RequirePlainName(const std::string& name) {
  if (name.find('\0') != std::string::npos) throw Failure(pc::message::PathFileAccessError);
}

int OpenRetrying(const std::string& name, int flags) {
  for (;;) {
    int fd = ::open(name.c_str(), flags, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Whether `name` stands for something that exists but is not an ordinary file.
bool NamesSomethingElse(const std::string& name) {
  struct stat status {};
  return ::stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

}  // namespace

std::ptrdiff_t SystemRead(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  return ::pread(fd, buffer, count, static_cast<off_t>(offset));
}

FileTable::~FileTable() {
  CloseAllFiles();
}

int FileTable::FreeFileNumber() const {
  for (int number = 1; number <= kMaxNumber; ++number)
    if (files_[number].fd < 0) return number;
  throw Failure(pc::message::TooManyFiles);
}

void FileTable::OpenBinary(const std::string& name, int number) {
  Open(name, number, true);
}

bool FileTable::OpenExisting(const std::string& name, int number) {
  return Open(name, number, false);
}

bool FileTable::Open(const std::string& givenName, int number, bool create) {
  if (number < 1 || number > kMaxNumber) throw Failure(pc::message::IllegalFunctionCall);
  if (files_[number].fd >= 0) throw Failure(pc::message::FileAlreadyOpen);
  RequirePlainName(givenName);
  const bool standIn = !insteadName_.empty() && givenName == insteadName_;
  if (standIn && insteadPath_.empty()) {
    if (!create) return false;
    throw Failure(pc::message::PathFileAccessError);  // nothing is created in its place
  }
  const std::string& name = standIn ? insteadPath_ : givenName;

  // Never waits (O_NONBLOCK), never becomes a controlling terminal, never leaks to a child.
  const int common = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (create ? O_CREAT : 0);
  int fd = -1;
  int error = 0;
  for (int access : {O_RDWR, O_WRONLY, O_RDONLY}) {
    fd = OpenRetrying(name, access | common);
    if (fd >= 0) break;
    error = errno;  // the last refusal decides
  }
  if (fd < 0) {
    // Something that is not an ordinary file is reported as such whatever refused it: a
    // socket, say, refuses every open with "no such device".
    if (error != ENOENT && NamesSomethingElse(name))
      throw Failure(pc::message::PathFileAccessError);
    if (error == ENOENT) {
      if (!create) return false;
      // Creating was refused: the name's directory is gone.
      throw Failure(pc::message::PathFileAccessError);
    }
    FailWithErrno(error);
  }

  // Only an ordinary file stays open. Asking what was opened, rather than asking the name
  // first, costs one call instead of two and cannot be fooled by a swap in between; a FIFO
  // or device opened here is closed again at once without having been waited on.
  struct stat opened {};
  if (StatusOf(fd, opened) != 0) {
    error = errno;
    ::close(fd);
    FailWithErrno(error);
  }
  if (!S_ISREG(opened.st_mode)) {
    ::close(fd);
    throw Failure(pc::message::PathFileAccessError);
  }

  files_[number].fd = fd;
  files_[number].position = 1;
  files_[number].openedLength = opened.st_size;
  ++openCount_;
  return true;
}

const FileTable::OpenFile& FileTable::Get(int number) const {
  if (number < 1 || number > kMaxNumber || files_[number].fd < 0)
    throw Failure(pc::message::IllegalFunctionCall);
  return files_[number];
}

FileTable::OpenFile& FileTable::Get(int number) {
  return const_cast<OpenFile&>(static_cast<const FileTable*>(this)->Get(number));
}

void FileTable::ReadBytes(int number, std::optional<std::int32_t> position,
                          std::span<std::uint8_t> destination) {
  OpenFile& file = Get(number);
  if (position) {
    if (*position < 1) throw Failure(pc::message::BadRecordNumber);
    file.position = *position;
  }

  // One pread for the whole span; more only after a short read that is not the end. A
  // short read that reaches the length the file had when it was opened is taken as the end:
  // asking again would only confirm it, unless the file grew in between.
  const off_t start = static_cast<off_t>(file.position) - 1;
  std::size_t done = 0;
  while (done < destination.size()) {
    const std::ptrdiff_t got = read_(file.fd, destination.data() + done, destination.size() - done,
                                     start + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      FailWithErrno(errno);
    }
    if (got == 0) break;  // the end of the file
    done += static_cast<std::size_t>(got);
    if (start + static_cast<off_t>(done) >= file.openedLength) break;
  }
  std::fill(destination.begin() + static_cast<std::ptrdiff_t>(done), destination.end(),
            std::uint8_t{0});

  // Positions are 32-bit: a file read beyond position 2^31 - 1 cannot be followed.
  const std::int64_t next = std::int64_t{file.position} + static_cast<std::int64_t>(done);
  if (next > std::numeric_limits<std::int32_t>::max()) throw Failure(pc::message::Overflow);
  file.position = static_cast<std::int32_t>(next);
}

void FileTable::SeekFile(int number, std::int32_t position) {
  OpenFile& file = Get(number);
  if (position < 1) throw Failure(pc::message::BadRecordNumber);
  file.position = position;
}

std::int32_t FileTable::Position(int number) const {
  return Get(number).position;
}

std::int32_t FileTable::FileLength(int number) const {
  const OpenFile& file = Get(number);
  struct stat status {};
  if (StatusOf(file.fd, status) != 0) FailWithErrno(errno);
  // A length that does not fit 32 bits cannot be reported.
  if (status.st_size > std::numeric_limits<std::int32_t>::max())
    throw Failure(pc::message::Overflow);
  return static_cast<std::int32_t>(status.st_size);
}

void FileTable::CloseFile(int number) {
  if (number < 1 || number > kMaxNumber) return;
  OpenFile& file = files_[number];
  if (file.fd < 0) return;
  ::close(file.fd);  // on Linux the descriptor is gone even when close reports an error
  file = OpenFile{};
  --openCount_;
}

void FileTable::CloseAllFiles() {
  for (int number = 1; openCount_ > 0 && number <= kMaxNumber; ++number) CloseFile(number);
}

bool FileTable::IsOpen(int number) const {
  return number >= 1 && number <= kMaxNumber && files_[number].fd >= 0;
}

int FileTable::OpenCount() const {
  return openCount_;
}

void FileTable::DeleteFile(const std::string& name) {
  RequirePlainName(name);
  if (!insteadName_.empty() && name == insteadName_) {
    if (insteadPath_.empty()) throw Failure(pc::message::FileNotFound);
    insteadPath_.clear();
    return;
  }
  struct stat entry {};
  if (::lstat(name.c_str(), &entry) != 0) {
    if (errno == ENOENT) throw Failure(pc::message::FileNotFound);
    FailWithErrno(errno);
  }
  // A symbolic link counts as what it names; a dangling one names no ordinary file.
  struct stat target = entry;
  if (S_ISLNK(entry.st_mode) && ::stat(name.c_str(), &target) != 0) {
    if (errno == ENOENT) throw Failure(pc::message::PathFileAccessError);
    FailWithErrno(errno);
  }
  if (!S_ISREG(target.st_mode)) throw Failure(pc::message::PathFileAccessError);
  // A clear owner-write bit is the DOS read-only attribute, for root as well.
  if ((target.st_mode & S_IWUSR) == 0) throw Failure(pc::message::PathFileAccessError);
  if (::unlink(name.c_str()) != 0) FailWithErrno(errno);
}

}  // namespace platform
