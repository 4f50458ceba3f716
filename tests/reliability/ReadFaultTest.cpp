// A failing disk under the viewer: for every byte k of a cell file, a run in which any read
// that takes byte k fails with EIO ("Device I/O error") must end exactly as reading the file
// a byte (or a table entry) at a time would: the same report or none, after the same screens.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "app/Viewer.h"
#include "platform/Console.h"
#include "platform/Failure.h"
#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "platform/Keys.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tests/reference/ReferenceCellIndex.h"
#include "tests/reference/ReferenceShowCell.h"
#include "tests/support/TestSupport.h"

namespace {

using fixture::Bytes;
using fixture::CellData;

// ---- The failing byte ----------------------------------------------------------------------

// The byte whose reads fail, in the file with this device and inode.
struct FailingByte {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t byte = -1;
};
FailingByte failing;

// The system's read, but a read of the file that took the failing byte fails instead. A byte
// past the end of the file is never taken, so it never fails.
std::ptrdiff_t FailingRead(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  const std::ptrdiff_t got = platform::SystemRead(fd, buffer, count, offset);
  struct stat status {};
  if (got > 0 && failing.byte >= offset && failing.byte < offset + got &&
      ::fstat(fd, &status) == 0 && status.st_dev == failing.device &&
      status.st_ino == failing.inode) {
    errno = EIO;
    return -1;
  }
  return got;
}

// ---- The two viewers -----------------------------------------------------------------------

// What a run leaves: its status and everything its frontend was given.
struct Outcome {
  int status = -1;
  std::vector<platform::Screen> presented;
  std::optional<platform::Screen> finished;
  std::string reported;
  std::string echoed;
  bool operator==(const Outcome&) const = default;
};

// The keys of each run: every cell in turn, the last by End, then Esc.
std::vector<platform::KeyText> Keys(int cells) {
  std::vector<platform::KeyText> keys(static_cast<std::size_t>(cells - 2), platform::key::Right);
  keys.push_back(platform::key::End);
  keys.push_back(platform::key::Esc);
  return keys;
}

Outcome Collect(int status, const headless::HeadlessFrontend& frontend) {
  return {status, frontend.Presented(), frontend.Finished(), frontend.Reported(),
          frontend.Echoed()};
}

Outcome RunViewer(int cells) {
  headless::HeadlessFrontend frontend(testing_support::InProcess(Keys(cells)));
  platform::FileTable files;
  files.SetPositionalRead(&FailingRead);
  platform::Console console(frontend, files);
  const int status = app::RunViewer(console, files);
  return Collect(status, frontend);
}

// The viewer with its index and picture read step by step: the banner, the presence check,
// then the browser's keys as these runs use them (Right to the next cell, End to the last).
Outcome RunStepByStep(int cells) {
  headless::HeadlessFrontend frontend(testing_support::InProcess(Keys(cells)));
  platform::FileTable files;
  files.SetPositionalRead(&FailingRead);
  platform::Console console(frontend, files);
  int status = 0;
  try {
    try {
      console.PrintText("Quillmere. Dastrow. 01-02-2008.");
      console.EndLine();
      app::RequireFile(app::kCellFileName, console, files);
      cellfile::CellIndex index(1);
      cellfile::reference::BuildCellIndex(index, files, app::kCellFileName);
      std::size_t current = 0;
      auto show = [&] {
        const cellfile::CellEntry& entry = index[current];
        cellfile::reference::ShowCell(entry.NameText(), entry.offset, entry.size, console, files,
                                      app::kCellFileName);
      };
      show();
      for (;;) {
        const platform::KeyText key = console.PollKey();
        if (key == platform::key::Esc) console.EndProgram();
        if (key == platform::key::Right && current + 1 < index.size()) {
          ++current;
          show();
        } else if (key == platform::key::End && current + 1 != index.size()) {
          current = index.size() - 1;
          show();
        }
      }
    } catch (const platform::Failure& failure) {
      console.ReportFailure(failure.what());
    }
  } catch (const platform::ProgramEnd& end) {
    status = end.Status();
  }
  return Collect(status, frontend);
}

// ---- The files -----------------------------------------------------------------------------

// A cell file of `bodies`, each at the offset its table entry gives, with `gap` bytes that no
// reading of the table or of a cell reaches between the table and the first cell; `pastEnd`
// entries more name headers beyond the end of the file.
Bytes CellFile(const std::vector<Bytes>& bodies, std::size_t gap, int pastEnd = 0) {
  const std::size_t entries = bodies.size() + static_cast<std::size_t>(pastEnd);
  std::size_t at = 7 + 3 * (entries + 1) + gap;
  std::vector<std::uint32_t> offsets;
  for (const Bytes& body : bodies) {
    offsets.push_back(static_cast<std::uint32_t>(at));
    at += body.size();
  }
  for (int i = 0; i < pastEnd; ++i) offsets.push_back(static_cast<std::uint32_t>(at + 50 * i + 5));
  Bytes file = fixture::TableBytes(0xFFFFFF, offsets);
  const Bytes gapBytes = fixture::PatternBytes(gap, 9);
  file.insert(file.end(), gapBytes.begin(), gapBytes.end());
  for (const Bytes& body : bodies) file.insert(file.end(), body.begin(), body.end());
  return file;
}

Bytes Cell(std::int16_t checkWord, std::int16_t halfWidth, std::int16_t rowCount,
           std::size_t dataBytes, unsigned seed) {
  return fixture::CellBytes(
      CellData{checkWord, halfWidth, rowCount, fixture::PatternBytes(dataBytes, seed)});
}

struct FaultCase {
  std::string name;
  Bytes file;
  int cells = 0;
  std::int64_t step = 1;  // every byte, or every step-th and those near the edges below
  std::vector<std::int64_t> edges;
};
std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
  return out << c.name;
}

