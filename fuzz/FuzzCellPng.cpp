// libFuzzer target: PNG bytes into the importer. Whatever it accepts must be a picture a cell
// can hold, and must come back unchanged through the cell encoding and through an export.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "codec/CellCodec.h"
#include "tools/CellPng.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const process::Result<cellcodec::IndexedImage> image =
      celltools::DecodeCellPng(std::span(data, size));
  if (!image) {
    if (image.error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (image->width < 8 || image->width % 8 != 0 || image->width > celltools::kMaxSide ||
      image->height < 1 || image->height > celltools::kMaxSide ||
      image->pixels.size() != static_cast<std::size_t>(image->width) * image->height)
    std::abort();
  for (std::uint8_t pixel : image->pixels)
    if (pixel > 3) std::abort();
  const cellcodec::CellHeader header{0, static_cast<std::int16_t>(image->width / 2),
                                     static_cast<std::int16_t>(image->height)};
  if (cellcodec::DecodeCell(cellcodec::EncodeCell(header, *image)) != *image) std::abort();
  const process::Result<std::vector<std::uint8_t>> png = celltools::EncodeCellPng(*image);
  if (!png) std::abort();
  const process::Result<cellcodec::IndexedImage> back = celltools::DecodeCellPng(*png);
  if (!back || *back != *image) std::abort();
  return 0;
}
