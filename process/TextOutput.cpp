// Text output that remembers how it failed.
#include "process/TextOutput.h"

#include <cerrno>
#include <cstring>

namespace process {

void TextOutput::Write(std::string_view text) {
  if (error_ != 0 || text.empty()) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size())
    error_ = errno != 0 ? errno : EIO;
}

void TextOutput::Flush() {
  if (error_ != 0) return;
  errno = 0;
  // The error flag also catches a failure of another writer of the stream (iostreams).
  if (std::fflush(file_) != 0 || std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
}

void TextOutput::NoteError(int error) {
  if (error_ == 0) error_ = error;
}

bool TextOutput::ReaderGone() const {
  return error_ == EPIPE;
}

TextOutput& StandardOutput() {
  static TextOutput output(stdout);
  return output;
}

int EndOutput(int status, TextOutput& out, std::FILE* err, std::string_view program) {
  out.Flush();
  if (out.Error() == 0 || out.ReaderGone()) return status;
  std::fprintf(err, "%.*s: cannot write to standard output: %s\n", static_cast<int>(program.size()),
               program.data(), std::strerror(out.Error()));
  std::fflush(err);
  return 1;
}

}  // namespace process
