// Test PNGs through libpng's full interface, which can write every kind a paint program does.
#include "tests/tools/ToolPngs.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <random>
#include <stdexcept>

namespace tools_testing {

namespace {

// Builds PNG files in memory in three ways: libpng encodes ordinary pictures, its output collected
// by Append; Put32 and PngChunk frame chunks by hand for files libpng would not write; and zlib
// makes the image data that goes into those. GreyPngOf puts signature and header in front of ready
// chunks, and InflatingPng and ClaimingPng are thin layers over it. WithOverlongImageData starts
// from a finished file and replaces its image data. kColours turns the picture's indices 0 to 3
// into RGB.
constexpr std::array<std::uint32_t, 4> kColours = {0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF};
// Where ReorderedPalette puts each colour.
constexpr std::array<int, 4> kReordered = {2, 0, 3, 1};

// libpng calls this as often as it has bytes ready. The io pointer is the address of the caller's
// `out`, set by png_set_write_fn, so `out` has to live until png_write_end is done.
void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// An error function given to libpng must not return, so this one leaves by throwing, with libpng's
// words.
void Fail(png_structp, png_const_charp message) {
  throw std::runtime_error(message);
}

// High byte first, as PNG lengths and check sums and the zlib trailer are stored: 13 gives 00 00
// 00 0D.
void Put32(Bytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

Bytes SavePng(const cellcodec::IndexedImage& image, PngKind kind) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, Append, nullptr);
  // These are the values for PngKind::Rgb; the other cases change just what differs, Rgb16 the
  // depth alone.
  int colourType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  int channels = 3;
  switch (kind) {
    case PngKind::Rgba:
      colourType = PNG_COLOR_TYPE_RGB_ALPHA;
      channels = 4;
      break;
    case PngKind::Rgb16:
      depth = 16;
      break;
    case PngKind::ReorderedPalette:
    case PngKind::Interlaced:
      colourType = PNG_COLOR_TYPE_PALETTE;
      channels = 1;
      break;
    case PngKind::Gray:
      colourType = PNG_COLOR_TYPE_GRAY;
      channels = 1;
      break;
    case PngKind::Rgb:
      break;
  }
  const bool interlaced = kind == PngKind::Interlaced;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), depth, colourType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    std::array<png_color, 4> palette{};
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t rgb = kColours[static_cast<std::size_t>(i)];
      // Reordered, colour 1 (55FFFF) lies in slot 0, so a pixel of index 1 is stored as 0. The
      // rows below use the same table, and the two have to agree.
      const int slot = interlaced ? i : kReordered[static_cast<std::size_t>(i)];
      palette[static_cast<std::size_t>(slot)] = {static_cast<png_byte>(rgb >> 16),
                                                 static_cast<png_byte>(rgb >> 8),
                                                 static_cast<png_byte>(rgb)};
    }
    png_set_PLTE(png, info, palette.data(), 4);
  }
  // A paint program's gamma chunk, which the reader must not apply.
  png_set_gAMA(png, info, 0.7);
  // Writes the chunks that stand before the image data, so header, palette and gamma have to be
  // set by now.
  png_write_info(png, info);

  const std::size_t sampleBytes = depth / 8;
  // The whole picture is kept, since Adam7 goes over the rows in several passes. A 16-bit RGB
  // pixel takes 3 * 2 = 6 bytes.
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(image.width) * image.height * channels *
                                 sampleBytes);
  std::vector<png_bytep> rowPointers;
  for (int y = 0; y < image.height; ++y) {
    std::uint8_t* row =
        rows.data() + static_cast<std::size_t>(y) * image.width * channels * sampleBytes;
    rowPointers.push_back(row);
    for (int x = 0; x < image.width; ++x) {
      const int index = image.pixels[static_cast<std::size_t>(y) * image.width + x];
      const std::uint32_t rgb = kColours[static_cast<std::size_t>(index)];
      std::uint8_t* pixel = row + static_cast<std::size_t>(x) * channels * sampleBytes;
      if (colourType == PNG_COLOR_TYPE_PALETTE) {
        pixel[0] = static_cast<std::uint8_t>(
            interlaced ? index : kReordered[static_cast<std::size_t>(index)]);
      } else if (colourType == PNG_COLOR_TYPE_GRAY) {
        // Takes the blue byte as grey, which is right for 000000 and FFFFFF; both other colours
        // also end in FF and would come out white.
        pixel[0] = static_cast<std::uint8_t>(rgb & 0xFF);
      } else {
        // At 16 bits a channel the same byte is written twice, so 55 becomes 5555 and FF becomes
        // FFFF.
        for (int c = 0; c < 3; ++c)
          for (std::size_t b = 0; b < sampleBytes; ++b)
            pixel[static_cast<std::size_t>(c) * sampleBytes + b] =
                static_cast<std::uint8_t>(rgb >> (16 - 8 * c));
        if (channels == 4) pixel[3] = 0xFF;
      }
    }
  }
  png_write_image(png, rowPointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Alpha is the low byte, so the shifts 24, 16, 8 and 0 give red, green, blue and alpha. One row
// buffer serves the whole picture, as libpng is done with it when png_write_row returns.
Bytes SaveRgba(int width, int height, const std::vector<std::uint32_t>& rgba) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, Append, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c)
        row[static_cast<std::size_t>(x) * 4 + c] = static_cast<std::uint8_t>(
            rgba[static_cast<std::size_t>(y) * width + x] >> (24 - 8 * c));
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// `channels` has to be 1 to 4: it picks the colour type at channels - 1.
Bytes Save16(int width, int height, int channels, const std::vector<std::uint16_t>& samples) {
  static constexpr int kTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                   PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, Append, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 16,
               kTypes[channels - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t rowSamples = static_cast<std::size_t>(width) * channels;
  std::vector<std::uint8_t> row(rowSamples * 2);
  for (int y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < rowSamples; ++i) {
      const std::uint16_t sample = samples[static_cast<std::size_t>(y) * rowSamples + i];
      row[2 * i] = static_cast<std::uint8_t>(sample >> 8);  // PNG samples are big-endian
      row[2 * i + 1] = static_cast<std::uint8_t>(sample);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes HeaderOnlyPng(std::uint32_t width, std::uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Put32(png, 13);
  const std::size_t typeAt = png.size();
  for (char c : {'I', 'H', 'D', 'R'}) png.push_back(static_cast<std::uint8_t>(c));
  Put32(png, width);
  Put32(png, height);
  // Depth 8, colour type 2 (RGB), then compression, filter and interlace methods of 0.
  for (int b : {8, 2, 0, 0, 0}) png.push_back(static_cast<std::uint8_t>(b));
  // The check sum covers type and data, 4 + 13 = 17 bytes, and not the length before them.
  Put32(png, static_cast<std::uint32_t>(crc32(0, png.data() + typeAt, 17)));
  return png;
}

Bytes PngChunk(const char (&type)[5], const Bytes& data) {
  return PngChunk(type, data, static_cast<std::uint32_t>(data.size()));
}

// `claimed` goes into the length field alone; the check sum is over the bytes really there, so it
// holds even when the length lies. `type + 4` leaves out the NUL at the end of the literal.
Bytes PngChunk(const char (&type)[5], const Bytes& data, std::uint32_t claimed) {
  Bytes chunk;
  Put32(chunk, claimed);
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  Put32(chunk, static_cast<std::uint32_t>(
                   crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))));
  return chunk;
}

Bytes GreyPngOf(std::uint32_t width, std::uint32_t height, const std::vector<Bytes>& chunks) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  Put32(header, width);
  Put32(header, height);
  for (int b : {8, 0, 0, 0, 0}) header.push_back(static_cast<std::uint8_t>(b));
  const Bytes ihdr = PngChunk("IHDR", header);
  png.insert(png.end(), ihdr.begin(), ihdr.end());
  for (const Bytes& chunk : chunks) png.insert(png.end(), chunk.begin(), chunk.end());
  return png;
}

