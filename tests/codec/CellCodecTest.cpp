// The cell codec: the offsets table, headers and their status, pictures decoded and encoded.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "codec/CellCodec.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tests/support/TestSupport.h"

namespace cellcodec {
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in the
// namespace of the types they print.
void PrintTo(const TableEntry& entry, std::ostream* out) {
  *out << "{offset " << entry.offset << ", size " << entry.size << "}";
}
// A status other than Ok and NoCells prints as TooManyCells, so an enumerator added later needs
// its own branch here.
void PrintTo(TableStatus status, std::ostream* out) {
  *out << (status == TableStatus::Ok        ? "Ok"
           : status == TableStatus::NoCells ? "NoCells"
                                            : "TooManyCells");
}
}  // namespace cellcodec

namespace {

using cellcodec::CellHeader;
using cellcodec::CellStatus;
using cellcodec::IndexedImage;
using cellcodec::TableEntry;
using cellcodec::TableStatus;
using fixture::Bytes;

// ---- The offsets table -------------------------------------------------------------------

struct TableCase {
  std::string name;
  Bytes file;
  TableStatus status;
  std::vector<TableEntry> entries;
  // True when an entry equal to the terminator was met, false when the table stopped for another
  // reason, such as the end of the file.
  bool terminated = false;
  // The byte just after the last entry read, the terminator entry included, counted from 0. It is
  // 7 when no entry was read, and it can lie past the file: a third entry that starts at byte 13
  // of a 14-byte file still ends at 16.
  std::int64_t tableEnd = 0;
};
std::ostream& operator<<(std::ostream& out, const TableCase& c) {
  return out << c.name;
}

// A header and table padded with zeros, or cut, to `length` bytes.
Bytes TableFile(std::uint32_t terminator, std::vector<std::uint32_t> offsets, std::size_t length,
                bool withTerminatorEntry = true) {
  Bytes file = fixture::TableBytes(terminator, offsets, withTerminatorEntry);
  file.resize(length);
  return file;
}

// The cases run under the suite name Tables/Table. The plain Table tests further down do not use
// this fixture.
class Table : public ::testing::TestWithParam<TableCase> {};

TEST_P(Table, ParsesAsTheFileSays) {
  const TableCase& c = GetParam();
  // The whole file is passed as the head, so the buffer and the stated file length agree here;
  // ReadsOnlyTheHeadAndTheFileWithinIt covers the cases where they differ.
  const cellcodec::CellTable table =
      cellcodec::ParseTable(c.file, static_cast<std::int64_t>(c.file.size()));
  EXPECT_EQ(table.status, c.status);
  EXPECT_EQ(table.entries, c.entries);
  EXPECT_EQ(table.terminated, c.terminated);
  EXPECT_EQ(table.tableEnd, c.tableEnd);
}

// Spelled out byte by byte instead of going through cellfile::TableBytes, so this case checks the
// parser without leaning on the builder.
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
  // Seven bytes come before the table and four entries of three bytes follow, which is the
  // tableEnd of 19 that the ThreeCells case expects.
  static_assert(7 + 4 * 3 == 19);
  // The length sets the last cell's size: 1,000 - 400 = 600.
  file.resize(1000);
  return file;
}

// Parentheses make this kMaxCells copies of 20000; braces would make a list of two numbers.
// Repeated offsets are allowed, and none equals the terminator 0xFFFFFF, so only the count limits
// the table.
const std::vector<std::uint32_t> kLargest(cellcodec::kMaxCells, 20000);
const std::vector<std::uint32_t> kOneTooMany(cellcodec::kMaxCells + 1, 20000);

