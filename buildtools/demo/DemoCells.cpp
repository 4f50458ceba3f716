// The demo's art, drawn in integers only so the file comes out the same everywhere.
//
// Cells: 0 a 320 x 200 scene, 1 a ship, 2 a face, 3 a tree, 4 a cell that fails its check,
// 5 a cell wider than the screen, 6 a half-width that is not a multiple of 4, 7 an empty cell.
#include "buildtools/demo/DemoCells.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace demo {
namespace {

// A canvas of palette indices 0..3, row-major, that drawing code need not clip to.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  Picture(int pictureWidth, int pictureHeight, std::uint8_t colour = 0)
      : width(pictureWidth),
        height(pictureHeight),
        pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colour) {}

  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  }
  // 0 outside, so a cell wider than the picture is padded with colour 0.
  std::uint8_t At(int x, int y) const { return Inside(x, y) ? pixels[Index(x, y)] : 0; }
  void Set(int x, int y, std::uint8_t colour) {
    if (Inside(x, y)) pixels[Index(x, y)] = colour;
  }
};

// A cell of `picture` with `halfWidth`, check word 0, one row per picture row.
fixture::CellData Cell(const Picture& picture, int halfWidth) {
  return fixture::PictureCell(static_cast<std::int16_t>(halfWidth),
                              static_cast<std::int16_t>(picture.height),
                              [&picture](int x, int y) { return picture.At(x, y); });
}

// As above with the half-width that just covers the picture.
fixture::CellData Cell(const Picture& picture) {
  return Cell(picture, (picture.width + 1) / 2);
}

enum Colour : std::uint8_t { kBlack = 0, kCyan = 1, kMagenta = 2, kWhite = 3 };

void FillRect(Picture& picture, int left, int top, int right, int bottom, std::uint8_t colour) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) picture.Set(x, y, colour);
}

// An ellipse with radii rx, ry about (cx, cy). The radii count half a pixel more, in doubled
// units, so that the outline has no lone pixels at its four extremes.
void FillEllipse(Picture& picture, int cx, int cy, int rx, int ry, std::uint8_t colour) {
  const std::int64_t ax = 2 * rx + 1;
  const std::int64_t ay = 2 * ry + 1;
  for (int y = cy - ry; y <= cy + ry; ++y) {
    for (int x = cx - rx; x <= cx + rx; ++x) {
      const std::int64_t dx = 2 * (x - cx);
      const std::int64_t dy = 2 * (y - cy);
      if (dx * dx * ay * ay + dy * dy * ax * ax <= ax * ax * ay * ay) picture.Set(x, y, colour);
    }
  }
}

// The triangle with a flat base from (left, baseY) to (right, baseY) and its apex at
// (apexX, apexY) above it.
void FillTriangle(Picture& picture, int left, int right, int baseY, int apexX, int apexY,
                  std::uint8_t colour) {
  const int height = baseY - apexY;
  for (int y = apexY; y <= baseY; ++y) {
    const int down = y - apexY;
    const int from = apexX - (apexX - left) * down / height;
    const int to = apexX + (right - apexX) * down / height;
    FillRect(picture, from, y, to + 1, y + 1, colour);
  }
}

void DrawLine(Picture& picture, int x0, int y0, int x1, int y1, std::uint8_t colour) {
  const int dx = std::abs(x1 - x0);
  const int dy = -std::abs(y1 - y0);
  const int stepX = x0 < x1 ? 1 : -1;
  const int stepY = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  for (;;) {
    picture.Set(x0, y0, colour);
    if (x0 == x1 && y0 == y1) return;
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += stepX;
    }
    if (twice <= dx) {
      error += dx;
      y0 += stepY;
    }
  }
}

// Rows of '.', '1', '2', '3' (colours 0..3) placed at (left, top).
void DrawMap(Picture& picture, int left, int top, std::span<const std::string_view> rows) {
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < rows[y].size(); ++x)
      if (rows[y][x] != '.')
        picture.Set(left + static_cast<int>(x), top + static_cast<int>(y),
                    static_cast<std::uint8_t>(rows[y][x] - '0'));
}

