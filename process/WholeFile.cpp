// Whole-file reads through the toolkit's ReadToEnd, their failures in words.
#include "process/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace process {

namespace {

// 1 << 30 -> "1 GiB", 64 << 20 -> "64 MiB".
std::string SizeWords(std::int64_t bytes) {
  // Only a limit of whole GiB is told in GiB; others come in MiB with the rest cut off: 1536 MiB
  // stays "1536 MiB", and a limit under 1 MiB would read "0 MiB".
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  return bytes % kGiB == 0 ? std::to_string(bytes / kGiB) + " GiB"
                           : std::to_string(bytes >> 20) + " MiB";
}

std::string TooLarge(const std::string& shown, std::int64_t limit) {
  return shown + " is too large (over " + SizeWords(limit) + ")";
}

}  // namespace

Result<InputHandle> OpenInput(int directoryFd, const std::string& name, const std::string& shown,
                              bool beneath, std::int64_t limit) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting, so that the type check
  // below can refuse it; O_NOCTTY keeps a terminal from becoming the controlling one.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int fd = beneath ? OpenBeneath(directoryFd, name.c_str(), kFlags)
                         : ::openat(directoryFd, name.c_str(), kFlags);
  if (fd < 0) {
    if (errno == ENOENT) return Error{shown + " does not exist"};
    if (beneath && (errno == EXDEV || errno == ELOOP))
      return Error{shown +
                   " is a link that leads out of its directory; only files inside it are read"};
    return Error{"cannot read " + shown + ": " + SystemReason(errno)};
  }
  struct stat status {};
  std::string error;
  // The checks ask the open descriptor, not the name, so they hold for the very file that is read
  // even if the name is given to another meanwhile.
  if (::fstat(fd, &status) != 0)
    error = "cannot read " + shown + ": " + SystemReason(errno);
  else if (!S_ISREG(status.st_mode))
    error = shown + " is not an ordinary file";
  else if (status.st_size > limit)
    error = TooLarge(shown, limit);
  // Past the open, each refusal ends here, so the descriptor is closed once; the reason is in
  // words already, before close can change errno.
  if (!error.empty()) {
    ::close(fd);
    return Error{error};
  }
  return InputHandle{fd, IdOf(status), static_cast<std::int64_t>(status.st_size)};
}

Result<std::vector<std::uint8_t>> ReadInput(const InputHandle& input, const std::string& shown,
                                            std::int64_t limit) {
  // The size is the one seen at the open; the limit goes along again because the file may have
  // grown since.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(input.size));
  const int failed = ReadToEnd(input.fd, bytes, static_cast<std::size_t>(limit), true);
  if (failed == EFBIG) return Error{TooLarge(shown, limit)};
  if (failed != 0) return Error{"cannot read " + shown + ": " + SystemReason(failed)};
  return bytes;
}

Result<std::vector<std::uint8_t>> ReadInputFileAt(int directoryFd, const std::string& name,
                                                  const std::string& shown, bool beneath,
                                                  std::int64_t limit, FileId* id) {
  Result<InputHandle> input = OpenInput(directoryFd, name, shown, beneath, limit);
  if (!input) return Error{input.error};
  // Set before the read, so a caller has the identity even when reading fails; a failed open
  // leaves it untouched.
  if (id) *id = input->id;
  // Held rather than returned at once, so that the descriptor is closed after a failed read too.
  Result<std::vector<std::uint8_t>> bytes = ReadInput(*input, shown, limit);
  ::close(input->fd);
  return bytes;
}

Result<std::vector<std::uint8_t>> ReadInputFile(const std::string& path, std::int64_t limit,
                                                FileId* id) {
  return ReadInputFileAt(AT_FDCWD, path, path, false, limit, id);
}

}  // namespace process