INSTANTIATE_TEST_SUITE_P(
    Tables, Table,
    ::testing::Values(
        TableCase{"ThreeCells",
                  ThreeCellFile(),
                  TableStatus::Ok,
                  {{100, 150}, {250, 150}, {400, 600}},
                  true,
                  19},
        TableCase{"DecreasingOffsets",
                  TableFile(999, {500, 300, 20}, 600),
                  TableStatus::Ok,
                  {{500, -200}, {300, -280}, {20, 580}},
                  true,
                  19},
        TableCase{"EqualOffsets",
                  TableFile(999, {40, 40, 90}, 100),
                  TableStatus::Ok,
                  {{40, 0}, {40, 50}, {90, 10}},
                  true,
                  19},
        TableCase{"ThreeByteValues",
                  TableFile(0x120010, {0x10, 0xABCDEF}, 100),
                  TableStatus::Ok,
                  {{0x10, 0xABCDEF - 0x10}, {0xABCDEF, 100 - 0xABCDEF}},
                  true,
                  16},
        // Files of three bytes or less: the terminator's missing bytes read as 0.
        TableCase{"EmptyFile", {}, TableStatus::NoCells, {}, false, 7},
        TableCase{"TwoBytes", {0x00, 0x05}, TableStatus::NoCells, {}, false, 7},
        TableCase{"ThreeBytes", {0x00, 0x05, 0x01}, TableStatus::NoCells, {}, false, 7},
        TableCase{"TerminatorZero", TableFile(0, {20, 30}, 40), TableStatus::NoCells, {}, false, 7},
        TableCase{
            "FirstEntryIsTerminator", TableFile(20, {}, 40), TableStatus::NoCells, {}, true, 10},
        TableCase{"NoEntryInTheFile", TableFile(20, {}, 7), TableStatus::NoCells, {}, false, 7},
        // Without its terminator entry the table ends with the file: entries 0 and 1 are
        // whole, entry 2 has one byte left (0x28) and reads as 40; none starts at the end.
        TableCase{"TableRunsToTheEnd",
                  TableFile(0xFFFFFF, {20, 30, 40}, 14, false),
                  TableStatus::Ok,
                  {{20, 10}, {30, 10}, {40, -26}},
                  false,
                  16},
        TableCase{"TableEndsWithTheFile",
                  TableFile(0xFFFFFF, {20, 30}, 13, false),
                  TableStatus::Ok,
                  {{20, 10}, {30, -17}},
                  false,
                  13},
        // The last entry's one byte, 0x05, read with zeros, equals the terminator.
        TableCase{"CutEntryEqualToTerminator",
                  TableFile(5, {20, 30, 5}, 14, false),
                  TableStatus::Ok,
                  {{20, 10}, {30, -16}},
                  true,
                  16},
        TableCase{"OneTooManyCells",
                  fixture::TableBytes(0xFFFFFF, kOneTooMany),
                  TableStatus::TooManyCells,
                  {},
                  false,
                  cellcodec::kTableReach},
        TableCase{"OneTooManyToTheEnd",
                  fixture::TableBytes(0xFFFFFF, kOneTooMany, false),
                  TableStatus::TooManyCells,
                  {},
                  false,
                  cellcodec::kTableReach}),
    testing_support::CaseName());

// 3,276 cells fit, whether the table ends with its terminator entry or with the file.
TEST(Table, HoldsTheLargestTable) {
  for (bool withTerminatorEntry : {true, false}) {
    SCOPED_TRACE(withTerminatorEntry ? "terminator entry" : "end of the file");
    const Bytes file = fixture::TableBytes(0xFFFFFF, kLargest, withTerminatorEntry);
    const auto table = cellcodec::ParseTable(file, static_cast<std::int64_t>(file.size()));
    ASSERT_EQ(table.status, TableStatus::Ok);
    ASSERT_EQ(table.entries.size(), static_cast<std::size_t>(cellcodec::kMaxCells));
    EXPECT_EQ(table.entries.back(),
              (TableEntry{20000, static_cast<std::int32_t>(file.size()) - 20000}));
    EXPECT_EQ(table.terminated, withTerminatorEntry);
  }
}

// Only kTableReach bytes decide; the bytes the head lacks, or holds past the file's end, are
// zeros.
TEST(Table, ReadsOnlyTheHeadAndTheFileWithinIt) {
  const Bytes file = fixture::TableBytes(0xFFFFFF, kOneTooMany);
  const auto head = std::span(file).first(cellcodec::kTableReach);
  EXPECT_EQ(cellcodec::ParseTable(head, 1 << 20).status, TableStatus::TooManyCells);
  // A buffer longer than the file: its tail lies past the end and does not count.
  Bytes buffer = TableFile(0xFFFFFF, {20, 30}, 13, false);
  buffer.resize(40, 0xAB);
  const auto cut = cellcodec::ParseTable(buffer, 13);
  EXPECT_EQ(cut.entries, (std::vector<TableEntry>{{20, 10}, {30, -17}}));
}

