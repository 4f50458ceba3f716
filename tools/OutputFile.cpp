// The tools' output files: the toolkit's errno turned into the tools' error lines.
#include "tools/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "process/Signals.h"

namespace celltools {

namespace {

std::string ExistsError(const std::string& path) {
  return path + " exists; use --force to replace it";
}

}  // namespace

// The caller has already found that both paths name one file; this only words it. Equal strings
// give the short form, while a second spelling or a link names both paths so that the clash can be
// understood.
std::string ReadByThisRun(const std::string& out, const std::string& input) {
  return "will not write over " + out +
         (out == input ? ": this run reads it" : ": it is " + input + ", which this run reads");
}

// An empty answer from NotAnOrdinaryFile is passed on as it is, since callers take empty as leave
// to go on.
std::string ReplaceRefusal(const std::string& path) {
  const std::string what = process::NotAnOrdinaryFile(path);
  return what.empty() ? what : "will not replace " + path + ": it is " + what;
}

process::Result<process::Done> WriteFileAtomically(const std::string& path,
                                                   std::span<const std::uint8_t> bytes,
                                                   bool replace, bool flush) {
  // A device, a FIFO or a socket (/dev/null, /dev/stdout) is no output file to replace.
  if (std::string refusal = ReplaceRefusal(path); !refusal.empty())
    return process::Error{std::move(refusal), EEXIST};
  const int error = process::WriteFileAtomically(path, bytes, replace, flush);
  // EINTR counts as an interruption only when a quit signal was recorded; otherwise it falls
  // through to the general write error. The errno goes along in each Error, so a caller can still
  // tell the cases apart.
  if (error == EINTR && process::QuitSignalled()) return process::Error{InterruptedError(), error};
  if (error == EEXIST) return process::Error{ExistsError(path), error};
  if (error != 0) return process::Error{WriteError(path, error), error};
  return process::Done{};
}

process::Result<process::Done> WriteNewFileAt(int directoryFd, const std::string& name,
                                              const std::string& shown,
                                              std::span<const std::uint8_t> bytes,
                                              process::Flush flush) {
  const int error = process::WriteNewFileAt(directoryFd, name, bytes, flush);
  // Messages use `shown`, because `name` means something only relative to `directoryFd`.
  if (error == EEXIST) return process::Error{ExistsError(shown), error};
  if (error != 0) return process::Error{WriteError(shown, error), error};
  return process::Done{};
}

}  // namespace celltools
