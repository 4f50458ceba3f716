// The studio's side in WebAssembly: the cell file under study is held here and read and
// edited through the codec, so the page knows the format only from the codec's answers.
// The studio's script (studio/) calls these on a module instance of its own that never runs
// the viewer.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/CellCodec.h"
#include "codec/ColourMatch.h"
#include "codec/PaletteFiles.h"
#include "codec/RawCell.h"
#include "pc/Display.h"
#include "platform/Screen.h"

namespace {

// What the studio's script reads of each cell, kInfoFields numbers a cell in table order.
enum Field {
  kOffset,
  kSize,
  kCheckWord,
  kHalfWidth,
  kRowCount,
  kStatus,       // 0 shown, 1 check failed, 2 overflow, 3 past end
  kRoundedHalf,  // W
  kWidth,        // the whole picture, 0 x 0 when there is none
  kHeight,
  kBodyBytes,        // the bytes its rows take
  kStoredBodyBytes,  // of those, the bytes the file holds
  kStoredRows,       // the rows whose bytes the file holds whole
  kInfoFields
};
// Their names as the page reads them (StudioNames), by Field.
constexpr std::array<std::string_view, kInfoFields> kFieldNames{
    "offset",  "size",  "check",  "half", "rows",       "status",
    "rounded", "width", "height", "body", "storedBody", "storedRows"};

// What painting a pixel came to.
enum Painted { kChanged, kPastEnd, kInTable, kUnchanged, kOutside };

// Fills walk at most this many pixels: a larger cell is painted with the pencil.
constexpr std::int64_t kMaxFillPixels = 4 << 20;

struct Studio {
  std::vector<std::uint8_t> bytes;
  cellcodec::CellTable table;
  std::vector<std::int32_t> info;
  std::vector<std::uint8_t> picture;
  std::vector<std::uint8_t> row;
  // Each byte written: its offset, the value before and after, for the page's undo.
  std::vector<std::int32_t> changes;
  std::array<std::int32_t, 5> place{};
  // A picture the page decoded: its RGBA samples, 8 bits each, and once taken its indices.
  std::vector<std::uint8_t> png;
  std::array<std::int32_t, 3> pngHeader{};
  std::vector<std::uint8_t> rgba;
  cellcodec::IndexedImage taken;
  std::string problem;
  // The file laid out again (StudioLayOut), the cell staged for it and its terminator.
  std::vector<std::uint8_t> staged;
  std::vector<std::uint8_t> laidOut;
  std::int32_t laidOutTerminator = 0;
  // A cell as the export writes it (StudioExportCell).
  std::vector<std::uint8_t> exported;
};

Studio& State() {
  static Studio studio;
  return studio;
}

std::int64_t Length() {
  return static_cast<std::int64_t>(State().bytes.size());
}

std::span<const std::uint8_t> From(std::int64_t offset) {
  if (offset < 0 || offset >= Length()) return {};
  return std::span<const std::uint8_t>(State().bytes).subspan(static_cast<std::size_t>(offset));
}

void Describe() {
  Studio& s = State();
  const std::size_t count = s.table.entries.size();
  s.info.assign(count * kInfoFields, 0);
  for (std::size_t k = 0; k < count; ++k) {
    const cellcodec::TableEntry entry = s.table.entries[k];
    const cellcodec::CellHeader header = cellcodec::ReadHeader(From(entry.offset));
    const cellcodec::Extent extent = cellcodec::ImageExtent(header);
    const auto body = static_cast<std::int64_t>(cellcodec::BodyBytes(header));
    const std::int64_t bodyStart =
        entry.offset + static_cast<std::int64_t>(cellcodec::kHeaderBytes);
    std::int32_t* out = s.info.data() + k * kInfoFields;
    out[kOffset] = entry.offset;
    out[kSize] = entry.size;
    out[kCheckWord] = header.checkWord;
    out[kHalfWidth] = header.halfWidth;
    out[kRowCount] = header.rowCount;
    out[kStatus] = static_cast<std::int32_t>(cellcodec::StatusOf(header, entry.offset, Length()));
    out[kRoundedHalf] = cellcodec::RoundedHalfWidth(header.halfWidth);
    out[kWidth] = extent.width;
    out[kHeight] = extent.height;
    out[kBodyBytes] = static_cast<std::int32_t>(body);
    out[kStoredBodyBytes] =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(Length() - bodyStart, 0, body));
    const auto rowBytes = static_cast<std::int64_t>(cellcodec::RowBytes(header));
    out[kStoredRows] =
        rowBytes > 0 ? static_cast<std::int32_t>(out[kStoredBodyBytes] / rowBytes) : 0;
  }
}