TEST(Table, Read24IsLittleEndian) {
  const std::uint8_t bytes[3] = {0xEF, 0xCD, 0xAB};
  EXPECT_EQ(cellcodec::Read24(bytes), 0xABCDEF);
  // With all bits set the value is still positive: 24 bits are not sign-extended.
  const std::uint8_t top[3] = {0xFF, 0xFF, 0xFF};
  EXPECT_EQ(cellcodec::Read24(top), cellcodec::kMaxOffset);
}

// ---- Headers and their status ----------------------------------------------------------

TEST(Header, ReadsThreeSignedWordsAndZerosPastTheBytes) {
  // Low byte first: 07 00 is 7, FE FF is -2 and 00 80 is -32768.
  const Bytes bytes = {0x07, 0x00, 0xFE, 0xFF, 0x00, 0x80};
  EXPECT_EQ(cellcodec::ReadHeader(bytes), (CellHeader{7, -2, -32768}));
  // Three bytes cut the second word in half. Its high byte counts as 0, so it reads as 254 and not
  // as -2.
  EXPECT_EQ(cellcodec::ReadHeader(std::span(bytes).first(3)), (CellHeader{7, 0xFE, 0}));
  EXPECT_EQ(cellcodec::ReadHeader({}), (CellHeader{0, 0, 0}));
}

TEST(Header, IsWrittenAsItIsRead) {
  Bytes bytes = {0xAA};
  cellcodec::AppendHeader(bytes, {7, -2, -32768});
  EXPECT_EQ(bytes, (Bytes{0xAA, 0x07, 0x00, 0xFE, 0xFF, 0x00, 0x80}));
  EXPECT_EQ(cellcodec::ReadHeader(std::span(bytes).subspan(1)), (CellHeader{7, -2, -32768}));
}

struct StatusCase {
  std::string name;
  CellHeader header;
  // Counted from 0, so an offset equal to fileLength is already past the last byte.
  std::int64_t offset;
  std::int64_t fileLength;
  CellStatus status;
};
std::ostream& operator<<(std::ostream& out, const StatusCase& c) {
  return out << c.name;
}

class Status : public ::testing::TestWithParam<StatusCase> {};

TEST_P(Status, IsTheFirstThatHolds) {
  const StatusCase& c = GetParam();
  EXPECT_EQ(cellcodec::StatusOf(c.header, c.offset, c.fileLength), c.status);
}

// Shown does not promise that the rows are in the file: the first case needs 80 * 200 = 16,000
// bytes but the file has 100. A cell that starts on the last byte is still judged by its header,
// while one that starts at the length is PastEnd. Half width 32764 is a multiple of four and
// stays, but 32765 rounds up to 32768, which no longer fits 16 bits. A check word other than 0
// wins over that overflow.
INSTANTIATE_TEST_SUITE_P(
    Headers, Status,
    ::testing::Values(StatusCase{"Shown", {0, 160, 200}, 10, 100, CellStatus::Shown},
                      StatusCase{"ShownWithNoPixels", {0, -5, 0}, 10, 100, CellStatus::Shown},
                      StatusCase{"CheckFailed", {7, 160, 200}, 10, 100, CellStatus::CheckFailed},
                      StatusCase{"NegativeCheckWord", {-2, 4, 1}, 0, 6, CellStatus::CheckFailed},
                      StatusCase{"Overflow32765", {0, 32765, 1}, 0, 6, CellStatus::Overflow},
                      StatusCase{"Overflow32767", {0, 32767, 9}, 0, 6, CellStatus::Overflow},
                      StatusCase{"WidestShown", {0, 32764, 32767}, 0, 6, CellStatus::Shown},
                      // With no rows the half width is never rounded.
                      StatusCase{"NoRowsNoOverflow", {0, 32767, 0}, 0, 6, CellStatus::Shown},
                      StatusCase{
                          "CheckBeforeOverflow", {1, 32767, 1}, 0, 6, CellStatus::CheckFailed},
                      StatusCase{"AtTheEnd", {0, 0, 0}, 100, 100, CellStatus::PastEnd},
                      StatusCase{"PastTheEnd", {0, 0, 0}, 101, 100, CellStatus::PastEnd},
                      StatusCase{"HeaderCutByTheEnd", {9, 0, 0}, 99, 100, CellStatus::CheckFailed}),
    testing_support::CaseName());

