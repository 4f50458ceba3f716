// libpng's error and warning callbacks for a caller that keeps the message: libpng reports
// an error by longjmp, so the message goes to a fixed buffer, since that path must not
// allocate. For the writer here and the tools' reader.
#pragma once

#include <png.h>

#include <cstdio>

namespace indexedpng {

struct PngErrors {
  char message[200] = {};
};

inline void OnPngError(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  png_longjmp(png, 1);
}

inline void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace indexedpng
