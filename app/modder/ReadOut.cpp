// The read-out's words, over the codec's one reading of where a pixel is stored.
#include "app/modder/ReadOut.h"

#include "codec/CellCodec.h"

namespace modder {

std::string PixelWords(int x, int y, int index, std::int64_t byte, int shift) {
  return "x " + std::to_string(x) + ", y " + std::to_string(y) + ", index " +
         std::to_string(index) + ", byte " + std::to_string(byte) + ", bits " +
         std::to_string(shift + 1) + "-" + std::to_string(shift);
}

std::string PixelReadOut(int x, int y, int index, std::int64_t cellOffset, int roundedHalfWidth) {
  const cellcodec::PixelPlace place = cellcodec::LocatePixel(roundedHalfWidth, x, y);
  return PixelWords(x, y, index, cellOffset + place.byte, place.shift);
}

}  // namespace modder
