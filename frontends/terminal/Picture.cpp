// Drawing the picture: nearest-neighbour scaling done here, so that chafa never smooths;
// chafa turns the exact-size picture into iTerm2's bytes, or proposes symbols whose shapes
// and colours are then fitted here to the four colours, and prints them. Sixel and kitty images
// are encoded here: chafa 1.12's sixel palette averages colours (a four-colour picture came
// out with 44), and its kitty images are uncompressed (about a megabyte a frame).
#include "frontends/terminal/Picture.h"

#include <chafa.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <new>
#include <tuple>

#include "frontends/terminal/TextLayout.h"
#include "pc/Display.h"
#include "platform/Cp437.h"

namespace platform::terminal {

namespace {

// The pixels chafa gives each symbol cell.
constexpr int kSymbolPixels = 8;

std::string Cup(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The symbols a picture is drawn with, each with its shape on the 8 x 8 pixels of a cell:
// bit (y * 8 + x) set where the symbol shows its foreground. Blocks are as Unicode defines
// them; a light line of the box-drawing set is the cell's middle row or column (4), a heavy
// one that and the one before (3 and 4), as terminal fonts draw them.
struct SymbolShape {
  char32_t symbol;
  std::uint64_t shape;
};

constexpr std::uint64_t Area(int left, int top, int right, int bottom) {
  std::uint64_t shape = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) shape |= std::uint64_t{1} << (y * 8 + x);
  return shape;
}

// Box drawing: the weight of the arm going left, up, right and down (0 none, 1 light,
// 2 heavy), and for dashed lines the pixels of the eight along the line that are drawn.
struct BoxSymbol {
  char32_t symbol;
  const char* arms;
  std::uint8_t dashes = 0xFF;
};
constexpr BoxSymbol kBoxSymbols[] = {
    {0x2500, "1010"},       {0x2501, "2020"},       {0x2502, "0101"},       {0x2503, "0202"},
    {0x2504, "1010", 0xDB}, {0x2505, "2020", 0xDB}, {0x2506, "0101", 0xDB}, {0x2507, "0202", 0xDB},
    {0x2508, "1010", 0x55}, {0x2509, "2020", 0x55}, {0x250A, "0101", 0x55}, {0x250B, "0202", 0x55},
    {0x250C, "0011"},       {0x250D, "0021"},       {0x250E, "0012"},       {0x250F, "0022"},
    {0x2510, "1001"},       {0x2511, "2001"},       {0x2512, "1002"},       {0x2513, "2002"},
    {0x2514, "0110"},       {0x2515, "0120"},       {0x2516, "0210"},       {0x2517, "0220"},
    {0x2518, "1100"},       {0x2519, "2100"},       {0x251A, "1200"},       {0x251B, "2200"},
    {0x251C, "0111"},       {0x251D, "0121"},       {0x251E, "0211"},       {0x251F, "0112"},
    {0x2520, "0212"},       {0x2521, "0221"},       {0x2522, "0122"},       {0x2523, "0222"},
    {0x2524, "1101"},       {0x2525, "2101"},       {0x2526, "1201"},       {0x2527, "1102"},
    {0x2528, "1202"},       {0x2529, "2201"},       {0x252A, "2102"},       {0x252B, "2202"},
    {0x252C, "1011"},       {0x252D, "2011"},       {0x252E, "1021"},       {0x252F, "2021"},
    {0x2530, "1012"},       {0x2531, "2012"},       {0x2532, "1022"},       {0x2533, "2022"},
    {0x2534, "1110"},       {0x2535, "2110"},       {0x2536, "1120"},       {0x2537, "2120"},
    {0x2538, "1210"},       {0x2539, "2210"},       {0x253A, "1220"},       {0x253B, "2220"},
    {0x253C, "1111"},       {0x253D, "2111"},       {0x253E, "1121"},       {0x253F, "2121"},
    {0x2540, "1211"},       {0x2541, "1112"},       {0x2542, "1212"},       {0x2543, "2211"},
    {0x2544, "1221"},       {0x2545, "2112"},       {0x2546, "1122"},       {0x2547, "2221"},
    {0x2548, "2122"},       {0x2549, "2212"},       {0x254A, "1222"},       {0x254B, "2222"},
    {0x254C, "1010", 0xE7}, {0x254D, "2020", 0xE7}, {0x254E, "0101", 0xE7}, {0x254F, "0202", 0xE7},
    {0x2574, "1000"},       {0x2575, "0100"},       {0x2576, "0010"},       {0x2577, "0001"},
    {0x2578, "2000"},       {0x2579, "0200"},       {0x257A, "0020"},       {0x257B, "0002"},
    {0x257C, "1020"},       {0x257D, "0102"},       {0x257E, "2010"},       {0x257F, "0201"},
};

std::uint64_t BoxShape(const BoxSymbol& box) {
  const auto first = [](char weight) { return weight == '2' ? 3 : 4; };  // the stroke's first row
  const char left = box.arms[0], up = box.arms[1], right = box.arms[2], down = box.arms[3];
  // Arms from the right and from below start at the far side of the crossing stroke, so
  // that corners and crossings close.
  const char across = std::max(left, right), along = std::max(up, down);
  std::uint64_t shape = 0;
  if (left != '0') shape |= Area(0, first(left), 5, 5);
  if (right != '0') shape |= Area(along != '0' ? first(along) : 4, first(right), 8, 5);
  if (up != '0') shape |= Area(first(up), 0, 5, 5);
  if (down != '0') shape |= Area(first(down), across != '0' ? first(across) : 4, 5, 8);
  if (box.dashes != 0xFF) {
    const bool horizontal = left != '0';
    for (int i = 0; i < 8; ++i)
      if (!(box.dashes & (0x80 >> i)))
        shape &= ~(horizontal ? Area(i, 0, i + 1, 8) : Area(0, i, 8, i + 1));
  }
  return shape;
}

std::vector<SymbolShape> MakeSymbolShapes() {
  std::vector<SymbolShape> shapes{{U' ', 0}, {0x2580, Area(0, 0, 8, 4)}};
  for (int eighths = 1; eighths <= 8; ++eighths)  // lower blocks, to the full block
    shapes.push_back({static_cast<char32_t>(0x2580 + eighths), Area(0, 8 - eighths, 8, 8)});
  for (int eighths = 7; eighths >= 1; --eighths)  // left blocks
    shapes.push_back({static_cast<char32_t>(0x2590 - eighths), Area(0, 0, eighths, 8)});
  shapes.push_back({0x2590, Area(4, 0, 8, 8)});
  shapes.push_back({0x2594, Area(0, 0, 8, 1)});
  shapes.push_back({0x2595, Area(7, 0, 8, 8)});
  // Quadrants from U+2596: which of upper left (1), upper right (2), lower left (4) and
  // lower right (8) each fills.
  constexpr int kQuadrants[] = {4, 8, 1, 13, 9, 7, 11, 2, 6, 14};
  for (int i = 0; i < 10; ++i) {
    std::uint64_t shape = 0;
    if (kQuadrants[i] & 1) shape |= Area(0, 0, 4, 4);
    if (kQuadrants[i] & 2) shape |= Area(4, 0, 8, 4);
    if (kQuadrants[i] & 4) shape |= Area(0, 4, 4, 8);
    if (kQuadrants[i] & 8) shape |= Area(4, 4, 8, 8);
    shapes.push_back({static_cast<char32_t>(0x2596 + i), shape});
  }
  for (const BoxSymbol& box : kBoxSymbols) shapes.push_back({box.symbol, BoxShape(box)});
  std::uint64_t rising = 0, falling = 0;
  for (int i = 0; i < 8; ++i) {
    rising |= std::uint64_t{1} << (i * 8 + 7 - i);
    falling |= std::uint64_t{1} << (i * 8 + i);
  }
  shapes.push_back({0x2571, rising});
  shapes.push_back({0x2572, falling});
  shapes.push_back({0x2573, rising | falling});
  return shapes;
}

const std::vector<SymbolShape>& SymbolShapes() {
  static const std::vector<SymbolShape> shapes = MakeSymbolShapes();
  return shapes;
}

// The sequences chafa needs, given as xterm-compatible terminals take them, whatever TERM
// says: the output does not depend on chafa's terminal database.
ChafaTermInfo* NewTermInfo() {
  ChafaTermInfo* info = chafa_term_info_new();
  const std::pair<ChafaTermSeq, const char*> sequences[] = {
      {CHAFA_TERM_SEQ_RESET_ATTRIBUTES, "\x1b[0m"},
      {CHAFA_TERM_SEQ_SET_COLOR_FG_DIRECT, "\x1b[38;2;%1;%2;%3m"},
      {CHAFA_TERM_SEQ_SET_COLOR_BG_DIRECT, "\x1b[48;2;%1;%2;%3m"},
      {CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT, "\x1b[38;2;%1;%2;%3;48;2;%4;%5;%6m"},
      {CHAFA_TERM_SEQ_SET_COLOR_FG_256, "\x1b[38;5;%1m"},
      {CHAFA_TERM_SEQ_SET_COLOR_BG_256, "\x1b[48;5;%1m"},
      {CHAFA_TERM_SEQ_SET_COLOR_FGBG_256, "\x1b[38;5;%1;48;5;%2m"},
      {CHAFA_TERM_SEQ_SET_COLOR_FG_16, "\x1b[%1m"},
      {CHAFA_TERM_SEQ_SET_COLOR_BG_16, "\x1b[%1m"},
      {CHAFA_TERM_SEQ_SET_COLOR_FGBG_16, "\x1b[%1;%2m"},
      {CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE, "\x1b]1337;File=inline=1;width=%1;height=%2:"},
      {CHAFA_TERM_SEQ_END_ITERM2_IMAGE, "\a"},
  };
  for (const auto& [sequence, text] : sequences)
    chafa_term_info_set_seq(info, sequence, text, nullptr);
  return info;
}

// Whether the terminal's font holds `symbol`. The Linux console's fonts (those of
// console-setup, Lat15-VGA16 among them) hold the blank, the full block, the light and
// medium shades and every box drawing line, but not the dark shade, the half blocks or the
// other block elements. The shades are left out all the same: their dots are no shape of the
// picture's pixels that the fit could weigh.
bool FontHolds(SymbolSet set, char32_t symbol) {
  return set != SymbolSet::ConsoleFont || symbol == U' ' || symbol == 0x2588 ||
         (symbol >= 0x2500 && symbol <= 0x257F);
}

// The symbols a picture is drawn with in a terminal whose font is `set`: those of the table
// its font holds. chafa is given the same, so that each of its choices has a known shape.
const std::vector<SymbolShape>& SymbolShapes(SymbolSet set) {
  const auto only = [](SymbolSet font) {
    std::vector<SymbolShape> shapes;
    for (const SymbolShape& shape : SymbolShapes())
      if (FontHolds(font, shape.symbol)) shapes.push_back(shape);
    return shapes;
  };
  static const std::vector<SymbolShape> unicode = only(SymbolSet::Unicode),
                                        console = only(SymbolSet::ConsoleFont);
  return set == SymbolSet::ConsoleFont ? console : unicode;
}

}  // namespace

std::vector<bool> ThinLinePixels(std::span<const std::uint8_t> pixels, int width, int height) {
  const auto at = [&](int x, int y) -> int {
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    return pixels[static_cast<std::size_t>(y) * width + x];
  };
  // One pixel thin across (its neighbours above and below differ) or down.
  const auto across = [&](int x, int y, int colour) {
    return at(x, y) == colour && at(x, y - 1) != colour && at(x, y + 1) != colour;
  };
  const auto down = [&](int x, int y, int colour) {
    return at(x, y) == colour && at(x - 1, y) != colour && at(x + 1, y) != colour;
  };
  std::vector<bool> thin(pixels.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int c = at(x, y);
      // Part of a run of three such pixels along the line: a line, not a dot or a
      // pattern's grain.
      const auto run = [&](auto thinAt, int dx, int dy) {
        return thinAt(x, y, c) &&
               ((thinAt(x - dx, y - dy, c) && thinAt(x + dx, y + dy, c)) ||
                (thinAt(x - dx, y - dy, c) && thinAt(x - 2 * dx, y - 2 * dy, c)) ||
                (thinAt(x + dx, y + dy, c) && thinAt(x + 2 * dx, y + 2 * dy, c)));
      };
      thin[static_cast<std::size_t>(y) * width + x] = run(across, 1, 0) || run(down, 0, 1);
    }
  return thin;
}

namespace {

// The picture at the size chafa is given, as palette indices, each pixel marked where it
// belongs to a line one pixel thin on the screen (ThinLinePixels).
struct SymbolPixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> index;
  std::vector<bool> thin;
};

SymbolPixels ScaleForSymbols(const Screen& screen, int width, int height) {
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
    const int sourceY = static_cast<int>(static_cast<long>(y) * sourceHeight / height);
    for (int x = 0; x < width; ++x) {
      const std::size_t from = static_cast<std::size_t>(sourceY) * sourceWidth +
                               static_cast<std::size_t>(static_cast<long>(x) * sourceWidth / width);
      pixels.index[static_cast<std::size_t>(y) * width + x] = source[from];
      pixels.thin[static_cast<std::size_t>(y) * width + x] = thin[from];
    }
  }
  return pixels;
}

