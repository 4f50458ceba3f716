// Fitting the symbols chafa proposes to the picture's four colours.
#include "frontends/terminal/SymbolFit.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <tuple>

#include "frontends/terminal/Picture.h"

namespace terminal {

namespace {

// How much more a pixel of a thin line counts when its colour shows nowhere in the cell.
constexpr long kHiddenLineWeight = 2;
constexpr int kFar = 1 << 20;  // beyond any distance of two colours

}  // namespace

SymbolPixels ScaleForSymbols(const platform::Screen& screen, int width, int height) {
  const int sourceWidth = screen.Width(), sourceHeight = screen.Height();
  std::vector<std::uint8_t> source(screen.Pixels().begin(), screen.Pixels().end());
  // A character cell that holds text is drawn as the text itself, on the black the PC gives
  // it, where LayOutText puts it: its glyph's pixels as symbols would only draw the text
  // again, as blocks, wherever the text's own characters are not written over them.
  for (int row = 1; row <= screen.Rows(); ++row)
    for (int column = 1; column <= screen.Columns(); ++column) {
      if (screen.Char(row, column) == ' ') continue;
      for (int y = (row - 1) * screen.CellHeight(); y < row * screen.CellHeight(); ++y)
        std::fill_n(
            source.begin() + static_cast<std::ptrdiff_t>(y) * sourceWidth + (column - 1) * 8, 8,
            std::uint8_t{0});
    }
  const std::vector<bool> thin = ThinLinePixels(source, sourceWidth, sourceHeight);
  SymbolPixels pixels{width, height, {}, {}};
  pixels.index.resize(static_cast<std::size_t>(width) * height);
  pixels.thin.resize(pixels.index.size());
  for (int y = 0; y < height; ++y) {
    const int sourceY = NearestSource(y, height, sourceHeight);
    for (int x = 0; x < width; ++x) {
      const std::size_t from = static_cast<std::size_t>(sourceY) * sourceWidth +
                               static_cast<std::size_t>(NearestSource(x, width, sourceWidth));
      pixels.index[static_cast<std::size_t>(y) * width + x] = source[from];
      pixels.thin[static_cast<std::size_t>(y) * width + x] = thin[from];
    }
  }
  return pixels;
}

std::vector<FittedCell> FitCells(const SymbolPixels& pixels, const std::vector<SymbolShape>& shapes,
                                 const std::vector<char32_t>& proposed,
                                 const std::vector<bool>& underText, int columns, int rows) {
  const auto palette = Palette(platform::ScreenMode::Graphics);
  int distance[4][4];
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      const int dr = palette[a].r - palette[b].r, dg = palette[a].g - palette[b].g,
                db = palette[a].b - palette[b].b;
      distance[a][b] = dr * dr + dg * dg + db * db;
    }
  std::vector<FittedCell> fitted(static_cast<std::size_t>(columns) * rows);
  for (int cellY = 0; cellY < rows; ++cellY) {
    // The colours the terminal has from the cell before: a side that shows nowhere keeps
    // them, and of shapes that look the same the one that changes less is taken, since each
    // change is an escape sequence. chafa starts every row afresh.
    int penForeground = -1, penBackground = -1;
    for (int cellX = 0; cellX < columns; ++cellX) {
      if (underText[static_cast<std::size_t>(cellY) * columns + cellX]) {
        penForeground = std::max(penForeground, 0);
        penBackground = 0;  // the black of the graphics screen's palette
        fitted[static_cast<std::size_t>(cellY) * columns + cellX] = {U' ', penForeground, 0};
        continue;
      }
      std::uint64_t planes[4] = {}, thinPlanes[4] = {};
      for (int y = 0; y < kSymbolPixels; ++y)
        for (int x = 0; x < kSymbolPixels; ++x) {
          const std::size_t i = static_cast<std::size_t>(cellY * kSymbolPixels + y) * pixels.width +
                                cellX * kSymbolPixels + x;
          const std::uint64_t bit = std::uint64_t{1} << (y * 8 + x);
          planes[pixels.index[i]] |= bit;
          if (pixels.thin[i]) thinPlanes[pixels.index[i]] |= bit;
        }
      int count[4], thinCount[4], present[4], presentCount = 0;
      bool anyThin = false;
      for (int k = 0; k < 4; ++k) {
        count[k] = std::popcount(planes[k]);
        thinCount[k] = std::popcount(thinPlanes[k]);
        anyThin = anyThin || thinCount[k] > 0;
        if (count[k] > 0) present[presentCount++] = k;
      }
      struct Fit {
        long error = std::numeric_limits<long>::max();
        int changes = 0;
        char32_t symbol = U' ';
        int foreground = 0, background = 0;
      } best;
      if (presentCount == 1) {  // one colour: the blank on it, the pen's foreground kept
        const int only = present[0];
        best = Fit{0, 0, U' ', penForeground >= 0 ? penForeground : only, only};
      } else {
        const char32_t chosen = proposed[static_cast<std::size_t>(cellY) * columns + cellX];
        const auto weigh = [&](const SymbolShape& candidate) {
          const std::uint64_t on = candidate.shape, off = ~candidate.shape;
          long onError[4] = {}, offError[4] = {};
          for (int p = 0; p < presentCount; ++p) {
            const int k = present[p];
            const int onCount = std::popcount(planes[k] & on), offCount = count[k] - onCount;
            for (int c = 0; c < 4; ++c) {
              onError[c] += static_cast<long>(onCount) * distance[k][c];
              offError[c] += static_cast<long>(offCount) * distance[k][c];
            }
          }
          const auto consider = [&](int fg, int bg, long error) {
            const int changes =
                (on != 0 && fg != penForeground) + (off != 0 && bg != penBackground);
            if (std::tie(error, changes) < std::tie(best.error, best.changes))
              best = {error, changes, candidate.symbol, fg, bg};
          };
          if (!anyThin) {  // the two sides apart, each its best colour, the pen's on a tie
            const auto side = [](const long* error, int pen) {
              int colour = 0;
              for (int c = 1; c < 4; ++c)
                if (std::pair(error[c], c != pen) < std::pair(error[colour], colour != pen))
                  colour = c;
              return colour;
            };
            const int fg = side(onError, penForeground), bg = side(offError, penBackground);
            consider(fg, bg, onError[fg] + offError[bg]);
            return;
          }
          for (int fg = 0; fg < 4; ++fg)
            for (int bg = 0; bg < 4; ++bg) {
              long error = onError[fg] + offError[bg];
              for (int k = 0; k < 4; ++k)
                if (thinCount[k] > 0 && !((k == fg && on != 0) || (k == bg && off != 0)))
                  error +=
                      kHiddenLineWeight * thinCount[k] *
                      std::min(on != 0 ? distance[k][fg] : kFar, off != 0 ? distance[k][bg] : kFar);
              consider(fg, bg, error);
            }
        };
        for (const SymbolShape& candidate : shapes)
          if (candidate.symbol == chosen) weigh(candidate);
        for (const SymbolShape& candidate : shapes) weigh(candidate);
      }
      // An even area is the blank in its colour: a font's full block may fall short of the
      // cell's height, leaving a seam of the background between rows.
      if (best.symbol == U'\u2588')
        best = Fit{best.error, best.changes, U' ',
                   penForeground >= 0 ? penForeground : best.foreground, best.foreground};
      penForeground = best.foreground;
      penBackground = best.background;
      fitted[static_cast<std::size_t>(cellY) * columns + cellX] = {best.symbol, best.foreground,
                                                                   best.background};
    }
  }
  return fitted;
}

}  // namespace terminal
