// The directory transaction: a new directory appears whole, an existing one is exchanged for
// its build with what else it held carried over, and what a run leaves or abandons is
// cleared.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "process/DirectoryBuild.h"
#include "process/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteFile;

// The build's own files are named "own-*".
process::DirectoryBuild NewBuild() {
  // The descriptors, the lock and the target's name are filled in later by the calls each test
  // makes. Here the build gets only what does not depend on the directory.
  process::DirectoryBuild build;
  // This word ends up in the error texts: with "test", a name that turns up during the run is
  // reported as "it appeared while the test ran".
  build.what = "test";
  // Ownership goes by name alone. "own-1" belongs to the build, while "notes", "sub" and "moved"
  // count as someone else's and must survive it. The expected sets below rest on this prefix.
  build.owns = [](std::string_view name) { return name.starts_with("own-"); };
  return build;
}

// Lists one level of the directory, without "." and ".." but with hidden entries. Comparing the
// whole set therefore also catches a temporary build left beside the target. A set is used because
// directory iteration has no fixed order.
std::set<std::string> Names(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

// Writes relative to the build's open descriptor, so a test need not know the temporary
// directory's name. StartBuild must have succeeded first. A failed ASSERT here leaves only this
// helper, and the calling test goes on.
void WriteInBuild(const process::DirectoryBuild& build, const std::string& name,
                  const std::string& text) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  ASSERT_EQ(process::WriteNewFileAt(build.fd, name, bytes, process::Flush::None), 0);
}

// Starts `build` beside the existing directory `target`, to replace it whole.
void StartBeside(const fs::path& target, process::DirectoryBuild& build) {
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  const std::optional<process::Beside> beside = process::BesideOf(target.string(), status);
  ASSERT_TRUE(beside);
  ASSERT_EQ(beside->base, target.filename().string());
  // The lock is taken on the resolved path and before StartBuild, which also clears what earlier
  // runs left for the same target.
  ASSERT_EQ(process::LockTarget(beside->real, build), 0);
  build.targetName = beside->base;
  ASSERT_TRUE(process::StartBuild(beside->parent, beside->base, "cannot write", build));
}

// A path without an id gives a default FileId instead of failing the test, so comparing two
// results means something only for paths that exist.
process::FileId IdOfPath(const fs::path& path) {
  return process::IdOf(path.string()).value_or(process::FileId{});
}

TEST(DirectoryBuild, NewDirectoryAppearsWholeAndNothingHiddenStays) {
  TempDir dir;
  const fs::path target = dir / "made" / "out";
  process::DirectoryBuild build = NewBuild();
  // "made" does not exist yet. StartBuild opens its build inside that parent, so MakeParents has
  // to come first.
  ASSERT_TRUE(process::MakeParents(target.string(), build));
  ASSERT_TRUE(process::StartBuild((dir / "made").string(), "out", "cannot create", build));
  WriteInBuild(build, "own-1", "one");
  EXPECT_FALSE(fs::exists(target));  // not before it is whole

  const auto finished = process::FinishBuild(target.string(), "out", build);
  ASSERT_TRUE(finished) << finished.error;
  EXPECT_EQ(ReadText(target / "own-1"), "one");
  // The exact set shows that the build's temporary name is gone from the parent once the target
  // has appeared.
  EXPECT_EQ(Names(dir / "made"), std::set<std::string>{"out"});
  // FinishBuild gives up both descriptors and marks them with -1, so later cleanup has nothing to
  // close twice.
  EXPECT_EQ(build.fd, -1);
  EXPECT_EQ(build.parentFd, -1);
}