// Gives each cell of `canvas` two of the four colours and the shape that fits its pixels
// best. chafa chooses its symbols for colours of its own (averages, medians) that the
// four-colour picture does not have, so its choice is only the first candidate: every shape
// is weighed with each pair of palette colours by the squared error over the cell's pixels,
// chafa's choice winning a tie. A line one pixel thin would lose that count against the
// blank around it wherever no shape has a stroke in its place, and vanish; so each pixel of
// such a line whose colour shows nowhere in the cell counts twice more, and a stroke of the
// line's colour a pixel or two off its place wins.
constexpr long kHiddenLineWeight = 2;
constexpr int kFar = 1 << 20;  // beyond any distance of two colours

// The cells of `underText` (row-major) are written over by text: each is left blank on black,
// the black the text is written on, so that nothing of the picture's fit is sent for it.
void FitCells(ChafaCanvas* canvas, const SymbolPixels& pixels,
              const std::vector<SymbolShape>& shapes, const std::vector<bool>& underText,
              int columns, int rows) {
  const auto palette = Palette(ScreenMode::Graphics);
  int distance[4][4];
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      const int dr = palette[a].r - palette[b].r, dg = palette[a].g - palette[b].g,
                db = palette[a].b - palette[b].b;
      distance[a][b] = dr * dr + dg * dg + db * db;
    }
  const auto packed = [&](int index) {
    return static_cast<gint>(palette[index].r << 16 | palette[index].g << 8 | palette[index].b);
  };
  for (int cellY = 0; cellY < rows; ++cellY) {
    // The colours the terminal has from the cell before: a side that shows nowhere keeps
    // them, and of shapes that look the same the one that changes less is taken, since each
    // change is an escape sequence. chafa starts every row afresh.
    int penForeground = -1, penBackground = -1;
    for (int cellX = 0; cellX < columns; ++cellX) {
      if (underText[static_cast<std::size_t>(cellY) * columns + cellX]) {
        penForeground = std::max(penForeground, 0);
        penBackground = 0;  // the black of the graphics screen's palette
        chafa_canvas_set_char_at(canvas, cellX, cellY, U' ');
        chafa_canvas_set_colors_at(canvas, cellX, cellY, packed(penForeground), packed(0));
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
      if (presentCount == 1) {  // one colour: the blank, or the full block in the pen's colour
        const int only = present[0];
        best = only != penBackground && only == penForeground
                   ? Fit{0, 0, U'\u2588', only, penBackground >= 0 ? penBackground : only}
                   : Fit{0, 0, U' ', penForeground >= 0 ? penForeground : only, only};
      } else {
        const char32_t chosen = chafa_canvas_get_char_at(canvas, cellX, cellY);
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
      penForeground = best.foreground;
      penBackground = best.background;
      chafa_canvas_set_char_at(canvas, cellX, cellY, best.symbol);
      chafa_canvas_set_colors_at(canvas, cellX, cellY, packed(best.foreground),
                                 packed(best.background));
    }
  }
}

}  // namespace

