// How close the symbols come to the picture. For each screen dump given (320 x 200 PNGs
// from `cellview --headless --dump`) and each terminal size, the picture is drawn three
// ways: by the renderer as it is, as the blocks-only renderer drew it before (chafa with
// block and space symbols, median colours), and by chafa's defaults (its own symbol set,
// colours of any value). Each result is drawn back to pixels, every cell its symbol's shape
// in its two colours (the shapes the renderer fits to, SymbolShapeOf), and compared with
// the dump scaled to the same size by nearest neighbour:
//   rmse     the root mean square error over the RGB channels, 0..255;
//   thin     the share of the thin-line pixels (ThinLinePixels of the dump) whose colour
//            shows in their cell, i.e. some pixel of the cell drawn back is nearest to it;
//   colours  how many colours the terminal is sent.
//
// usage: symbol_quality [--images DIR] DUMP.png...   (bench/terminal/quality.sh runs it)
#include <chafa.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "frontends/terminal/Picture.h"
#include "frontends/terminal/Symbols.h"
#include "platform/Screen.h"
#include "tests/frontends/terminal/SymbolScreen.h"
#include "tools/CellPng.h"

namespace {

using platform::Rgb;
using platform::Screen;
using terminal::Placement;
using testing_support::TerminalCell;

constexpr int kPixels = 8;  // per cell side, as the renderer gives chafa

// A chafa canvas of the placement drawn from the scaled picture, read back cell by cell.
std::vector<TerminalCell> ChafaCells(const std::vector<std::uint8_t>& rgba, const Placement& place,
                                     bool asBefore) {
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, place.columns, place.rows);
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  if (asBefore) {
    chafa_symbol_map_add_by_tags(
        symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    chafa_canvas_config_set_symbol_map(config, symbols);
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
  }
  ChafaCanvas* canvas = chafa_canvas_new(config);
  const int width = place.columns * kPixels, height = place.rows * kPixels;
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), width, height,
                               width * 4);
  std::vector<TerminalCell> cells;
  for (int y = 0; y < place.rows; ++y)
    for (int x = 0; x < place.columns; ++x) {
      gint fg = 0, bg = 0;
      chafa_canvas_get_colors_at(canvas, x, y, &fg, &bg);
      const auto rgb = [](gint packed) {
        if (packed < 0) packed = 0;
        return Rgb{static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 8),
                   static_cast<std::uint8_t>(packed)};
      };
      cells.push_back({chafa_canvas_get_char_at(canvas, x, y), rgb(fg), rgb(bg)});
    }
  chafa_canvas_unref(canvas);
  chafa_symbol_map_unref(symbols);
  chafa_canvas_config_unref(config);
  return cells;
}

struct Figures {
  double rmse = 0, thin = 0;
  std::size_t colours = 0, unknownSymbols = 0;
};

int Nearest(const Rgb& colour) {
  const auto palette = platform::Palette(platform::ScreenMode::Graphics);
  int best = 0;
  long bestDistance = 1L << 40;
  for (int i = 0; i < 4; ++i) {
    const long dr = colour.r - palette[i].r, dg = colour.g - palette[i].g,
               db = colour.b - palette[i].b;
    if (dr * dr + dg * dg + db * db < bestDistance)
      best = i, bestDistance = dr * dr + dg * dg + db * db;
  }
  return best;
}

