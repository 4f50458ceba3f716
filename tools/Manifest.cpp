// The manifest as JSON through nlohmann::json; every field is checked for type and range,
// and a cell's file must be a plain name inside the directory.
#include "tools/Manifest.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "process/ShownName.h"
#include "tools/Wording.h"
#include "tools/Workers.h"

namespace celltools {

namespace {

using nlohmann::ordered_json;

// A plain file name: the manifest may not point outside its directory.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

struct FieldError {
  std::string what;
};

std::int64_t Integer(const ordered_json& object, const char* key, std::int64_t low,
                     std::int64_t high, const std::string& where) {
  const auto found = object.find(key);
  if (found == object.end()) throw FieldError{where + "\"" + key + "\" is missing"};
  if (!found->is_number_integer()) throw FieldError{where + "\"" + key + "\" is not an integer"};
  const auto value = found->get<std::int64_t>();
  if (found->is_number_unsigned() && found->get<std::uint64_t>() > std::uint64_t(high))
    throw FieldError{where + "\"" + key + "\" is out of range"};
  if (value < low || value > high) throw FieldError{where + "\"" + key + "\" is out of range"};
  return value;
}

std::int16_t Word(const ordered_json& object, const char* key, const std::string& where) {
  return static_cast<std::int16_t>(Integer(object, key, -32768, 32767, where));
}

// Cell `k`'s entry of a manifest.
ManifestCell CellOf(const ordered_json& entry, std::size_t k) {
  const std::string where = "cell " + std::to_string(k) + ": ";
  if (!entry.is_object()) throw FieldError{where + "not an object"};
  ManifestCell cell;
  if (entry.contains("offset")) cell.offset = Integer(entry, "offset", 0, INT32_MAX, where);
  if (entry.contains("size")) cell.size = Integer(entry, "size", INT32_MIN, INT32_MAX, where);
  const int words = static_cast<int>(entry.contains("checkWord")) +
                    static_cast<int>(entry.contains("halfWidth")) +
                    static_cast<int>(entry.contains("rowCount"));
  if (words == 3)
    cell.header =
        cellcodec::CellHeader{Word(entry, "checkWord", where), Word(entry, "halfWidth", where),
                              Word(entry, "rowCount", where)};
  else if (words != 0)
    throw FieldError{where + "give all of \"checkWord\", \"halfWidth\", \"rowCount\" or none"};
  const auto file = entry.find("file");
  if (file == entry.end() || !file->is_string()) throw FieldError{where + "\"file\" is missing"};
  cell.file = file->get<std::string>();
  if (!IsPlainName(cell.file))
    throw FieldError{where + "\"file\" must be a file name in the manifest's directory"};
  return cell;
}

// Where the top-level "cells" list lies in a manifest's text: its brackets and the commas
// between its entries.
struct CellList {
  std::size_t open = 0;
  std::size_t close = 0;
  std::vector<std::size_t> commas;
};

// Finds the list by following only strings and nesting. Nothing when the text leaves any
// doubt (no such list, the key twice, a top-level key with escapes, which might spell it)
// or is not JSON as far as this looks; the caller then parses the whole text at once.
std::optional<CellList> FindCellList(std::string_view text) {
  CellList list;
  int depth = 0;
  int cellsKeys = 0;
  bool cellsValueNext = false;  // after the key "cells" and its colon
  bool inList = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t start = i + 1;
      bool escaped = false;
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') {
          escaped = true;
          ++i;
        }
      if (i >= text.size()) return std::nullopt;
      if (depth != 1) continue;
      std::size_t next = i + 1;
      while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next]))) ++next;
      if (next == text.size() || text[next] != ':') continue;  // a value, not a key
      if (escaped) return std::nullopt;
      if (text.substr(start, i - start) == "cells") {
        ++cellsKeys;
        cellsValueNext = true;
        i = next;
      }
      continue;
    }
    if (cellsValueNext && !std::isspace(static_cast<unsigned char>(c))) {
      cellsValueNext = false;
      if (c != '[') return std::nullopt;
      list.open = i;
      inList = true;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth < 0) return std::nullopt;
      if (inList && depth == 1) {
        list.close = i;
        inList = false;
      }
    } else if (c == ',' && inList && depth == 2) {
      list.commas.push_back(i);
    }
  }
  if (depth != 0 || cellsKeys != 1 || inList || list.close == 0) return std::nullopt;
  return list;
}

// The parser's document costs some tens of bytes for every value and a level of nesting for
// every bracket, whatever the text's length, so a manifest's shape is bounded before it is
// parsed: one of 3,276 cells has about 60,000 values (keys and strings counted) and 3 levels.
constexpr int kMostNesting = 16;
constexpr std::size_t kMostValues = std::size_t{1} << 20;