struct PictureRenderer::Chafa {
  ChafaTermInfo* termInfo = NewTermInfo();
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  const std::vector<SymbolShape>& shapes;
  explicit Chafa(SymbolSet set) : shapes(SymbolShapes(set)) {
    // Blocks, the blank and the box-drawing lines, as far as the font holds them: pixel art
    // keeps its edges and thin lines have a shape. Only symbols whose shape is known here,
    // so that each cell's colours can be fitted to the shape shown.
    for (const SymbolShape& shape : shapes)
      chafa_symbol_map_add_by_range(symbols, shape.symbol, shape.symbol);
    // One picture of 320 x 200 is small work; threads would only stay around idle.
    chafa_set_n_threads(1);
  }
  ~Chafa() {
    chafa_symbol_map_unref(symbols);
    chafa_term_info_unref(termInfo);
  }
};

std::optional<std::uint64_t> SymbolShapeOf(char32_t symbol) {
  for (const SymbolShape& shape : SymbolShapes())
    if (shape.symbol == symbol) return shape.shape;
  return std::nullopt;
}

namespace {

// The colour an SGR sequence's parameters starting at `at` set, as xterm shows it; moves
// `at` past them.
Rgb SgrColour(const std::vector<int>& parameters, std::size_t& at, int base) {
  static constexpr Rgb kSixteen[16] = {
      {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},  {0, 0, 238}, {205, 0, 205},
      {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
      {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  const int code = parameters[at];
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint8_t>(i < parameters.size() ? parameters[i] : 0);
  };
  if (code == base + 8 && at + 1 < parameters.size() && parameters[at + 1] == 2) {
    const Rgb colour{byte(at + 2), byte(at + 3), byte(at + 4)};
    at += 4;
    return colour;
  }
  if (code == base + 8 && at + 1 < parameters.size() && parameters[at + 1] == 5) {
    const int index = byte(at + 2);
    at += 2;
    if (index < 16) return kSixteen[index];
    if (index >= 232) {
      const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
      return {grey, grey, grey};
    }
    const auto level = [](int n) { return static_cast<std::uint8_t>(n == 0 ? 0 : 55 + 40 * n); };
    return {level((index - 16) / 36), level((index - 16) / 6 % 6), level((index - 16) % 6)};
  }
  return kSixteen[code >= base + 60 ? code - base - 60 + 8 : code - base];
}

}  // namespace

std::vector<ShownCell> ShowSymbolRows(const std::vector<std::string>& rows,
                                      const Placement& place) {
  std::vector<ShownCell> cells(static_cast<std::size_t>(place.columns) * place.rows);
  ShownCell pen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    int row = place.top + static_cast<int>(i), column = place.left;
    const std::string& text = rows[i];
    for (std::size_t at = 0; at < text.size();) {
      if (text[at] == '\x1b' && at + 1 < text.size() && text[at + 1] == '[') {
        const std::size_t end = text.find_first_of("Hm", at + 2);
        if (end == std::string::npos) break;
        std::vector<int> parameters;
        for (std::size_t from = at + 2; from <= end;) {
          const std::size_t stop = std::min(text.find(';', from), end);
          parameters.push_back(stop > from ? std::stoi(text.substr(from, stop - from)) : 0);
          from = stop + 1;
        }
        if (text[end] == 'H') {
          row = parameters[0];
          column = parameters.size() > 1 ? parameters[1] : 1;
        } else {
          for (std::size_t p = 0; p < parameters.size(); ++p) {
            const int code = parameters[p];
            if (code == 0)
              pen = ShownCell{};
            else if (code == 39)
              pen.foreground = ShownCell{}.foreground;
            else if (code == 49)
              pen.background = ShownCell{}.background;
            else if ((code >= 30 && code <= 38) || (code >= 90 && code <= 97))
              pen.foreground = SgrColour(parameters, p, 30);
            else if ((code >= 40 && code <= 48) || (code >= 100 && code <= 107))
              pen.background = SgrColour(parameters, p, 40);
          }
        }
        at = end + 1;
        continue;
      }
      // One UTF-8 character.
      const auto lead = static_cast<unsigned char>(text[at]);
      const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      char32_t symbol = length == 1 ? lead : lead & (0x7F >> length);
      for (int k = 1; k < length && at + k < text.size(); ++k)
        symbol = symbol << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3F);
      at += static_cast<std::size_t>(length);
      const int x = column - place.left, y = row - place.top;
      if (x >= 0 && y >= 0 && x < place.columns && y < place.rows) {
        ShownCell& cell = cells[static_cast<std::size_t>(y) * place.columns + x];
        cell = pen;
        cell.symbol = symbol;
      }
      ++column;
    }
  }
  return cells;
}