// Rounding goes upwards for negative values too: -5 becomes -4 and -1 becomes 0.
TEST(Header, RoundedHalfWidthIsTheNextMultipleOfFour) {
  // The expected value is an int because 32765 and above round to 32768, one more than an int16_t
  // holds.
  const std::pair<std::int16_t, int> cases[] = {
      {0, 0},   {1, 4},         {4, 4},         {5, 8},         {-1, 0},         {-4, -4},
      {-5, -4}, {32764, 32764}, {32765, 32768}, {32767, 32768}, {-32768, -32768}};
  for (const auto& [halfWidth, rounded] : cases)
    EXPECT_EQ(cellcodec::RoundedHalfWidth(halfWidth), rounded) << halfWidth;
}

TEST(Header, ExtentAndBytesOfTheWholePicture) {
  // Half width 5 rounds to 8, so a row is 16 pixels wide. At four pixels a byte that is 4 bytes a
  // row, and 12 for three rows.
  EXPECT_EQ(cellcodec::ImageExtent({0, 5, 3}), (cellcodec::Extent{16, 3}));
  EXPECT_EQ(cellcodec::RowBytes({0, 5, 3}), 4u);
  EXPECT_EQ(cellcodec::BodyBytes({0, 5, 3}), 12u);
  // The largest picture there is: 32764 is the widest half width that does not overflow, and 32767
  // the highest row count.
  EXPECT_EQ(cellcodec::ImageExtent({0, 32764, 32767}), (cellcodec::Extent{65528, 32767}));
  EXPECT_EQ(cellcodec::BodyBytes({0, 32764, 32767}), 16382u * 32767u);
  // A failed check, an overflow, a half width of 0 or less and a row count of 0 or less each give
  // the empty extent in both directions, so {0, 0, 5} is not 0 wide and 5 high.
  for (const CellHeader header :
       {CellHeader{1, 4, 1}, CellHeader{0, 32765, 1}, CellHeader{0, 0, 5}, CellHeader{0, -8, 5},
        CellHeader{0, 4, 0}, CellHeader{0, 4, -32768}}) {
    EXPECT_EQ(cellcodec::ImageExtent(header), cellcodec::Extent{});
    EXPECT_EQ(cellcodec::BodyBytes(header), 0u);
  }
}

// ---- Decoding and encoding ---------------------------------------------------------------

struct PictureCase {
  std::string name;
  Bytes cell;  // header and rows
  // Row by row, one colour from 0 to 3 per element; {} stands for a cell that has no pixels.
  IndexedImage image;
};
std::ostream& operator<<(std::ostream& out, const PictureCase& c) {
  return out << c.name;
}

Bytes Cell(std::int16_t checkWord, std::int16_t halfWidth, std::int16_t rowCount, Bytes rows) {
  return fixture::CellBytes({checkWord, halfWidth, rowCount, std::move(rows)});
}

// Both Decodes and EncodesBack run on these cases, so a new case has to hold in both directions.
class Picture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(Picture, Decodes) {
  EXPECT_EQ(cellcodec::DecodeCell(GetParam().cell), GetParam().image);
}

