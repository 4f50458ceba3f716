// Cell pictures as PNG: written by the one indexed-PNG writer; read through libpng's full
// interface, for control over what is read. libpng reports errors by longjmp, so every
// function that calls it keeps its C++ objects outside the setjmp frame: they are created
// before it and only read or written through pointers.
//
// A PNG may come from anyone, so libpng sees only the chunks the picture is made of: the
// reader walks the file's chunks itself, refuses one that claims more bytes than the file
// has, and skips every other ancillary chunk without reading it (a text chunk's declared
// size is never allocated). Reading ends with the image's last row: whatever the image
// data's stream holds past it is never inflated.
#include "tools/CellPng.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/ColourMatch.h"
#include "png/IndexedPng.h"
#include "png/LibpngErrors.h"
#include "process/Signals.h"

namespace celltools {

namespace {

using indexedpng::OnPngError;
using indexedpng::OnPngWarning;
using indexedpng::PngErrors;

std::uint32_t Big32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// What DecodeCellPng reads into and reports; all of it lives outside the setjmp frame.
struct ReadJob {
  std::span<const std::uint8_t> png;
  std::size_t position = 0;  // the next byte of `png` handed to libpng
  std::size_t keptLeft = 8;  // bytes left of the signature or of the chunk being handed over
  cellcodec::IndexedImage* image = nullptr;
  std::vector<std::uint8_t>* rowBuffer = nullptr;  // one row, or the whole image if interlaced
  // The rows: how they are read, how many libpng has delivered and how many are converted.
  bool byIndex = false;
  int paletteSize = 0;
  bool sixteenBits = false;
  int passes = 1;
  std::size_t rowBytes = 0;
  std::uint32_t rowsExpected = 0;   // in all passes
  std::uint32_t rowsDelivered = 0;  // by libpng, counted as it transforms them
  int rowsConverted = 0;
  bool good = true;  // no refused pixel so far
  // Where a 2-bit PNG in the graphics palette is read as a cell's rows instead of into
  // `image`, when given; `packedRows` says it is, each row's bytes then reordered into it.
  std::vector<std::uint8_t>* cellRows = nullptr;
  bool packedRows = false;
  // The first pixel that is not opaque or not a palette colour, and what is wrong with it.
  int badX = -1;
  int badY = -1;
  char error[200] = {};
};

// Chunks libpng is given: the critical ones (an unknown one is refused by libpng) and tRNS,
// which decides the alpha. The rest describe the picture for other programs.
bool IsChunkKept(const std::uint8_t* type) {
  return (type[0] & 0x20) == 0 || std::memcmp(type, "tRNS", 4) == 0;
}

// Moves job.position to the next chunk libpng is given, skipping the others unread. Every
// chunk's declared length must fit in what is left of the file.
void NextKeptChunk(png_structp png, ReadJob& job) {
  for (;;) {
    if (process::QuitSignalled()) png_error(png, "interrupted");
    const std::size_t left = job.png.size() - job.position;
    if (left < 8) png_error(png, "file ends too soon");
    const std::uint8_t* header = job.png.data() + job.position;
    const std::uint32_t length = Big32(header);
    if (length > left - 8 || left - 8 - length < 4) {
      char message[120];
      std::snprintf(message, sizeof message, "its %.4s chunk claims %u bytes, but only %zu follow",
                    reinterpret_cast<const char*>(header + 4), length, left - 8);
      png_error(png, message);
    }
    const std::size_t whole = std::size_t{length} + 12;
    if (IsChunkKept(header + 4)) {
      job.keptLeft = whole;
      return;
    }
    job.position += whole;
  }
}

// libpng's reader, over the kept chunks. A stop signal ends the read here, as does a read
// once the image is complete (libpng would go on inflating to the stream's end).
void ReadFromSpan(png_structp png, png_bytep data, png_size_t length) {
  auto* job = static_cast<ReadJob*>(png_get_io_ptr(png));
  if (process::QuitSignalled()) png_error(png, "interrupted");
  if (job->rowsExpected != 0 && job->rowsDelivered == job->rowsExpected)
    png_error(png, "read past the image");
  while (length > 0) {
    if (job->keptLeft == 0) NextKeptChunk(png, *job);
    const std::size_t part = std::min<std::size_t>(length, job->keptLeft);
    std::memcpy(data, job->png.data() + job->position, part);
    job->position += part;
    job->keptLeft -= part;
    data += part;
    length -= part;
  }
}

// Counts the rows libpng has inflated and unfiltered; it changes none of them.
void CountRow(png_structp png, png_row_infop, png_bytep) {
  ++static_cast<ReadJob*>(png_get_io_ptr(png))->rowsDelivered;
}

// The rows of the whole image in every pass, as libpng delivers them.
std::uint32_t RowsInAllPasses(png_uint_32 width, png_uint_32 height, int passes) {
  if (passes == 1) return height;
  std::uint32_t rows = 0;
  for (int pass = 0; pass < 7; ++pass)
    if (PNG_PASS_COLS(width, pass) != 0) rows += PNG_PASS_ROWS(height, pass);
  return rows;
}

// Row y of the decoded picture into palette indices; false with job.badX, badY at the first pixel
// that is not opaque or not a palette colour and job.error saying what is wrong with it. Unless
// read by index, a row is RGBA of 8 or 16 bits a sample.
bool ConvertRow(ReadJob& job, const std::uint8_t* row, int y, bool byIndex, int paletteSize,
                bool sixteenBits) {
  std::uint8_t* out = job.image->pixels.data() +
                      static_cast<std::size_t>(y) * static_cast<std::size_t>(job.image->width);
  const int width = job.image->width;
  if (byIndex) {
    // Checked eight indices at a time (the width is a multiple of 8); the first bad index is
    // looked for only when there is one.
    std::uint64_t bits = 0;
    for (int x = 0; x + 8 <= width; x += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, row + x, 8);
      bits |= eight;
    }
    // With all four colours, no index has a bit above the lowest two.
    const bool inRange = paletteSize == 4
                             ? (bits & ~std::uint64_t{0x0303030303030303}) == 0
                             : std::all_of(row, row + width, [paletteSize](std::uint8_t index) {
                                 return index < paletteSize;
                               });
    if (!inRange) {
      const int x = static_cast<int>(
          std::find_if(row, row + width,
                       [paletteSize](std::uint8_t index) { return index >= paletteSize; }) -
          row);
      job.badX = x;
      job.badY = y;
      std::snprintf(job.error, sizeof job.error,
                    "has palette index %d, past the palette's %d colours", row[x], paletteSize);
      return false;
    }
    if (out != row) std::memcpy(out, row, static_cast<std::size_t>(width));
    return true;
  }
  cellcodec::RefusedPixel refused;
  if (cellcodec::MatchRow(row, width, sixteenBits, kPalette, out, refused)) return true;
  job.badX = refused.x;
  job.badY = y;
  std::snprintf(job.error, sizeof job.error, "%s", refused.problem.c_str());
  return false;
}

// Where libpng puts row y: indices need no conversion, so they go straight into the
// picture; other rows into the row buffer, which holds the whole image when interlaced.
std::uint8_t* RowPlace(ReadJob& job, int y) {
  if (job.packedRows) return job.rowBuffer->data();
  if (job.passes > 1) return job.rowBuffer->data() + static_cast<std::size_t>(y) * job.rowBytes;
  if (job.byIndex)
    return job.image->pixels.data() +
           static_cast<std::size_t>(y) * static_cast<std::size_t>(job.image->width);
  return job.rowBuffer->data();
}

// Converts the rows delivered and not yet converted: the one row just read, or once the
// whole interlaced image is in, all of them.
void ConvertDelivered(ReadJob& job) {
  const int height = job.image->height;
  const int ready = job.passes > 1
                        ? (job.rowsDelivered == job.rowsExpected ? height : 0)
                        : static_cast<int>(std::min<std::uint32_t>(job.rowsDelivered, height));
  if (job.packedRows) {
    // Every 2-bit index is a palette colour: the row's bytes are the cell's, reordered.
    for (; job.rowsConverted < ready; ++job.rowsConverted)
      cellcodec::FromPngRows(
          job.rowBuffer->data(), job.rowBytes, job.image->width / 2, 1,
          job.cellRows->data() + static_cast<std::size_t>(job.rowsConverted) * job.rowBytes);
    return;
  }
  for (; job.good && job.rowsConverted < ready; ++job.rowsConverted)
    job.good = ConvertRow(job, RowPlace(job, job.rowsConverted), job.rowsConverted, job.byIndex,
                          job.paletteSize, job.sixteenBits);
}

// Reads the image; on a problem of the picture itself (not of the PNG) sets job.error and
// returns false with png errors empty.
bool ReadPng(ReadJob& job, PngErrors& errors) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, OnPngError, OnPngWarning);
  if (!png) {
    std::snprintf(errors.message, sizeof errors.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    // Once the last row is in, libpng's next read ends the decode here: the picture is whole.
    const bool whole = job.rowsExpected != 0 && job.rowsDelivered == job.rowsExpected;
    if (whole) {
      errors.message[0] = 0;
      ConvertDelivered(job);
    } else if (errors.message[0] == 0) {
      std::snprintf(errors.message, sizeof errors.message, "damaged");
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return whole;
  }
  png_set_read_fn(png, &job, ReadFromSpan);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  // Unknown chunks are never held; the known ancillary ones never reach libpng.
  png_set_chunk_malloc_max(png, 1 << 20);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_read_info(png, info);

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
  int interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);

  // Indexed with the graphics palette: the indices are the colours.
  bool byIndex = false;
  int paletteSize = 0;
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    png_get_PLTE(png, info, &palette, &paletteSize);
    byIndex = paletteSize <= 4;
    for (int i = 0; i < paletteSize && byIndex; ++i)
      byIndex = (std::uint32_t{palette[i].red} << 16 | std::uint32_t{palette[i].green} << 8 |
                 palette[i].blue) == kPalette[i];
    if (byIndex && png_get_valid(png, info, PNG_INFO_tRNS)) byIndex = false;
  }
  // Two bits a pixel in the graphics palette's four colours, read as a cell's rows: the row
  // bytes as stored.
  job.packedRows = job.cellRows != nullptr && byIndex && paletteSize == 4 && bitDepth == 2 &&
                   interlace == PNG_INTERLACE_NONE;
  if (byIndex) {
    if (!job.packedRows) png_set_packing(png);
  } else {
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) {
      if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
      png_set_gray_to_rgb(png);
    }
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (transparency) png_set_tRNS_to_alpha(png);
    // 16-bit samples stay whole: their low byte decides whether a colour is exact.
    if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !transparency)
      png_set_filler(png, bitDepth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  }
  const int passes = png_set_interlace_handling(png);
  png_set_read_user_transform_fn(png, CountRow);
  png_read_update_info(png, info);

  job.byIndex = byIndex;
  job.paletteSize = paletteSize;
  job.sixteenBits = !byIndex && bitDepth == 16;
  job.passes = passes;
  const std::size_t pixelBytes = byIndex ? 1 : job.sixteenBits ? 8 : 4;
  job.rowBytes = png_get_rowbytes(png, info);
  if (job.rowBytes != (job.packedRows ? width / 4 : width * pixelBytes))
    png_error(png, "unexpected row layout");
  const std::size_t bufferRows = passes > 1 ? height : 1;
  job.rowBuffer->assign(job.rowBytes * bufferRows, 0);
  job.image->width = static_cast<int>(width);
  job.image->height = static_cast<int>(height);
  if (job.packedRows)
    job.cellRows->assign(job.rowBytes * height, 0);
  else
    job.image->pixels.assign(static_cast<std::size_t>(width) * height, 0);
  job.rowsExpected = RowsInAllPasses(width, height, passes);

  // Row by row, each converted once read; an interlaced image is read whole first. Nothing
  // after the last row is read: no check of what follows is worth inflating without end.
  for (int pass = 0; pass < passes && job.good; ++pass)
    for (int y = 0; y < static_cast<int>(height) && job.good; ++y) {
      png_read_row(png, RowPlace(job, y), nullptr);
      ConvertDelivered(job);
    }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