Placement PlacePicture(int columns, int rows, int cellWidth, int cellHeight, ImageMode mode,
                       PixelSize imageLimit) {
  Placement place;
  place.terminalColumns = std::max(1, columns);
  place.terminalRows = std::max(1, rows);
  place.cellWidth = cellWidth > 0 ? cellWidth : 8;
  place.cellHeight = cellHeight > 0 ? cellHeight : 16;
  const int usableRows = std::max(1, mode == ImageMode::Symbols ? rows : rows - 1);
  const long width = static_cast<long>(std::max(1, columns)) * place.cellWidth;
  const long height = static_cast<long>(usableRows) * place.cellHeight;
  long pictureWidth = width, pictureHeight = height;
  if (width * pc::kFrameHeight > height * pc::kFrameWidth)
    pictureWidth = height * pc::kFrameWidth / pc::kFrameHeight;
  else
    pictureHeight = width * pc::kFrameHeight / pc::kFrameWidth;
  int maxColumns = std::max(1, columns), maxRows = usableRows;
  if (imageLimit.width > 0 && imageLimit.height > 0) {
    // Within the limit in both directions, still at 4:3, in whole cells.
    if (pictureWidth > imageLimit.width) {
      pictureWidth = imageLimit.width;
      pictureHeight = pictureWidth * pc::kFrameHeight / pc::kFrameWidth;
    }
    if (pictureHeight > imageLimit.height) {
      pictureHeight = imageLimit.height;
      pictureWidth = pictureHeight * pc::kFrameWidth / pc::kFrameHeight;
    }
    maxColumns = std::clamp(imageLimit.width / place.cellWidth, 1, maxColumns);
    maxRows = std::clamp(imageLimit.height / place.cellHeight, 1, maxRows);
  }
  place.columns = std::clamp(
      static_cast<int>((pictureWidth + place.cellWidth / 2) / place.cellWidth), 1, maxColumns);
  place.rows = std::clamp(
      static_cast<int>((pictureHeight + place.cellHeight / 2) / place.cellHeight), 1, maxRows);
  place.left = 1 + (std::max(1, columns) - place.columns) / 2;
  place.top = 1 + (usableRows - place.rows) / 2;
  return place;
}

