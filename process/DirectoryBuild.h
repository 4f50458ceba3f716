// A directory written whole or not at all. Its files are written into a hidden build first,
// beside the directory named. A new directory is that build, renamed into place once whole,
// so that it appears complete or not at all. An existing one is replaced whole in one step:
// what else it holds is carried into the build (linked, a directory moved), the two are
// exchanged (RENAME_EXCHANGE) and the old one is emptied and removed, so that the directory
// is all old or all new at every moment, a kill included. Where that cannot be (the current
// directory, a mount point, a parent that cannot be written, a file system without the
// exchange) the build sits inside the existing directory and its files are renamed into it
// one by one, each replacing the old one whole, the last named last. A build is locked while
// its run lives, so that the next run of the same directory finds one a kill left and
// clears it, giving back what it had carried. Host builds only.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/Result.h"

namespace process {

// Runs work(k) for k = 0 .. count - 1, on as many threads as the caller sees fit; it may stop
// early once a stop signal has arrived.
using ForEachIndex =
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& work)>;

// A directory in the making: the hidden directory it is built in, inside `parent` (the
// directory's parent, or for a build moved in file by file the existing directory itself),
// the existing directory it replaces, and the parents this run had to create.
struct DirectoryBuild {
  // What the caller sets before StartBuild: what is built, in its messages ("the export ran")
  // and in the stages of process::StopAtStage ("export-directory"); the names of the files
  // it writes, the only ones it removes from a build it finds left over; and how the many
  // removals and renames of a large build are spread over threads (empty: one by one).
  std::string what;
  std::function<bool(std::string_view name)> owns;
  ForEachIndex forEach;

  std::string parent;
  std::string hidden;
  int parentFd = -1;
  int fd = -1;             // the build, where its files are written
  int targetFd = -1;       // the existing directory, locked, when the build is beside it
  std::string targetName;  // its name in `parent`
  std::vector<std::string> madeParents;
};

// The prefix of every hidden build named after `base`: ".BASE.partial-".
std::string BuildPrefix(const std::string& base);

// Where the build of an existing directory goes when it can replace the directory whole:
// beside it, in its parent (symbolic links resolved, so that a link to it stays a link).
struct Beside {
  std::string real;    // the directory itself
  std::string parent;  // its parent
  std::string base;    // its name there
};

// Nothing where the directory cannot be exchanged for another: the current directory (a
// shell there would be left in the removed old one), the root or a mount point, a directory
// this run cannot write (it stays as it is) or whose parent it cannot write. `status` is the
// directory's, through links.
std::optional<Beside> BesideOf(const std::string& directory, const struct stat& status);

// Creates the missing parents of `directory` (no trailing slash), as mkdir -p does, and
// remembers them in `build`, for Abandon to remove.
Result<Done> MakeParents(const std::string& directory, DirectoryBuild& build);

// Locks and opens the existing directory `real` that the build will replace. Returns 0 or
// the errno.
int LockTarget(const std::string& real, DirectoryBuild& build);

// Removes the builds named after `stem` in `parentFd` that a killed run left (or directories
// it replaced and had not removed yet), giving back what they carried from `targetFd` (-1:
// nothing was carried).
void RemoveLeftOverBuilds(const DirectoryBuild& build, int parentFd, const std::string& stem,
                          int targetFd);

// Clears what a killed run left, then starts a build named after `stem` in `parent`, with
// the permissions a new directory gets; an error line starts with `failure`.
Result<Done> StartBuild(const std::string& parent, const std::string& stem,
                        const std::string& failure, DirectoryBuild& build);

// Puts the finished build in place as `directory` (named `base` in its parent), never over
// anything of that name, and syncs the parent. On a failure the build is abandoned.
Result<Done> FinishBuild(const std::string& directory, const std::string& base,
                         DirectoryBuild& build);

// Puts the finished build in the existing directory's place in one step (the build beside
// it, LockTarget), and empties and removes the old one. `replaced` holds the build's own
// names, each with whether the directory had it when the run started: one that has
// appeared since is not replaced, but an error. Where the names cannot be exchanged,
// `unsupported` is the errno and nothing has changed: what was carried over is back, and
// MoveBuildIn may follow.
Result<Done> ExchangeBuild(const std::string& directory,
                           const std::map<std::string, bool>& replaced, DirectoryBuild& build,
                           int& unsupported);

// Moves the finished build's files `names` (shown as `paths`) into the existing directory
// `targetFd`, each replacing the old file of its name whole, but only where the run found one
// at its start (`existed`): a file that has appeared since is not replaced. The first goes
// alone, the others but the last through `forEach`, the last after them all. `moved` says
// which are in.
Result<Done> MoveBuildIn(const std::vector<std::string>& names,
                         const std::vector<std::string>& paths, const std::vector<char>& existed,
                         int targetFd, DirectoryBuild& build, std::vector<char>& moved);

// Removes the build and the parents this run created, and closes what it holds; what the
// build carried goes back. Nothing happens twice.
void Abandon(DirectoryBuild& build);

}  // namespace process
