// Changes that others make to a file or a directory, seen through inotify: the directory that
// holds the file is watched, so that a file replaced by a rename, or linked into place from an
// unnamed temporary file, is seen as well as one written in place. Changes come in bursts (an
// editor deletes, creates and writes; a packer links and renames), so one is reported only
// once nothing more has come for a short quiet time. Both descriptors are wake descriptors
// (platform/WakeSource.h) while the watch lives: a frontend's wait ends when something comes.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "process/Result.h"

namespace app {

class FileWatch {
 public:
  // Watches the entry `name` of `directory`, or every entry of it when `name` is empty.
  // An error in the system's words when it cannot be watched.
  static process::Result<std::unique_ptr<FileWatch>> Open(const std::string& directory,
                                                          const std::string& name,
                                                          std::chrono::milliseconds quiet);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Takes what has come, without waiting. True, once, when a change was followed by the
  // quiet time with nothing more.
  bool Settled();

 private:
  FileWatch(int inotifyFd, int timerFd, std::string name, std::chrono::milliseconds quiet);

  int inotify_;
  int timer_;  // armed for the end of the quiet time after the last change
  std::string name_;
  std::chrono::milliseconds quiet_;
};

}  // namespace app