Bytes ZerosStream(std::uint64_t inflated) {
  constexpr std::uint64_t kMiB = 1 << 20;
  if (inflated == 0 || inflated % kMiB != 0)
    throw std::invalid_argument("ZerosStream: a whole number of MiB");
  // A MiB of zeros flushed to a byte boundary inflates the same after any zeros, so the
  // second one can be repeated; the end holds the check of all of them.
  z_stream zip{};
  deflateInit(&zip, 9);
  const Bytes zeros(kMiB, 0);
  Bytes out(2 * kMiB);
  const auto flushed = [&] {
    zip.next_in = const_cast<Bytef*>(zeros.data());
    zip.avail_in = static_cast<uInt>(zeros.size());
    zip.next_out = out.data();
    zip.avail_out = static_cast<uInt>(out.size());
    deflate(&zip, Z_SYNC_FLUSH);
    return Bytes(out.data(), zip.next_out);
  };
  // This one starts with the zlib header, which the second does not, so the first can be used once
  // and the second as often as needed.
  Bytes stream = flushed();
  const Bytes repeated = flushed();
  // The stream is dropped without Z_FINISH; its end is written by hand below.
  deflateEnd(&zip);
  for (std::uint64_t made = kMiB; made < inflated; made += kMiB)
    stream.insert(stream.end(), repeated.begin(), repeated.end());
  // A final empty fixed block, then the Adler-32 of `inflated` zeros: 1, and the count.
  stream.insert(stream.end(), {0x03, 0x00});
  // For one MiB the count is 1,048,576 mod 65,521 = 240, so the trailer is 00 F0 00 01.
  Put32(stream, static_cast<std::uint32_t>((inflated % 65521) << 16 | 1));
  return stream;
}