process::Result<Bytes> EncodeCellPng(const cellcodec::IndexedImage& image) {
  return indexedpng::Encode(image.width, image.height, image.pixels, kPalette, 2);
}

process::Result<Bytes> EncodeCellBytesPng(std::span<const std::uint8_t> cell) {
  const cellcodec::Extent extent = cellcodec::ImageExtent(cellcodec::ReadHeader(cell));
  const int halfWidth = extent.width / 2;
  const std::size_t rowBytes = cellcodec::RowBytes(cellcodec::ReadHeader(cell));
  Bytes rows(rowBytes * static_cast<std::size_t>(extent.height));
  if (extent.width > 0)
    cellcodec::ToPngRows(cell.size() > cellcodec::kHeaderBytes
                             ? cell.subspan(cellcodec::kHeaderBytes)
                             : std::span<const std::uint8_t>(),
                         halfWidth, extent.height, rows.data(), rowBytes);
  return indexedpng::EncodePacked(extent.width, extent.height, rows.data(), rowBytes, kPalette, 2);
}

process::Result<Bytes> EncodePalettedPng(const PalettedImage& image,
                                         const std::function<bool()>& stop) {
  return indexedpng::Encode(image.width, image.height, image.pixels, image.palette, 8, stop);
}

process::Result<cellcodec::Extent> PngSize(std::span<const std::uint8_t> png) {
  cellcodec::PngHeader header;
  if (std::string problem = cellcodec::ReadPngHeader(png, header); !problem.empty())
    return process::Error{problem};
  return cellcodec::Extent{static_cast<int>(header.width), static_cast<int>(header.height)};
}