TEST(DirectoryBuild, NewDirectoryThatAppearsMeanwhileIsNotReplaced) {
  TempDir dir;
  process::DirectoryBuild build = NewBuild();
  ASSERT_TRUE(process::StartBuild(dir.Path().string(), "out", "cannot create", build));
  WriteInBuild(build, "own-1", "new");
  // The name is taken after the build started and before it is finished, as another process might
  // do it.
  fs::create_directory(dir / "out");
  WriteFile(dir / "out" / "theirs", std::string("kept"));

  const auto finished = process::FinishBuild((dir / "out").string(), "out", build);
  ASSERT_FALSE(finished);
  EXPECT_NE(finished.error.find("it appeared while the test ran"), std::string::npos)
      << finished.error;
  EXPECT_EQ(Names(dir / "out"), std::set<std::string>{"theirs"});
  // No Abandon is called here: a refused FinishBuild has already removed its own build.
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"out"});
}

TEST(DirectoryBuild, ExistingDirectoryIsExchangedWithWhatElseItHeldCarried) {
  TempDir dir;
  const fs::path target = dir / "out";
  fs::create_directories(target / "sub");
  WriteFile(target / "own-1", std::string("old"));
  WriteFile(target / "notes", std::string("mine"));
  // Both ids are taken before the exchange, since afterwards the same paths may lead to other
  // files.
  const process::FileId notes = IdOfPath(target / "notes");
  const process::FileId old = IdOfPath(target);

  process::DirectoryBuild build = NewBuild();
  ASSERT_NO_FATAL_FAILURE(StartBeside(target, build));
  WriteInBuild(build, "own-1", "new");
  WriteInBuild(build, "own-2", "two");

  int unsupported = 0;
  // Each flag says whether the run found that file at its start. "own-1" was there and may be
  // replaced; "own-2" was not, so it is accepted only because its name is still free.
  const auto exchanged = process::ExchangeBuild(
      target.string(), {{"own-1", true}, {"own-2", false}}, build, unsupported);
  ASSERT_TRUE(exchanged) << exchanged.error;
  EXPECT_EQ(unsupported, 0);
  EXPECT_EQ(Names(target), (std::set<std::string>{"notes", "own-1", "own-2", "sub"}));
  EXPECT_EQ(ReadText(target / "own-1"), "new");
  EXPECT_EQ(IdOfPath(target / "notes"), notes);  // linked, not copied
  EXPECT_NE(IdOfPath(target), old);              // the build took the name
  // The old directory, which the exchange put under the build's name, must be gone as well.
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"out"});
}

TEST(DirectoryBuild, FileThatAppearedIsNotReplacedAndAllGoesBack) {
  TempDir dir;
  const fs::path target = dir / "out";
  fs::create_directories(target / "sub");
  WriteFile(target / "own-1", std::string("theirs"));

  process::DirectoryBuild build = NewBuild();
  ASSERT_NO_FATAL_FAILURE(StartBeside(target, build));
  WriteInBuild(build, "own-1", "new");

  int unsupported = 0;
  // The run did not find own-1 at its start: it appeared, and is the user's.
  const auto exchanged =
      process::ExchangeBuild(target.string(), {{"own-1", false}}, build, unsupported);
  ASSERT_FALSE(exchanged);
  EXPECT_EQ(exchanged.error, (target / "own-1").string() + ": it appeared while the test ran");
  process::Abandon(build);
  // "sub" is the telling entry: a directory cannot be hard-linked and has to be moved into the
  // build, so the failed exchange must bring it back.
  EXPECT_EQ(Names(target), (std::set<std::string>{"own-1", "sub"}));
  EXPECT_EQ(ReadText(target / "own-1"), "theirs");
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"out"});
}