Bytes InflatingPng(std::uint32_t width, std::uint32_t height, std::uint64_t inflated) {
  return GreyPngOf(width, height, {PngChunk("IDAT", ZerosStream(inflated)), PngChunk("IEND", {})});
}

// 8 bytes of signature, 25 of header chunk and 8 + 14 + 4 for this one make the 59.
Bytes ClaimingPng(const char (&type)[5]) {
  const Bytes some = {'k', 0, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  return GreyPngOf(8, 8, {PngChunk(type, some, 0x7FFFFFFF)});
}

// Wants a PNG whose chunks are complete. Chunks after the first IDAT other than IDAT are not
// carried over, and a new IEND closes the file.
Bytes WithOverlongImageData(const Bytes& png, std::size_t extra) {
  const auto big32 = [&png](std::size_t at) {
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
           std::uint32_t{png[at + 2]} << 8 | png[at + 3];
  };
  // The chunks before the image data as they are, the data inflated to the rows' bytes.
  Bytes head(png.begin(), png.begin() + 8);
  Bytes compressed;
  // 12 bytes are the smallest chunk: length, type and check sum with no data.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = big32(at);
    const bool imageData = std::equal(png.begin() + at + 4, png.begin() + at + 8, "IDAT");
    // Several IDAT chunks hold one zlib stream between them, so their data is joined before it is
    // inflated.
    if (imageData)
      compressed.insert(compressed.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
    else if (compressed.empty())
      head.insert(head.end(), png.begin() + at, png.begin() + at + 12 + length);
    at += 12 + length;
  }
  // Room for 16 MiB of rows; a larger picture makes uncompress fail, and the function throws.
  Bytes rows(1 << 24);
  uLongf rowBytes = rows.size();
  if (uncompress(rows.data(), &rowBytes, compressed.data(), compressed.size()) != Z_OK)
    throw std::runtime_error("WithOverlongImageData: the image data does not inflate");
  rows.resize(rowBytes);
  // The rows flushed to a byte boundary, then the zeros in the same stream.
  const Bytes zeros(extra, 0);
  // compressBound does not count the flush marker between the two parts, hence the 64 bytes more.
  Bytes stream(compressBound(rows.size() + extra) + 64);
  z_stream zip{};
  deflateInit(&zip, 9);
  zip.next_out = stream.data();
  zip.avail_out = static_cast<uInt>(stream.size());
  zip.next_in = rows.data();
  zip.avail_in = static_cast<uInt>(rows.size());
  deflate(&zip, Z_SYNC_FLUSH);
  // The same stream goes on, so the rows and the zeros share one check sum at its end.
  zip.next_in = const_cast<Bytef*>(zeros.data());
  zip.avail_in = static_cast<uInt>(zeros.size());
  deflate(&zip, Z_FINISH);
  stream.resize(zip.total_out);
  deflateEnd(&zip);
  for (const Bytes& chunk : {PngChunk("IDAT", stream), PngChunk("IEND", {})})
    head.insert(head.end(), chunk.begin(), chunk.end());
  return head;
}

// The C++ standard fixes the numbers mt19937 gives, so a seed makes the same picture with each
// library.
cellcodec::IndexedImage PatternImage(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  cellcodec::IndexedImage image{width, height, {}};
  for (int i = 0; i < width * height; ++i)
    image.pixels.push_back(static_cast<std::uint8_t>(random() % 4));
  return image;
}

}  // namespace tools_testing