// The skyline of the hills at column x: the highest of a few parabolic humps.
int HillTop(int x) {
  struct Hump {
    int centre, top, spread;  // spread: columns per row of fall, squared
  };
  constexpr std::array<Hump, 4> kHumps{
      {{30, 112, 60}, {150, 96, 110}, {250, 118, 45}, {320, 104, 80}}};
  int top = 140;
  for (const Hump& hump : kHumps) {
    const int d = x - hump.centre;
    top = std::min(top, hump.top + d * d / hump.spread);
  }
  return top;
}

Picture Scene() {
  Picture scene(320, 200, kCyan);

  // The sun with short rays in eight directions.
  constexpr int kSunX = 262, kSunY = 42, kSunR = 20;
  FillEllipse(scene, kSunX, kSunY, kSunR, kSunR, kWhite);
  constexpr std::array<std::array<int, 2>, 8> kRays{
      {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}}};
  for (const auto& [dx, dy] : kRays) {
    const int step = dx != 0 && dy != 0 ? 18 : 25;  // diagonals as long as the straight rays
    DrawLine(scene, kSunX + dx * step, kSunY + dy * step, kSunX + dx * (step + 8),
             kSunY + dy * (step + 8), kWhite);
  }

  // Two clouds of overlapping puffs.
  for (const auto& [x, y] : std::array<std::array<int, 2>, 2>{{{60, 34}, {160, 22}}}) {
    FillEllipse(scene, x, y, 16, 8, kWhite);
    FillEllipse(scene, x + 16, y - 5, 13, 9, kWhite);
    FillEllipse(scene, x + 32, y, 15, 7, kWhite);
  }

  // Hills, striped with furrows that follow the skyline.
  for (int x = 0; x < 320; ++x) {
    const int top = HillTop(x);
    for (int y = top; y < 200; ++y) scene.Set(x, y, (y - top) % 9 == 8 ? kBlack : kMagenta);
  }

  // The ground: a black field with a border of white diamonds along the bottom.
  FillRect(scene, 0, 168, 320, 200, kBlack);
  for (int y = 186; y < 198; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int dx = std::abs(x % 12 - 6);
      const int dy = std::abs(y - 192);
      if (dx + dy <= 4) scene.Set(x, y, dx + dy <= 2 ? kMagenta : kWhite);
    }
  }

  // A house: white walls, a black roof and chimney, a magenta door, cyan windows.
  FillRect(scene, 120, 80, 128, 104, kBlack);
  FillTriangle(scene, 56, 144, 112, 100, 74, kBlack);
  FillRect(scene, 64, 112, 136, 170, kWhite);
  FillRect(scene, 93, 134, 107, 170, kMagenta);
  scene.Set(104, 152, kWhite);  // the door knob
  for (int left : {72, 114}) {
    FillRect(scene, left, 122, left + 14, 136, kCyan);
    FillRect(scene, left + 6, 122, left + 8, 136, kBlack);
    FillRect(scene, left, 128, left + 14, 130, kBlack);
  }
  for (int puff = 0; puff < 3; ++puff)
    FillEllipse(scene, 126 + 6 * puff, 72 - 9 * puff, 3 + puff, 2 + puff, kWhite);

  // A path from the door that widens towards the viewer.
  FillTriangle(scene, 84, 116, 199, 100, 170, kMagenta);

  // A fence of white posts and two rails to the right of the house.
  for (int x = 160; x <= 232; x += 8) FillRect(scene, x, 150, x + 3, 172, kWhite);
  for (int y : {155, 164}) FillRect(scene, 160, y, 235, y + 2, kWhite);

  // A tree behind the fence: a round cyan crown, outlined and striped, on a black trunk.
  FillRect(scene, 276, 130, 284, 172, kBlack);
  FillEllipse(scene, 280, 116, 25, 23, kBlack);
  FillEllipse(scene, 280, 116, 23, 21, kCyan);
  for (int y = 104; y < 132; y += 7) DrawLine(scene, 266, y, 294, y + 4, kMagenta);
  return scene;
}

