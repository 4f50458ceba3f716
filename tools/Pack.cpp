// Packing. Every input problem is collected before anything is written, so that one run
// names every bad file at once; the caller writes the result atomically.
#include "tools/Pack.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <functional>
#include <limits>
#include <set>

#include "codec/RawCell.h"
#include "pc/Display.h"
#include "process/WholeFile.h"
#include "tools/CellSource.h"
#include "tools/Manifest.h"
#include "tools/OutputFile.h"
#include "tools/Wording.h"
#include "tools/Workers.h"

namespace celltools {

namespace {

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

// The error for a file of `count` cells when a cell file cannot hold that many (or none).
std::string TooManyCells(const std::string& out, std::size_t count) {
  const std::string cannot = "cannot write " + out + ": ";
  if (count == 0) return cannot + "no cells; a cell file needs at least one";
  return cannot + Counted(static_cast<std::int64_t>(count), "cell") +
         "; a cell file holds at most " + Thousands(cellcodec::kMaxCells);
}

// The error for a layout that does not fit a cell file, nothing when it fits.
std::optional<std::string> LayoutFault(const cellcodec::FilePlan& plan, const std::string& out) {
  const std::string cannot = "cannot write " + out + ": ";
  switch (plan.status) {
    case cellcodec::FilePlan::Status::Ok:
      return std::nullopt;
    case cellcodec::FilePlan::Status::PastLargestOffset:
      return cannot + "cell " + std::to_string(plan.offsets.size()) + " would start at offset " +
             Thousands(plan.length) + ", past " + Thousands(cellcodec::kMaxOffset);
    case cellcodec::FilePlan::Status::TooLong:
      return cannot + "it would be " + Thousands(plan.length) + " bytes, over 2 GiB";
  }
  return std::nullopt;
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

void LayOut(const CellLayout& layout, const std::string& out, PackResult& result) {
  const std::size_t count = layout.cells.size();
  if (count == 0 || count > static_cast<std::size_t>(cellcodec::kMaxCells)) {
    result.errors.push_back(TooManyCells(out, count));
    return;
  }
  const cellcodec::FilePlan plan = cellcodec::PlanFile(layout.cells);
  if (const std::optional<std::string> fault = LayoutFault(plan, out)) {
    result.errors.push_back(*fault);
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

namespace {

// One cell's file as a pack reads it: `name` in the directory the pack reads from.
struct PackSource {
  std::string name;
  std::string shown;                            // the path messages name
  bool image = false;                           // a PNG, else the cell's raw bytes
  std::optional<cellcodec::CellHeader> header;  // the manifest's words, if it gives them
};

// Where a pack reads its sources from, and what it must not take as a cell.
struct PackPlace {
  int directoryFd = AT_FDCWD;
  bool beneath = false;  // names must resolve inside the directory
  std::optional<process::FileId> manifestId;
  std::string manifestPath;  // empty for images named on the command line
};

// What follows an error reading cell `k`'s file: " (cell 3 of exs/cells.json)", or nothing.
std::string Where(const PackPlace& place, std::size_t k) {
  if (place.manifestPath.empty()) return "";
  return " (cell " + std::to_string(k) + " of " + place.manifestPath + ")";
}

// Under its own name or another: a manifest is no cell.
bool NamesManifest(const PackPlace& place, const process::FileId& id, std::size_t k,
                   PackResult& result) {
  if (!place.manifestId || id != *place.manifestId) return false;
  result.errors.push_back(place.manifestPath + ": cell " + std::to_string(k) +
                          " names the manifest itself as its file");
  return true;
}

// A raw cell's header bytes: its file's first bytes, the manifest's words for any the file is
// too short to have, as the viewer read them.
void CompleteHeader(Bytes& bytes, const std::optional<cellcodec::CellHeader>& header) {
  if (bytes.size() >= cellcodec::kHeaderBytes) return;
  Bytes words;
  cellcodec::AppendHeader(words, header.value_or(cellcodec::CellHeader{}));
  bytes.insert(bytes.end(), words.begin() + static_cast<std::ptrdiff_t>(bytes.size()), words.end());
}

// The bytes a raw cell of `bytes` takes in the new file: what the viewer reads of it is
// written out, except for the last cell, whose rows past the end read as zeros.
std::size_t RawCellBytes(const Bytes& bytes, bool last) {
  return cellcodec::PackedRawLength(bytes, last, pc::kGraphicsHeight);
}

// A file small enough that measuring it reads it whole, which spares a second open: most
// cells' PNGs are smaller, and all of them together stay within a few MB.
constexpr std::size_t kReadWholeAtMost = 4096;

// What measuring a cell's file found.
struct Measure {
  std::int64_t cellBytes = 0;  // what the cell takes at least in the new file
  process::FileId id;
  std::optional<Bytes> whole;                // the file, when it was small enough to be read whole
  std::optional<process::InputHandle> open;  // the file, still open, when it was not
};

// What cell `k` will take in the new file, known from its file's size and its first bytes:
// a PNG's header gives its picture's size. At least that many; 0 when its file cannot be read
// (its error then in `result`) or its size is not known before it is decoded.
Measure MeasureCell(const PackPlace& place, const PackSource& source, std::size_t k, bool last,
                    PackResult& result) {
  Measure measure;
  process::Result<process::InputHandle> input = process::OpenInput(
      place.directoryFd, source.name, source.shown, place.beneath, kMaxInputBytes);
  if (!input) {
    result.errors.push_back(input.error + Where(place, k));
    return measure;
  }
  measure.id = input->id;
  const std::size_t needed = source.image ? 8 + 8 + 13 : cellcodec::kHeaderBytes;
  Bytes head(std::max(needed, std::min(static_cast<std::size_t>(input->size), kReadWholeAtMost)));
  const ssize_t got = ::pread(input->fd, head.data(), head.size(), 0);
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  if (static_cast<std::int64_t>(head.size()) == input->size ||
      NamesManifest(place, input->id, k, result))
    ::close(input->fd);
  else
    measure.open = *input;
  if (!result.errors.empty()) return measure;
  if (static_cast<std::int64_t>(head.size()) == input->size) measure.whole = head;
  if (!source.image) {
    head.resize(std::min(head.size(), cellcodec::kHeaderBytes));
    CompleteHeader(head, source.header);
    measure.cellBytes = static_cast<std::int64_t>(
        std::max(RawCellBytes(head, last), static_cast<std::size_t>(input->size)));
    return measure;
  }
  const process::Result<cellcodec::Extent> size = PngSize(head);
  if (!size || size->width % 8 != 0) return measure;  // refused once decoded, in its own words
  const cellcodec::CellHeader header{0, static_cast<std::int16_t>(size->width / 2),
                                     static_cast<std::int16_t>(size->height)};
  measure.cellBytes =
      static_cast<std::int64_t>(cellcodec::kHeaderBytes + cellcodec::BodyBytes(header));
  return measure;
}

// The cell `k` of `source` made into its bytes in `cell`, from the file read whole when
// measuring it or read now.
void ReadCell(const PackPlace& place, const PackSource& source, std::size_t k, bool last,
              Measure& measure, Bytes& cell, PackResult& result) {
  process::FileId id = measure.id;
  Bytes bytes;
  if (measure.whole) {
    bytes = std::move(*measure.whole);
  } else {
    process::Result<Bytes> read = process::ReadInputFileAt(
        place.directoryFd, source.name, source.shown, place.beneath, kMaxInputBytes, &id);
    if (!read) {
      result.errors.push_back(read.error + Where(place, k));
      return;
    }
    bytes = std::move(*read);
  }
  result.inputs.push_back({source.shown, id});
  if (NamesManifest(place, id, k, result)) return;
  if (source.image) {
    ImageCell(source.shown, bytes, source.header, static_cast<int>(k), cell, result);
    return;
  }
  // Raw bytes are the cell as it was; a file shorter than a header gets the manifest's
  // words for the rest, as the viewer read them.
  if (bytes.size() < cellcodec::kHeaderBytes) CompleteHeader(bytes, source.header);
  // The bytes are the cell and win, but words edited in one place and not the other are
  // worth a word.
  if (const cellcodec::CellHeader words = cellcodec::ReadHeader(bytes);
      source.header && words != *source.header)
    result.notes.push_back("cell " + std::to_string(k) + ": " + source.shown + "'s header words (" +
                           WordsText(words) + ") differ from " + place.manifestPath + "'s (" +
                           WordsText(*source.header) + "); the file's are kept");
  bytes.resize(RawCellBytes(bytes, last), 0);
  cell = std::move(bytes);
  ++result.raw;
}

// What the cells made before the layout is known to fit may keep in all: as much as a cell
// file of pictures can hold.
constexpr std::int64_t kKeptBeforeTheLayout =
    cellcodec::kMaxOffset + cellcodec::kHeaderBytes + std::int64_t{kMaxSide} * kMaxSide / 4;

// The cells of `sources` laid out as `out`. Every file is opened and what its cell will take
// measured, so that files that cannot fit are refused before they are decoded; a small file
// is read whole then and its cell made at once, while what those cells keep stays within a
// cell file's size. Then the other cells are read and made, and only their new bytes kept.
// `alongside` runs on one of the threads while the files are measured.
void PackSources(const PackPlace& place, const std::vector<PackSource>& sources,
                 const std::string& out, CellLayout& layout, PackResult& result,
                 const std::function<void()>& alongside = {}) {
  const std::size_t count = sources.size();
  if (count > static_cast<std::size_t>(cellcodec::kMaxCells)) {
    result.errors.push_back(TooManyCells(out, count));
    return;
  }
  // Sized by the pictures the manifest's words describe, where it gives them.
  const auto pictureBytes = [&sources](auto indices) {
    std::size_t bytes = 0;
    for (const std::size_t k : indices)
      if (sources[k].header) bytes += cellcodec::BodyBytes(*sources[k].header);
    return bytes;
  };
  std::vector<std::size_t> all(count);
  for (std::size_t k = 0; k < count; ++k) all[k] = k;
  const int workers = WorkerCount(count, pictureBytes(all));
  std::vector<PackResult> each(count);
  std::vector<Measure> measures(count);
  std::vector<char> made(count, 0);
  std::atomic<std::int64_t> kept{0};
  layout.cells.resize(count);
  ForEachIndex(count + 1, workers, [&](std::size_t job) {
    if (job == count) {
      if (alongside) alongside();
      return;
    }
    const std::size_t k = job;
    Measure& measure = measures[k];
    measure = MeasureCell(place, sources[k], k, k + 1 == count, each[k]);
    // A larger file is read on from its open descriptor while its cell fits what may be kept
    // (it is not opened a second time), else closed and read once the layout is known.
    const bool known = measure.whole || (measure.open && measure.cellBytes > 0);
    if (!known || !each[k].errors.empty() ||
        kept.fetch_add(measure.cellBytes) + measure.cellBytes > kKeptBeforeTheLayout) {
      if (known && each[k].errors.empty()) kept.fetch_sub(measure.cellBytes);
      if (measure.open) ::close(measure.open->fd);
      measure.open.reset();
      return;
    }
    if (measure.open) {
      process::Result<Bytes> read =
          process::ReadInput(*measure.open, sources[k].shown, kMaxInputBytes);
      ::close(measure.open->fd);
      measure.open.reset();
      if (!read) {
        each[k].errors.push_back(read.error + Where(place, k));
        return;
      }
      measure.whole = std::move(*read);
    }
    ReadCell(place, sources[k], k, k + 1 == count, measure, layout.cells[k], each[k]);
    made[k] = 1;
  });
  std::vector<std::int64_t> sizes;
  sizes.reserve(count);
  for (const Measure& measure : measures) sizes.push_back(measure.cellBytes);
  if (const std::optional<std::string> fault = LayoutFault(cellcodec::PlanFile(sizes), out)) {
    Gather(each, result);
    result.errors.push_back(*fault);
    return;
  }
  std::vector<std::size_t> left;
  for (std::size_t k = 0; k < count; ++k)
    if (made[k] == 0 && each[k].errors.empty()) left.push_back(k);
  ForEachIndex(left.size(), WorkerCount(left.size(), pictureBytes(left)), [&](std::size_t i) {
    const std::size_t k = left[i];
    ReadCell(place, sources[k], k, k + 1 == count, measures[k], layout.cells[k], each[k]);
  });
  Gather(each, result);
  if (result.errors.empty()) LayOut(layout, out, result);
  if (!result.errors.empty()) result.file.clear();
}

}  // namespace

PackResult PackDirectory(const std::string& directory, const std::string& out) {
  PackResult result;
  const std::string manifestPath = process::JoinPath(directory, std::string(kManifestName));
  PackPlace place;
  place.beneath = true;
  place.manifestPath = manifestPath;
  place.directoryFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (place.directoryFd < 0) {
    // In the words a read of the manifest through the missing directory would give.
    result.errors.push_back(errno == ENOENT
                                ? manifestPath + " does not exist"
                                : "cannot read " + manifestPath + ": " + SystemReason(errno));
    return result;
  }
  struct CloseDirectory {
    int fd;
    ~CloseDirectory() { ::close(fd); }
  } closeDirectory{place.directoryFd};
  process::FileId manifestId;
  process::Result<Bytes> manifestText =
      process::ReadInputFileAt(place.directoryFd, std::string(kManifestName), manifestPath, true,
                               kMaxManifestBytes, &manifestId);
  if (!manifestText) {
    result.errors.push_back(manifestText.error);
    return result;
  }
  const Bytes text = std::move(*manifestText);
  place.manifestId = manifestId;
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
  std::vector<PackSource> sources;
  sources.reserve(manifest->cells.size());
  for (const ManifestCell& entry : manifest->cells)
    sources.push_back({entry.file, process::JoinPath(directory, entry.file), IsPngName(entry.file),
                       entry.header});
  // The directory is listed while the cells are measured.
  std::optional<std::string> unnamed;
  PackSources(place, sources, out, layout, result,
              [&] { unnamed = UnnamedPngs(directory, manifestPath, *manifest); });
  if (unnamed) result.notes.push_back(std::move(*unnamed));
  return result;
}

PackResult PackImages(const std::vector<std::string>& images, const std::string& out) {
  PackResult result;
  CellLayout layout;
  std::vector<PackSource> sources;
  sources.reserve(images.size());
  for (const std::string& image : images) sources.push_back({image, image, true, {}});
  PackSources(PackPlace{}, sources, out, layout, result);
  return result;
}

}  // namespace celltools