Figures Measure(const Screen& screen, const std::vector<TerminalCell>& cells,
                const Placement& place, const std::string& imagePath) {
  const int width = place.columns * kPixels, height = place.rows * kPixels;
  const std::vector<std::uint8_t> reference = terminal::ScaleNearest(screen, width, height);
  const std::vector<bool> thin =
      terminal::ThinLinePixels(screen.Pixels(), screen.Width(), screen.Height());
  // The cells drawn back to pixels.
  std::vector<Rgb> drawn(static_cast<std::size_t>(width) * height);
  Figures figures;
  std::set<std::uint32_t> colours;
  for (int cy = 0; cy < place.rows; ++cy)
    for (int cx = 0; cx < place.columns; ++cx) {
      const TerminalCell& cell = cells[static_cast<std::size_t>(cy) * place.columns + cx];
      const std::optional<std::uint64_t> shape = terminal::SymbolShapeOf(cell.symbol);
      if (!shape) ++figures.unknownSymbols;
      for (const Rgb& c : {cell.foreground, cell.background})
        colours.insert(static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b));
      for (int y = 0; y < kPixels; ++y)
        for (int x = 0; x < kPixels; ++x)
          drawn[static_cast<std::size_t>(cy * kPixels + y) * width + cx * kPixels + x] =
              shape && (*shape >> (y * 8 + x) & 1) ? cell.foreground : cell.background;
    }
  figures.colours = colours.size();
  double squares = 0;
  long thinPixels = 0, thinShown = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      const Rgb want{reference[i * 4], reference[i * 4 + 1], reference[i * 4 + 2]};
      const Rgb got = drawn[i];
      squares +=
          std::pow(want.r - got.r, 2) + std::pow(want.g - got.g, 2) + std::pow(want.b - got.b, 2);
      const int sourceX = static_cast<int>(static_cast<long>(x) * screen.Width() / width);
      const int sourceY = static_cast<int>(static_cast<long>(y) * screen.Height() / height);
      if (!thin[static_cast<std::size_t>(sourceY) * screen.Width() + sourceX]) continue;
      ++thinPixels;
      const int line = Nearest(want);
      bool shown = false;
      const int cx = x / kPixels, cy = y / kPixels;
      for (int dy = 0; dy < kPixels && !shown; ++dy)
        for (int dx = 0; dx < kPixels && !shown; ++dx)
          shown =
              Nearest(
                  drawn[static_cast<std::size_t>(cy * kPixels + dy) * width + cx * kPixels + dx]) ==
              line;
      thinShown += shown;
    }
  figures.rmse = std::sqrt(squares / (3.0 * width * height));
  figures.thin = thinPixels > 0
                     ? 100.0 * static_cast<double>(thinShown) / static_cast<double>(thinPixels)
                     : 100.0;
  if (!imagePath.empty()) {  // as a binary PPM, to look at
    std::ofstream out(imagePath, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (const Rgb& c : drawn)
      out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
    std::ofstream dump(imagePath.substr(0, imagePath.rfind('-')) + "-dump.ppm", std::ios::binary);
    dump << "P6\n" << width << " " << height << "\n255\n";
    for (std::size_t i = 0; i < reference.size(); i += 4)
      dump.put(static_cast<char>(reference[i]))
          .put(static_cast<char>(reference[i + 1]))
          .put(static_cast<char>(reference[i + 2]));
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  std::string imageDir;
  std::vector<std::string> dumps;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--images" && i + 1 < argc)
      imageDir = argv[++i];
    else
      dumps.push_back(arg);
  }
  if (dumps.empty()) {
    std::fprintf(stderr, "usage: symbol_quality [--images DIR] DUMP.png...\n");
    return 2;
  }
  std::printf("%-14s %-7s %-12s %8s %8s %8s\n", "dump", "size", "renderer", "rmse", "thin %",
              "colours");
  for (const std::string& dump : dumps) {
    std::ifstream in(dump, std::ios::binary);
    const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
    const auto image = celltools::DecodeCellPng(png);
    if (!image || image->width != 320 || image->height != 200) {
      std::fprintf(stderr, "symbol_quality: %s: %s\n", dump.c_str(),
                   image ? "not a 320 x 200 graphics screen" : image.error.c_str());
      return 1;
    }
    Screen screen(platform::ScreenMode::Graphics);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        screen.SetPixel(x, y, image->pixels[static_cast<std::size_t>(y) * 320 + x]);
    const std::string name = dump.substr(dump.find_last_of('/') + 1);
    for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{100, 40}}) {
      const Placement place =
          terminal::PlacePicture(columns, rows, 8, 16, terminal::ImageMode::Symbols);
      const std::vector<std::uint8_t> rgba =
          terminal::ScaleNearest(screen, place.columns * kPixels, place.rows * kPixels);
      terminal::PictureRenderer renderer(terminal::ImageMode::Symbols,
                                         terminal::ColourDepth::TrueColour);
      const std::pair<const char*, std::vector<TerminalCell>> ways[] = {
          {"before", ChafaCells(rgba, place, true)},
          {"now", testing_support::ShowSymbolRows(renderer.SymbolRows(screen, place), place)},
          {"chafa", ChafaCells(rgba, place, false)},
      };
      const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
      for (const auto& [way, cells] : ways) {
        const std::string drawnPath =
            imageDir.empty() ? "" : imageDir + "/" + name + "-" + size + "-" + way + ".ppm";
        const Figures f = Measure(screen, cells, place, drawnPath);
        std::printf(
            "%-14s %-7s %-12s %8.3f %8.1f %8zu%s\n", name.c_str(), size.c_str(), way, f.rmse,
            f.thin, f.colours,
            f.unknownSymbols
                ? (" (" + std::to_string(f.unknownSymbols) + " cells of unknown symbols)").c_str()
                : "");
      }
    }
  }
  return 0;
}
