// Writing the tools' output through the file-system toolkit, and the tools' words for what
// goes wrong: never over an existing file unless asked, never over a file the run reads.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "process/FileSystem.h"
#include "process/Result.h"
#include "process/Signals.h"

namespace celltools {

// Writes `bytes` as `path`, whole or not at all (process::WriteFileAtomically); an existing
// `path` is replaced with `replace` only, else it is an error ("cannot write PATH: ..."), and
// never when it is no ordinary file (ReplaceRefusal).
process::Result<process::Done> WriteFileAtomically(const std::string& path,
                                                   std::span<const std::uint8_t> bytes,
                                                   bool replace, bool flush = true);

// Creates `name` in the directory `directoryFd` and writes `bytes` to it
// (process::WriteNewFileAt); `shown` is the name for messages.
process::Result<process::Done> WriteNewFileAt(int directoryFd, const std::string& name,
                                              const std::string& shown,
                                              std::span<const std::uint8_t> bytes,
                                              process::Flush flush);

// The refusal to replace `path`, which is there but is no ordinary file nor a link to one
// ("will not replace /dev/null: it is a character device"); empty when it may be replaced.
std::string ReplaceRefusal(const std::string& path);

using process::InterruptedError;
using process::SystemReason;
using process::WriteError;

// The refusal to write `out` over `input`, a file this run reads ("will not write over
// in/cells.json: this run reads it").
std::string ReadByThisRun(const std::string& out, const std::string& input);

}  // namespace celltools
