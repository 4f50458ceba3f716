// The cell file format itself: the offsets table, a cell's header and status, its pixels
// decoded into an indexed image and encoded back. Bytes in, values out: no files, no
// console, no failures of the viewer's kind.
//
// Layout: bytes 1..3 hold the 24-bit terminator; from byte 7 on, 24-bit entries give the
// 0-based offset of each cell's header, until the first entry equal to the terminator.
// A cell is three 16-bit words (check word, half width, row count), then its rows: W / 2
// bytes each, W being the half width rounded up to a multiple of 4, read as W / 4 pairs
// whose first byte holds pixels W + 4j .. W + 4j + 3 and whose second byte pixels
// 4j .. 4j + 3, four 2-bit palette indices to a byte, the leftmost in the top bits.
// All numbers are little-endian. Bytes past the end of the file read as 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace cellcodec {

inline constexpr std::size_t kTerminatorOffset = 1;  // 0-based offset of the terminator
inline constexpr std::size_t kTableOffset = 7;       // 0-based offset of table entry 0
inline constexpr std::size_t kEntryBytes = 3;
inline constexpr std::size_t kHeaderBytes = 6;
// As many index records (20 bytes each: a 32-bit offset, a 32-bit size and a 12-character
// name) as fit in 65,536 bytes: a longer table is refused.
inline constexpr int kMaxCells = 3276;
// Bytes from the start of the file that can decide a table: through the entry after the
// last one an index can hold.
inline constexpr std::size_t kTableReach = kTableOffset + (kMaxCells + 1) * kEntryBytes;
// Largest offset a 24-bit entry can hold.
inline constexpr std::int32_t kMaxOffset = 0xFFFFFF;

// The 24-bit value at `bytes`, least significant byte first.
std::int32_t Read24(std::span<const std::uint8_t, 3> bytes);

struct TableEntry {
  std::int32_t offset = 0;  // 0-based offset of the cell's header
  std::int32_t size = 0;    // to the next entry's offset, or the file's end; may be negative
  bool operator==(const TableEntry&) const = default;
};

enum class TableStatus {
  Ok,
  NoCells,       // a terminator of 0, or a first entry equal to it
  TooManyCells,  // more than kMaxCells entries before the terminator
};

struct CellTable {
  TableStatus status = TableStatus::NoCells;
  std::int32_t terminator = 0;
  std::vector<TableEntry> entries;  // table order; empty unless status is Ok
  // Whether an entry equal to the terminator ended the table; otherwise it ran to the end
  // of the file, and entries starting at or past the end are not cells.
  bool terminated = false;
  // 0-based offset just past the table's last entry read (the terminator entry when
  // `terminated`): where a canonical file's first cell starts.
  std::int64_t tableEnd = 0;
};

// The table of a file `fileLength` bytes long, from `head`, its first bytes: at least
// min(fileLength, kTableReach) of them. Bytes past head.size() (or past the file's end) read
// as 0.
CellTable ParseTable(std::span<const std::uint8_t> head, std::int64_t fileLength);
// The same into `table`, whose storage is reused: for a reader that reads table after table
// and keeps one CellTable for them, so that no read allocates once the entries fit.
void ParseTable(std::span<const std::uint8_t> head, std::int64_t fileLength, CellTable& table);

struct CellHeader {
  std::int16_t checkWord = 0;
  std::int16_t halfWidth = 0;
  std::int16_t rowCount = 0;
  bool operator==(const CellHeader&) const = default;
};

// The three words at `bytes` (fewer than kHeaderBytes: the rest read as 0).
CellHeader ReadHeader(std::span<const std::uint8_t> bytes);

// Appends `header`'s three words as the file stores them: kHeaderBytes bytes, each word
// 16-bit little-endian.
void AppendHeader(std::vector<std::uint8_t>& bytes, const CellHeader& header);

enum class CellStatus {
  Shown,        // check word 0: the viewer draws it
  CheckFailed,  // the viewer prints a notice instead
  Overflow,     // a half width of 32,765..32,767 with rows: the viewer fails with "Overflow"
  PastEnd,      // the header starts at or past the end of the file
};

// The first that holds, in this order: PastEnd, CheckFailed, Overflow, Shown.
CellStatus StatusOf(const CellHeader& header, std::int64_t offset, std::int64_t fileLength);

// The words for a status: "shown", "check failed", "overflow", "past end".
std::string_view StatusWord(CellStatus status);

// Whether drawing the header's rows overflows 16 bits: a half width of 32,765..32,767 (W
// would be 32,768) with a row count of 1 or more.
bool Overflows(const CellHeader& header);

// W: the half width rounded up to a multiple of 4 (5 -> 8, -5 -> -4); 32,768 for
// 32,765..32,767, which is the overflow.
int RoundedHalfWidth(std::int16_t halfWidth);

struct Extent {
  int width = 0;   // 2W pixels
  int height = 0;  // rowCount rows
  bool operator==(const Extent&) const = default;
};

// The whole picture a shown header asks for; 0 x 0 when W <= 0 or rowCount < 1, and for
// any header whose status is not Shown.
Extent ImageExtent(const CellHeader& header);

