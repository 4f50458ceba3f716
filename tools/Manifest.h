// The manifest of an export directory (cells.json): what the cell file holds beyond the
// pixels, enough to build the file again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/CellCodec.h"
#include "process/Result.h"

namespace celltools {

inline constexpr std::string_view kManifestName = "cells.json";
inline constexpr std::string_view kManifestFormat = "cellview export";
inline constexpr int kManifestVersion = 1;

struct ManifestCell {
  std::int64_t offset = 0;  // where the cell started in the exported file
  std::int64_t size = 0;    // its table size there
  // The header words as stored; absent in a cell added by hand, then taken from its image.
  std::optional<cellcodec::CellHeader> header;
  std::string file;  // cell-NNNN.png or cell-NNNN.bin, in the manifest's directory
};

// A tile of a sprite sheet, by its row and column of tiles from 0, and the cell it became;
// none for a tile left out (of colour 0 only, with --skip-empty).
struct SheetTile {
  int row = 0;
  int column = 0;
  std::optional<int> cell;
  bool operator==(const SheetTile&) const = default;
};

// The sprite sheet an export was cut from, for the reader: cellpack reads the export back by
// its cells alone, as it would have packed the sheet.
struct ManifestSheet {
  int tileWidth = 0;
  int tileHeight = 0;
  bool skipEmpty = false;
  std::vector<SheetTile> tiles;  // every tile, in reading order
};

struct Manifest {
  std::string source;           // the exported file's name, for the reader
  std::int64_t fileLength = 0;  // its length
  std::uint8_t byte0 = 0;
  std::array<std::uint8_t, 3> bytes4to6{};
  std::int32_t terminator = 0;
  std::vector<ManifestCell> cells;  // table order
  // The palette files written beside the cells, for the reader and the editors: a pack
  // neither reads nor needs them, so ParseManifest leaves them out.
  std::vector<std::string> palettes;
  std::optional<ManifestSheet> sheet;
};

std::string ManifestJson(const Manifest& manifest);

// What is wrong, for text that is not a manifest. A sheet's record is not read back.
process::Result<Manifest> ParseManifest(std::string_view text);

}  // namespace celltools
