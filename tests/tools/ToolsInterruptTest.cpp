// Interrupted runs of export, sheet and pack through the real binaries. Each run is made to
// stop itself at a named moment (CELLVIEW_TEST_STOP_AT); the test then kills it with SIGKILL,
// or sends SIGINT, SIGTERM or SIGHUP and lets it go on, and looks at what is left: nothing
// half-written under a name the user gave, and no temporary file but the one a kill may leave.
// An export that fills the disk removes the directories it made; one that runs out of memory
// (CELLVIEW_TEST_FAIL_AT) removes what it built.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixture/CellFileBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/ToolPngs.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kOldOut = "the old OUT";

// `count` pictures of 16 x 4 whose pixels follow `seed`: enough cells that a run is seen
// between its first file and its last.
Bytes PatternFile(int count, unsigned seed) {
  fixture::CellFileBuilder builder;
  for (int k = 0; k < count; ++k) {
    const cellcodec::IndexedImage image =
        tools_testing::PatternImage(16, 4, seed * 1000 + static_cast<unsigned>(k));
    builder.Add(fixture::PictureCell(8, 4, [&image](int x, int y) {
      return image.pixels[static_cast<std::size_t>(y) * 16 + static_cast<std::size_t>(x)];
    }));
  }
  return builder.Build();
}

std::map<std::string, Bytes> Contents(const fs::path& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename()] =
        entry.is_regular_file() ? testing_support::ReadFile(entry.path()) : Bytes{};
  return files;
}

bool Hidden(const std::string& name) {
  return !name.empty() && name[0] == '.';
}

std::map<std::string, Bytes> Visible(std::map<std::string, Bytes> files) {
  std::erase_if(files, [](const auto& file) { return Hidden(file.first); });
  return files;
}

RunResult RunIn(const TempDir& dir, const std::vector<std::string>& argv) {
  testing_support::RunOptions options;
  options.workingDirectory = dir.Path();
  return testing_support::Run(argv, options);
}

// Starts `argv` in `dir` with `env` added, its output thrown away.
pid_t Start(const TempDir& dir, const std::vector<std::string>& argv,
            const std::vector<std::string>& env) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(dir.Path().c_str()) != 0) ::_exit(126);
    for (const std::string& assignment : env) ::putenv(::strdup(assignment.c_str()));
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// The wait status once `pid` has stopped (with `untraced`) or ended; -1 after 10 s, the
// process killed then.
int WaitFor(pid_t pid, bool untraced) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG | (untraced ? WUNTRACED : 0));
    if (got == pid) return status;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Starts the scene's run with CELLVIEW_TEST_STOP_AT=stage and waits until it has stopped
// there. Returns its process id, -1 when it never got there (killed then).
pid_t StartAndStopAt(const TempDir& dir, const std::vector<std::string>& argv,
                     const std::string& stage, bool namedTemporary) {
  std::vector<std::string> env = {"CELLVIEW_TEST_STOP_AT=" + stage};
  if (namedTemporary) env.push_back("CELLVIEW_TEST_NAMED_TEMP=1");
  const pid_t pid = Start(dir, argv, env);
  const int stopped = WaitFor(pid, true);
  if (stopped != -1 && WIFSTOPPED(stopped)) return pid;
  if (stopped != -1) ::kill(pid, SIGKILL);
  return -1;
}

// ExportOver replaces out whole; ExportOverHere, run inside out as `--export .`, replaces its
// files one by one.
enum class Tool { ExportNew, ExportOver, ExportOverHere, Pack, PackOver, Sheet, SheetOver };

bool ExportsOver(Tool tool) {
  return tool == Tool::ExportOver || tool == Tool::ExportOverHere;
}

// What out holds besides an export, which every export over it keeps.
const std::map<std::string, Bytes> kOwnEntries = {{"notes.txt", Bytes{'n', '\n'}},
                                                  {"drafts", Bytes{}}};

std::map<std::string, Bytes> WithoutOwnEntries(std::map<std::string, Bytes> files) {
  std::erase_if(files, [](const auto& file) { return kOwnEntries.count(file.first) > 0; });
  return files;
}

// The working directory a run starts from: cells.001 (the new cells), src (their export, for
// cellpack), ref (the same export, to compare with) and, for a run that replaces, out (an
// export of other cells) or out.001 / out.png holding kOldOut.
struct Scene {
  TempDir dir;
  std::vector<std::string> argv;
  fs::path target;  // the name the user gave
  std::map<std::string, Bytes> before;
  std::map<std::string, Bytes> oldExport;
  std::map<std::string, Bytes> newExport;
};

