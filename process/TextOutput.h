// Text written to standard output (or another stream) that keeps its first write error, so
// that the program can end on it the way a shell pipeline expects.
#pragma once

#include <cstdio>
#include <string_view>

namespace process {

class TextOutput {
 public:
  explicit TextOutput(std::FILE* file) : file_(file) {}
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  // Buffered; after a write has failed nothing more is written.
  void Write(std::string_view text);
  void Flush();
  // Records a failure to write the same file by another route (it was opened by name).
  void NoteError(int error);
  std::FILE* File() const { return file_; }
  // The errno of the first write that failed, or 0.
  int Error() const { return error_; }
  // Whether the reader has gone (a pipe closed early): output ends, quietly.
  bool ReaderGone() const;

 private:
  std::FILE* file_;
  int error_ = 0;
};

// The process's standard output; every writer of fd 1 goes through it.
TextOutput& StandardOutput();

// The exit status once the program's output is over: `status`, after flushing `out`; a
// reader that has gone ends quietly, any other write error ends with one line on `err`
// and status 1.
// `program` names the one who complains.
int EndOutput(int status, TextOutput& out = StandardOutput(), std::FILE* err = stderr,
              std::string_view program = "cellview");

}  // namespace process
