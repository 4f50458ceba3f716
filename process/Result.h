// A value, or one line saying why there is none: the way errors come back everywhere outside
// the viewer's own failure report. The line names the file it concerns, where there is one.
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
