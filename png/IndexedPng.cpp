// libpng's full interface, for output below 8 bits a pixel. libpng reports errors by longjmp,
// so the function that calls it keeps its C++ objects outside the setjmp frame: they are
// created before it and only read or written through pointers.
#include "png/IndexedPng.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "png/LibpngErrors.h"

namespace indexedpng {

namespace {

void AppendToBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

struct WriteJob {
  int width;
  int height;
  int bitDepth;
  const png_color* palette;
  int paletteSize;
  // Row y of the packed image, bitDepth bits a pixel.
  const std::uint8_t* rows;
  std::size_t rowStride;
  const std::function<bool()>& stop;
};

// Rows encoded between two questions whether to stop: a large image is left within
// milliseconds, a small one asks once.
constexpr int kRowsBetweenStops = 64;

bool Write(const WriteJob& job, std::vector<std::uint8_t>& out, PngErrors& errors) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, OnPngError, OnPngWarning);
  if (!png) {
    std::snprintf(errors.message, sizeof errors.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, AppendToBytes, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(job.width), static_cast<png_uint_32>(job.height),
               job.bitDepth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, job.palette, job.paletteSize);
  png_write_info(png, info);
  for (int y = 0; y < job.height; ++y) {
    if (job.stop && y % kRowsBetweenStops == 0 && job.stop()) {
      png_destroy_write_struct(&png, &info);
      std::snprintf(errors.message, sizeof errors.message, "stopped");
      return false;
    }
    png_write_row(png, job.rows + static_cast<std::size_t>(y) * job.rowStride);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

process::Result<std::vector<std::uint8_t>> EncodePacked(
    int width, int height, const std::uint8_t* rows, std::size_t rowStride,
    std::span<const std::uint32_t> palette, int bitDepth, const std::function<bool()>& stop) {
  std::vector<png_color> colours;
  colours.reserve(palette.size());
  for (std::uint32_t rgb : palette)
    colours.push_back({static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                       static_cast<png_byte>(rgb)});
  std::vector<std::uint8_t> png;
  PngErrors errors;
  const WriteJob job{width, height,    bitDepth, colours.data(), static_cast<int>(colours.size()),
                     rows,  rowStride, stop};
  if (!Write(job, png, errors)) return process::Error{errors.message};
  return png;
}

process::Result<std::vector<std::uint8_t>> Encode(int width, int height,
                                                  std::span<const std::uint8_t> indices,
                                                  std::span<const std::uint32_t> palette,
                                                  int bitDepth, const std::function<bool()>& stop) {
  const auto columns = static_cast<std::size_t>(width);
  const auto rows = static_cast<std::size_t>(height);
  if (bitDepth == 8) return EncodePacked(width, height, indices.data(), columns, palette, 8, stop);
  // Below 8 bits a pixel, each row is packed leftmost pixel in the high bits.
  const int perByte = 8 / bitDepth;
  const auto mask = static_cast<std::uint8_t>((1 << bitDepth) - 1);
  const std::size_t stride =
      (columns + static_cast<std::size_t>(perByte) - 1) / static_cast<std::size_t>(perByte);
  std::vector<std::uint8_t> packed(stride * rows, 0);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint8_t* in = indices.data() + y * columns;
    std::uint8_t* out = packed.data() + y * stride;
    for (std::size_t x = 0; x < columns; ++x) {
      const int shift = 8 - bitDepth * (static_cast<int>(x % perByte) + 1);
      out[x / perByte] = static_cast<std::uint8_t>(out[x / perByte] | (in[x] & mask) << shift);
    }
  }
  return EncodePacked(width, height, packed.data(), stride, palette, bitDepth, stop);
}

}  // namespace indexedpng