void Prepare(Scene& scene, Tool tool) {
  const TempDir& dir = scene.dir;
  WriteFile(dir / "cells.001", PatternFile(300, 1));
  ASSERT_EQ(RunIn(dir, {CELLVIEW_BINARY, "--export", "src"}).status, 0);
  ASSERT_EQ(RunIn(dir, {CELLVIEW_BINARY, "--export", "ref"}).status, 0);
  scene.newExport = Contents(dir / "ref");
  switch (tool) {
    case Tool::ExportNew:
      scene.argv = {CELLVIEW_BINARY, "--export", "out"};
      scene.target = dir / "out";
      break;
    case Tool::ExportOver:
    case Tool::ExportOverHere:
      WriteFile(dir / "old.001", PatternFile(300, 2));
      ASSERT_EQ(RunIn(dir, {CELLVIEW_BINARY, "--export", "out", "old.001"}).status, 0);
      scene.oldExport = Contents(dir / "out");
      WriteFile(dir / "out" / "notes.txt", kOwnEntries.at("notes.txt"));
      fs::create_directory(dir / "out" / "drafts");
      WriteFile(dir / "out" / "drafts" / "cell-0001.png", std::string("a draft"));
      scene.argv = {CELLVIEW_BINARY, "--export", "out", "--force"};
      if (tool == Tool::ExportOverHere) {
        scene.argv = {"/bin/sh", "-c", "cd out && exec \"$0\" --export . --force ../cells.001",
                      CELLVIEW_BINARY};
        // Its manifest names the cell file as ../cells.001.
        fs::create_directory(dir / "refhere");
        ASSERT_EQ(RunIn(dir, {"/bin/sh", "-c", "cd refhere && exec \"$0\" --export . ../cells.001",
                              CELLVIEW_BINARY})
                      .status,
                  0);
        scene.newExport = Contents(dir / "refhere");
      }
      scene.target = dir / "out";
      break;
    case Tool::Pack:
    case Tool::PackOver:
      scene.argv = {CELLPACK_BINARY, "out.001", "--force", "src"};
      scene.target = dir / "out.001";
      break;
    case Tool::Sheet:
      scene.argv = {CELLVIEW_BINARY, "--sheet", "out.png"};
      scene.target = dir / "out.png";
      break;
    case Tool::SheetOver:
      scene.argv = {CELLVIEW_BINARY, "--sheet", "out.png", "--force"};
      scene.target = dir / "out.png";
      break;
  }
  if (tool == Tool::PackOver || tool == Tool::SheetOver) WriteFile(scene.target, kOldOut);
  scene.before = Contents(dir.Path());
}

// What a stopped run may have left: at most `hidden` hidden names beside the target (or in
// the directory it replaces files of), and under the user's names only whole old or whole
// new files.
void ExpectNothingHalfWritten(const Scene& scene, Tool tool, int hidden) {
  const std::map<std::string, Bytes> now = Contents(scene.dir.Path());
  int extra = 0;
  for (const auto& [name, bytes] : now) {
    if (scene.before.count(name) > 0) {
      if (name != "out") {
        EXPECT_TRUE(scene.before.at(name) == bytes) << name << " was changed";
      }
      continue;
    }
    EXPECT_TRUE(Hidden(name)) << name << " appeared";
    ++extra;
  }
  if (ExportsOver(tool)) {
    const std::map<std::string, Bytes> files = Contents(scene.target);
    // A directory of its own is moved into the build just before the exchange: a kill then
    // leaves it in the hidden build beside out, from which the next export moves it back.
    fs::path drafts = scene.target / "drafts";
    for (const auto& [name, bytes] : now)
      if (Hidden(name) && fs::exists(scene.dir / name / "drafts") && !fs::exists(drafts))
        drafts = scene.dir / name / "drafts";
    for (const auto& [name, bytes] : kOwnEntries) {
      if (name == "drafts") continue;
      EXPECT_TRUE(files.count(name) > 0 && files.at(name) == bytes) << name << " was lost";
    }
    EXPECT_EQ(testing_support::ReadText(drafts / "cell-0001.png"), "a draft");
    int olds = 0;
    int news = 0;
    for (const auto& [name, bytes] : WithoutOwnEntries(files)) {
      if (Hidden(name)) {
        ++extra;
        continue;
      }
      const bool old = scene.oldExport.count(name) > 0 && scene.oldExport.at(name) == bytes;
      const bool whole = scene.newExport.count(name) > 0 && scene.newExport.at(name) == bytes;
      EXPECT_TRUE(old || whole) << name << " is neither the old file nor the new one";
      // A file both exports write alike (the palette files) tells neither.
      olds += old && !whole ? 1 : 0;
      news += whole && !old ? 1 : 0;
      if (name == "cells.json" && tool == Tool::ExportOverHere) {
        EXPECT_TRUE(old) << "the manifest was written before the cells";
      }
    }
    // Replaced whole, the directory is all old or all new.
    if (tool == Tool::ExportOver) {
      EXPECT_TRUE(olds == 0 || news == 0) << olds << " old files beside " << news << " new ones";
    }
  } else if (tool == Tool::PackOver || tool == Tool::SheetOver) {
    EXPECT_EQ(testing_support::ReadText(scene.target), kOldOut);
  } else {
    EXPECT_FALSE(fs::exists(scene.target)) << "a partial " << scene.target << " was left";
  }
  EXPECT_LE(extra, hidden) << "temporary files were left";
}

