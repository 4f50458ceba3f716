// Changes that others make to a file or a directory, seen through inotify: the directory that
// holds the file is watched, so that a file replaced by a rename, or linked into place from an
// unnamed temporary file, is seen as well as one written in place. The directory is followed
// by its name, not its inode: its parent is watched too, and when the name goes away (removed,
// renamed) or comes back (made again, renamed onto), the watch moves to whatever the name holds
// then. Changes come in bursts (an editor deletes, creates and writes; a packer links and
// renames), so one is reported only once nothing more has come for a quiet time: a few
// milliseconds when the last event left a whole file (a write closed, a rename onto the name),
// else the quiet time given, so that a file still being written is not taken half-way. Both
// descriptors are wake descriptors (platform/WakeSource.h) while the watch lives: a frontend's
// wait ends when something comes.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "process/Result.h"

namespace app::watch {

class FileWatch {
 public:
  // Watches the entry `name` of `directory`, or every entry of it when `name` is empty, with
  // `quiet` the quiet time while writing may go on. An error in the system's words when it
  // cannot be watched.
  static process::Result<std::unique_ptr<FileWatch>> Open(const std::string& directory,
                                                          const std::string& name,
                                                          std::chrono::milliseconds quiet);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Takes what has come, without waiting. True, once, when a change was followed by the
  // quiet time with nothing more. The directory's name going or coming back is a change.
  bool Settled();
  // Whether the directory's name holds no directory now (its changes cannot be seen until
  // one is made there again).
  bool Missing() const { return directoryWatch_ < 0; }

 private:
  FileWatch(int inotifyFd, int timerFd, std::string directory, std::string name,
            std::chrono::milliseconds quiet);
  // Watches what the directory's name holds now, and no longer what it held.
  void Rearm();

  int inotify_;
  int timer_;  // armed for the end of the quiet time after the last change
  std::string directory_;
  std::string name_;
  std::chrono::milliseconds quiet_;
  int directoryWatch_ = -1;    // -1 while the name holds no directory
  int parentWatch_ = -1;       // -1 where the name cannot be followed (".", "/")
  std::string directoryName_;  // the directory's entry in its parent
};

}  // namespace app::watch
