// Cell pictures as PNG: written by the one indexed-PNG writer; read through libpng's full
// interface, for control over what is read. libpng reports errors by longjmp, so every
// function that calls it keeps its C++ objects outside the setjmp frame: they are created
// before it and only read or written through pointers.
#include "tools/CellPng.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "png/IndexedPng.h"
#include "png/LibpngErrors.h"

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
  std::size_t position = 0;
  cellcodec::IndexedImage* image = nullptr;
  std::vector<std::uint8_t>* rowBuffer = nullptr;  // one row, or the whole image if interlaced
  // Where a 2-bit PNG in the graphics palette is read as a cell's rows instead of into
  // `image`, when given; `rowsRead` says it was.
  std::vector<std::uint8_t>* cellRows = nullptr;
  bool rowsRead = false;
  // The first pixel that is not opaque or not a palette colour, and what is wrong with it.
  int badX = -1;
  int badY = -1;
  char error[200] = {};
};

void ReadFromSpan(png_structp png, png_bytep data, png_size_t length) {
  auto* job = static_cast<ReadJob*>(png_get_io_ptr(png));
  if (job->png.size() - job->position < length) png_error(png, "file ends too soon");
  std::memcpy(data, job->png.data() + job->position, length);
  job->position += length;
}

int PaletteIndexOf(std::uint32_t rgb) {
  for (int i = 0; i < 4; ++i)
    if (kPalette[i] == rgb) return i;
  return -1;
}

// "not one of 000000 55FFFF FF55FF FFFFFF", or the same colours in 16-bit samples.
std::string PaletteWords(bool sixteenBits) {
  std::string words = "not one of";
  for (const std::uint32_t rgb : kPalette) {
    char colour[32];
    if (sixteenBits)
      std::snprintf(colour, sizeof colour, " %04X%04X%04X", (rgb >> 16) * 257,
                    (rgb >> 8 & 0xFF) * 257, (rgb & 0xFF) * 257);
    else
      std::snprintf(colour, sizeof colour, " %06X", static_cast<unsigned>(rgb));
    words += colour;
  }
  return words;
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
  for (int x = 0; x < width; ++x) {
    int index = -1;
    if (sixteenBits) {
      // Big-endian samples. One is exact only as an 8-bit value times 257 (0x55 -> 0x5555):
      // nothing is rounded into a palette colour.
      const std::uint8_t* rgba = row + 8 * static_cast<std::size_t>(x);
      const auto sample = [rgba](int c) { return rgba[2 * c] << 8 | rgba[2 * c + 1]; };
      if (sample(3) != 0xFFFF) {
        job.badX = x;
        job.badY = y;
        std::snprintf(job.error, sizeof job.error,
                      "is not opaque (alpha %d of 65535); only opaque pixels are read", sample(3));
        return false;
      }
      if (rgba[0] == rgba[1] && rgba[2] == rgba[3] && rgba[4] == rgba[5])
        index =
            PaletteIndexOf(std::uint32_t{rgba[0]} << 16 | std::uint32_t{rgba[2]} << 8 | rgba[4]);
      if (index < 0) {
        job.badX = x;
        job.badY = y;
        std::snprintf(job.error, sizeof job.error, "has colour %04X%04X%04X, %s", sample(0),
                      sample(1), sample(2), PaletteWords(true).c_str());
        return false;
      }
    } else {
      const std::uint8_t* rgba = row + 4 * static_cast<std::size_t>(x);
      if (rgba[3] != 0xFF) {
        job.badX = x;
        job.badY = y;
        std::snprintf(job.error, sizeof job.error,
                      "is not opaque (alpha %d); only opaque pixels are read", rgba[3]);
        return false;
      }
      const std::uint32_t rgb =
          std::uint32_t{rgba[0]} << 16 | std::uint32_t{rgba[1]} << 8 | rgba[2];
      index = PaletteIndexOf(rgb);
      if (index < 0) {
        job.badX = x;
        job.badY = y;
        std::snprintf(job.error, sizeof job.error, "has colour %06X, %s",
                      static_cast<unsigned>(rgb), PaletteWords(false).c_str());
        return false;
      }
    }
    out[x] = static_cast<std::uint8_t>(index);
  }
  return true;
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
    if (errors.message[0] == 0) std::snprintf(errors.message, sizeof errors.message, "damaged");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &job, ReadFromSpan);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  // Text and other ancillary chunks are skipped rather than held.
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
  // Two bits a pixel in the graphics palette's four colours: every index is one of them, and
  // the cell's bytes are the row's bytes reordered.
  if (job.cellRows != nullptr && byIndex && paletteSize == 4 && bitDepth == 2 &&
      interlace == PNG_INTERLACE_NONE) {
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != width / 4) png_error(png, "unexpected row layout");
    job.rowBuffer->assign(rowBytes, 0);
    job.cellRows->assign(rowBytes * height, 0);
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, job.rowBuffer->data(), nullptr);
      cellcodec::FromPngRows(job.rowBuffer->data(), rowBytes, static_cast<int>(width / 2), 1,
                             job.cellRows->data() + y * rowBytes);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    job.rowsRead = true;
    return true;
  }
  if (byIndex) {
    png_set_packing(png);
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
  png_read_update_info(png, info);

  const bool sixteenBits = !byIndex && bitDepth == 16;
  const std::size_t pixelBytes = byIndex ? 1 : sixteenBits ? 8 : 4;
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  if (rowBytes != width * pixelBytes) png_error(png, "unexpected row layout");
  const std::size_t bufferRows = passes > 1 ? height : 1;
  job.rowBuffer->assign(rowBytes * bufferRows, 0);
  job.image->width = static_cast<int>(width);
  job.image->height = static_cast<int>(height);
  job.image->pixels.assign(static_cast<std::size_t>(width) * height, 0);

  bool good = true;
  if (passes == 1) {
    for (png_uint_32 y = 0; y < height && good; ++y) {
      // Indices need no conversion: they are read straight into the picture.
      std::uint8_t* row = byIndex ? job.image->pixels.data() + static_cast<std::size_t>(y) * width
                                  : job.rowBuffer->data();
      png_read_row(png, row, nullptr);
      good = ConvertRow(job, row, static_cast<int>(y), byIndex, paletteSize, sixteenBits);
    }
  } else {
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, job.rowBuffer->data() + y * rowBytes, nullptr);
    for (png_uint_32 y = 0; y < height && good; ++y)
      good = ConvertRow(job, job.rowBuffer->data() + y * rowBytes, static_cast<int>(y), byIndex,
                        paletteSize, sixteenBits);
  }
  if (good) png_read_end(png, nullptr);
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