// 2W x rows, as the header asks, also for a header whose picture is not drawn: the size
// the listing and the status line give.
Extent AskedExtent(const CellHeader& header);

// Bytes in one row (W / 2) and in all rows of `header`'s picture.
std::size_t RowBytes(const CellHeader& header);
std::size_t BodyBytes(const CellHeader& header);

// Palette indices 0..3, row-major.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height
  bool operator==(const IndexedImage&) const = default;
};

// Unpacks the top-left `width` x `rows` corner of a picture of half width `roundedHalfWidth`
// (W, a positive multiple of 4) into `out`, row r at out[r * outStride]. `rowBytes` holds
// the picture's rows from row 0 on, W / 2 bytes each; bytes past its end read as 0.
// `width` <= 2W. This is the one unpacking of pixels: the viewer draws with it too.
void UnpackRows(std::span<const std::uint8_t> rowBytes, int roundedHalfWidth, int rows, int width,
                std::uint8_t* out, std::size_t outStride);

// The same rows as a 2-bit PNG image 2W pixels wide stores them (pixels left to right, four to
// a byte, the leftmost in the top bits), row r at out[r * outStride]: W / 2 bytes a row, the
// left half's bytes (the second of each pair) first, then the right half's. `rowBytes` as for
// UnpackRows; bytes past its end read as 0. No pixel is looked at on its own: a byte of the
// cell is a byte of the PNG.
void ToPngRows(std::span<const std::uint8_t> rowBytes, int roundedHalfWidth, int rows,
               std::uint8_t* out, std::size_t outStride);

// Back: `rows` rows of a 2-bit PNG image 2W pixels wide, row r at png[r * pngStride], into
// the cell's rows, W / 2 bytes each, one after another at `out`.
void FromPngRows(const std::uint8_t* png, std::size_t pngStride, int roundedHalfWidth, int rows,
                 std::uint8_t* out);

// Where pixel (x, y) of a picture of half width `roundedHalfWidth` (W, a positive multiple
// of 4) is stored: its byte, counted from the header's first byte, and the shift of its two
// bits in that byte (6 for the leftmost of the byte's four pixels, 0 for the rightmost), and
// which pair of the row and which half's byte of the pair that is.
struct PixelPlace {
  std::int64_t byte = 0;
  int shift = 0;
  int pair = 0;
  bool rightHalf = false;
  bool operator==(const PixelPlace&) const = default;
};
PixelPlace LocatePixel(int roundedHalfWidth, int x, int y);

// The whole picture of a cell: `body` holds its bytes from the header's first byte on;
// bytes past its end read as 0. An empty image for an extent of 0 x 0.
IndexedImage DecodeCell(std::span<const std::uint8_t> body);

// The cell's bytes, header then rows, for `image` under `header`: ImageExtent(header) must
// equal the image's size (so its width is a multiple of 8), and every pixel be 0..3;
// otherwise std::invalid_argument. The header's words are written as given (a half width
// of 13 stays 13, drawn as 16).
std::vector<std::uint8_t> EncodeCell(const CellHeader& header, const IndexedImage& image);

// The cell's bytes: `header`'s words as given, then `rows` (BodyBytes(header) of them, else
// std::invalid_argument).
std::vector<std::uint8_t> CellBytes(const CellHeader& header, std::span<const std::uint8_t> rows);

// ---- A whole file, laid out canonically: byte 0, the terminator, bytes 4..6, one entry per
// cell and the terminator's, then the cells one after another in table order.

// Appends `value` as a 24-bit entry, least significant byte first.
void AppendEntry(std::vector<std::uint8_t>& bytes, std::uint32_t value);

// Where cells of these sizes start in the canonical layout.
struct FilePlan {
  enum class Status {
    Ok,
    PastLargestOffset,  // cell offsets.size() would start past kMaxOffset, at `length`
    TooLong,            // the file would be `length` bytes, past 2^31 - 1
  };
  Status status = Status::Ok;
  std::vector<std::int32_t> offsets;  // every cell's when Ok, else those before the one that fails
  std::int64_t length = 0;
};
FilePlan PlanFile(std::span<const std::vector<std::uint8_t>> cells);
// The same from the cells' sizes alone, to know before the cells are made whether they fit.
FilePlan PlanFile(std::span<const std::int64_t> cellSizes);

// Whether `terminator` ends a table of `offsets` right after them: not 0, and no offset.
bool EndsTableOf(std::int32_t terminator, std::span<const std::int32_t> offsets);
// The terminator a file of `offsets` gets when none is given or the given one would not end
// its table: kMaxOffset, or the next lower value that no offset uses (std::length_error when
// every one is taken).
std::int32_t ChooseTerminator(std::span<const std::int32_t> offsets);

// The bytes of the file `plan` lays out (its status Ok), with `terminator` as given.
struct FileHead {
  std::uint8_t byte0 = 0;
  std::array<std::uint8_t, 3> bytes4to6{};
};
std::vector<std::uint8_t> WriteFile(const FileHead& head, std::int32_t terminator,
                                    const FilePlan& plan,
                                    std::span<const std::vector<std::uint8_t>> cells);

}  // namespace cellcodec