Picture Ship() {
  constexpr std::array<std::string_view, 16> kMap{
      ".......33.......",  //
      "......3113......",  //
      "......3113......",  //
      ".....331133.....",  //
      ".....311113.....",  //
      ".....312213.....",  //
      "....33122133....",  //
      "....31111113....",  //
      "...3311111133...",  //
      "..323111111323..",  //
      ".32231111113223.",  //
      "3222331111332223",  //
      "3223..3333..3223",  //
      "333...2..2...333",  //
      "......2..2......",  //
      ".....2....2.....",  //
  };
  Picture ship(16, 16);
  DrawMap(ship, 0, 0, kMap);
  return ship;
}

Picture Face() {
  Picture face(24, 24);
  FillEllipse(face, 12, 12, 11, 11, kWhite);
  FillEllipse(face, 12, 12, 10, 10, kCyan);
  for (int eye : {8, 16}) {
    FillEllipse(face, eye, 9, 2, 3, kWhite);
    face.Set(eye, 10, kBlack);
  }
  // The smile: the lower rim of an ellipse.
  for (int x = 6; x <= 18; ++x) {
    const int d = x - 12;
    face.Set(x, 19 - d * d / 12, kMagenta);
  }
  for (int cheek : {5, 19}) face.Set(cheek, 14, kMagenta);
  return face;
}

Picture Tree() {
  Picture tree(32, 16);
  FillRect(tree, 14, 12, 18, 16, kWhite);
  FillTriangle(tree, 2, 29, 12, 16, 0, kMagenta);
  for (int y = 3; y <= 12; y += 3) DrawLine(tree, 16 - y, y, 16 + y, y, kWhite);
  FillRect(tree, 0, 15, 32, 16, kCyan);
  return tree;
}

// A small striped block that would draw fine if its check word were 0.
Picture Block() {
  Picture block(16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) block.Set(x, y, static_cast<std::uint8_t>((x + y) / 2 % 4));
  return block;
}

// 400 x 100: ticks every 10 pixels on top, the left half in magenta and the right half in
// white, each crossed by a diagonal, so the cut at the screen's edge shows where it falls.
Picture Wide() {
  Picture wide(400, 100, kCyan);
  FillRect(wide, 0, 12, 200, 100, kMagenta);
  FillRect(wide, 200, 12, 400, 100, kWhite);
  DrawLine(wide, 0, 12, 199, 99, kWhite);
  DrawLine(wide, 200, 99, 399, 12, kBlack);
  for (int x = 0; x < 400; x += 10) FillRect(wide, x, 0, x + 1, x % 50 == 0 ? 12 : 6, kBlack);
  return wide;
}

// For half-width 13, drawn as W = 16: both halves 16 wide, framed, so a right half that
// began at x = 13 would be plain to see.
Picture OddHalf() {
  Picture odd(32, 24, kWhite);
  FillRect(odd, 1, 1, 16, 23, kMagenta);
  FillRect(odd, 16, 1, 31, 23, kCyan);
  DrawLine(odd, 1, 1, 15, 22, kBlack);
  DrawLine(odd, 16, 22, 30, 1, kBlack);
  return odd;
}

}  // namespace

std::vector<fixture::CellData> DemoCells() {
  fixture::CellData failsCheck = Cell(Block(), 8);
  failsCheck.checkWord = 7;
  return {
      Cell(Scene()),                   // 0
      Cell(Ship()),                    // 1
      Cell(Face()),                    // 2
      Cell(Tree()),                    // 3
      failsCheck,                      // 4
      Cell(Wide()),                    // 5
      Cell(OddHalf(), 13),             // 6
      fixture::CellData{0, 0, 0, {}},  // 7
  };
}

fixture::Bytes DemoCellFile() {
  fixture::CellFileBuilder builder;
  for (const fixture::CellData& cell : DemoCells()) builder.Add(cell);
  // 0xFFFFFF, as the demo file has always had, rather than the file's length.
  return builder.Build();
}

}  // namespace demo
