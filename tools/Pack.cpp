// Packing. Every input problem is collected before anything is written, so that one run
// names every bad file at once; the caller writes the result atomically.
#include "tools/Pack.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <limits>
#include <set>

#include "tools/CellSource.h"
#include "tools/Manifest.h"
#include "tools/OutputFile.h"
#include "tools/Wording.h"
#include "tools/Workers.h"

namespace celltools {

namespace {

std::string Join(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string ExtentText(const cellcodec::Extent& extent) {
  return std::to_string(extent.width) + "x" + std::to_string(extent.height);
}

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A picture's file, by its name as a paint program saves it: "cell-0001.png", "Title.PNG".
bool IsPngName(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return EndsWith(lower, ".png");
}

// 1 << 30 -> "1 GiB", 64 << 20 -> "64 MiB".
std::string SizeWords(std::int64_t bytes) {
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  return bytes % kGiB == 0 ? std::to_string(bytes / kGiB) + " GiB"
                           : std::to_string(bytes >> 20) + " MiB";
}

std::string WordsText(const cellcodec::CellHeader& header) {
  return std::to_string(header.checkWord) + ", " + std::to_string(header.halfWidth) + ", " +
         std::to_string(header.rowCount);
}

// The note for PNGs beside the manifest that it does not name: most likely pictures meant
// to be packed, which a user must not find silently left out.
std::optional<std::string> UnnamedPngs(const std::string& directory,
                                       const std::string& manifestPath, const Manifest& manifest) {
  std::set<std::string> named;
  for (const ManifestCell& cell : manifest.cells) named.insert(cell.file);
  std::vector<std::string> unnamed;
  DIR* listing = ::opendir(directory.c_str());
  if (!listing) return std::nullopt;
  while (const dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (entry->d_type != DT_DIR && IsPngName(name) && !named.contains(name))
      unnamed.push_back(std::move(name));
  }
  ::closedir(listing);
  if (unnamed.empty()) return std::nullopt;
  std::sort(unnamed.begin(), unnamed.end());
  constexpr std::size_t kNamedAtMost = 5;
  std::string note = manifestPath + " does not name " +
                     Counted(static_cast<std::int64_t>(unnamed.size()), "PNG") +
                     " of its directory, left out: ";
  for (std::size_t i = 0; i < unnamed.size() && i < kNamedAtMost; ++i)
    note += (i == 0 ? "" : ", ") + unnamed[i];
  if (unnamed.size() > kNamedAtMost)
    note += " and " + Thousands(static_cast<std::int64_t>(unnamed.size() - kNamedAtMost)) + " more";
  return note;
}

// The cells' own results, in table order.
void Gather(std::vector<PackResult>& each, PackResult& result) {
  for (PackResult& cell : each) {
    result.errors.insert(result.errors.end(), cell.errors.begin(), cell.errors.end());
    result.notes.insert(result.notes.end(), cell.notes.begin(), cell.notes.end());
    result.inputs.insert(result.inputs.end(), cell.inputs.begin(), cell.inputs.end());
    result.images += cell.images;
    result.raw += cell.raw;
  }
}

}  // namespace

process::Result<Bytes> ReadInputFile(const std::string& path, std::int64_t limit,
                                     process::FileId* id) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return process::Error{errno == ENOENT ? path + " does not exist"
                                          : "cannot read " + path + ": " + SystemReason(errno)};
  Bytes bytes;
  struct stat status {};
  std::string error;
  if (::fstat(fd, &status) != 0) {
    error = "cannot read " + path + ": " + SystemReason(errno);
  } else if (!S_ISREG(status.st_mode)) {
    error = path + " is not an ordinary file";
  } else if (status.st_size > limit) {
    error = path + " is too large (over " + SizeWords(limit) + ")";
  } else {
    if (id) *id = process::IdOf(status);
    bytes.resize(static_cast<std::size_t>(status.st_size));
    if (const int failed = process::ReadToEnd(fd, bytes, static_cast<std::size_t>(limit));
        failed != 0)
      error = failed == EFBIG ? path + " is too large (over " + SizeWords(limit) + ")"
                              : "cannot read " + path + ": " + SystemReason(failed);
  }
  ::close(fd);
  if (!error.empty()) return process::Error{error};
  return bytes;
}

void LayOut(const CellLayout& layout, const std::string& out, PackResult& result) {
  const std::string cannot = "cannot write " + out + ": ";
  const std::size_t count = layout.cells.size();
  if (count == 0) {
    result.errors.push_back(cannot + "no cells; a cell file needs at least one");
    return;
  }
  if (count > static_cast<std::size_t>(cellcodec::kMaxCells)) {
    result.errors.push_back(cannot + Counted(static_cast<std::int64_t>(count), "cell") +
                            "; a cell file holds at most " + Thousands(cellcodec::kMaxCells));
    return;
  }
  const cellcodec::FilePlan plan = cellcodec::PlanFile(layout.cells);
  switch (plan.status) {
    case cellcodec::FilePlan::Status::Ok:
      break;
    case cellcodec::FilePlan::Status::PastLargestOffset:
      result.errors.push_back(cannot + "cell " + std::to_string(plan.offsets.size()) +
                              " would start at offset " + Thousands(plan.length) + ", past " +
                              Thousands(cellcodec::kMaxOffset));
      return;
    case cellcodec::FilePlan::Status::TooLong:
      result.errors.push_back(cannot + "it would be " + Thousands(plan.length) +
                              " bytes, over 2 GiB");
      return;
  }
  std::int32_t terminator = layout.terminator;
  if (!cellcodec::EndsTableOf(terminator, plan.offsets)) {
    const std::int32_t chosen = cellcodec::ChooseTerminator(plan.offsets);
    const auto clash = std::find(plan.offsets.begin(), plan.offsets.end(), terminator);
    result.notes.push_back("terminator " + std::to_string(terminator) +
                           (terminator == 0 ? " would end the table at once"
                                            : " equals the offset of cell " +
                                                  std::to_string(clash - plan.offsets.begin())) +
                           "; chose " + std::to_string(chosen));
    terminator = chosen;
  }
  result.file =
      cellcodec::WriteFile({layout.byte0, layout.bytes4to6}, terminator, plan, layout.cells);
}

bool ImageCell(const std::string& name, std::span<const std::uint8_t> png,
               const std::optional<cellcodec::CellHeader>& header, int index, Bytes& cell,
               PackResult& result) {
  process::Result<CellRows> image = DecodeCellPngRows(png);
  if (!image) {
    result.errors.push_back(name + ": " + image.error);
    return false;
  }
  const cellcodec::Extent extent = image->extent;
  cellcodec::CellHeader used{0, static_cast<std::int16_t>(extent.width / 2),
                             static_cast<std::int16_t>(extent.height)};
  if (header && cellcodec::ImageExtent(*header) == extent) {
    used = *header;
  } else if (header) {
    result.notes.push_back("cell " + std::to_string(index) + " is now " + ExtentText(extent) +
                           " (was " + ExtentText(cellcodec::ImageExtent(*header)) +
                           "): half width " + std::to_string(used.halfWidth) + ", " +
                           std::to_string(used.rowCount) + " rows" +
                           (header->checkWord != 0 ? ", check word 0" : ""));
  }
  cell = cellcodec::CellBytes(used, image->rows);
  ++result.images;
  return true;
}

PackResult PackDirectory(const std::string& directory, const std::string& out) {
  PackResult result;
  const std::string manifestPath = Join(directory, std::string(kManifestName));
  process::FileId manifestId;
  process::Result<Bytes> manifestText = ReadInputFile(manifestPath, kMaxManifestBytes, &manifestId);
  if (!manifestText) {
    result.errors.push_back(manifestText.error);
    return result;
  }
  const Bytes text = std::move(*manifestText);
  result.inputs.push_back({manifestPath, manifestId});
  const process::Result<Manifest> manifest =
      ParseManifest(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  if (!manifest) {
    result.errors.push_back(manifestPath + ": not a cell manifest: " + manifest.error);
    return result;
  }
  CellLayout layout;
  layout.byte0 = manifest->byte0;
  layout.bytes4to6 = manifest->bytes4to6;
  layout.terminator = manifest->terminator;
  const std::size_t count = manifest->cells.size();
  layout.cells.resize(count);
  std::vector<PackResult> each(count);
  std::optional<std::string> unnamed;
  // The directory is listed on one thread while the others read the cells.
  // Sized by the pictures the manifest's words describe, where it gives them.
  std::size_t pictureBytes = 0;
  for (const ManifestCell& entry : manifest->cells)
    if (entry.header) pictureBytes += cellcodec::BodyBytes(*entry.header);
  ForEachIndex(count + 1, WorkerCount(count, pictureBytes), [&](std::size_t job) {
    if (job == 0) {
      unnamed = UnnamedPngs(directory, manifestPath, *manifest);
      return;
    }
    const std::size_t k = job - 1;
    const ManifestCell& entry = manifest->cells[k];
    const std::string path = Join(directory, entry.file);
    process::FileId id;
    process::Result<Bytes> read = ReadInputFile(path, kMaxInputBytes, &id);
    if (!read) {
      each[k].errors.push_back(read.error + " (cell " + std::to_string(k) + " of " + manifestPath +
                               ")");
      return;
    }
    Bytes bytes = std::move(*read);
    each[k].inputs.push_back({path, id});
    // Under its own name or another: a manifest is no cell.
    if (id == manifestId) {
      each[k].errors.push_back(manifestPath + ": cell " + std::to_string(k) +
                               " names the manifest itself as its file");
      return;
    }
    if (IsPngName(entry.file)) {
      ImageCell(path, bytes, entry.header, static_cast<int>(k), layout.cells[k], each[k]);
      return;
    }
    // Raw bytes are the cell as it was; a file shorter than a header gets the manifest's
    // words for the rest, as the viewer read them.
    if (bytes.size() < cellcodec::kHeaderBytes) {
      const cellcodec::CellHeader words = entry.header.value_or(cellcodec::CellHeader{});
      const std::uint16_t values[3] = {static_cast<std::uint16_t>(words.checkWord),
                                       static_cast<std::uint16_t>(words.halfWidth),
                                       static_cast<std::uint16_t>(words.rowCount)};
      for (std::size_t i = bytes.size(); i < cellcodec::kHeaderBytes; ++i)
        bytes.push_back(static_cast<std::uint8_t>(values[i / 2] >> (8 * (i % 2))));
    }
    // The bytes are the cell and win, but words edited in one place and not the other are
    // worth a word.
    if (const cellcodec::CellHeader words = cellcodec::ReadHeader(bytes);
        entry.header && words != *entry.header)
      each[k].notes.push_back("cell " + std::to_string(k) + ": " + path + "'s header words (" +
                              WordsText(words) + ") differ from " + manifestPath + "'s (" +
                              WordsText(*entry.header) + "); the file's are kept");
    // Rows the viewer shows past the end of the old file read as zeros; in the new one
    // another cell may follow, so they are written out, except for the last cell.
    const auto viewed = static_cast<std::size_t>(ViewedBytes(cellcodec::ReadHeader(bytes)));
    if (k + 1 < count && bytes.size() < viewed) bytes.resize(viewed, 0);
    layout.cells[k] = std::move(bytes);
    ++each[k].raw;
  });
  Gather(each, result);
  if (unnamed) result.notes.push_back(std::move(*unnamed));
  if (result.errors.empty()) LayOut(layout, out, result);
  if (!result.errors.empty()) result.file.clear();
  return result;
}

PackResult PackImages(const std::vector<std::string>& images, const std::string& out) {
  PackResult result;
  CellLayout layout;
  layout.cells.resize(images.size());
  std::vector<PackResult> each(images.size());
  ForEachIndex(images.size(), WorkerCount(images.size()), [&](std::size_t k) {
    process::FileId id;
    process::Result<Bytes> read = ReadInputFile(images[k], kMaxInputBytes, &id);
    if (!read) {
      each[k].errors.push_back(read.error);
      return;
    }
    const Bytes bytes = std::move(*read);
    each[k].inputs.push_back({images[k], id});
    ImageCell(images[k], bytes, std::nullopt, static_cast<int>(k), layout.cells[k], each[k]);
  });
  Gather(each, result);
  if (result.errors.empty()) LayOut(layout, out, result);
  if (!result.errors.empty()) result.file.clear();
  return result;
}

PackResult PackSheet(const std::string& sheet, const Grid& grid, bool skipEmpty,
                     const std::string& out) {
  PackResult result;
  process::FileId id;
  process::Result<Bytes> read = ReadInputFile(sheet, kMaxInputBytes, &id);
  if (!read) {
    result.errors.push_back(read.error);
    return result;
  }
  const Bytes png = std::move(*read);
  result.inputs.push_back({sheet, id});
  const process::Result<cellcodec::Extent> size = PngSize(png);
  if (!size) {
    result.errors.push_back(sheet + ": " + size.error);
    return result;
  }
  // The size is known from the header alone: a sheet that does not divide is refused before
  // its pixels are read.
  const bool wholeAcross = size->width % grid.width == 0 && size->width > 0;
  const bool wholeDown = size->height % grid.height == 0 && size->height > 0;
  if (!wholeAcross || !wholeDown) {
    std::string nearest = "; the nearest ";
    if (!wholeAcross) nearest += "widths that fit are " + NearestMultiples(size->width, grid.width);
    if (!wholeAcross && !wholeDown) nearest += ", the nearest ";
    if (!wholeDown)
      nearest += "heights that fit are " + NearestMultiples(size->height, grid.height);
    result.errors.push_back(sheet + ": " + std::to_string(size->width) + " x " +
                            std::to_string(size->height) + " pixels is not a whole number of " +
                            std::to_string(grid.width) + " x " + std::to_string(grid.height) +
                            " tiles" + nearest);
    return result;
  }
  const int columns = size->width / grid.width;
  const int rows = size->height / grid.height;
  if (!skipEmpty && static_cast<std::int64_t>(columns) * rows > cellcodec::kMaxCells) {
    result.errors.push_back(sheet + ": " + Thousands(static_cast<std::int64_t>(columns) * rows) +
                            " tiles of " + std::to_string(grid.width) + " x " +
                            std::to_string(grid.height) + "; a cell file holds at most " +
                            Thousands(cellcodec::kMaxCells));
    return result;
  }

  BadPixel bad;
  const process::Result<cellcodec::IndexedImage> image = DecodeCellPng(png, &bad);
  if (!image && bad.problem.empty()) {
    result.errors.push_back(sheet + ": " + image.error);
    return result;
  }
  if (!image) {
    // Named by the tile, which is what the artist looks for, and by the sheet's pixel.
    result.errors.push_back(sheet + ": the tile at row " + std::to_string(bad.y / grid.height) +
                            ", column " + std::to_string(bad.x / grid.width) + ": its pixel (" +
                            std::to_string(bad.x % grid.width) + ", " +
                            std::to_string(bad.y % grid.height) + "), (" + std::to_string(bad.x) +
                            ", " + std::to_string(bad.y) + ") of the sheet, " + bad.problem);
    return result;
  }

  CellLayout layout;
  const cellcodec::CellHeader header{0, static_cast<std::int16_t>(grid.width / 2),
                                     static_cast<std::int16_t>(grid.height)};
  cellcodec::IndexedImage tile{grid.width, grid.height,
                               std::vector<std::uint8_t>(std::size_t(grid.width) * grid.height)};
  int skipped = 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      for (int y = 0; y < grid.height; ++y) {
        const auto from = image->pixels.begin() +
                          static_cast<std::ptrdiff_t>(row * grid.height + y) * image->width +
                          column * grid.width;
        std::copy(from, from + grid.width, tile.pixels.begin() + std::ptrdiff_t{y} * grid.width);
      }
      if (skipEmpty && std::all_of(tile.pixels.begin(), tile.pixels.end(),
                                   [](std::uint8_t index) { return index == 0; })) {
        ++skipped;
        continue;
      }
      if (layout.cells.size() == static_cast<std::size_t>(cellcodec::kMaxCells)) {
        result.errors.push_back(
            sheet + ": more than " + Thousands(cellcodec::kMaxCells) + " tiles of " +
            std::to_string(grid.width) + " x " + std::to_string(grid.height) +
            " that are not empty; a cell file holds at most " + Thousands(cellcodec::kMaxCells));
        return result;
      }
      layout.cells.push_back(cellcodec::EncodeCell(header, tile));
    }
  }
  result.images = static_cast<int>(layout.cells.size());
  if (skipEmpty) result.notes.push_back(Counted(skipped, "empty tile") + " left out");
  if (layout.cells.empty()) {
    result.errors.push_back(sheet + ": every tile is empty; a cell file needs at least one cell");
    return result;
  }
  LayOut(layout, out, result);
  if (!result.errors.empty()) result.file.clear();
  return result;
}

}  // namespace celltools
