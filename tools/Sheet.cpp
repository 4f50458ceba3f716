// The contact sheet, drawn in an 8-bit palette: the four graphics colours, then the
// background and the label colour.
#include "tools/Sheet.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "font/Font.h"
#include "pc/Display.h"
#include "process/FileSystem.h"
#include "process/Signals.h"
#include "tools/OutputFile.h"
#include "tools/Wording.h"

namespace celltools {

namespace {

constexpr int kScreenWidth = pc::kGraphicsWidth;
constexpr int kScreenHeight = pc::kGraphicsHeight;
// These two are indices into the palette that MakeSheet fills, so its order there must match: 0 to
// 3 stay with the picture colours, which lets unpacked pixels be copied without translation.
constexpr std::uint8_t kBackground = 4;
constexpr std::uint8_t kLabel = 5;
constexpr int kGap = 2;
constexpr int kLabelHeight = 9;       // one 8 x 8 glyph and a line of space
constexpr int kMinTileWidth = 4 * 8;  // room for a four-digit label

struct Visible {
  int width = 0;
  int height = 0;
};

// What the viewer draws of the cell, from the top-left.
Visible VisiblePart(const CellInfo& cell) {
  // A width of 0 is the sign MakeSheet tests to print the reason instead of a picture. Past this
  // check the width is at least 2.
  if (cell.status != cellcodec::CellStatus::Shown || cell.roundedHalfWidth <= 0 ||
      cell.header.rowCount < 1)
    return {};
  // Clipping to the screen also keeps the part within MakeSheet's `picture` buffer, which holds
  // exactly one screen.
  return {std::min(2 * cell.roundedHalfWidth, kScreenWidth),
          std::min<int>(cell.header.rowCount, kScreenHeight)};
}

void DrawText(PalettedImage& sheet, int left, int top, std::string_view text, int maxWidth,
              std::uint8_t colour) {
  // A character that does not fit whole is dropped: a `maxWidth` of 32 takes four glyphs, 31 takes
  // three. Height is not checked, so the caller must have eight rows below `top`. Only set bits
  // are written, leaving what lies behind the text.
  for (std::size_t i = 0; i < text.size() && static_cast<int>(i + 1) * 8 <= maxWidth; ++i) {
    const std::span<const std::uint8_t> glyph = font::Glyph(static_cast<std::uint8_t>(text[i]), 8);
    for (int row = 0; row < 8; ++row)
      for (int bit = 0; bit < 8; ++bit)
        if (glyph[static_cast<std::size_t>(row)] & (0x80 >> bit))
          sheet.pixels[static_cast<std::size_t>(top + row) * sheet.width + left +
                       static_cast<int>(i) * 8 + bit] = colour;
  }
}

// Tries shrink factors 1, 2, 3 and so on until the rows fit in kMaxSide. `count` must be at least
// 1, as the clamp below needs an upper bound no lower than 1.
SheetLayout Layout(int count, int baseWidth, int baseHeight) {
  SheetLayout layout;
  for (layout.shrink = 1;; ++layout.shrink) {
    // Rounds up so that a partly covered last pixel still has room: 99 wide at shrink 2 gives 50.
    // The minimum width stays whatever the shrink, so from there on only the height gets smaller.
    layout.tileWidth = std::max(kMinTileWidth, (baseWidth + layout.shrink - 1) / layout.shrink);
    layout.tileHeight = (baseHeight + layout.shrink - 1) / layout.shrink;
    const int cellWidth = layout.tileWidth + kGap;
    const int cellHeight = layout.tileHeight + kLabelHeight + kGap;
    // About as wide as high.
    const int maxColumns = (kMaxSide - kGap) / cellWidth;
    // For 12 cells in 40 x 20 tiles, a cell takes 42 x 31 with its gap and label; the root of 12 *
    // 31 / 42 is about 2.98, so 3 columns and 4 rows, a sheet of 128 x 126. The clamp keeps the
    // width within kMaxSide, which is why only the height is tested afterwards.
    const auto square =
        static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count) * cellHeight / cellWidth)));
    layout.columns = std::clamp(square, 1, std::min(count, maxColumns));
    layout.rows = (count + layout.columns - 1) / layout.columns;
    if (kGap + layout.rows * cellHeight <= kMaxSide) return layout;
  }
}

}  // namespace

