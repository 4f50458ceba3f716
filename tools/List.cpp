// Listing the table. Written by hand rather than through a JSON library: the document is
// flat, and a listing of 3,276 cells has to cost less than starting the viewer.
#include "tools/List.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "process/ShownName.h"

namespace celltools {

namespace {

std::string ImageSize(const CellInfo& cell) {
  const cellcodec::Extent asked = cellcodec::AskedExtent(cell.header);
  return std::to_string(asked.width) + "x" + std::to_string(asked.height);
}

void AppendFormatted(std::string& text, const char* format, auto... values) {
  char line[256];
  const int length = std::snprintf(line, sizeof line, format, values...);
  text.append(line, static_cast<std::size_t>(std::min<int>(length, sizeof line - 1)));
}

void AppendNumber(std::string& text, long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

void AppendJsonString(std::string& text, std::string_view value) {
  text += '"';
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte < 0x20) {
      AppendFormatted(text, "\\u%04x", static_cast<unsigned>(byte));
    } else {
      text += c;
    }
  }
  text += '"';
}

}  // namespace

std::string ListText(const CellFile& file) {
  return ListText(ListingOf(file));
}

std::string ListJson(const CellFile& file) {
  return ListJson(ListingOf(file));
}

std::string ListText(const CellListing& listing) {
  const std::vector<CellInfo>& cells = listing.cells;
  std::string text;
  text.reserve(80 * (cells.size() + 1));
  AppendFormatted(text, "%5s %-5s %8s %8s %6s %6s %6s %6s %-12s %s\n", "index", "name", "offset",
                  "size", "check", "half", "rows", "W", "image", "status");
  for (const CellInfo& cell : cells)
    AppendFormatted(text, "%5d %-5d %8d %8d %6d %6d %6d %6d %-12s %s\n", cell.index, cell.index,
                    cell.entry.offset, cell.entry.size, cell.header.checkWord,
                    cell.header.halfWidth, cell.header.rowCount, cell.roundedHalfWidth,
                    ImageSize(cell).c_str(),
                    std::string(cellcodec::StatusWord(cell.status)).c_str());
  return text;
}

std::string ListJson(const CellListing& listing) {
  std::string whole;
  WriteListJson(listing, [&whole](std::string_view part) { whole += part; });
  return whole;
}

void WriteListJson(const CellListing& listing, const std::function<void(std::string_view)>& write) {
  const std::vector<CellInfo>& cells = listing.cells;
  // Handed on in parts of about this size: one buffer, touched once, instead of fresh memory
  // for the whole document (160 page faults for 3,276 cells, 0.3 ms of a 3 ms listing).
  constexpr std::size_t kPartBytes = 64 << 10;
  std::string text;
  text.reserve(kPartBytes + 512);
  text += "{\"file\": ";
  // The name is bytes; the document stays UTF-8.
  AppendJsonString(text, process::ShownName(listing.name));
  AppendFormatted(text, ", \"length\": %lld, \"terminator\": %d, \"terminated\": %s, \"cells\": [",
                  static_cast<long long>(listing.length), listing.table.terminator,
                  listing.table.terminated ? "true" : "false");
  // Appended piece by piece: formatting 3,276 rows through printf costs more than the rest.
  for (const CellInfo& cell : cells) {
    text += cell.index == 0 ? "\n  {\"index\": " : ",\n  {\"index\": ";
    AppendNumber(text, cell.index);
    text += ", \"name\": \"";
    AppendNumber(text, cell.index);
    text += "\", \"offset\": ";
    AppendNumber(text, cell.entry.offset);
    text += ", \"size\": ";
    AppendNumber(text, cell.entry.size);
    text += ", \"checkWord\": ";
    AppendNumber(text, cell.header.checkWord);
    text += ", \"halfWidth\": ";
    AppendNumber(text, cell.header.halfWidth);
    text += ", \"rowCount\": ";
    AppendNumber(text, cell.header.rowCount);
    text += ", \"W\": ";
    AppendNumber(text, cell.roundedHalfWidth);
    text += ", \"width\": ";
    AppendNumber(text, cellcodec::AskedExtent(cell.header).width);
    text += ", \"height\": ";
    AppendNumber(text, cell.header.rowCount);
    text += ", \"status\": \"";
    text += cellcodec::StatusWord(cell.status);
    text += "\"}";
    if (text.size() >= kPartBytes) {
      write(text);
      text.clear();
    }
  }
  text += "\n]}\n";
  write(text);
}

}  // namespace celltools