namespace {

// DecodeCellPng's reading into `image`, or into job.cellRows where given and the PNG allows.
process::Result<process::Done> Decode(std::span<const std::uint8_t> png, BadPixel* badPixel,
                                      cellcodec::IndexedImage& image, ReadJob& job) {
  const process::Result<cellcodec::Extent> size = PngSize(png);
  if (!size) return process::Error{size.error};
  if (std::string problem = cellcodec::WidthProblem(size->width); !problem.empty())
    return process::Error{problem};
  std::vector<std::uint8_t> rowBuffer;
  job.png = png;
  job.image = &image;
  job.rowBuffer = &rowBuffer;
  PngErrors errors;
  if (!ReadPng(job, errors))
    return process::Error{std::string("damaged PNG image (") + errors.message + ")"};
  if (job.error[0] != 0) {
    if (badPixel) *badPixel = {job.badX, job.badY, job.error};
    return process::Error{cellcodec::PixelWords(job.badX, job.badY, job.error)};
  }
  return process::Done{};
}

}  // namespace

process::Result<cellcodec::IndexedImage> DecodeCellPng(std::span<const std::uint8_t> png,
                                                       BadPixel* badPixel) {
  cellcodec::IndexedImage image;
  ReadJob job;
  if (const auto decoded = Decode(png, badPixel, image, job); !decoded)
    return process::Error{decoded.error};
  return image;
}

process::Result<CellRows> DecodeCellPngRows(std::span<const std::uint8_t> png, BadPixel* badPixel) {
  cellcodec::IndexedImage image;
  CellRows cell;
  ReadJob job;
  job.cellRows = &cell.rows;
  if (const auto decoded = Decode(png, badPixel, image, job); !decoded)
    return process::Error{decoded.error};
  cell.extent = {image.width, image.height};
  if (job.packedRows || image.width == 0 || image.height == 0) return cell;
  const Bytes bytes = cellcodec::EncodeCell(
      {0, static_cast<std::int16_t>(image.width / 2), static_cast<std::int16_t>(image.height)},
      image);
  cell.rows.assign(bytes.begin() + cellcodec::kHeaderBytes, bytes.end());
  return cell;
}

}  // namespace celltools
