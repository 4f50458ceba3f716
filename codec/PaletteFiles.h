// The four colours as the palette files pixel editors load, written beside every export so
// that a picture can be drawn and kept in exactly those colours. Nothing reads them back:
// the pack and the studio go by the pictures alone.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cellcodec {

// The palette files' names, in the order PaletteFiles gives them.
inline constexpr std::array<std::string_view, 3> kPaletteFileNames = {"palette.gpl", "palette.pal",
                                                                      "palette.hex"};

struct PaletteFile {
  std::string_view name;  // a plain file name, the same in every export
  std::string text;
};

// GIMP's .gpl, JASC's .pal (CRLF lines, as Paint Shop Pro writes them) and a plain .hex
// (one RRGGBB a line), of `palette` (0xRRGGBB) in index order.
std::vector<PaletteFile> PaletteFiles(std::span<const std::uint32_t, 4> palette);

}  // namespace cellcodec