const std::int32_t* Info(int cell) {
  Studio& s = State();
  if (cell < 0 || static_cast<std::size_t>(cell) >= s.table.entries.size()) return nullptr;
  return s.info.data() + static_cast<std::size_t>(cell) * kInfoFields;
}

// Where pixel (x, y) of `cell` lies in the file, and whether it may be painted there: only
// bytes the file holds, and not those of the offsets table, which would move the cells.
Painted Place(const std::int32_t* cell, int x, int y, std::int64_t& at, int& shift,
              cellcodec::PixelPlace* where = nullptr) {
  if (x < 0 || y < 0 || x >= cell[kWidth] || y >= cell[kHeight]) return kOutside;
  const cellcodec::PixelPlace place = cellcodec::LocatePixel(cell[kRoundedHalf], x, y);
  if (where) *where = place;
  at = cell[kOffset] + place.byte;
  shift = place.shift;
  if (at >= Length()) return kPastEnd;
  if (at < State().table.tableEnd) return kInTable;
  return kChanged;
}

Painted Paint(const std::int32_t* cell, int x, int y, int colour) {
  std::int64_t at = 0;
  int shift = 0;
  const Painted painted = Place(cell, x, y, at, shift);
  if (painted != kChanged) return painted;
  Studio& s = State();
  std::uint8_t& byte = s.bytes[static_cast<std::size_t>(at)];
  const auto after = static_cast<std::uint8_t>((byte & ~(3 << shift)) | (colour & 3) << shift);
  if (after == byte) return kUnchanged;
  s.changes.insert(s.changes.end(), {static_cast<std::int32_t>(at), byte, after});
  byte = after;
  return kChanged;
}

// The header a picture of `extent` gets in place of `old`, as a pack gives it: the old words
// when the size is the same, else check word 0, half width = width / 2 and the rows.
cellcodec::CellHeader HeaderFor(const cellcodec::CellHeader& old, cellcodec::Extent extent) {
  if (cellcodec::ImageExtent(old) == extent) return old;
  return {0, static_cast<std::int16_t>(extent.width / 2), static_cast<std::int16_t>(extent.height)};
}

bool HasImage(const std::int32_t* info) {
  return cellcodec::KeptAsPicture(static_cast<cellcodec::CellStatus>(info[kStatus]),
                                  {info[kWidth], info[kHeight]}, cellcodec::kMaxPictureSide);
}

// Cell `k` as a pack takes it from the file's export: a picture encoded again under its own
// words, any other cell's bytes as the export keeps them (raw).
std::vector<std::uint8_t> ExportedCell(std::size_t k, const std::vector<std::int64_t>& sliceEnds,
                                       bool& raw) {
  Studio& s = State();
  const std::int32_t* info = s.info.data() + k * kInfoFields;
  const cellcodec::CellHeader header = cellcodec::ReadHeader(From(info[kOffset]));
  raw = !HasImage(info);
  if (raw)
    return cellcodec::ExportedRawCell(s.bytes, info[kOffset], sliceEnds[k], header,
                                      pc::kGraphicsHeight);
  return cellcodec::EncodeCell(header, cellcodec::DecodeCell(From(info[kOffset])));
}

// Why a cell of `width` x `height` cannot be made, or empty.
std::string SizeProblem(int width, int height) {
  if (width < 1 || height < 1 || width > cellcodec::kMaxPictureSide ||
      height > cellcodec::kMaxPictureSide)
    return "a cell is 8 to " + std::to_string(cellcodec::kMaxPictureSide) +
           " pixels wide and 1 to " + std::to_string(cellcodec::kMaxPictureSide) + " high";
  return cellcodec::WidthProblem(width);
}

