// The row unpacking behind UnpackRows, in its plain and its AVX2 form, apart so that the
// tests can hold one against the other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cellcodec::unpack {

// Rows whose bytes all lie in memory: row r's W / 2 bytes at rows[r * rowBytes], its
// pixels 0 .. width - 1 to out[r * outStride]. W is a positive multiple of 4, width <= 2W.
struct FullRows {
  const std::uint8_t* rows = nullptr;
  std::size_t rowBytes = 0;
  int roundedHalfWidth = 0;
  int count = 0;
  int width = 0;
  std::uint8_t* out = nullptr;
  std::size_t outStride = 0;
};

void UnpackPlain(const FullRows& rows);

#ifdef CELLCODEC_AVX2
// Whether this processor runs UnpackAvx2.
bool HasAvx2();
void UnpackAvx2(const FullRows& rows);
#endif

}  // namespace cellcodec::unpack
