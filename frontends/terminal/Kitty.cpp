// The kitty graphics image of a picture: RGB, zlib-compressed, base64 in chunks. Encoded here
// rather than by chafa, whose kitty images are uncompressed (about a megabyte a frame).
#include "frontends/terminal/Kitty.h"

#include <zlib.h>

#include <new>

#include "frontends/terminal/Base64.h"
#include "frontends/terminal/Picture.h"

namespace terminal {

std::string EncodeKitty(const platform::Screen& screen, int width, int height, int columns,
                        int rows) {
  const std::vector<std::uint8_t> rgba = ScaleNearest(screen, width, height);
  std::vector<std::uint8_t> rgb;
  rgb.reserve(rgba.size() / 4 * 3);
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i + 3]);
  // Four colours in runs pack to a few kilobytes; raw, a frame would be about a megabyte.
  uLongf packedSize = compressBound(static_cast<uLong>(rgb.size()));
  std::vector<Bytef> packed(packedSize);
  // Into a buffer of compressBound's size the only failure is zlib's own memory running out,
  // which is reported as any other allocation that fails here.
  if (compress2(packed.data(), &packedSize, rgb.data(), static_cast<uLong>(rgb.size()), 6) != Z_OK)
    throw std::bad_alloc();
  packed.resize(packedSize);

  const std::string base64 = Base64(packed);
  // The protocol takes at most 4096 bytes of data per escape sequence.
  constexpr std::size_t kChunk = 4096;
  std::string out;
  for (std::size_t at = 0; at < base64.size() || at == 0; at += kChunk) {
    const bool more = at + kChunk < base64.size();
    out += "\x1b_G";
    if (at == 0)
      out += "a=T,f=24,o=z,s=" + std::to_string(width) + ",v=" + std::to_string(height) +
             ",c=" + std::to_string(columns) + ",r=" + std::to_string(rows) + ",C=1,q=2,";
    out += more ? "m=1;" : "m=0;";
    out += std::string_view(base64).substr(at, kChunk);
    out += "\x1b\\";
  }
  return out;
}

}  // namespace terminal