bool Stage(const cellcodec::CellHeader& old, const cellcodec::IndexedImage& image) {
  Studio& s = State();
  s.problem = SizeProblem(image.width, image.height);
  if (!s.problem.empty()) return false;
  s.staged = cellcodec::EncodeCell(HeaderFor(old, {image.width, image.height}), image);
  return true;
}

const std::vector<cellcodec::PaletteFile>& PaletteFiles() {
  static const std::vector<cellcodec::PaletteFile> files =
      cellcodec::PaletteFiles(pc::kGraphicsPalettePacked);
  return files;
}

}  // namespace

extern "C" {

// Room for a file of `length` bytes, for the page to copy it into before StudioOpen.
EMSCRIPTEN_KEEPALIVE std::uint8_t* StudioReserve(int length) {
  Studio& s = State();
  s.bytes.assign(static_cast<std::size_t>(std::max(length, 0)), 0);
  s.changes.clear();
  return s.bytes.data();
}

// Reads the table of the file copied in: 0 for a table of cells, 1 for none, 2 for too many.
EMSCRIPTEN_KEEPALIVE int StudioOpen() {
  Studio& s = State();
  s.table = cellcodec::ParseTable(s.bytes, Length());
  Describe();
  return static_cast<int>(s.table.status);
}

// Reads every cell's header again, after edits that may have reached one.
EMSCRIPTEN_KEEPALIVE void StudioRefresh() {
  Describe();
}

EMSCRIPTEN_KEEPALIVE int StudioCount() {
  return static_cast<int>(State().table.entries.size());
}

// kInfoFields numbers a cell, as Describe writes them.
EMSCRIPTEN_KEEPALIVE const std::int32_t* StudioTable() {
  return State().info.data();
}

// What the page knows of the format, in this order: the header's size, the most cells a
// file holds, the largest offset, the largest side a cell is exported with as an image
// (larger cells are kept as bytes), the offset of the table's first entry and an entry's
// size.
EMSCRIPTEN_KEEPALIVE const std::int32_t* StudioFacts() {
  static constexpr std::array<std::int32_t, 6> facts{
      static_cast<std::int32_t>(cellcodec::kHeaderBytes),
      cellcodec::kMaxCells,
      cellcodec::kMaxOffset,
      cellcodec::kMaxPictureSide,
      static_cast<std::int32_t>(cellcodec::kTableOffset),
      static_cast<std::int32_t>(cellcodec::kEntryBytes)};
  return facts.data();
}

// The names of the fields StudioTable gives, in their order, each followed by a space; a
// newline; the status words by CellStatus, each followed by a comma. NUL-terminated.
EMSCRIPTEN_KEEPALIVE const char* StudioNames() {
  static std::array<char, 256> names{};
  if (names[0] != 0) return names.data();
  char* at = names.data();
  const auto put = [&at](std::string_view word, char end) {
    at = std::copy(word.begin(), word.end(), at);
    *at++ = end;
  };
  for (std::string_view name : kFieldNames) put(name, ' ');
  *at++ = '\n';
  for (auto status : {cellcodec::CellStatus::Shown, cellcodec::CellStatus::CheckFailed,
                      cellcodec::CellStatus::Overflow, cellcodec::CellStatus::PastEnd})
    put(cellcodec::StatusWord(status), ',');
  return names.data();
}

EMSCRIPTEN_KEEPALIVE int StudioTableEnd() {
  return static_cast<int>(State().table.tableEnd);
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* StudioBytes() {
  return State().bytes.data();
}

EMSCRIPTEN_KEEPALIVE int StudioLength() {
  return static_cast<int>(Length());
}

// The pixels (left + i * shrink, top + j * shrink) of `cell` for i < width, j < height, row by
// row, as palette indices; bytes past the end of the file read as 0. Null for a region
// outside the picture.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* StudioPicture(int cell, int left, int top, int width,
                                                       int height, int shrink) {
  const std::int32_t* info = Info(cell);
  if (!info || width <= 0 || height <= 0 || shrink <= 0 || left < 0 || top < 0) return nullptr;
  const int reach = left + (width - 1) * shrink + 1;
  if (reach > info[kWidth] || top + (height - 1) * shrink >= info[kHeight]) return nullptr;
  Studio& s = State();
  s.picture.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const int halfWidth = info[kRoundedHalf];
  const std::int64_t rowBytes = halfWidth / 2;
  const std::int64_t body = info[kOffset] + static_cast<std::int64_t>(cellcodec::kHeaderBytes);
  if (shrink == 1 && left == 0) {
    cellcodec::UnpackRows(From(body + top * rowBytes), halfWidth, height, width, s.picture.data(),
                          static_cast<std::size_t>(width));
    return s.picture.data();
  }
  s.row.resize(static_cast<std::size_t>(reach));
  for (int j = 0; j < height; ++j) {
    const std::int64_t y = top + static_cast<std::int64_t>(j) * shrink;
    cellcodec::UnpackRows(From(body + y * rowBytes), halfWidth, 1, reach, s.row.data(),
                          s.row.size());
    std::uint8_t* out = s.picture.data() + static_cast<std::size_t>(j) * width;
    for (int i = 0; i < width; ++i) out[i] = s.row[static_cast<std::size_t>(left + i * shrink)];
  }
  return s.picture.data();
}

// Where pixel (x, y) of `cell` is stored: {file offset of its byte, shift of its bits, what
// painting it would come to (0 paintable, 1 past the end of the file, 2 in the offsets table,
// 4 outside the picture), the pair of the row, 1 for the right half's byte of the pair}.
EMSCRIPTEN_KEEPALIVE const std::int32_t* StudioLocate(int cell, int x, int y) {
  Studio& s = State();
  s.place = {-1, 0, kOutside, 0, 0};
  if (const std::int32_t* info = Info(cell)) {
    std::int64_t at = -1;
    int shift = 0;
    cellcodec::PixelPlace where;
    const Painted painted = Place(info, x, y, at, shift, &where);
    s.place = {static_cast<std::int32_t>(at), shift, painted, where.pair, where.rightHalf ? 1 : 0};
  }
  return s.place.data();
}

// Paints pixel (x, y) of `cell` with `colour`: 0 changed, 1 past the end of the file, 2 in
// the offsets table, 3 already that colour, 4 outside the picture.
EMSCRIPTEN_KEEPALIVE int StudioPaint(int cell, int x, int y, int colour) {
  const std::int32_t* info = Info(cell);
  return info ? Paint(info, x, y, colour) : kOutside;
}

// Paints the region of pixels of the colour at (x, y) that the file holds, joined side by
// side, with `colour`. Returns the pixels changed, or -1 for a cell too large to fill.
EMSCRIPTEN_KEEPALIVE int StudioFill(int cell, int x, int y, int colour) {
  const std::int32_t* info = Info(cell);
  if (!info) return 0;
  const int width = info[kWidth];
  const int height = info[kHeight];
  if (static_cast<std::int64_t>(width) * height > kMaxFillPixels) return -1;
  std::int64_t at = 0;
  int shift = 0;
  if (Place(info, x, y, at, shift) != kChanged) return 0;
  const std::uint8_t* picture = StudioPicture(cell, 0, 0, width, height, 1);
  const std::vector<std::uint8_t> before(picture,
                                         picture + static_cast<std::size_t>(width) * height);
  const std::uint8_t target = before[static_cast<std::size_t>(y) * width + x];
  if (target == (colour & 3)) return 0;
  std::vector<bool> seen(before.size());
  std::vector<std::int32_t> pending{y * width + x};
  seen[static_cast<std::size_t>(pending.back())] = true;
  int changed = 0;
  while (!pending.empty()) {
    const std::int32_t next = pending.back();
    pending.pop_back();
    const int px = next % width;
    const int py = next / width;
    if (Paint(info, px, py, colour) != kChanged) continue;
    ++changed;
    const std::array<std::array<int, 2>, 4> sides = {
        {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}}};
    for (const auto& [nx, ny] : sides) {
      if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
      const std::int32_t side = ny * width + nx;
      if (seen[static_cast<std::size_t>(side)] || before[static_cast<std::size_t>(side)] != target)
        continue;
      seen[static_cast<std::size_t>(side)] = true;
      pending.push_back(side);
    }
  }
  return changed;
}