// GoogleTest expands the suite when the program starts, so these cases also reach EncodesBack,
// which is defined further down. In HalfWidthFive the bytes fill x = 8..11 with 1, x = 0..3 with
// 0, x = 12..15 with 2 and x = 4..7 with 3: right half before left half, pair by pair.
INSTANTIATE_TEST_SUITE_P(
    Cells, Picture,
    ::testing::Values(
        // x = 4..7 from 0x1B (colours 0, 1, 2, 3), x = 0..3 from 0xE4 (3, 2, 1, 0).
        PictureCase{"OnePair", Cell(0, 4, 1, {0x1B, 0xE4}), {8, 1, {3, 2, 1, 0, 0, 1, 2, 3}}},
        // Half width 5 is drawn as W = 8: two pairs a row, 16 pixels wide.
        PictureCase{"HalfWidthFive",
                    Cell(0, 5, 1, {0x55, 0x00, 0xAA, 0xFF}),
                    {16, 1, {0, 0, 0, 0, 3, 3, 3, 3, 1, 1, 1, 1, 2, 2, 2, 2}}},
        PictureCase{"TwoRows",
                    Cell(0, 4, 2, {0x1B, 0xE4, 0xFF, 0x00}),
                    {8, 2, {3, 2, 1, 0, 0, 1, 2, 3, 0, 0, 0, 0, 3, 3, 3, 3}}},
        // Bytes past the end read as 0: the second row has only its right half's byte.
        PictureCase{
            "RowsPastTheEnd",
            Cell(0, 4, 3, {0x1B, 0xE4, 0xFF}),
            {8, 3, {3, 2, 1, 0, 0, 1, 2, 3, 0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0}}},
        PictureCase{"HeaderOnly", Cell(0, 4, 1, {}), {8, 1, {0, 0, 0, 0, 0, 0, 0, 0}}},
        PictureCase{"HeaderCut", {0x00, 0x00, 0x04}, {}},
        PictureCase{"HalfWidthZero", Cell(0, 0, 3, {0x1B, 0xE4}), {}},
        PictureCase{"NegativeHalfWidth", Cell(0, -5, 3, {0x1B, 0xE4}), {}},
        PictureCase{"RowCountZero", Cell(0, 4, 0, {0x1B, 0xE4}), {}},
        PictureCase{"RowCountMinimum", Cell(0, 4, -32768, {0x1B, 0xE4}), {}},
        PictureCase{"CheckFailed", Cell(7, 4, 1, {0x1B, 0xE4}), {}},
        PictureCase{"Overflow", Cell(0, 32765, 1, {0x1B, 0xE4}), {}}),
    testing_support::CaseName());

// Every picture that has pixels encodes back into the bytes it came from, header as stored.
TEST_P(Picture, EncodesBack) {
  const PictureCase& c = GetParam();
  // For HeaderCut the three bytes read as half width 4 and row count 0, the missing ones being 0.
  const CellHeader header = cellcodec::ReadHeader(c.cell);
  // A cell without pixels is its header; the bytes it lacks are zeros.
  Bytes expected = c.cell;
  // Works both ways. RowsPastTheEnd grows from 9 bytes to 6 + 6 = 12, while CheckFailed has no
  // body and shrinks from 8 bytes to its 6-byte header.
  expected.resize(cellcodec::kHeaderBytes + cellcodec::BodyBytes(header), 0);
  EXPECT_EQ(cellcodec::EncodeCell(header, c.image), expected);
}

TEST(Encode, RefusesAnImageTheHeaderDoesNotDescribe) {
  // Eight pixels by one row, which fits a half width of 1 to 4 with a row count of 1. The refused
  // calls below each break one thing about that match.
  const IndexedImage eight{8, 1, {3, 2, 1, 0, 0, 1, 2, 3}};
  EXPECT_THROW(cellcodec::EncodeCell({0, 8, 1}, eight), std::invalid_argument);  // 16 wide
  EXPECT_THROW(cellcodec::EncodeCell({0, 4, 2}, eight), std::invalid_argument);  // 2 rows
  // A check word other than 0 makes the extent empty, so an image with pixels cannot match it.
  EXPECT_THROW(cellcodec::EncodeCell({1, 4, 1}, eight), std::invalid_argument);  // no pixels
  // Colour 4 needs three bits, and a pixel has two.
  EXPECT_THROW(cellcodec::EncodeCell({0, 4, 1}, {8, 1, {0, 0, 0, 0, 0, 0, 0, 4}}),
               std::invalid_argument);  // no palette index
  // The sizes agree with the header, but there are 3 pixels where 8 * 1 are needed.
  EXPECT_THROW(cellcodec::EncodeCell({0, 4, 1}, {8, 1, {0, 0, 0}}), std::invalid_argument);
  // A half width of 1 draws as 4: the header is kept as given.
  EXPECT_EQ(cellcodec::EncodeCell({0, 1, 1}, eight), (Bytes{0, 0, 1, 0, 1, 0, 0x1B, 0xE4}));
}

// The example row: x = 4..7 in the first byte of the pair, x = 0..3 in the second.
TEST(Locate, FindsEachPixelOfTheFirstPair) {
  using cellcodec::PixelPlace;
  const std::vector<std::pair<int, PixelPlace>> places = {{0, {7, 6, 0, false}},
                                                          {1, {7, 4, 0, false}},
                                                          {3, {7, 0, 0, false}},
                                                          {4, {6, 6, 0, true}},
                                                          {7, {6, 0, 0, true}}};
  for (const auto& [x, place] : places) EXPECT_EQ(cellcodec::LocatePixel(4, x, 0), place) << x;
  // Row 2 of W = 8: 4 bytes a row; x = 13 is the right half's second pair, pixel 2.
  EXPECT_EQ(cellcodec::LocatePixel(8, 13, 2), (PixelPlace{6 + 8 + 2, 4, 1, true}));
}