TEST(DirectoryBuild, BuildInsideIsMovedInFileByFileTheLastLast) {
  TempDir dir;
  const fs::path target = dir / "out";
  fs::create_directory(target);
  WriteFile(target / "own-1", std::string("old"));
  WriteFile(target / "notes", std::string("mine"));

  process::DirectoryBuild build = NewBuild();
  // The target itself is passed as the parent, so the build lies inside it and build.parentFd
  // refers to the target. Moving a file in is then a move from the build directory to the one
  // above.
  ASSERT_TRUE(process::StartBuild(target.string(), "inside", "cannot write", build));
  const std::vector<std::string> names{"own-1", "own-2", "own-3"};
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    WriteInBuild(build, name, "new " + name);
    paths.push_back((target / name).string());
  }
  std::vector<int> order;
  // Runs the work serially and records how many files each call was given, which shows what
  // MoveBuildIn hands over as a batch and what it moves by itself.
  build.forEach = [&](std::size_t count, const std::function<void(std::size_t)>& work) {
    for (std::size_t k = 0; k < count; ++k) work(k);
    order.push_back(static_cast<int>(count));
  };
  std::vector<char> moved(names.size(), 0);
  // The flags {1, 0, 0} let only "own-1" replace an existing file. The other two names must be
  // free.
  const auto in = process::MoveBuildIn(names, paths, {1, 0, 0}, build.parentFd, build, moved);
  ASSERT_TRUE(in) << in.error;
  EXPECT_EQ(moved, (std::vector<char>{1, 1, 1}));
  EXPECT_EQ(order, std::vector<int>{1});  // the first alone, the last alone: one between
  // The exact set also shows that the emptied build directory no longer lies inside the target.
  EXPECT_EQ(Names(target), (std::set<std::string>{"notes", "own-1", "own-2", "own-3"}));
  for (const std::string& name : names) EXPECT_EQ(ReadText(target / name), "new " + name);
}

TEST(DirectoryBuild, LeftOverBuildIsClearedAndGivesBackWhatItCarried) {
  TempDir dir;
  const fs::path target = dir / "out";
  fs::create_directory(target);
  WriteFile(target / "notes", std::string("mine"));
  // What a killed run left beside it: its own file, a link to notes, a directory moved in.
  const fs::path left = dir / (process::BuildPrefix("out") + "abc123");
  // The target has no "sub" of its own, so the one in the left-over build is the only copy and
  // must be moved back, not deleted.
  fs::create_directories(left / "sub");
  // The owns rule marks this as the dead run's own output, so it is deleted and never reaches the
  // target.
  WriteFile(left / "own-1", std::string("half"));
  // The target still has this file under the same name, so only the extra link has to go.
  fs::create_hard_link(target / "notes", left / "notes");
  WriteFile(left / "moved", std::string("carried"));  // a file that could not be linked

  process::DirectoryBuild build = NewBuild();
  ASSERT_EQ(process::LockTarget(target.string(), build), 0);
  // Set before StartBuild, because that call does the clearing and what it finds carried goes back
  // to this target.
  build.targetName = "out";
  ASSERT_TRUE(process::StartBuild(dir.Path().string(), "out", "cannot write", build));
  EXPECT_FALSE(fs::exists(left));
  // Of the four entries left over, "sub" and "moved" come back, "notes" was there all along, and
  // "own-1" is dropped.
  EXPECT_EQ(Names(target), (std::set<std::string>{"moved", "notes", "sub"}));
  EXPECT_EQ(ReadText(target / "notes"), "mine");
  process::Abandon(build);
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"out"});
}

TEST(DirectoryBuild, AbandonRemovesTheBuildAndTheParentsItMade) {
  TempDir dir;
  // This file was there before the build, so it shows that Abandon stops at the directories
  // MakeParents made, here "a" and "a/b".
  WriteFile(dir / "before", std::string("x"));
  const fs::path target = dir / "a" / "b" / "out";
  process::DirectoryBuild build = NewBuild();
  ASSERT_TRUE(process::MakeParents(target.string(), build));
  ASSERT_TRUE(process::StartBuild((dir / "a" / "b").string(), "out", "cannot create", build));
  WriteInBuild(build, "own-1", "one");
  process::Abandon(build);
  process::Abandon(build);  // twice is once
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"before"});
}

}  // namespace