// The four graphics colours, three bytes each, for the thumbnails and the PNG's palette.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* StudioPalette() {
  static std::array<std::uint8_t, 12> colours{};
  const std::array<platform::Rgb, 4> palette = platform::Palette(platform::ScreenMode::Graphics);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colours[i * 3 + 0] = palette[i].r;
    colours[i * 3 + 1] = palette[i].g;
    colours[i * 3 + 2] = palette[i].b;
  }
  return colours.data();
}

// Sets one byte back, for undo and redo.
EMSCRIPTEN_KEEPALIVE void StudioSetByte(int offset, int value) {
  Studio& s = State();
  if (offset >= 0 && offset < Length())
    s.bytes[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(value);
}

// The bytes written since the last StudioClearChanges, three numbers each.
EMSCRIPTEN_KEEPALIVE const std::int32_t* StudioChanges() {
  return State().changes.data();
}

EMSCRIPTEN_KEEPALIVE int StudioChangeCount() {
  return static_cast<int>(State().changes.size() / 3);
}

EMSCRIPTEN_KEEPALIVE void StudioClearChanges() {
  State().changes.clear();
}

// Room for a PNG file of `length` bytes, for the page to copy in before StudioReadPngHeader.
EMSCRIPTEN_KEEPALIVE std::uint8_t* StudioPngReserve(int length) {
  Studio& s = State();
  s.png.assign(static_cast<std::size_t>(std::max(length, 0)), 0);
  return s.png.data();
}

// The header of the PNG copied in, as the tools read it before decoding: {width, height,
// bit depth}, or null with StudioProblem saying why it is refused (a width that is not a
// multiple of 8 among the reasons, as cellpack refuses it before decoding, unless
// `anyWidth`: a picture pasted into part of a cell).
EMSCRIPTEN_KEEPALIVE const std::int32_t* StudioReadPngHeader(bool anyWidth) {
  Studio& s = State();
  cellcodec::PngHeader header;
  s.problem = cellcodec::ReadPngHeader(s.png, header);
  if (s.problem.empty() && !anyWidth)
    s.problem = cellcodec::WidthProblem(static_cast<int>(header.width));
  if (!s.problem.empty()) return nullptr;
  s.pngHeader = {static_cast<std::int32_t>(header.width), static_cast<std::int32_t>(header.height),
                 header.bitDepth};
  return s.pngHeader.data();
}

// Room for a decoded picture of `width` x `height` pixels, RGBA, 8 bits a sample, for the page
// to copy in before StudioTakePicture.
EMSCRIPTEN_KEEPALIVE std::uint8_t* StudioPictureReserve(int width, int height) {
  Studio& s = State();
  s.rgba.assign(static_cast<std::size_t>(std::max(width, 0)) *
                    static_cast<std::size_t>(std::max(height, 0)) * 4,
                0);
  return s.rgba.data();
}

// Matches the picture copied in to the palette with the tools' rules: 0 when every pixel is
// taken, else 1 with StudioProblem saying why, in the words cellpack uses. `sixteenBits`: the
// PNG's samples were 16 bits, which the browser gives as their high byte; they are matched as
// that byte times 257, and refusals name them in 16-bit samples as cellpack does.
EMSCRIPTEN_KEEPALIVE int StudioTakePicture(int width, int height, int sixteenBits) {
  Studio& s = State();
  s.taken = {width, height,
             std::vector<std::uint8_t>(static_cast<std::size_t>(width) *
                                       static_cast<std::size_t>(height))};
  std::vector<std::uint8_t> wide(sixteenBits ? static_cast<std::size_t>(width) * 8 : 0);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = s.rgba.data() + static_cast<std::size_t>(y) * width * 4;
    if (sixteenBits) {
      for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = row[i / 2];
      row = wide.data();
    }
    cellcodec::RefusedPixel refused;
    if (!cellcodec::MatchRow(row, width, sixteenBits != 0, pc::kGraphicsPalettePacked,
                             s.taken.pixels.data() + static_cast<std::size_t>(y) * width,
                             refused)) {
      s.problem = cellcodec::PixelWords(refused.x, y, refused.problem);
      return 1;
    }
  }
  return 0;
}