struct KillCase {
  std::string name;
  Tool tool;
  std::string stage;
  bool namedTemporary;  // as on a file system without O_TMPFILE
  int hidden;           // what SIGKILL may leave there
};
std::ostream& operator<<(std::ostream& out, const KillCase& c) {
  return out << c.name;
}

class KilledAtStage : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledAtStage, LeavesNothingHalfWritten) {
  const KillCase& c = GetParam();
  Scene scene;
  Prepare(scene, c.tool);
  if (HasFatalFailure()) return;
  const pid_t pid = StartAndStopAt(scene.dir, scene.argv, c.stage, c.namedTemporary);
  ASSERT_NE(pid, -1) << "the run never reached " << c.stage;
  ::kill(pid, SIGKILL);
  const int ended = WaitFor(pid, false);
  ASSERT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGKILL);
  ExpectNothingHalfWritten(scene, c.tool, c.hidden);

  // The next run finishes the work and clears what the killed one left.
  const RunResult again = RunIn(scene.dir, scene.argv);
  EXPECT_EQ(again.status, 0) << again.err;
  if (c.tool == Tool::ExportNew || ExportsOver(c.tool)) {
    EXPECT_TRUE(WithoutOwnEntries(Visible(Contents(scene.target))) == scene.newExport);
    if (ExportsOver(c.tool)) {
      EXPECT_EQ(testing_support::ReadText(scene.target / "drafts" / "cell-0001.png"), "a draft");
    }
    for (const fs::path& where : {scene.dir.Path(), scene.target})
      for (const auto& [name, bytes] : Contents(where))
        EXPECT_FALSE(Hidden(name)) << name << " is still there";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, KilledAtStage,
    ::testing::Values(
        KillCase{"ExportNewDirectoryMade", Tool::ExportNew, "export-directory", false, 1},
        KillCase{"ExportNewAfterACell", Tool::ExportNew, "export-cell", false, 1},
        KillCase{"ExportNewComplete", Tool::ExportNew, "export-complete", false, 1},
        // A directory is replaced whole by a hidden build beside it.
        KillCase{"ExportOverBuildMade", Tool::ExportOver, "export-directory", false, 1},
        KillCase{"ExportOverAfterACell", Tool::ExportOver, "export-cell", false, 1},
        KillCase{"ExportOverComplete", Tool::ExportOver, "export-complete", false, 1},
        KillCase{"ExportOverCarried", Tool::ExportOver, "export-carried", false, 1},
        KillCase{"ExportOverExchanged", Tool::ExportOver, "export-exchanged", false, 1},
        // The current directory's old files are replaced from a hidden build inside it.
        KillCase{"ExportHereAfterACell", Tool::ExportOverHere, "export-cell", false, 1},
        KillCase{"ExportHereMovingIn", Tool::ExportOverHere, "export-moving", false, 1},
        KillCase{"ExportHereCellsMoved", Tool::ExportOverHere, "export-moved", false, 1},
        KillCase{"PackNewFileWritten", Tool::Pack, "file-written", false, 0},
        KillCase{"PackNewNamedTemporary", Tool::Pack, "file-written", true, 1},
        KillCase{"PackOverFileWritten", Tool::PackOver, "file-written", false, 0},
        KillCase{"PackOverFileLinked", Tool::PackOver, "file-linked", false, 1},
        KillCase{"PackOverNamedTemporary", Tool::PackOver, "file-written", true, 1},
        KillCase{"SheetNewFileWritten", Tool::Sheet, "file-written", false, 0},
        KillCase{"SheetOverFileLinked", Tool::SheetOver, "file-linked", false, 1}),
    testing_support::CaseName());

