// The read-out's words, over the codec's one reading of where a pixel is stored.
#include "app/modder/ReadOut.h"

#include <cstdio>

#include "codec/CellCodec.h"

namespace modder {

std::string PixelWords(int x, int y, int index, std::int64_t byte, int shift) {
  char words[96];
  std::snprintf(words, sizeof words, "x %d, y %d, index %d, byte %lld, bits %d-%d", x, y, index,
                static_cast<long long>(byte), shift + 1, shift);
  return words;
}

std::string PixelReadOut(int x, int y, int index, std::int64_t cellOffset, int roundedHalfWidth) {
  const cellcodec::PixelPlace place = cellcodec::LocatePixel(roundedHalfWidth, x, y);
  return PixelWords(x, y, index, cellOffset + place.byte, place.shift);
}

}  // namespace modder