// The palette indices of the picture taken, row by row.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* StudioTakenPixels() {
  return State().taken.pixels.data();
}

// Why the last picture was refused, NUL-terminated.
EMSCRIPTEN_KEEPALIVE const char* StudioProblem() {
  return State().problem.c_str();
}

// Paints the picture taken into `cell`, whose picture must be of its size: the pixels
// changed (the changes kept as painting keeps them), -1 for a cell of another size, or
// -2 - n when n of its pixels lie past the end of the file or in the offsets table, in which
// case nothing is painted.
EMSCRIPTEN_KEEPALIVE int StudioReplaceCell(int cell) {
  Studio& s = State();
  const std::int32_t* info = Info(cell);
  if (!info || info[kWidth] != s.taken.width || info[kHeight] != s.taken.height) return -1;
  int refused = 0;
  for (int y = 0; y < s.taken.height; ++y)
    for (int x = 0; x < s.taken.width; ++x) {
      std::int64_t at = 0;
      int shift = 0;
      if (Place(info, x, y, at, shift) != kChanged) ++refused;
    }
  if (refused > 0) return -2 - refused;
  int changed = 0;
  for (int y = 0; y < s.taken.height; ++y)
    for (int x = 0; x < s.taken.width; ++x)
      if (Paint(info, x, y, s.taken.pixels[static_cast<std::size_t>(y) * s.taken.width + x]) ==
          kChanged)
        ++changed;
  return changed;
}

