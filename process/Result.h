// A value, or one line saying why there is none. The line names the file it concerns, where
// there is one. It is how an operation that can fail for one reason comes back in the layers
// above process/: the tools, png/, app/ and the frontends. The other ways, each in its place:
// - the codec has no failure for any file (every table and cell has a status); a caller's
//   fault (an image of the wrong size to encode) throws std::invalid_argument, a file with
//   no value left for a terminator std::length_error;
// - process/'s file-system toolkit gives the errno (0 for success), or false with errno set,
//   for the tools to word (its directory transaction, whose failures have several causes,
//   gives a Result); TextOutput keeps its first write error for the program's end;
// - the emulated PC (platform/, cellfile/) ends a run with its own failure report, thrown
//   as platform::Failure and taken where the program ends;
// - a tool that finds many problems in one run (export, pack) collects them, one line each;
//   the manifest reader throws inside itself and gives a Result at its edge;
// - what escapes a tool (memory running out) ends its program in one line (cli::RunTool).
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <utility>

namespace process {

// The reason an operation failed, to return as its Result: `return process::Error{"..."};`
struct Error {
  std::string message;
  int systemError = 0;  // the errno behind it, where the system gave the reason
};

// The value of an operation that gives nothing but success.
struct Done {};

template <class T>
struct [[nodiscard]] Result {
  std::optional<T> value;
  std::string error;    // empty when there is a value
  int systemError = 0;  // as in Error

  template <class U>
    requires std::constructible_from<T, U&&>
  Result(U&& made) : value(std::forward<U>(made)) {}
  Result(Error failed) : error(std::move(failed.message)), systemError(failed.systemError) {}

  explicit operator bool() const { return value.has_value(); }
  T& operator*() { return *value; }
  const T& operator*() const { return *value; }
  T* operator->() { return &*value; }
  const T* operator->() const { return &*value; }
};

}  // namespace process
