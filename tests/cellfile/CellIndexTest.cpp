// The cell index: the offsets table read into entries, its ends, and the tables refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cellfile/CellIndex.h"
#include "platform/Failure.h"
#include "tests/cellfile/CellTesting.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tests/reference/ReferenceCellIndex.h"

namespace cellfile {
void PrintTo(const CellEntry& entry, std::ostream* out) {
  *out << "{offset " << entry.offset << ", size " << entry.size << ", name \"" << entry.NameText()
       << "\"}";
}
}  // namespace cellfile

namespace {

using cellfile::CellEntry;
using cellfile::CellIndex;
using cellfile_testing::EntryName;
using cellfile_testing::InProcess;
using fixture::Bytes;

// A header and table (see TableBytes) padded with zeros, or cut, to `length` bytes.
Bytes TableFile(std::uint32_t terminator, std::vector<std::uint32_t> offsets, std::size_t length,
                bool withTerminatorEntry = true) {
  Bytes file = fixture::TableBytes(terminator, offsets, withTerminatorEntry);
  file.resize(length);
  return file;
}

struct IndexCase {
  std::string name;
  Bytes file;
  std::vector<CellEntry> expected;
};
std::ostream& operator<<(std::ostream& out, const IndexCase& c) {
  return out << c.name;
}

class IndexTable : public ::testing::TestWithParam<IndexCase> {};

TEST_P(IndexTable, BuildsTheEntries) {
  InProcess run;
  run.WriteCells(GetParam().file);
  CellIndex index(1);
  cellfile::BuildCellIndex(index, run.files, "cells.001");
  EXPECT_EQ(index, GetParam().expected);
  EXPECT_EQ(run.files.OpenCount(), 0);
}

// The step-by-step reading of the table gives the same entries.
TEST_P(IndexTable, StepByStepGivesTheSame) {
  InProcess run;
  run.WriteCells(GetParam().file);
  CellIndex index(1);
  cellfile::reference::BuildCellIndex(index, run.files, "cells.001");
  EXPECT_EQ(index, GetParam().expected);
  EXPECT_EQ(run.files.OpenCount(), 0);
}

Bytes ThreeCellFile() {
  Bytes file = {
      0x00,              // byte 0, not read
      0xE8, 0x03, 0x00,  // terminator: 1,000
      0x00, 0x00, 0x00,  // bytes 4..6, not read
      0x64, 0x00, 0x00,  // entry 0: 100
      0xFA, 0x00, 0x00,  // entry 1: 250
      0x90, 0x01, 0x00,  // entry 2: 400
      0xE8, 0x03, 0x00,  // entry 3: the terminator, not a cell
  };
  file.resize(1000);
  return file;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, IndexTable,
    ::testing::Values(
        IndexCase{
            "ThreeCells",
            ThreeCellFile(),
            {{100, 150, EntryName("0")}, {250, 150, EntryName("1")}, {400, 600, EntryName("2")}}},
        IndexCase{"OneCell", TableFile(0x10, {13}, 40), {{13, 27, EntryName("0")}}},
        IndexCase{
            "DecreasingOffsets",
            TableFile(999, {500, 300, 20}, 600),
            {{500, -200, EntryName("0")}, {300, -280, EntryName("1")}, {20, 580, EntryName("2")}}},
        IndexCase{"EqualOffsets",
                  TableFile(999, {40, 40, 90}, 100),
                  {{40, 0, EntryName("0")}, {40, 50, EntryName("1")}, {90, 10, EntryName("2")}}},
        IndexCase{"LastOffsetPastTheEnd",
                  TableFile(7, {30, 5000}, 40),
                  {{30, 4970, EntryName("0")}, {5000, -4960, EntryName("1")}}},
        // All three bytes of a value count, in both the terminator and the entries.
        IndexCase{"ThreeByteValues",
                  TableFile(0x120010, {0x000010, 0xABCDEF, 0x120011}, 100),
                  {{0x10, 0xABCDEF - 0x10, EntryName("0")},
                   {0xABCDEF, 0x120011 - 0xABCDEF, EntryName("1")},
                   {0x120011, 100 - 0x120011, EntryName("2")}}},
        // Without its terminator entry the table ends with the file: entries 0 and 1 are
        // whole, entry 2 has one byte left (0x28) and reads as 40.
        IndexCase{"TableRunsToTheEnd",
                  TableFile(0xFFFFFF, {20, 30, 40}, 14, false),
                  {{20, 10, EntryName("0")}, {30, 10, EntryName("1")}, {40, -26, EntryName("2")}}},
        IndexCase{"TableEndsWithTheFile",
                  TableFile(0xFFFFFF, {20, 30}, 13, false),
                  {{20, 10, EntryName("0")}, {30, -17, EntryName("1")}}},
        // The last entry's one byte, 0x05, read with zeros, equals the terminator.
        IndexCase{"CutEntryEqualToTerminator",
                  TableFile(5, {20, 30, 5}, 14, false),
                  {{20, 10, EntryName("0")}, {30, -16, EntryName("1")}}}),
    cellfile_testing::CaseName());

TEST(CellIndex, NamesCountInDecimal) {
  std::vector<std::uint32_t> offsets(12, 50);
  InProcess run;
  run.WriteCells(TableFile(1, offsets, 60));
  CellIndex index;
  cellfile::BuildCellIndex(index, run.files, "cells.001");
  ASSERT_EQ(index.size(), 12u);
  EXPECT_EQ(index[9].NameText(), "9           ");
  EXPECT_EQ(index[10].NameText(), "10          ");
  EXPECT_EQ(index[11].NameText(), "11          ");
}

TEST(CellIndex, ReplacesWhatTheIndexHeld) {
  InProcess run;
  run.WriteCells(ThreeCellFile());
  CellIndex index(7, CellEntry{1, 2, EntryName("old")});
  cellfile::BuildCellIndex(index, run.files, "cells.001");
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index[0], (CellEntry{100, 150, EntryName("0")}));
}

