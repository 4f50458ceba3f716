// Building a cell file: from an export directory and its manifest, or from PNG images, always
// in the canonical layout (each cell right after the one before it in the table).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/CellCodec.h"
#include "tools/CellPng.h"
#include "tools/Manifest.h"
#include "tools/OutputFile.h"

namespace celltools {

// The largest input file read: more than any PNG of an 8,192 x 8,192 picture that a paint
// program writes.
inline constexpr std::int64_t kMaxInputBytes = std::int64_t{1} << 30;
// The largest manifest read: one of 3,276 cells takes well under a megabyte.
inline constexpr std::int64_t kMaxManifestBytes = std::int64_t{64} << 20;

// A file that a pack read, which its output must never replace.
struct InputFile {
  std::string path;
  process::FileId id;
};

struct PackResult {
  Bytes file;                       // the new cell file; empty when there are errors
  std::vector<std::string> errors;  // one line each, naming the file
  // What the summary must tell: sizes changed, the terminator, PNGs the manifest leaves out.
  std::vector<std::string> notes;
  // What --verbose tells, a line each: which tile of a sheet became which cell.
  std::vector<std::string> details;
  std::vector<SheetTile> tiles;   // of a sheet: each tile, the cell it became or none
  std::vector<InputFile> inputs;  // every file read, the manifest first
  int images = 0;
  int raw = 0;
};

// The cells of a canonical file: bytes 0 and 4..6, the terminator (replaced, with a note, when
// it is 0 or equals an offset), and each cell's bytes in table order.
struct CellLayout {
  std::uint8_t byte0 = 0;
  std::array<std::uint8_t, 3> bytes4to6{};
  std::int32_t terminator = cellcodec::kMaxOffset;
  std::vector<Bytes> cells;
};

// Lays out the file `out` into `result.file`, or adds the errors, naming `out`: no cells, more
// than kMaxCells, a cell that would start past kMaxOffset.
void LayOut(const CellLayout& layout, const std::string& out, PackResult& result);

// The file `out` from DIR/cells.json and the files it names.
PackResult PackDirectory(const std::string& directory, const std::string& out);

// The file `out` of one cell per image: check word 0, half width = width / 2, one row per
// image row.
PackResult PackImages(const std::vector<std::string>& images, const std::string& out);

// A cell of `png`'s picture: the header kept when its picture has the image's size, else a
// check word of 0, half width = width / 2 and the image's rows, with a note for cell `index`.
// Errors in `result`, prefixed with `name`.
bool ImageCell(const std::string& name, std::span<const std::uint8_t> png,
               const std::optional<cellcodec::CellHeader>& header, int index, Bytes& cell,
               PackResult& result);

}  // namespace celltools
