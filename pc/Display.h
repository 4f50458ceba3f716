// The PC display as the viewer drives it: the sizes of its two modes and their colours,
// written once for the emulated screen, the frontends, the PNG writers and the tools.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// 0xRRGGBB.
constexpr std::uint32_t Packed(Rgb colour) {
  return std::uint32_t{colour.r} << 16 | std::uint32_t{colour.g} << 8 | colour.b;
}

// Graphics mode: 320 x 200 pixels of four colours, 40 x 25 characters of 8 x 8 pixels.
inline constexpr int kGraphicsWidth = 320;
inline constexpr int kGraphicsHeight = 200;
inline constexpr int kGraphicsColumns = 40;
inline constexpr int kGraphicsGlyphHeight = 8;
// Palette index -> colour: black, light cyan, light magenta, white.
inline constexpr std::array<Rgb, 4> kGraphicsPalette{
    {{0x00, 0x00, 0x00}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}}};
// The same as 0xRRGGBB, as pictures are matched to it.
inline constexpr std::uint32_t kGraphicsPalettePacked[4] = {
    Packed(kGraphicsPalette[0]), Packed(kGraphicsPalette[1]), Packed(kGraphicsPalette[2]),
    Packed(kGraphicsPalette[3])};

// Text mode, the start-up mode: 640 x 400 pixels, 80 x 25 characters of 8 x 16 pixels, light
// grey on black.
inline constexpr int kTextWidth = 640;
inline constexpr int kTextHeight = 400;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextGlyphHeight = 16;
inline constexpr Rgb kTextBackground{0x00, 0x00, 0x00};
inline constexpr Rgb kTextForeground{0xAA, 0xAA, 0xAA};

inline constexpr int kRows = 25;       // in either mode
inline constexpr int kGlyphWidth = 8;  // in either mode

// The monitor shows either mode's screen as a 4:3 picture, so its pixels are not square.
inline constexpr int kFrameWidth = 4;
inline constexpr int kFrameHeight = 3;

}  // namespace pc
