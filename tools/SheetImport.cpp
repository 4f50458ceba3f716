// A sprite sheet packed: one PNG cut into tiles of one size, a cell each in reading order.
#include "tools/SheetImport.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "process/WholeFile.h"
#include "tools/Wording.h"

namespace celltools {

namespace {

// The tile sides nearest `side` that cut `total` pixels whole, each a multiple of `step`:
// "the nearest tile heights that fit are 16 and 32", or the one there is; sheet sides where
// no tile side fits (a sheet width that is no multiple of 8).
std::string NearestTileSides(const std::string& what, int total, int side, int step) {
  // Zero stands for "none found", which is unambiguous because the tile sides tried start at
  // `step`.
  int below = 0;
  int above = 0;
  // Sides are tried in rising order, so `below` ends as the largest fit under `side` and `above`
  // keeps the first one over it. For total 48, side 20, step 8 the fits are 8, 16, 24 and 48,
  // which gives 16 and 24.
  for (int tile = step; tile <= total; tile += step) {
    if (total % tile != 0) continue;
    if (tile < side) below = tile;
    if (tile > side && above == 0) above = tile;
  }
  // Any positive multiple of `step` is divided at least by `step` and by itself, so finding
  // neither means that `total` is the side to change, not the tile.
  if (below == 0 && above == 0)
    return "the nearest " + what + "s that fit are " + NearestMultiples(total, side);
  // One of the two is zero here, so the sum is the one that was found: total 16 with side 24 and
  // step 8 gives 16.
  if (below == 0 || above == 0)
    return "the nearest tile " + what + " that fits is " + std::to_string(below + above);
  return "the nearest tile " + what + "s that fit are " + std::to_string(below) + " and " +
         std::to_string(above);
}

}  // namespace

process::Result<Grid> ParseGrid(const std::string& text) {
  Grid grid;
  const auto cross = text.find('x');
  // Takes the whole of `digits` or fails: std::from_chars accepts no leading space or plus sign,
  // an overflowing number sets `problem`, and the test on `end` turns down trailing text such as
  // the "x2" in "16x24x2".
  const auto number = [](std::string_view digits, int& value) {
    const auto [end, problem] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return problem == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
           digits[0] != '-' && value > 0 && value <= kMaxSide;
  };
  const std::string_view view = text;
  // With nothing after the 'x' the second substr is an empty view, which `number` refuses.
  if (cross == std::string::npos || !number(view.substr(0, cross), grid.width) ||
      !number(view.substr(cross + 1), grid.height))
    return process::Error{"give the tile size as WxH, e.g. 16x16, each side 1 to 8192"};
  // Half the width goes into the cell header, and cell rows round that half up to a multiple of 4:
  // a width of 12 has the half 6, rounded to 8, so its rows would hold 16 pixels.
  if (grid.width % 8 != 0)
    return process::Error{
        "the width " + std::to_string(grid.width) + " is not a multiple of 8; the nearest " +
        (grid.width < 8 ? "that fits is " : "that fit are ") + NearestMultiples(grid.width, 8)};
  return grid;
}

// Both sides of `grid` must be above zero, as they are used as divisors; ParseGrid ensures it.
// Each failure returns with a line in `errors` and `file` empty, though `inputs`, `tiles` and
// `details` may already be filled.
PackResult PackSheet(const std::string& sheet, const Grid& grid, bool skipEmpty,
                     const std::string& out) {
  PackResult result;
  process::FileId id;
  process::Result<Bytes> read = process::ReadInputFile(sheet, kMaxInputBytes, &id);
  if (!read) {
    result.errors.push_back(read.error);
    return result;
  }
  const Bytes png = std::move(*read);
  // Recorded as soon as the read succeeds, so the input is listed even when a later check refuses
  // the sheet.
  result.inputs.push_back({sheet, id});
  const process::Result<cellcodec::Extent> size = PngSize(png);
  if (!size) {
    result.errors.push_back(sheet + ": " + size.error);
    return result;
  }
  // The size is known from the header alone: a sheet that does not divide is refused before
  // its pixels are read.
  const bool wholeAcross = size->width % grid.width == 0 && size->width > 0;
  // Zero divides evenly by anything, hence the separate test that the side is positive.
  const bool wholeDown = size->height % grid.height == 0 && size->height > 0;
  if (!wholeAcross || !wholeDown) {
    std::string nearest;
    if (!wholeAcross) nearest += "; " + NearestTileSides("width", size->width, grid.width, 8);
    if (!wholeDown)
      nearest +=
          (wholeAcross ? "; " : ", ") + NearestTileSides("height", size->height, grid.height, 1);
    result.errors.push_back(sheet + ": " + std::to_string(size->width) + " x " +
                            std::to_string(size->height) + " pixels is not a whole number of " +
                            std::to_string(grid.width) + " x " + std::to_string(grid.height) +
                            " tiles" + nearest);
    return result;
  }
  const int columns = size->width / grid.width;
  const int rows = size->height / grid.height;
  // Without `skipEmpty` each tile becomes a cell, so the count is known before decoding. With it
  // the count depends on the pixels, and the loop below checks the limit instead.
  if (!skipEmpty && static_cast<std::int64_t>(columns) * rows > cellcodec::kMaxCells) {
    result.errors.push_back(sheet + ": " + Thousands(static_cast<std::int64_t>(columns) * rows) +
                            " tiles of " + std::to_string(grid.width) + " x " +
                            std::to_string(grid.height) + "; a cell file holds at most " +
                            Thousands(cellcodec::kMaxCells));
    return result;
  }

  BadPixel bad;
  const process::Result<cellcodec::IndexedImage> image = DecodeCellPng(png, &bad);
  // An empty `bad.problem` means the failure is not tied to one pixel, so there is no tile to
  // name.
  if (!image && bad.problem.empty()) {
    result.errors.push_back(sheet + ": " + image.error);
    return result;
  }
  // With 16 x 16 tiles a bad pixel at (37, 20) is reported as row 1, column 2, pixel (5, 4) of
  // that tile.
  if (!image) {
    // Named by the tile, which is what the artist looks for, and by the sheet's pixel.
    result.errors.push_back(sheet + ": the tile at row " + std::to_string(bad.y / grid.height) +
                            ", column " + std::to_string(bad.x / grid.width) + ": its pixel (" +
                            std::to_string(bad.x % grid.width) + ", " +
                            std::to_string(bad.y % grid.height) + "), (" + std::to_string(bad.x) +
                            ", " + std::to_string(bad.y) + ") of the sheet, " + bad.problem);
    return result;
  }

  CellLayout layout;
  // The narrowing is lossless for a grid from ParseGrid, whose sides are at most 8192.
  const cellcodec::CellHeader header{0, static_cast<std::int16_t>(grid.width / 2),
                                     static_cast<std::int16_t>(grid.height)};
  // One buffer serves all tiles; the copy below overwrites every pixel of it, so nothing carries
  // over from the tile before.
  cellcodec::IndexedImage tile{grid.width, grid.height,
                               std::vector<std::uint8_t>(std::size_t(grid.width) * grid.height)};
  std::vector<std::string> skipped;  // "row R, column C", in reading order
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const std::string place = "row " + std::to_string(row) + ", column " + std::to_string(column);
      for (int y = 0; y < grid.height; ++y) {
        const auto from = image->pixels.begin() +
                          static_cast<std::ptrdiff_t>(row * grid.height + y) * image->width +
                          column * grid.width;
        std::copy(from, from + grid.width, tile.pixels.begin() + std::ptrdiff_t{y} * grid.width);
      }
      if (skipEmpty && std::all_of(tile.pixels.begin(), tile.pixels.end(),
                                   [](std::uint8_t index) { return index == 0; })) {
        skipped.push_back(place);
        result.details.push_back("the tile at " + place + ": empty, left out");
        // A skipped tile still gets its entry, without a cell index, so `tiles` keeps the sheet's
        // reading order.
        result.tiles.push_back({row, column, std::nullopt});
        continue;
      }
      // Tested before each cell is added, so equality is enough. Empty tiles have already been
      // passed over and don't count towards the limit.
      if (layout.cells.size() == static_cast<std::size_t>(cellcodec::kMaxCells)) {
        result.errors.push_back(
            sheet + ": more than " + Thousands(cellcodec::kMaxCells) + " tiles of " +
            std::to_string(grid.width) + " x " + std::to_string(grid.height) +
            " that are not empty; a cell file holds at most " + Thousands(cellcodec::kMaxCells));
        return result;
      }
      if (skipEmpty)
        result.details.push_back("the tile at " + place + ": cell " +
                                 std::to_string(layout.cells.size()));
      // Must come before the push_back, while the size is still the index of the new cell. Tiles
      // empty, drawn, empty, drawn get none, 0, none, 1.
      result.tiles.push_back({row, column, static_cast<int>(layout.cells.size())});
      layout.cells.push_back(cellcodec::EncodeCell(header, tile));
    }
  }
  result.images = static_cast<int>(layout.cells.size());
  if (skipEmpty) {
    // Which, as far as a summary line can say: the first few, then how many more.
    constexpr std::size_t kNamed = 4;
    std::string note =
        Counted(static_cast<std::int64_t>(skipped.size()), "empty tile") + " left out";
    // Six skipped tiles give four places and then "; and 2 more". The bracket opens with the first
    // place, so it is closed only if there was one.
    for (std::size_t k = 0; k < skipped.size() && k < kNamed; ++k)
      note += (k == 0 ? " (at " : "; ") + skipped[k];
    if (skipped.size() > kNamed)
      note += "; and " + std::to_string(skipped.size() - kNamed) + " more";
    if (!skipped.empty()) note += ")";
    result.notes.push_back(note);
  }
  // Only `skipEmpty` can lead here, since the divisibility checks guarantee at least one tile.
  if (layout.cells.empty()) {
    result.errors.push_back(sheet + ": every tile is empty; a cell file needs at least one cell");
    return result;
  }
  LayOut(layout, out, result);
  // LayOut can add errors of its own; clearing the file keeps the rule that a result with errors
  // carries no bytes.
  if (!result.errors.empty()) result.file.clear();
  return result;
}

}  // namespace celltools