process::Result<Bytes> EncodePalettedPng(const PalettedImage& image) {
  return indexedpng::Encode(image.width, image.height, image.pixels, image.palette, 8);
}

std::string NearestMultiples(int value, int step) {
  const int lower = value / step * step;
  return lower == 0 ? std::to_string(step)
                    : std::to_string(lower) + " and " + std::to_string(lower + step);
}

process::Result<cellcodec::Extent> PngSize(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) {
    return process::Error{"not a PNG image"};
  }
  // The header chunk is read here first, so that no size it declares is ever allocated
  // before it is checked.
  if (png.size() < 8 + 8 + 13 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
    return process::Error{"damaged PNG image (no header chunk)"};
  }
  const std::uint32_t width = Big32(png.data() + 16);
  const std::uint32_t height = Big32(png.data() + 20);
  if (width > kMaxSide || height > kMaxSide) {
    return process::Error{"its header declares " + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels; a side over " +
                          std::to_string(kMaxSide) + " is refused"};
  }
  return cellcodec::Extent{static_cast<int>(width), static_cast<int>(height)};
}

namespace {

// DecodeCellPng's reading into `image`, or into `cellRows` where given and the PNG allows.
process::Result<process::Done> Decode(std::span<const std::uint8_t> png, BadPixel* badPixel,
                                      cellcodec::IndexedImage& image, ReadJob& job) {
  const process::Result<cellcodec::Extent> size = PngSize(png);
  if (!size) return process::Error{size.error};
  if (size->width % 8 != 0)
    return process::Error{
        "width " + std::to_string(size->width) + " is not a multiple of 8; the nearest valid " +
        (size->width < 8 ? "width is " : "widths are ") + NearestMultiples(size->width, 8)};
  std::vector<std::uint8_t> rowBuffer;
  job.png = png;
  job.image = &image;
  job.rowBuffer = &rowBuffer;
  PngErrors errors;
  if (!ReadPng(job, errors))
    return process::Error{std::string("damaged PNG image (") + errors.message + ")"};
  if (job.error[0] != 0) {
    if (badPixel) *badPixel = {job.badX, job.badY, job.error};
    return process::Error{"pixel (" + std::to_string(job.badX) + ", " + std::to_string(job.badY) +
                          ") " + job.error};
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
  if (job.rowsRead) {
    cell.extent = *PngSize(png);
    return cell;
  }
  cell.extent = {image.width, image.height};
  if (image.width == 0 || image.height == 0) return cell;
  Bytes bytes = cellcodec::EncodeCell(
      {0, static_cast<std::int16_t>(image.width / 2), static_cast<std::int16_t>(image.height)},
      image);
  cell.rows.assign(bytes.begin() + cellcodec::kHeaderBytes, bytes.end());
  return cell;
}

}  // namespace celltools