// A header of half width 1..maxHalfWidth and 1..maxRows rows, and a picture of its size in
// random palette indices.
std::pair<CellHeader, IndexedImage> RandomPicture(std::mt19937& random, int maxHalfWidth,
                                                  int maxRows) {
  const auto halfWidth =
      static_cast<std::int16_t>(std::uniform_int_distribution(1, maxHalfWidth)(random));
  const auto rowCount =
      static_cast<std::int16_t>(std::uniform_int_distribution(1, maxRows)(random));
  const CellHeader header{0, halfWidth, rowCount};
  const cellcodec::Extent extent = cellcodec::ImageExtent(header);
  IndexedImage image{extent.width, extent.height, {}};
  image.pixels.resize(static_cast<std::size_t>(extent.width) * extent.height);
  for (std::uint8_t& pixel : image.pixels)
    pixel = static_cast<std::uint8_t>(std::uniform_int_distribution(0, 3)(random));
  return {header, image};
}

// Every pixel of random pictures is where the encoder puts it: changing it changes those two
// bits of that byte and nothing else.
TEST(Locate, IsWhereTheEncoderWrites) {
  std::mt19937 random(19);
  for (int trial = 0; trial < 40; ++trial) {
    const auto [header, image] = RandomPicture(random, 40, 6);
    const Bytes cell = cellcodec::EncodeCell(header, image);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const cellcodec::PixelPlace place =
            cellcodec::LocatePixel(cellcodec::RoundedHalfWidth(header.halfWidth), x, y);
        IndexedImage changed = image;
        std::uint8_t& pixel = changed.pixels[static_cast<std::size_t>(y) * image.width + x];
        pixel ^= 3;
        Bytes expected = cell;
        expected[static_cast<std::size_t>(place.byte)] ^=
            static_cast<std::uint8_t>(3 << place.shift);
        ASSERT_EQ(cellcodec::EncodeCell(header, changed), expected) << x << ", " << y;
      }
  }
}

// Random pictures of many sizes come back pixel for pixel, and their bytes byte for byte.
TEST(RoundTrip, RandomImages) {
  std::mt19937 random(8);
  for (int trial = 0; trial < 200; ++trial) {
    const auto [header, image] = RandomPicture(random, 300, 40);
    const Bytes cell = cellcodec::EncodeCell(header, image);
    ASSERT_EQ(cell.size(), cellcodec::kHeaderBytes + cellcodec::BodyBytes(header));
    ASSERT_EQ(cellcodec::ReadHeader(cell), header);
    ASSERT_EQ(cellcodec::DecodeCell(cell), image) << header.halfWidth << " x " << header.rowCount;
    Bytes again = cell;
    for (std::size_t i = cellcodec::kHeaderBytes; i < again.size(); ++i)
      again[i] = static_cast<std::uint8_t>(random());
    ASSERT_EQ(cellcodec::EncodeCell(header, cellcodec::DecodeCell(again)), again);
  }
}

// The terminator a canonical file gets: the highest 24-bit value no offset takes, never 0.
TEST(ChooseTerminator, TakesTheHighestFreeValue) {
  struct Case {
    std::vector<std::int32_t> offsets;
    std::int32_t terminator;
  };
  for (const Case& c : {Case{{}, 0xFFFFFF}, Case{{16, 0xFFFFFF}, 0xFFFFFE},
                        Case{{0xFFFFFE, 16, 0xFFFFFF}, 0xFFFFFD}})
    EXPECT_EQ(cellcodec::ChooseTerminator(c.offsets), c.terminator)
        << ::testing::PrintToString(c.offsets);
}

TEST(ChooseTerminator, EndsTheTableOfItsOffsets) {
  const std::vector<std::int32_t> offsets{16, 0xFFFFFF, 40};
  EXPECT_TRUE(cellcodec::EndsTableOf(cellcodec::ChooseTerminator(offsets), offsets));
  EXPECT_FALSE(cellcodec::EndsTableOf(0, offsets));
  EXPECT_FALSE(cellcodec::EndsTableOf(40, offsets));
}

}  // namespace