struct SignalCase {
  std::string name;
  Tool tool;
  std::string stage;  // where the signal finds the run
  bool namedTemporary;
};
std::ostream& operator<<(std::ostream& out, const SignalCase& c) {
  return out << c.name;
}

class Signalled : public ::testing::TestWithParam<SignalCase> {};

// The signal is sent while the run is stopped and arrives as it goes on: the run cleans up,
// leaves nothing at all, and ends by that signal.
TEST_P(Signalled, CleansUpAndEndsByTheSignal) {
  const SignalCase& c = GetParam();
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signalNumber));
    Scene scene;
    Prepare(scene, c.tool);
    if (HasFatalFailure()) return;
    const pid_t pid = StartAndStopAt(scene.dir, scene.argv, c.stage, c.namedTemporary);
    ASSERT_NE(pid, -1) << "the run never reached " << c.stage;
    ::kill(pid, signalNumber);
    ::kill(pid, SIGCONT);
    // Stopping again at the next cell would mean the signal was not acted on.
    int ended = WaitFor(pid, true);
    while (ended != -1 && WIFSTOPPED(ended)) {
      ADD_FAILURE() << "the run went on past the signal";
      ::kill(pid, SIGCONT);
      ended = WaitFor(pid, true);
    }
    ASSERT_NE(ended, -1) << "the run did not end";
    EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == signalNumber)
        << "status " << (WIFEXITED(ended) ? WEXITSTATUS(ended) : -1);
    ExpectNothingHalfWritten(scene, c.tool, 0);
    if (ExportsOver(c.tool)) {
      // What the interrupted run created is gone again: only the old export's names remain.
      for (const auto& [name, bytes] : WithoutOwnEntries(Contents(scene.target)))
        EXPECT_EQ(scene.oldExport.count(name), 1u) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, Signalled,
    ::testing::Values(
        SignalCase{"ExportNew", Tool::ExportNew, "export-cell", false},
        SignalCase{"ExportNewComplete", Tool::ExportNew, "export-complete", false},
        SignalCase{"ExportOver", Tool::ExportOver, "export-cell", false},
        SignalCase{"ExportOverCarried", Tool::ExportOver, "export-carried", false},
        SignalCase{"ExportHere", Tool::ExportOverHere, "export-cell", false},
        SignalCase{"ExportHereMovingIn", Tool::ExportOverHere, "export-moving", false},
        SignalCase{"ExportHereCellsMoved", Tool::ExportOverHere, "export-moved", false},
        SignalCase{"PackNew", Tool::Pack, "file-written", false},
        SignalCase{"PackOver", Tool::PackOver, "file-written", false},
        SignalCase{"PackNamedTemporary", Tool::Pack, "file-written", true},
        SignalCase{"SheetDrawing", Tool::Sheet, "sheet-cell", false},
        SignalCase{"Sheet", Tool::Sheet, "file-written", false},
        SignalCase{"SheetOver", Tool::SheetOver, "file-written", false}),
    testing_support::CaseName());

struct MemoryCase {
  std::string name;
  Tool tool;
  std::string stage;  // where memory runs out (CELLVIEW_TEST_FAIL_AT)
};
std::ostream& operator<<(std::ostream& out, const MemoryCase& c) {
  return out << c.name;
}

class OutOfMemory : public ::testing::TestWithParam<MemoryCase> {};