// What makes `text` cost more to parse than any manifest would, or nothing. Values are
// counted by the commas, brackets and strings that begin them.
std::optional<std::string> ShapeFault(std::string_view text) {
  int depth = 0;
  std::size_t values = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++values;
    } else if (c == '{' || c == '[') {
      if (++depth > kMostNesting)
        return "nested more than " + std::to_string(kMostNesting) + " levels deep";
      ++values;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',') {
      ++values;
    }
    if (values > kMostValues) return "more than " + Thousands(kMostValues) + " values";
  }
  return std::nullopt;
}

// Below this many entries one thread parses the manifest as fast.
constexpr std::size_t kEntriesWorthSplitting = 512;

// A manifest's JSON: the document, and when its list of cells was parsed in parts, those
// parts (lists of entries, in order) with the document's "cells" left empty.
struct ParsedManifest {
  ordered_json document;
  std::vector<ordered_json> parts;
};

ParsedManifest Whole(std::string_view text) {
  return {ordered_json::parse(text, nullptr, false), {}};
}

// The manifest's JSON, its document discarded when the text is not JSON. nlohmann reads some
// tens of MB a second and the list of cells is nearly all of an export's manifest, so a long
// list is cut between entries and its parts parsed on several threads. The entries are the
// ones a single parse gives: any doubt, and the whole text is parsed at once.
ParsedManifest ParseDocument(std::string_view text) {
  const std::optional<CellList> list = FindCellList(text);
  const std::size_t entries = list ? list->commas.size() + 1 : 0;
  if (entries < kEntriesWorthSplitting) return Whole(text);
  // The document without its entries, and the entries in parts that each parse as a list.
  std::string rest(text.substr(0, list->open + 1));
  rest += text.substr(list->close);
  const int workers = WorkerCount(entries);
  const auto parts = static_cast<std::size_t>(workers);
  std::vector<std::size_t> starts;  // of each part, just after its bracket or comma
  std::vector<std::size_t> ends;    // at its comma or the closing bracket
  for (std::size_t p = 0; p < parts; ++p) {
    const std::size_t first = entries * p / parts;
    const std::size_t last = entries * (p + 1) / parts;  // one past
    if (first == last) continue;
    starts.push_back(first == 0 ? list->open + 1 : list->commas[first - 1] + 1);
    ends.push_back(last == entries ? list->close : list->commas[last - 1]);
  }
  std::vector<ordered_json> parsed(starts.size() + 1);
  ForEachIndex(parsed.size(), workers, [&](std::size_t k) {
    if (k == starts.size()) {
      parsed[k] = ordered_json::parse(rest, nullptr, false);
      return;
    }
    std::string part = "[";
    part += text.substr(starts[k], ends[k] - starts[k]);
    part += "]";
    parsed[k] = ordered_json::parse(part, nullptr, false);
  });
  // Every part a list, and as many entries as commas tell: else a part was blank, as before
  // a trailing comma, or this scan was wrong, and one parse of the whole text decides.
  ordered_json document = std::move(parsed.back());
  parsed.pop_back();
  std::size_t found = 0;
  for (const ordered_json& part : parsed) {
    if (part.is_discarded()) return Whole(text);
    found += part.size();
  }
  if (found != entries || !document.is_object() || !document.contains("cells")) return Whole(text);
  return {std::move(document), std::move(parsed)};
}

}  // namespace

namespace {

// `list` with one entry a line, indented one step past `indent`.
std::string ListByLines(const ordered_json& list, const std::string& indent) {
  std::string text = "[";
  for (std::size_t k = 0; k < list.size(); ++k)
    text += (k == 0 ? "\n" : ",\n") + indent + "  " + list[k].dump();
  return text + (list.empty() ? "]" : "\n" + indent + "]");
}

}  // namespace