// The table is read through a number of its own: files already open stay open.
TEST(CellIndex, UsesAFreeNumberAndClosesOnlyIt) {
  InProcess run;
  run.WriteCells(ThreeCellFile());
  testing_support::WriteFile(run.dir / "other", std::string("x"));
  run.files.OpenBinary("other", 1);
  CellIndex index;
  cellfile::BuildCellIndex(index, run.files, "cells.001");
  EXPECT_EQ(index.size(), 3u);
  EXPECT_TRUE(run.files.IsOpen(1));
  EXPECT_EQ(run.files.OpenCount(), 1);
}

// 3,276 cells fit, whether the table ends with its terminator entry or with the file.
TEST(CellIndex, HoldsTheLargestTable) {
  const std::vector<std::uint32_t> offsets(cellfile::kMaxCells, 20000);
  for (bool withTerminatorEntry : {true, false}) {
    SCOPED_TRACE(withTerminatorEntry ? "terminator entry" : "end of the file");
    InProcess run;
    Bytes file = fixture::TableBytes(0xFFFFFF, offsets, withTerminatorEntry);
    run.WriteCells(file);
    CellIndex index;
    cellfile::BuildCellIndex(index, run.files, "cells.001");
    ASSERT_EQ(index.size(), static_cast<std::size_t>(cellfile::kMaxCells));
    EXPECT_EQ(index.back(), (CellEntry{20000, static_cast<std::int32_t>(file.size()) - 20000,
                                       EntryName("3275")}));
  }
}

// Every name is its number, from one digit to four.
TEST(CellIndex, EveryNameIsItsNumber) {
  InProcess run;
  run.WriteCells(
      fixture::TableBytes(0xFFFFFF, std::vector<std::uint32_t>(cellfile::kMaxCells, 20000)));
  CellIndex index;
  cellfile::BuildCellIndex(index, run.files, "cells.001");
  ASSERT_EQ(index.size(), static_cast<std::size_t>(cellfile::kMaxCells));
  for (std::size_t k = 0; k < index.size(); ++k)
    ASSERT_EQ(index[k].NameText(), cellfile_testing::CellName(std::to_string(k))) << k;
}

struct RefusedCase {
  std::string name;
  Bytes file;
};
std::ostream& operator<<(std::ostream& out, const RefusedCase& c) {
  return out << c.name;
}

class RefusedTable : public ::testing::TestWithParam<RefusedCase> {};

// The step-by-step reading of the table, three bytes at a time, refuses it too.
TEST_P(RefusedTable, StepByStepRefusesItToo) {
  InProcess run;
  run.WriteCells(GetParam().file);
  CellIndex index;
  try {
    cellfile::reference::BuildCellIndex(index, run.files, "cells.001");
    FAIL() << "no failure";
  } catch (const platform::Failure& failure) {
    EXPECT_STREQ(failure.what(), "Subscript out of range");
  }
  EXPECT_EQ(run.files.OpenCount(), 0);
}

TEST_P(RefusedTable, EndsWithSubscriptOutOfRange) {
  InProcess run;
  run.WriteCells(GetParam().file);
  const CellIndex before(1, CellEntry{5, 6, EntryName("0")});
  CellIndex index = before;
  try {
    cellfile::BuildCellIndex(index, run.files, "cells.001");
    FAIL() << "no failure";
  } catch (const platform::Failure& failure) {
    EXPECT_STREQ(failure.what(), "Subscript out of range");
  }
  EXPECT_EQ(index, before);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RefusedTable,
    ::testing::Values(
        // The table ends before its first entry, however good the entries look.
        RefusedCase{"TerminatorZero", TableFile(0, {20, 30}, 40)},
        RefusedCase{"FirstEntryIsTerminator", TableFile(20, {}, 40)}, RefusedCase{"EmptyFile", {}},
        RefusedCase{"OneByte", {0x00}},
        // The terminator is read with its missing bytes as 0: 5, then 0x0105.
        RefusedCase{"TwoBytes", {0x00, 0x05}}, RefusedCase{"ThreeBytes", {0x00, 0x05, 0x01}},
        RefusedCase{"HeaderOnly", TableFile(0x50, {}, 7, false)},
        RefusedCase{
            "TooManyCells",
            fixture::TableBytes(0xFFFFFF, std::vector<std::uint32_t>(cellfile::kMaxCells + 1, 9))},
        RefusedCase{
            "TooManyCellsToTheEnd",
            fixture::TableBytes(0xFFFFFF, std::vector<std::uint32_t>(cellfile::kMaxCells + 1, 9),
                                false)},
        // Far more entries than an index holds, the terminator entry far behind them.
        RefusedCase{"TerminatorFarAway",
                    fixture::TableBytes(0xFFFFFF, std::vector<std::uint32_t>(70000, 9))}),
    cellfile_testing::CaseName());

}  // namespace
