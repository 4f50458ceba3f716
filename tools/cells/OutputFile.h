// Writing the tools' output: whole files, atomically where a reader must never see half of
// one, and never over an existing file unless asked.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace celltools {

// Writes `bytes` to a temporary file in `path`'s directory, flushes it to disk and renames it
// to `path`. Without `replace` an existing `path` is left alone and is an error. On any
// failure, and when SIGINT, SIGTERM or SIGHUP arrives meanwhile, the temporary file is
// removed and `path` is as it was. Returns the error line ("cannot write PATH: ..."), empty
// on success.
std::string WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                                bool replace);

// Writes `bytes` to `path`, created (or, with `replace`, truncated). A file this call created
// and could not finish is removed. Returns the error line, empty on success.
std::string WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                           bool replace);

// A failed system call's errno in words: the viewer's message, then the system's.
std::string SystemReason(int error);

// The error line for a failed write of `path` with `error` (an errno).
std::string WriteError(const std::string& path, int error);

// Whether `path` names a directory (through symbolic links).
bool IsDirectory(const std::string& path);

// Whether the two paths name the same existing file.
bool SameFile(const std::string& first, const std::string& second);

}  // namespace celltools