std::vector<std::uint8_t> ScaleNearest(const Screen& screen, int width, int height) {
  const auto palette = Palette(screen.Mode());
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  std::uint8_t* out = rgba.data();
  for (int y = 0; y < height; ++y) {
    const int sourceY = static_cast<int>(static_cast<long>(y) * screen.Height() / height);
    for (int x = 0; x < width; ++x) {
      const int sourceX = static_cast<int>(static_cast<long>(x) * screen.Width() / width);
      const Rgb colour = palette[screen.Pixel(sourceX, sourceY) & 3];
      *out++ = colour.r, *out++ = colour.g, *out++ = colour.b, *out++ = 255;
    }
  }
  return rgba;
}

std::string EncodeSixel(const Screen& screen, int width, int height) {
  const auto palette = Palette(screen.Mode());
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const int sourceY = static_cast<int>(static_cast<long>(y) * screen.Height() / height);
    for (int x = 0; x < width; ++x)
      indices[static_cast<std::size_t>(y) * width + x] =
          screen.Pixel(static_cast<int>(static_cast<long>(x) * screen.Width() / width), sourceY) &
          3;
  }
  // P2 = 1: pixels of no colour stay as they are; every pixel here has one anyway.
  std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(height);
  for (std::size_t i = 0; i < palette.size(); ++i)
    out += "#" + std::to_string(i) + ";2;" + std::to_string(palette[i].r * 100 / 255) + ";" +
           std::to_string(palette[i].g * 100 / 255) + ";" +
           std::to_string(palette[i].b * 100 / 255);
  for (int band = 0; band < height; band += 6) {
    bool firstColour = true;
    for (std::uint8_t colour = 0; colour < 4; ++colour) {
      // This colour's six-pixel columns across the band, run-length coded.
      std::string line;
      bool used = false;
      char run = 0;
      int runLength = 0;
      auto flush = [&] {
        if (runLength > 3)
          line += "!" + std::to_string(runLength) + run;
        else
          line.append(static_cast<std::size_t>(runLength), run);
        runLength = 0;
      };
      for (int x = 0; x < width; ++x) {
        int bits = 0;
        for (int dy = 0; dy < 6 && band + dy < height; ++dy)
          if (indices[static_cast<std::size_t>(band + dy) * width + x] == colour) bits |= 1 << dy;
        used = used || bits != 0;
        const char sixel = static_cast<char>(63 + bits);
        if (runLength > 0 && sixel != run) flush();
        run = sixel;
        ++runLength;
      }
      if (!used) continue;
      if (run != '?') flush();  // blank columns at the row's end need not be sent
      if (!firstColour) out += "$";
      out += "#" + std::to_string(colour) + line;
      firstColour = false;
    }
    out += "-";
  }
  out += "\x1b\\";
  return out;
}