// Stages a cell of colour 0, `width` x `height`, for StudioLayOut; false with StudioProblem
// saying why such a cell cannot be.
EMSCRIPTEN_KEEPALIVE bool StudioStageBlank(int width, int height) {
  cellcodec::IndexedImage image{width, height, {}};
  if (std::string problem = SizeProblem(width, height); !problem.empty()) {
    State().problem = problem;
    return false;
  }
  image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  return Stage({}, image);
}

// Stages `cell`'s picture cropped or extended with colour 0 to `width` x `height`, its top
// left where it was; false as StudioStageBlank.
EMSCRIPTEN_KEEPALIVE bool StudioStageResized(int cell, int width, int height) {
  const std::int32_t* info = Info(cell);
  Studio& s = State();
  if (!info || !HasImage(info)) {
    s.problem = "the cell has no picture";
    return false;
  }
  if (std::string problem = SizeProblem(width, height); !problem.empty()) {
    s.problem = problem;
    return false;
  }
  const cellcodec::IndexedImage old = cellcodec::DecodeCell(From(info[kOffset]));
  cellcodec::IndexedImage image{width, height,
                                std::vector<std::uint8_t>(static_cast<std::size_t>(width) *
                                                          static_cast<std::size_t>(height))};
  for (int y = 0; y < std::min(height, old.height); ++y)
    std::copy_n(old.pixels.begin() + static_cast<std::ptrdiff_t>(y) * old.width,
                std::min(width, old.width),
                image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
  return Stage(cellcodec::ReadHeader(From(info[kOffset])), image);
}

// Stages the picture taken (StudioTakePicture) as `cell`'s new picture, of any size.
EMSCRIPTEN_KEEPALIVE bool StudioStageTaken(int cell) {
  const std::int32_t* info = Info(cell);
  return Stage(info ? cellcodec::ReadHeader(From(info[kOffset])) : cellcodec::CellHeader{},
               State().taken);
}

// Lays the file out again as a pack of its export does, with the cells `order` names (an
// index of the file's cells, or -1 for the one staged) in that order: byte 0, bytes 4..6
// and the terminator kept (another chosen where it would not end the table). 0 when done,
// into StudioLaidOut, and with `apply` in place of the file; 1 when a cell would start past
// the largest offset, 2 for a file too long, 3 for no cells or too many.
EMSCRIPTEN_KEEPALIVE int StudioLayOut(const std::int32_t* order, int count, bool apply) {
  Studio& s = State();
  if (count < 1 || count > cellcodec::kMaxCells) return 3;
  const std::vector<std::int64_t> sliceEnds = cellcodec::SliceEnds(s.table.entries, Length());
  std::vector<std::vector<std::uint8_t>> cells(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    bool raw = false;
    auto& cell = cells[static_cast<std::size_t>(k)];
    if (order[k] < 0 || static_cast<std::size_t>(order[k]) >= s.table.entries.size())
      cell = s.staged;
    else
      cell = ExportedCell(static_cast<std::size_t>(order[k]), sliceEnds, raw);
    if (raw) cell.resize(cellcodec::PackedRawLength(cell, k == count - 1, pc::kGraphicsHeight), 0);
  }
  const cellcodec::FilePlan plan = cellcodec::PlanFile(cells);
  if (plan.status != cellcodec::FilePlan::Status::Ok)
    return plan.status == cellcodec::FilePlan::Status::PastLargestOffset ? 1 : 2;
  std::int32_t terminator = s.table.terminator;
  if (!cellcodec::EndsTableOf(terminator, plan.offsets))
    terminator = cellcodec::ChooseTerminator(plan.offsets);
  const auto at = [&s](std::size_t i) { return i < s.bytes.size() ? s.bytes[i] : std::uint8_t{0}; };
  s.laidOut = cellcodec::WriteFile({at(0), {at(4), at(5), at(6)}}, terminator, plan, cells);
  s.laidOutTerminator = terminator;
  if (apply) {
    s.bytes = s.laidOut;
    s.changes.clear();
    StudioOpen();
  }
  return 0;
}

// Room for StudioLayOut's order of `count` cells.
EMSCRIPTEN_KEEPALIVE std::int32_t* StudioOrderReserve(int count) {
  static std::vector<std::int32_t> order;
  order.assign(static_cast<std::size_t>(std::max(count, 0)), 0);
  return order.data();
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* StudioLaidOut() {
  return State().laidOut.data();
}

EMSCRIPTEN_KEEPALIVE int StudioLaidOutLength() {
  return static_cast<int>(State().laidOut.size());
}

EMSCRIPTEN_KEEPALIVE int StudioTerminator() {
  return State().table.terminator;
}

EMSCRIPTEN_KEEPALIVE int StudioLaidOutTerminator() {
  return State().laidOutTerminator;
}

// Cell `cell` as the export writes it, into StudioExported: for a picture (1), its PNG's image
// data before compression, each row a filter byte of 0 and then the row as ToPngRows gives it,
// so that a byte of the cell is a byte of the PNG as in the tool's; for any other cell (0), its
// raw bytes as the export keeps them. -1 for no such cell.
EMSCRIPTEN_KEEPALIVE int StudioExportCell(int cell) {
  const std::int32_t* info = Info(cell);
  Studio& s = State();
  s.exported.clear();
  if (!info) return -1;
  const cellcodec::CellHeader header = cellcodec::ReadHeader(From(info[kOffset]));
  if (!HasImage(info)) {
    const std::vector<std::int64_t> sliceEnds = cellcodec::SliceEnds(s.table.entries, Length());
    s.exported = cellcodec::ExportedRawCell(s.bytes, info[kOffset],
                                            sliceEnds[static_cast<std::size_t>(cell)], header,
                                            pc::kGraphicsHeight);
    return 0;
  }
  const std::size_t rowBytes = cellcodec::RowBytes(header);
  const auto rows = static_cast<std::size_t>(info[kHeight]);
  s.exported.assign(rows * (rowBytes + 1), 0);
  std::span<const std::uint8_t> body = From(info[kOffset] + std::int64_t{cellcodec::kHeaderBytes});
  cellcodec::ToPngRows(body, info[kRoundedHalf], info[kHeight], s.exported.data() + 1,
                       rowBytes + 1);
  return 1;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* StudioExported() {
  return State().exported.data();
}

EMSCRIPTEN_KEEPALIVE int StudioExportedLength() {
  return static_cast<int>(State().exported.size());
}

// The palette files every export holds: the name and the text (NUL-terminated) of file `k`,
// for k from 0 while the name is not empty.
EMSCRIPTEN_KEEPALIVE const char* StudioPaletteFileName(int k) {
  const auto& files = PaletteFiles();
  return k >= 0 && static_cast<std::size_t>(k) < files.size()
             ? files[static_cast<std::size_t>(k)].name.data()  // a literal: NUL-terminated
             : "";
}

EMSCRIPTEN_KEEPALIVE const char* StudioPaletteFileText(int k) {
  const auto& files = PaletteFiles();
  return k >= 0 && static_cast<std::size_t>(k) < files.size()
             ? files[static_cast<std::size_t>(k)].text.c_str()
             : "";
}

}  // extern "C"