// Memory that runs out in the middle of an export (on the thread that takes the cells in
// order, while the others encode) ends it in one line and status 1, and what the run built is
// gone: no hidden build, no new files among the old ones.
TEST_P(OutOfMemory, EndsInOneLineAndLeavesNothing) {
  const MemoryCase& c = GetParam();
  Scene scene;
  Prepare(scene, c.tool);
  if (HasFatalFailure()) return;
  testing_support::RunOptions options;
  options.workingDirectory = scene.dir.Path();
  options.extraEnv = {"CELLVIEW_TEST_FAIL_AT=" + c.stage};
  const RunResult result = testing_support::Run(scene.argv, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "cellview: Cannot allocate memory\n");
  EXPECT_EQ(result.out, "");
  ExpectNothingHalfWritten(scene, c.tool, 0);
  if (ExportsOver(c.tool)) {
    EXPECT_TRUE(WithoutOwnEntries(Contents(scene.target)) == scene.oldExport)
        << "the old export was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, OutOfMemory,
    ::testing::Values(MemoryCase{"ExportNewDirectoryMade", Tool::ExportNew, "export-directory"},
                      MemoryCase{"ExportNewAfterACell", Tool::ExportNew, "export-cell"},
                      MemoryCase{"ExportNewComplete", Tool::ExportNew, "export-complete"},
                      MemoryCase{"ExportOverBuildMade", Tool::ExportOver, "export-directory"},
                      MemoryCase{"ExportOverAfterACell", Tool::ExportOver, "export-cell"},
                      MemoryCase{"ExportOverComplete", Tool::ExportOver, "export-complete"},
                      // Into the current directory the files are moved in one by one.
                      MemoryCase{"ExportOverHereAfterACell", Tool::ExportOverHere, "export-cell"},
                      MemoryCase{"ExportOverHereComplete", Tool::ExportOverHere,
                                 "export-complete"}),
    testing_support::CaseName());

class FileThatAppears : public ::testing::TestWithParam<bool> {};

// A file made in out while an export into it runs without --force is not replaced: the export
// fails and out holds what it held, and the new file.
TEST_P(FileThatAppears, IsNeverReplaced) {
  const bool here = GetParam();
  TempDir dir;
  WriteFile(dir / "cells.001", PatternFile(300, 1));
  fs::create_directory(dir / "out");
  WriteFile(dir / "out" / "notes.txt", kOwnEntries.at("notes.txt"));
  const std::vector<std::string> argv =
      here ? std::vector<std::string>{"/bin/sh", "-c",
                                      "cd out && exec \"$0\" --export . ../cells.001",
                                      CELLVIEW_BINARY}
           : std::vector<std::string>{CELLVIEW_BINARY, "--export", "out"};
  const pid_t pid = StartAndStopAt(dir, argv, "export-complete", false);
  ASSERT_NE(pid, -1) << "the run never got to its end";
  WriteFile(dir / "out" / "cell-0007.png", std::string("mine"));
  ::kill(pid, SIGCONT);
  const int ended = WaitFor(pid, false);
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 1) << ended;
  const std::map<std::string, Bytes> expected = {{"notes.txt", kOwnEntries.at("notes.txt")},
                                                 {"cell-0007.png", Bytes{'m', 'i', 'n', 'e'}}};
  EXPECT_TRUE(Contents(dir / "out") == expected) << "out was changed";
  for (const auto& [name, bytes] : Contents(dir.Path()))
    EXPECT_FALSE(Hidden(name)) << name << " was left";
}

INSTANTIATE_TEST_SUITE_P(Tools, FileThatAppears, ::testing::Values(false, true),
                         [](const auto& param) {
                           return param.param ? "InTheCurrentDirectory" : "InADirectory";
                         });

TEST(Tools, AnExportThatFillsTheDiskRemovesTheDirectoriesItMade) {
  TempDir dir;
  // 300 noisy full-screen pictures: far more than 64 KiB of PNGs.
  fixture::CellFileBuilder builder;
  for (int k = 0; k < 300; ++k) {
    const cellcodec::IndexedImage noise =
        tools_testing::PatternImage(320, 200, static_cast<unsigned>(k));
    builder.Add(fixture::PictureCell(160, 200, [&noise](int x, int y) {
      return noise.pixels[static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)];
    }));
  }
  WriteFile(dir / "cells.001", builder.Build());
  fs::create_directory(dir / "small");
  const RunResult mount =
      RunIn(dir, {"/bin/mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", "small"});
  if (mount.status != 0) {
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "cannot mount a tmpfs: " << mount.err;
    GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.err;
  }
  const RunResult result = RunIn(dir, {CELLVIEW_BINARY, "--export", "small/new/out"});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
  EXPECT_TRUE(fs::is_empty(dir / "small")) << "the export left directories behind";
  RunIn(dir, {"/bin/umount", "small"});
}

}  // namespace