std::string EncodeKitty(const Screen& screen, int width, int height, int columns, int rows) {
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

  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (std::size_t i = 0; i < packed.size(); i += 3) {
    const std::size_t left = packed.size() - i;
    const unsigned word =
        packed[i] << 16 | (left > 1 ? packed[i + 1] << 8 : 0) | (left > 2 ? packed[i + 2] : 0);
    base64 += kDigits[word >> 18 & 63];
    base64 += kDigits[word >> 12 & 63];
    base64 += left > 1 ? kDigits[word >> 6 & 63] : '=';
    base64 += left > 2 ? kDigits[word & 63] : '=';
  }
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

PictureRenderer::PictureRenderer(ImageMode mode, ColourDepth depth, SymbolSet symbols)
    : mode_(mode), depth_(depth), chafa_(new Chafa(symbols)) {}

PictureRenderer::~PictureRenderer() {
  delete chafa_;
}

std::vector<std::string> PictureRenderer::SymbolRows(const Screen& screen, const Placement& place) {
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, place.columns, place.rows);
  chafa_canvas_config_set_canvas_mode(
      config, depth_ == ColourDepth::TrueColour   ? CHAFA_CANVAS_MODE_TRUECOLOR
              : depth_ == ColourDepth::Colours256 ? CHAFA_CANVAS_MODE_INDEXED_240
                                                  : CHAFA_CANVAS_MODE_INDEXED_16);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_symbol_map(config, chafa_->symbols);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  // Each cell takes the colours its pixels have, not their average.
  chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
  // chafa's symbol is only the first candidate of the fit, so a quick look will do.
  chafa_canvas_config_set_work_factor(config, 0.1f);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  const int width = place.columns * kSymbolPixels;
  const int height = place.rows * kSymbolPixels;
  const SymbolPixels pixels = ScaleForSymbols(screen, width, height);
  const auto palette = Palette(ScreenMode::Graphics);
  std::vector<std::uint8_t> rgba;
  rgba.reserve(pixels.index.size() * 4);
  for (const std::uint8_t index : pixels.index)
    rgba.insert(rgba.end(), {palette[index].r, palette[index].g, palette[index].b, 255});
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), width, height,
                               width * 4);
  // The cells the text is written over, of those the picture covers.
  const std::vector<TextRun> textRuns = LayOutText(screen, place);
  std::vector<bool> underText(static_cast<std::size_t>(place.columns) * place.rows);
  for (const TextRun& run : textRuns)
    for (int i = 0; i < static_cast<int>(run.text.size()); ++i) {
      const int x = run.column + i - place.left, y = run.row - place.top;
      if (x >= 0 && x < place.columns && y >= 0 && y < place.rows)
        underText[static_cast<std::size_t>(y) * place.columns + x] = true;
    }
  FitCells(canvas, pixels, chafa_->shapes, underText, place.columns, place.rows);
  GString* printed = chafa_canvas_print(canvas, chafa_->termInfo);
  const std::string all(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);

  std::vector<std::string> rows;
  for (std::size_t start = 0; rows.size() < static_cast<std::size_t>(place.rows);) {
    const std::size_t end = all.find('\n', start);
    rows.push_back("\x1b[0m" + all.substr(start, end - start) + "\x1b[0m");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  rows.resize(static_cast<std::size_t>(place.rows));

  // The characters, white on black as the PC drew them.
  for (const TextRun& run : textRuns) {
    std::string text = Cup(run.row, run.column) + "\x1b[0;97;40m";
    AppendUtf8(run.text, text);
    rows[static_cast<std::size_t>(run.row - place.top)] += text + "\x1b[0m";
  }
  return rows;
}

PixelSize SixelSize(const Placement& place) {
  return {place.columns * place.cellWidth, std::max(6, place.rows * place.cellHeight / 6 * 6)};
}

std::string PictureRenderer::Image(const Screen& screen, const Placement& place) {
  const int width = place.columns * place.cellWidth;
  if (mode_ == ImageMode::Sixel) {
    const PixelSize size = SixelSize(place);
    return EncodeSixel(screen, size.width, size.height);
  }
  const int height = place.rows * place.cellHeight;
  if (mode_ == ImageMode::Kitty)
    return EncodeKitty(screen, width, height, place.columns, place.rows);
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, place.columns, place.rows);
  chafa_canvas_config_set_cell_geometry(config, place.cellWidth, place.cellHeight);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_ITERM2);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  const std::vector<std::uint8_t> rgba = ScaleNearest(screen, width, height);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), width, height,
                               width * 4);
  GString* printed = chafa_canvas_print(canvas, chafa_->termInfo);
  std::string bytes(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  return bytes;
}

}  // namespace platform::terminal