FaultCase SmallCells() {
  const std::vector<Bytes> bodies = {
      Cell(0, 8, 3, 12, 1),     // drawn: 16 x 3
      Cell(5, 8, 3, 12, 2),     // fails its check
      Cell(0, 8, 6, 8, 3),      // asks for 24 bytes, holds 8: reads into the next cell
      Cell(0, 4, 203, 406, 4),  // 203 rows: the last three below the screen
      Cell(0, 164, 2, 164, 5),  // 328 wide: the last two right-half bytes off the screen
  };
  return {"SmallCells", CellFile(bodies, 40, 1), 6};
}

// A cell longer than the first read of a cell, so its rest is read in a second one; bytes
// are taken every 97th, and all of them in the table and around the places where reads are
// split.
FaultCase LongCell() {
  const Bytes first = Cell(0, 8, 2, 8, 6);
  const Bytes body = Cell(0, 200, 230, 100 * 230, 7);  // 400 x 230
  const Bytes file = CellFile({first, body}, 0);
  const auto bodyStart = static_cast<std::int64_t>(file.size() - body.size());
  std::vector<std::int64_t> edges;
  for (std::int64_t k = 0; k < 24; ++k) edges.push_back(k);
  for (std::int64_t edge : {bodyStart, bodyStart + 6 + 16 * 1024, bodyStart + 6 + 100 * 200,
                            static_cast<std::int64_t>(file.size())})
    for (std::int64_t k = edge - 4; k <= edge + 4; ++k) edges.push_back(k);
  return {"LongCell", file, 2, 97, edges};
}

class ReadFault : public ::testing::TestWithParam<FaultCase> {};

// Every byte's outcome, and a summary of them: the bytes that end alike, in runs.
TEST_P(ReadFault, EndsAsReadingStepByStepWould) {
  const FaultCase& c = GetParam();
  testing_support::TempDir dir;
  testing_support::ScopedChdir chdir(dir.Path());
  testing_support::WriteFile(dir / "cells.001", c.file);
  struct stat status {};
  ASSERT_EQ(::stat("cells.001", &status), 0);
  failing = {status.st_dev, status.st_ino, -1};

  const auto length = static_cast<std::int64_t>(c.file.size());
  std::vector<std::int64_t> bytes;
  for (std::int64_t k = 0; k < length + 4; k += c.step) bytes.push_back(k);
  for (std::int64_t k : c.edges)
    if (k >= 0) bytes.push_back(k);
  std::sort(bytes.begin(), bytes.end());
  bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());

  // What each failing byte leads to: the report, or none, and the screens presented.
  std::map<std::string, int> kinds;
  std::string summary;
  std::string lastKind;
  std::int64_t runStart = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::int64_t k = bytes[i];
    failing.byte = k;
    const Outcome expected = RunStepByStep(c.cells);
    const Outcome actual = RunViewer(c.cells);
    ASSERT_EQ(actual.status, expected.status) << "byte " << k;
    ASSERT_EQ(actual.reported, expected.reported) << "byte " << k;
    ASSERT_EQ(actual.echoed, expected.echoed) << "byte " << k;
    ASSERT_EQ(actual.presented.size(), expected.presented.size()) << "byte " << k;
    for (std::size_t s = 0; s < actual.presented.size(); ++s)
      ASSERT_TRUE(actual.presented[s] == expected.presented[s]) << "byte " << k << ", screen " << s;
    ASSERT_TRUE(actual.finished == expected.finished) << "byte " << k;

    const std::string kind = (expected.reported.empty() ? std::string("no report") : "report") +
                             " after " + std::to_string(expected.presented.size()) + " screens";
    if (kind != lastKind) {
      if (!lastKind.empty())
        summary += "  bytes " + std::to_string(runStart) + ".." + std::to_string(bytes[i - 1]) +
                   ": " + lastKind + "\n";
      runStart = k;
      lastKind = kind;
    }
  }
  summary += "  bytes " + std::to_string(runStart) + ".." + std::to_string(bytes.back()) + ": " +
             lastKind + "\n";
  failing.byte = -1;
  std::cout << c.name << " (" << length << " bytes, " << bytes.size() << " failing bytes tried):\n"
            << summary;
}

INSTANTIATE_TEST_SUITE_P(Files, ReadFault, ::testing::Values(SmallCells(), LongCell()),
                         testing_support::CaseName());

}  // namespace
