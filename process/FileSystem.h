// The file-system toolkit of the tools and the frontends, over Linux: a file's identity
// under any of its names, whole writes and reads, a name claimed without replacing what has
// it, and files written whole or not at all, so that no reader and no interrupted run ever
// finds half of one. Host builds only: emscripten's file system has no RENAME_NOREPLACE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace process {

// A file as the system knows it, under whatever name: its device and inode.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

FileId IdOf(const struct stat& status);

// The file `path` names, through symbolic links; nothing when there is none.
std::optional<FileId> IdOf(const std::string& path);

// Whether `path` and `other` are one file: the same inode, or the same place once symbolic
// links are resolved (so an absent file counts too).
bool NamesSameFile(const std::filesystem::path& path, const std::filesystem::path& other);

// What `path` is when it is there but is no ordinary file, nor a symbolic link to one: "a
// directory", "a FIFO", "a symbolic link to a character device", "a symbolic link to
// nothing"... Empty for an ordinary file, a link to one, and an absent name.
std::string NotAnOrdinaryFile(const std::string& path);

// `name` in `directory`, with one slash between them: "out" + "cells.json" -> "out/cells.json".
std::string JoinPath(const std::string& directory, const std::string& name);

// Whether `path` names a directory (through symbolic links).
bool IsDirectory(const std::string& path);

// The part of `base` that a hidden name made after it keeps: short enough that the hidden
// name's own dot and letters still fit a name's 255 bytes.
std::string HiddenStem(const std::string& base);

// A failed system call's errno in the system's words ("No space left on device"); the error
// table's messages are the viewer's.
std::string SystemReason(int error);

// The error line for a failed write of `path` with `error` (an errno): "cannot write PATH:
// No space left on device".
std::string WriteError(const std::string& path, int error);

// Writes every byte to `fd`, through short writes and EINTR; false, with errno set, when a
// write fails.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes);

// Writes `bytes` as `path` in place, replacing what it held (a device or standard output's
// file as well as an ordinary file). Returns 0 or the errno of the call that failed.
int WriteOver(const std::string& path, std::span<const std::uint8_t> bytes);

// Reads `fd` to its end into `bytes`, sized beforehand for what is expected (the size fstat
// gave): a file that has grown since is read on, one that has shrunk is cut. Returns 0, the
// errno of a failed read, or EFBIG once more than `limit` bytes have come. With `ordinary`
// (fd is an ordinary file, whose reads come back short only at its end) a short read ends it.
int ReadToEnd(int fd, std::vector<std::uint8_t>& bytes, std::size_t limit, bool ordinary = false);

// Opens `name` in the directory `directoryFd` with `flags` only where it resolves inside that
// directory: no absolute link, no ".." above it, no /proc magic link on the way, so that a
// directory someone handed over reaches no file outside it. Where the kernel has no openat2
// (before Linux 5.6), a symbolic link is not followed at all. Returns the descriptor, or -1
// with errno set: EXDEV (or ELOOP) for a name that leads out.
int OpenBeneath(int directoryFd, const char* name, int flags);

// Gives the file `from` (in the directory `fromDirectory`) the name `to` (in `toDirectory`)
// unless `to` exists: a hard link, or where there is none to be had (a directory, a file
// system without them) a rename that refuses to replace, or where that is missing too a
// plain rename once `to` is seen to be free. Returns 0 or the errno, EEXIST when `to`
// exists. After a link `from` names the file still; the caller removes it.
int ClaimName(int fromDirectory, const char* from, int toDirectory, const char* to);

// Writes `bytes` as `path`, whole or not at all. The file is made unnamed in `path`'s
// directory and linked in place once written, so that nothing under any name is left by a
// kill; an existing `path` is replaced (with `replace` only) by renaming from a hidden name,
// the one moment a kill leaves a file behind. Where the file system makes no unnamed files, a
// named temporary stands in. On any failure, and when a stop signal has arrived before the
// file is in place, nothing is left and `path` is as it was. With `flush` the file and its
// directory entry are on disk when this returns. Returns 0 or the errno: EEXIST when `path`
// exists and may not be replaced, EINTR when a stop signal came first; the one failure that
// leaves the new file in place is its directory failing to reach the disk.
int WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, bool replace,
                        bool flush = true);

// How far a new file is sent to disk before WriteNewFileAt returns.
enum class Flush {
  None,
  Start,  // its write-out started, not waited for
  Wait,   // on disk
};

// Creates `name` in the directory `directoryFd` (never over an existing file) and writes
// `bytes` to it, for a directory no one else sees yet. A file not finished is removed.
// Returns 0 or the errno, EEXIST when `name` exists.
int WriteNewFileAt(int directoryFd, const std::string& name, std::span<const std::uint8_t> bytes,
                   Flush flush);

// For the tests that kill a run at a known moment: stops the process with SIGSTOP when the
// environment's CELLVIEW_TEST_STOP_AT names `stage`. For those of memory running out: throws
// std::bad_alloc, as a failed allocation would, when CELLVIEW_TEST_FAIL_AT names it.
void StopAtStage(std::string_view stage);

}  // namespace process
