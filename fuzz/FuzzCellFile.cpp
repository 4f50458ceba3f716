// Fuzzing the viewer with whole cell files. Each input becomes cells.001 in a scratch
// directory and is viewed in-process; its index is built both by BuildCellIndex and by the
// step-by-step reference, and cells small enough are drawn both by ShowCell and by the
// step-by-step reference, which must agree screen for screen and fail alike.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Viewer.h"
#include "cellfile/CellIndex.h"
#include "cellfile/CellPicture.h"
#include "frontends/headless/HeadlessFrontend.h"
#include "platform/Console.h"
#include "platform/Failure.h"
#include "platform/Files.h"
#include "platform/Keys.h"
#include "platform/Screen.h"
#include "tests/reference/ReferenceCellIndex.h"
#include "tests/reference/ReferenceShowCell.h"

namespace {

// The first cells are shown one after another, then the last: enough to reach every kind of
// cell an input can hold while an input with thousands of cells stays fast (each cell shown
// clears three screens).
constexpr std::size_t kFirstCellsShown = 16;
// The reference plots pixel by pixel and reads byte by byte, so it draws only while the
// input's cells stay within this many pixels; the cells beyond are drawn by ShowCell on both
// sides, which keeps the screens comparable for the cells after them.
constexpr std::int64_t kReferencePixelsPerInput = 200'000;

// The step-by-step index makes two reads per table entry, so it is compared only for inputs
// of up to this many bytes (tables of up to ~1,360 entries).
constexpr std::size_t kStepByStepIndexBytes = 4096;

const char* const kCellFile = "cells.001";

std::string scratchDirectory;

// The headless frontend, quiet: the keys one per poll (the program ends when they run out),
// the echo kept in memory, no screen kept but the last.
headless::HeadlessOptions Quiet(std::vector<platform::KeyText> keys = {}) {
  headless::HeadlessOptions options;
  options.keys = std::move(keys);
  options.keepEcho = true;
  return options;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "FuzzCellFile: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

void RemoveScratch() {
  if (scratchDirectory.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(scratchDirectory, ignored);
}

// Made and entered at the first input, not at start-up: with -fork or -jobs, libFuzzer
// starts the program again by its name as given, from the directory it started in.
void EnterScratchDirectory() {
  if (!scratchDirectory.empty()) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cellview-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    Fail("cannot make a scratch directory: " + std::string(std::strerror(errno)));
  scratchDirectory = pattern;
  std::atexit(RemoveScratch);
  if (::chdir(scratchDirectory.c_str()) != 0)
    Fail("cannot enter " + scratchDirectory + ": " + std::strerror(errno));
}

void WriteInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(kCellFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail(std::string("cannot create cells.001: ") + std::strerror(errno));
  for (std::size_t done = 0; done < size;) {
    const ssize_t written = ::write(fd, data + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail(std::string("cannot write cells.001: ") + std::strerror(errno));
    done += static_cast<std::size_t>(written);
  }
  ::close(fd);
}

// cells.001 as it is now, or nothing when it is gone.
std::optional<std::vector<std::uint8_t>> ReadCellFile() {
  const int fd = ::open(kCellFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::close(fd);
  return bytes;
}

std::int16_t WordAt(const std::uint8_t* data, std::size_t size, std::int64_t at) {
  auto byte = [&](std::int64_t position) -> unsigned {
    return position >= 0 && position < static_cast<std::int64_t>(size)
               ? data[static_cast<std::size_t>(position)]
               : 0u;
  };
  return static_cast<std::int16_t>(byte(at) | byte(at + 1) << 8);
}

// The pixels the reference would plot for the cell whose header is at `offset`.
std::int64_t ReferencePixels(const std::uint8_t* data, std::size_t size, std::int32_t offset) {
  const std::int16_t checkWord = WordAt(data, size, offset);
  const std::int16_t halfWidth = WordAt(data, size, std::int64_t{offset} + 2);
  const std::int16_t rowCount = WordAt(data, size, std::int64_t{offset} + 4);
  if (checkWord != 0 || rowCount < 1) return 0;
  const std::int64_t drawnHalfWidth = (std::int64_t{halfWidth} + 3) & ~std::int64_t{3};
  return drawnHalfWidth <= 0 ? 0 : 2 * drawnHalfWidth * rowCount;
}

// The cells shown for an index of `count` cells, in the order the viewer shows them.
std::vector<std::size_t> CellsShown(std::size_t count) {
  std::vector<std::size_t> shown;
  for (std::size_t k = 0; k < std::min(count, kFirstCellsShown); ++k) shown.push_back(k);
  if (count > kFirstCellsShown) shown.push_back(count - 1);
  return shown;
}

// The keys that make the browser show CellsShown, then Esc.
std::vector<platform::KeyText> BrowseKeys() {
  std::vector<platform::KeyText> keys(kFirstCellsShown - 1, platform::key::Right);
  keys.push_back(platform::key::End);
  keys.push_back(platform::key::Esc);
  return keys;
}

// The first difference between two screens, or the empty text when they are equal.
std::string Difference(const platform::Screen& fast, const platform::Screen& reference) {
  if (fast == reference) return {};
  if (fast.Mode() != reference.Mode() || fast.Width() != reference.Width())
    return "the screen modes differ";
  for (int y = 0; y < fast.Height(); ++y)
    for (int x = 0; x < fast.Width(); ++x)
      if (fast.Pixel(x, y) != reference.Pixel(x, y))
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
               std::to_string(fast.Pixel(x, y)) + ", the reference has " +
               std::to_string(reference.Pixel(x, y));
  for (int row = 1; row <= fast.Rows(); ++row)
    if (fast.RowText(row) != reference.RowText(row))
      return "text row " + std::to_string(row) + " is \"" + fast.RowText(row) +
             "\", the reference has \"" + reference.RowText(row) + "\"";
  return "the cursors differ: row " + std::to_string(fast.cursorRow) + " column " +
         std::to_string(fast.cursorColumn) + ", the reference has row " +
         std::to_string(reference.cursorRow) + " column " + std::to_string(reference.cursorColumn);
}

// One side of the comparison: a console of its own over its own files.
struct Side {
  headless::HeadlessFrontend frontend{Quiet()};
  platform::FileTable files;
  platform::Console console{frontend, files};
};

enum class Drawing { Fast, StepByStep };

std::optional<std::string> Show(Drawing drawing, const cellfile::CellEntry& entry, Side& side) {
  try {
    if (drawing == Drawing::Fast)
      cellfile::ShowCell(entry.NameText(), entry.offset, entry.size, side.console, side.files,
                         kCellFile);
    else
      cellfile::reference::ShowCell(entry.NameText(), entry.offset, entry.size, side.console,
                                    side.files, kCellFile);
  } catch (const platform::Failure& failure) {
    return failure.what();
  }
  return std::nullopt;
}

// Ends a side as the program would after `message`; the screen with the report on it.
const platform::Screen& EndWithReport(Side& side, const std::string& message) {
  try {
    side.console.ReportFailure(message);
  } catch (const platform::ProgramEnd&) {
  }
  if (!side.frontend.Finished()) Fail("the failure report did not end the program");
  return *side.frontend.Finished();
}

// Builds the index and shows CellsShown on both sides, cell by cell. Whether the program
// would end with a failure.
bool CompareWithReference(const std::uint8_t* data, std::size_t size) {
  // The index both ways, for inputs small enough that reading their table three bytes at a
  // time stays quick: the same entries, or the same failure.
  const bool compareIndex = size <= kStepByStepIndexBytes;
  cellfile::CellIndex stepByStep(1);
  std::optional<std::string> stepByStepFailure;
  try {
    platform::FileTable files;
    if (compareIndex) cellfile::reference::BuildCellIndex(stepByStep, files, kCellFile);
  } catch (const platform::Failure& failure) {
    stepByStepFailure = failure.what();
  }
  cellfile::CellIndex index(1);
  platform::FileTable indexFiles;
  try {
    cellfile::BuildCellIndex(index, indexFiles, kCellFile);
  } catch (const platform::Failure& failure) {
    if (indexFiles.OpenCount() != 0) Fail("a failed index build left a file open");
    if (compareIndex && stepByStepFailure != failure.what())
      Fail("BuildCellIndex ends with \"" + std::string(failure.what()) +
           "\", the reference with \"" + stepByStepFailure.value_or("no failure") + "\"");
    return true;
  }
  if (stepByStepFailure) Fail("the reference index ends with \"" + *stepByStepFailure + "\"");
  if (compareIndex && index != stepByStep) Fail("the index differs from the reference's");
  if (indexFiles.OpenCount() != 0) Fail("the index build left a file open");
  if (index.empty() || index.size() > static_cast<std::size_t>(cellfile::kMaxCells))
    Fail("the index holds " + std::to_string(index.size()) + " cells");

  Side fast;
  Side reference;
  std::int64_t budget = kReferencePixelsPerInput;
  for (std::size_t k : CellsShown(index.size())) {
    const cellfile::CellEntry& entry = index[k];
    const std::int64_t pixels = ReferencePixels(data, size, entry.offset);
    const bool small = pixels <= budget;
    if (small) budget -= pixels;

    const std::optional<std::string> fastFailure = Show(Drawing::Fast, entry, fast);
    const std::optional<std::string> referenceFailure =
        Show(small ? Drawing::StepByStep : Drawing::Fast, entry, reference);
    const std::string where =
        "cell " + std::to_string(k) + " at offset " + std::to_string(entry.offset) + ": ";
    if (fastFailure != referenceFailure)
      Fail(where + "ShowCell ends with \"" + fastFailure.value_or("no failure") +
           "\", the reference with \"" + referenceFailure.value_or("no failure") + "\"");
    if (!fastFailure && fast.files.OpenCount() != 0) Fail(where + "ShowCell left a file open");
    if (const std::string difference =
            Difference(fast.console.GetScreen(), reference.console.GetScreen());
        !difference.empty())
      Fail(where + difference);
    if (fastFailure) {
      if (const std::string difference =
              Difference(EndWithReport(fast, *fastFailure), EndWithReport(reference, *fastFailure));
          !difference.empty())
        Fail(where + "after the failure report, " + difference);
      return true;
    }
  }
  return false;
}

// The whole program on the input, browsing as CompareWithReference does.
void RunWholeViewer(std::size_t size, bool failureExpected) {
  headless::HeadlessFrontend frontend(Quiet(BrowseKeys()));
  platform::FileTable files;
  platform::Console console(frontend, files);
  const int status = app::RunViewer(console, files);
  if (files.OpenCount() != 0) Fail("the viewer ended with a file open");
  // An empty file is missing: the message ends the program with status 1.
  const int expected = size == 0 || failureExpected ? 1 : 0;
  if (status != expected)
    Fail("the viewer ended with status " + std::to_string(status) + ", expected " +
         std::to_string(expected));
}

// Arguments that name files, made absolute so that they still name them once the target has
// moved into its scratch directory. libFuzzer reads its arguments only after this; it
// refuses a changed argv[0].
void MakePathsAbsolute(int* argc, char*** argv) {
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  const std::string_view pathFlags[] = {
      "-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-seed_inputs=@"};
  arguments.assign(*argv, *argv + *argc);
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::string& argument = arguments[i];
    if (argument.empty()) continue;
    if (argument.front() != '-') {
      argument = std::filesystem::absolute(argument).string();
      continue;
    }
    for (std::string_view flag : pathFlags) {
      if (argument.size() <= flag.size() || argument.compare(0, flag.size(), flag) != 0) continue;
      const std::string path = argument.substr(flag.size());
      // A prefix keeps its trailing slash: it is glued to the artifact's name.
      std::string absolute = std::filesystem::absolute(path).string();
      if (path.back() == '/' && absolute.back() != '/') absolute += '/';
      argument = std::string(flag) + absolute;
    }
  }
  pointers.clear();
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  *argv = pointers.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  MakePathsAbsolute(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EnterScratchDirectory();
  WriteInput(data, size);
  const bool failureExpected = CompareWithReference(data, size);
  RunWholeViewer(size, failureExpected);

  // The viewer never writes to the cell file; only an empty one is deleted.
  const std::optional<std::vector<std::uint8_t>> after = ReadCellFile();
  if (size == 0
          ? after.has_value()
          : !after || after->size() != size || !std::equal(after->begin(), after->end(), data))
    Fail("cells.001 changed");
  return 0;
}
