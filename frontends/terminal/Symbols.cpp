// The symbols a picture is drawn with and the shape each shows on the 8 x 8 pixels chafa gives
// a cell, and the pixels of the screen that are lines one pixel thin.
#include "frontends/terminal/Symbols.h"

#include <algorithm>

namespace terminal {

namespace {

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

const std::vector<SymbolShape>& AllSymbolShapes() {
  static const std::vector<SymbolShape> shapes = MakeSymbolShapes();
  return shapes;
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

}  // namespace

const std::vector<SymbolShape>& SymbolShapes(SymbolSet set) {
  const auto only = [](SymbolSet font) {
    std::vector<SymbolShape> shapes;
    for (const SymbolShape& shape : AllSymbolShapes())
      if (FontHolds(font, shape.symbol)) shapes.push_back(shape);
    return shapes;
  };
  static const std::vector<SymbolShape> unicode = only(SymbolSet::Unicode),
                                        console = only(SymbolSet::ConsoleFont);
  return set == SymbolSet::ConsoleFont ? console : unicode;
}

std::optional<std::uint64_t> SymbolShapeOf(char32_t symbol) {
  for (const SymbolShape& shape : AllSymbolShapes())
    if (shape.symbol == symbol) return shape.shape;
  return std::nullopt;
}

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

}  // namespace terminal
