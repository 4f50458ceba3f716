// Building a cell file: from an export directory and its manifest, or from PNG images, always
// in the canonical layout (each cell right after the one before it in the table).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cellfile/codec/CellCodec.h"
#include "tools/cells/CellPng.h"

namespace celltools {

struct PackResult {
  Bytes file;                       // the new cell file; empty when there are errors
  std::vector<std::string> errors;  // one line each, naming the file
  std::vector<std::string> notes;   // what the summary must tell: sizes changed, terminator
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

// Lays out the file into `result.file`, or adds the errors: no cells, more than kMaxCells, a
// cell that would start past kMaxOffset.
void LayOut(const CellLayout& layout, PackResult& result);

// From DIR/cells.json and the files it names.
PackResult PackDirectory(const std::string& directory);

// One cell per image: check word 0, half width = width / 2, one row per image row.
PackResult PackImages(const std::vector<std::string>& images);

// A cell of `png`'s picture: the header kept when its picture has the image's size, else a
// check word of 0, half width = width / 2 and the image's rows, with a note for cell `index`.
// Errors in `result`, prefixed with `name`.
bool ImageCell(const std::string& name, std::span<const std::uint8_t> png,
               const std::optional<cellcodec::CellHeader>& header, int index, Bytes& cell,
               PackResult& result);

// Reads a whole input file (not a directory, FIFO or device). Returns the error line, empty
// on success.
std::string ReadInputFile(const std::string& path, Bytes& bytes);

}  // namespace celltools