std::string ManifestJson(const Manifest& manifest) {
  ordered_json document;
  document["format"] = kManifestFormat;
  document["version"] = kManifestVersion;
  // Only for the reader, and a JSON string must be UTF-8 though the name is bytes.
  document["source"] = process::ShownName(manifest.source);
  document["fileLength"] = manifest.fileLength;
  document["byte0"] = manifest.byte0;
  document["bytes4to6"] = manifest.bytes4to6;
  document["terminator"] = manifest.terminator;
  if (!manifest.palettes.empty()) document["palettes"] = manifest.palettes;
  ordered_json cells = ordered_json::array();
  for (std::size_t k = 0; k < manifest.cells.size(); ++k) {
    const ManifestCell& cell = manifest.cells[k];
    ordered_json entry;
    entry["index"] = k;
    entry["offset"] = cell.offset;
    entry["size"] = cell.size;
    if (cell.header) {
      entry["checkWord"] = cell.header->checkWord;
      entry["halfWidth"] = cell.header->halfWidth;
      entry["rowCount"] = cell.header->rowCount;
    }
    entry["file"] = cell.file;
    cells.push_back(std::move(entry));
  }
  document["cells"] = std::move(cells);
  if (manifest.sheet) {
    ordered_json sheet;
    sheet["tileWidth"] = manifest.sheet->tileWidth;
    sheet["tileHeight"] = manifest.sheet->tileHeight;
    sheet["skipEmpty"] = manifest.sheet->skipEmpty;
    ordered_json tiles = ordered_json::array();
    for (const SheetTile& tile : manifest.sheet->tiles) {
      ordered_json entry;
      entry["row"] = tile.row;
      entry["column"] = tile.column;
      if (tile.cell)
        entry["cell"] = *tile.cell;
      else
        entry["leftOut"] = "empty";
      tiles.push_back(std::move(entry));
    }
    sheet["tiles"] = std::move(tiles);
    document["sheet"] = std::move(sheet);
  }
  // One cell (and one tile) per line: readable, and a diff of two manifests shows which cells
  // changed.
  std::string text = "{\n";
  bool first = true;
  for (const auto& [key, value] : document.items()) {
    if (!first) text += ",\n";
    first = false;
    text += "  " + ordered_json(key).dump() + ": ";
    if (key == "cells") {
      text += ListByLines(value, "  ");
    } else if (key == "sheet") {
      std::string fields;
      for (const auto& [field, part] : value.items())
        fields += (fields.empty() ? "" : ",") + ordered_json(field).dump() + ":" +
                  (field == "tiles" ? ListByLines(part, "  ") : part.dump());
      text += "{" + fields + "}";
    } else {
      text += value.dump();
    }
  }
  text += "\n}\n";
  return text;
}

process::Result<Manifest> ParseManifest(std::string_view text) {
  if (const std::optional<std::string> fault = ShapeFault(text)) return process::Error{*fault};
  ParsedManifest parsed = ParseDocument(text);
  const ordered_json& document = parsed.document;
  if (document.is_discarded()) return process::Error{"not valid JSON"};
  try {
    if (!document.is_object()) throw FieldError{"not a JSON object"};
    if (document.value("format", std::string()) != kManifestFormat)
      throw FieldError{"\"format\" is not \"" + std::string(kManifestFormat) + "\""};
    if (Integer(document, "version", 0, 1000, "") != kManifestVersion)
      throw FieldError{"\"version\" is not " + std::to_string(kManifestVersion)};
    Manifest manifest;
    if (const auto source = document.find("source");
        source != document.end() && source->is_string())
      manifest.source = source->get<std::string>();
    if (document.contains("fileLength"))
      manifest.fileLength = Integer(document, "fileLength", 0, INT32_MAX, "");
    manifest.byte0 = static_cast<std::uint8_t>(Integer(document, "byte0", 0, 255, ""));
    const auto bytes = document.find("bytes4to6");
    if (bytes == document.end() || !bytes->is_array() || bytes->size() != 3)
      throw FieldError{"\"bytes4to6\" is not a list of three bytes"};
    for (std::size_t i = 0; i < 3; ++i) {
      if (!(*bytes)[i].is_number_integer() || (*bytes)[i].get<std::int64_t>() < 0 ||
          (*bytes)[i].get<std::int64_t>() > 255)
        throw FieldError{"\"bytes4to6\" is not a list of three bytes"};
      manifest.bytes4to6[i] = (*bytes)[i].get<std::uint8_t>();
    }
    manifest.terminator =
        static_cast<std::int32_t>(Integer(document, "terminator", 0, cellcodec::kMaxOffset, ""));
    const auto cells = document.find("cells");
    if (cells == document.end() || !cells->is_array()) throw FieldError{"\"cells\" is not a list"};
    // The entries of each part taken, and the part freed, on the thread it was parsed by:
    // one by one they cost a third of the manifest's time. The first fault in table order is
    // the one said, as one pass would find it.
    std::vector<const ordered_json*> lists;
    if (parsed.parts.empty()) lists.push_back(&*cells);
    for (const ordered_json& part : parsed.parts) lists.push_back(&part);
    std::vector<std::size_t> firsts;
    std::size_t count = 0;
    for (const ordered_json* list : lists) {
      firsts.push_back(count);
      count += list->size();
    }
    manifest.cells.resize(count);
    std::vector<std::optional<std::string>> faults(lists.size());
    ForEachIndex(lists.size(), static_cast<int>(lists.size()), [&](std::size_t p) {
      try {
        for (std::size_t i = 0; i < lists[p]->size(); ++i)
          manifest.cells[firsts[p] + i] = CellOf((*lists[p])[i], firsts[p] + i);
      } catch (const FieldError& field) {
        faults[p] = field.what;
      } catch (const nlohmann::json::exception& json) {
        faults[p] = json.what();
      }
      if (!parsed.parts.empty()) parsed.parts[p] = ordered_json();
    });
    for (const std::optional<std::string>& fault : faults)
      if (fault) return process::Error{*fault};
    return manifest;
  } catch (const FieldError& field) {
    return process::Error{field.what};
  } catch (const nlohmann::json::exception& json) {
    return process::Error{json.what()};
  }
}

}  // namespace celltools