// Goes over the cells twice: first for the largest visible part, which sets one tile size for the
// whole sheet, then to draw. After a quit signal the sheet returned is incomplete, so the caller
// must check for one before using it. `layoutOut` may be null.
PalettedImage MakeSheet(const CellFile& file, SheetLayout* layoutOut) {
  const std::vector<CellInfo> cells = DescribeCells(file);
  int baseWidth = 0;
  int baseHeight = 8;
  for (const CellInfo& cell : cells) {
    const Visible part = VisiblePart(cell);
    baseWidth = std::max(baseWidth, part.width);
    baseHeight = std::max(baseHeight, part.height);
  }
  const SheetLayout layout = Layout(static_cast<int>(cells.size()), baseWidth, baseHeight);
  if (layoutOut) *layoutOut = layout;

  PalettedImage sheet;
  sheet.palette = {kPalette[0], kPalette[1], kPalette[2], kPalette[3], 0x303030, 0xAAAAAA};
  const int cellWidth = layout.tileWidth + kGap;
  const int cellHeight = layout.tileHeight + kLabelHeight + kGap;
  sheet.width = kGap + layout.columns * cellWidth;
  sheet.height = kGap + layout.rows * cellHeight;
  sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * sheet.height, kBackground);

  std::vector<std::uint8_t> picture(static_cast<std::size_t>(kScreenWidth) * kScreenHeight);
  for (const CellInfo& cell : cells) {
    // A stop signal ends the drawing; WriteSheet then writes nothing.
    if (process::QuitSignalled()) break;
    if (cell.index > 0) process::StopAtStage("sheet-cell");
    // With 3 columns of 42 x 31, cell 7 falls in column 1 of row 2: left 44, label at 64, picture
    // at 73.
    const int left = kGap + cell.index % layout.columns * cellWidth;
    const int labelTop = kGap + cell.index / layout.columns * cellHeight;
    const int top = labelTop + kLabelHeight;
    DrawText(sheet, left, labelTop, std::to_string(cell.index), layout.tileWidth, kLabel);
    // The whole tile is set to colour 0 first, so a cell smaller than the largest one still gets a
    // full tile that stands out from the background.
    for (int y = 0; y < layout.tileHeight; ++y)
      std::fill_n(sheet.pixels.begin() + static_cast<std::ptrdiff_t>(top + y) * sheet.width + left,
                  layout.tileWidth, std::uint8_t{0});
    const Visible part = VisiblePart(cell);
    if (part.width == 0) {
      DrawText(sheet, left + 1, top + 1, RawReason(cell), layout.tileWidth - 1, kLabel);
      continue;
    }
    const std::span<const std::uint8_t> body = BytesFrom(file, cell.entry.offset);
    // A cell with nothing after its header gets an empty body, as a subspan starting past the end
    // would be undefined. The half width passed is the cell's own, while `part` is clipped to the
    // screen.
    cellcodec::UnpackRows(
        body.size() > cellcodec::kHeaderBytes ? body.subspan(cellcodec::kHeaderBytes)
                                              : std::span<const std::uint8_t>(),
        cell.roundedHalfWidth, part.height, part.width, picture.data(), kScreenWidth);
    const int f = layout.shrink;
    // Shrinking keeps the first pixel of every f in both directions, without blending. A part 99
    // wide at f = 2 yields x from 0 to 49, the 50 that Layout's rounding up allows. Only the
    // current part is read from `picture`, which the cells share.
    for (int y = 0; y * f < part.height; ++y) {
      std::uint8_t* out =
          sheet.pixels.data() + static_cast<std::size_t>(top + y) * sheet.width + left;
      const std::uint8_t* in = picture.data() + static_cast<std::size_t>(y * f) * kScreenWidth;
      for (int x = 0; x * f < part.width; ++x) out[x] = in[x * f];
    }
  }
  return sheet;
}

process::Result<std::string> WriteSheet(const CellFile& file, const std::string& path,
                                        bool replace) {
  // Both refusals come before the drawing, so a hopeless path costs no work. This one holds even
  // with `replace`, because the sheet would destroy the cell file it is drawn from.
  if (process::NamesSameFile(path, file.name))
    return process::Error{ReadByThisRun(path, file.name)};
  if (std::string refusal = ReplaceRefusal(path); !refusal.empty())
    return process::Error{std::move(refusal)};
  SheetLayout layout;
  const PalettedImage sheet = MakeSheet(file, &layout);
  if (process::QuitSignalled()) return process::Error{InterruptedError()};
  const process::Result<Bytes> png = EncodePalettedPng(sheet, process::QuitSignalled);
  // Tested before `png`, because the encoder is given the same signal check and may stop early;
  // the user then reads of an interruption and not of a failed encoding.
  if (process::QuitSignalled()) return process::Error{InterruptedError()};
  if (!png) return process::Error{"cannot write " + path + ": " + png.error};
  if (const auto written = WriteFileAtomically(path, *png, replace); !written)
    return process::Error{written.error};
  return "wrote " + path + ": " +
         Counted(static_cast<std::int64_t>(file.table.entries.size()), "cell") + " in " +
         std::to_string(layout.columns) + " x " + std::to_string(layout.rows) + " tiles of " +
         std::to_string(layout.tileWidth) + " x " + std::to_string(layout.tileHeight) +
         (layout.shrink > 1 ? ", shrunk 1:" + std::to_string(layout.shrink) : "") + ", " +
         std::to_string(sheet.width) + " x " + std::to_string(sheet.height) + " pixels";
}

}  // namespace celltools
