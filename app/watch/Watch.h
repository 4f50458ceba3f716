// --watch: the viewer run again from its start-up screen whenever its cell file changes, and
// brought back to the cell it showed by the keys a user would type (Home, then one Right per
// cell). The program itself knows nothing of it: a run ends at a key poll as EndProgram
// would end it, and the next starts on the same frontend.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/modder/Loop.h"
#include "platform/CellListener.h"
#include "platform/Files.h"
#include "platform/Frontend.h"
#include "process/Result.h"

namespace app::watch {

// What is watched: a cell file, or what a Packer makes of a directory or a picture, in
// memory, which the program opens under the name watched.
class WatchedSource {
 public:
  virtual ~WatchedSource() = default;
  // Readies the file services of a new run.
  virtual void Prepare(platform::FileTable& files) = 0;
  // Asked at every key poll, without waiting: whether the run must start again. Problems
  // (a directory that no longer packs, a name that holds nothing) are written to the log,
  // once per change, and told to `status` (the frontend, when it listens) for its status
  // line, where they stay until they are over.
  virtual bool Changed(platform::CellListener* status) = 0;
  // Where problems are written from now on; none: only the status line has them.
  virtual void LogTo(std::FILE* log) = 0;
};

// A source for the cell file `name`, watched from now on; an error when it cannot be
// watched. Its one problem, a name that holds nothing, is only ever the status line's.
process::Result<std::unique_ptr<WatchedSource>> WatchSource(const std::string& name);

// Packs what is watched into a cell file, or leaves why not in `errors`, one line each.
using Packer = std::function<std::vector<std::uint8_t>(std::vector<std::string>& errors)>;

// A source whose cell file is what `pack` makes of `name` (a directory, or a file), packed now
// and on every change of it, and opened by the program under `name`; an error when it cannot
// be watched or does not pack now: then each of packing's error lines is written to standard
// error, and the error itself is empty. Later problems go to `log` (none: only the status
// line has them).
process::Result<std::unique_ptr<WatchedSource>> WatchPacked(const std::string& name, Packer pack,
                                                            std::FILE* log);

// Runs the viewer for `name` on `frontend` (behind `loop`'s LoopFrontend) until a run ends
// the program, starting it again whenever `source` has changed, back at the cell that was
// shown; returns that run's exit status.
int RunWatched(platform::Frontend& frontend, modder::Loop& loop, WatchedSource& source,
               const std::string& name);

}  // namespace app::watch
