// Export: every file written into a directory put in place whole (process/DirectoryBuild.h),
// the manifest last. A failure or a stop signal removes what this run created. The cells
// are encoded and written on a few threads, their results taken in table order.
#include "tools/Export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "codec/PaletteFiles.h"
#include "codec/RawCell.h"
#include "pc/Display.h"
#include "process/DirectoryBuild.h"
#include "process/Signals.h"
#include "tools/CellPng.h"
#include "tools/Manifest.h"
#include "tools/OutputFile.h"
#include "tools/Wording.h"
#include "tools/Workers.h"

namespace celltools {

namespace {

std::string CellFileName(const CellInfo& cell) {
  return CellStem(cell.index) + (cell.hasImage ? ".png" : ".bin");
}

// The names an export writes, the only ones it removes from a build it finds left over.
bool IsExportFileName(std::string_view name) {
  if (name == kManifestName) return true;
  for (std::string_view palette : cellcodec::kPaletteFileNames)
    if (name == palette) return true;
  if (name.size() < 9 || name.substr(0, 5) != "cell-") return false;
  const std::string_view end = name.substr(name.size() - 4);
  if (end != ".png" && end != ".bin") return false;
  for (char c : name.substr(5, name.size() - 9))
    if (c < '0' || c > '9') return false;
  return true;
}

// What a build inside an existing directory is named after.
constexpr std::string_view kInsideStem = "export";

// Runs `undo` when the scope is left by an exception while `armed`.
struct UndoOnThrow {
  const std::function<void()> undo;
  bool armed = true;
  const int exceptions = std::uncaught_exceptions();
  explicit UndoOnThrow(std::function<void()> then) : undo(std::move(then)) {}
  UndoOnThrow(const UndoOnThrow&) = delete;
  UndoOnThrow& operator=(const UndoOnThrow&) = delete;
  ~UndoOnThrow() {
    if (armed && std::uncaught_exceptions() > exceptions) undo();
  }
};

std::string WithoutTrailingSlashes(const std::string& directory) {
  std::size_t end = directory.size();
  while (end > 1 && directory[end - 1] == '/') --end;
  return directory.substr(0, end);
}

}  // namespace

Bytes RawCellBytes(const CellFile& file, const CellInfo& cell) {
  return cellcodec::ExportedRawCell(file.bytes, cell.entry.offset, cell.sliceEnd, cell.header,
                                    pc::kGraphicsHeight);
}

ExportResult ExportCells(const CellFile& file, const std::string& directory, bool replace,
                         const Progress& progress, int workers,
                         const std::optional<ManifestSheet>& sheet) {
  ExportResult result;
  const std::vector<CellInfo> cells = DescribeCells(file);
  const std::string manifestPath = process::JoinPath(directory, std::string(kManifestName));
  std::vector<std::string> paths;
  for (const CellInfo& cell : cells)
    paths.push_back(process::JoinPath(directory, CellFileName(cell)));
  // The palette files after the cells, the manifest last: the order they are written in.
  const std::vector<cellcodec::PaletteFile> palettes =
      cellcodec::PaletteFiles(pc::kGraphicsPalettePacked);
  for (const cellcodec::PaletteFile& palette : palettes)
    paths.push_back(process::JoinPath(directory, std::string(palette.name)));
  paths.push_back(manifestPath);

  struct stat directoryStatus {};
  const bool fresh = ::stat(directory.c_str(), &directoryStatus) != 0;
  if (!fresh && !S_ISDIR(directoryStatus.st_mode)) {
    result.errors.push_back(directory + " is not a directory");
    return result;
  }
  // In an existing directory, one look at each name: the cell file itself is never written
  // over, and nothing else without `replace`.
  std::vector<char> existed(paths.size(), 0);
  struct stat status {};
  if (!fresh) {
    const std::optional<process::FileId> source = process::IdOf(file.name);
    for (std::size_t k = 0; k < paths.size(); ++k) {
      const std::string& path = paths[k];
      if (::stat(path.c_str(), &status) != 0 && ::lstat(path.c_str(), &status) != 0) continue;
      existed[k] = 1;
      if (source == process::IdOf(status)) {
        result.errors.push_back(ReadByThisRun(path, file.name));
        return result;
      }
      if (std::string refusal = ReplaceRefusal(path); !refusal.empty()) {
        result.errors.push_back(std::move(refusal));
        return result;
      }
      if (!replace) {
        result.errors.push_back(path + " exists; use --force to replace it");
        return result;  // one is enough to say why nothing was written
      }
    }
  }
  // Everything is written into a hidden build first: beside a new directory, which it
  // becomes; beside an existing one, which it replaces; or inside an existing one that
  // cannot be replaced whole, whose files it then replaces one by one.
  process::DirectoryBuild build;
  build.what = "export";
  build.owns = IsExportFileName;
  // Files moved into an existing directory; those it did not have before go again on failure.
  std::vector<char> moved(paths.size(), 0);
  const auto undo = [&] {
    process::Abandon(build);
    for (std::size_t k = 0; k < paths.size(); ++k)
      if (moved[k] && !existed[k]) ::unlink(paths[k].c_str());
  };
  // Memory that runs out on the way (an exception) removes what this run built, as a failure
  // does, until the export is in place.
  UndoOnThrow undoOnThrow{undo};
  const std::string target = WithoutTrailingSlashes(directory);
  const std::size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  process::Result<process::Done> started = process::Done{};
  if (fresh) {
    started = process::MakeParents(target, build);
    if (started)
      started = process::StartBuild(slash == std::string::npos ? "."
                                    : slash == 0               ? "/"
                                                               : target.substr(0, slash),
                                    base, "cannot create directory " + directory, build);
  } else if (const std::optional<process::Beside> beside =
                 process::BesideOf(target, directoryStatus)) {
    if (const int locked = process::LockTarget(beside->real, build); locked != 0) {
      started = process::Error{WriteError(directory, locked)};
    } else {
      process::RemoveLeftOverBuilds(build, build.targetFd, std::string(kInsideStem), -1);
      build.targetName = beside->base;
      started =
          process::StartBuild(beside->parent, beside->base, "cannot write " + directory, build);
    }
    // The new directory is the old one's to the user: its owner, where this run may give
    // it (only root gives a directory to another user), and its permissions.
    if (started && ::fchown(build.fd, directoryStatus.st_uid, directoryStatus.st_gid) != 0) {
    }
    if (started && ::fchmod(build.fd, directoryStatus.st_mode & 07777) != 0)
      started = process::Error{"cannot write " + directory + ": " + SystemReason(errno)};
  } else {
    started =
        process::StartBuild(target, std::string(kInsideStem), "cannot write " + directory, build);
  }
  if (!started) {
    process::Abandon(build);
    result.errors.push_back(started.error);
    return result;
  }
  std::string error;

  Manifest manifest;
  manifest.source = file.name;
  manifest.fileLength = static_cast<std::int64_t>(file.bytes.size());
  manifest.byte0 = file.bytes[0];
  for (std::size_t i = 0; i < 3; ++i)
    manifest.bytes4to6[i] = 4 + i < file.bytes.size() ? file.bytes[4 + i] : 0;
  manifest.terminator = file.table.terminator;
  manifest.sheet = sheet;

  std::vector<std::string> names;
  for (const CellInfo& cell : cells) names.push_back(CellFileName(cell));
  for (const cellcodec::PaletteFile& palette : palettes) {
    names.emplace_back(palette.name);
    manifest.palettes.emplace_back(palette.name);
  }
  names.emplace_back(kManifestName);
  const auto fail = [&](std::string line) {
    undo();
    result.errors.push_back(std::move(line));
    return result;
  };

  // Each cell's file is encoded and written on a worker thread (the file system's work as
  // much as libpng's); what they did is taken in table order. None is flushed on its own:
  // the whole build goes to disk at once below.
  const process::Flush cellFlush = process::Flush::None;
  if (workers <= 0) {
    std::size_t pictureBytes = 0;
    for (const CellInfo& cell : cells)
      pictureBytes += cell.hasImage ? cellcodec::BodyBytes(cell.header)
                                    : static_cast<std::size_t>(SliceOf(file, cell).size());
    workers = WorkerCount(cells.size(), pictureBytes);
  }
  build.forEach = [workers](std::size_t count, const std::function<void(std::size_t)>& work) {
    ForEachIndex(count, workers, work);
  };
  std::vector<std::string> cellErrors(cells.size());
  std::map<std::string, int> rawReasons;
  ProduceInOrder(
      cells.size(), workers,
      [&](std::size_t k) {
        const CellInfo& cell = cells[k];
        const process::Result<Bytes> bytes =
            cell.hasImage ? EncodeCellBytesPng(BytesFrom(file, cell.entry.offset))
                          : RawCellBytes(file, cell);
        if (!bytes) {
          cellErrors[k] = "cannot write " + paths[k] + ": " + bytes.error;
        } else if (const auto written =
                       WriteNewFileAt(build.fd, names[k], paths[k], *bytes, cellFlush);
                   !written) {
          cellErrors[k] = written.error;
        }
      },
      [&](std::size_t k) {
        const CellInfo& cell = cells[k];
        if (error = std::move(cellErrors[k]); !error.empty()) return false;
        if (cell.hasImage) {
          ++result.images;
        } else {
          ++result.raw;
          ++rawReasons[std::string(RawReason(cell))];
        }
        manifest.cells.push_back(
            {cell.entry.offset, cell.entry.size, cell.header, CellFileName(cell)});
        if (progress) progress(cell.index + 1, static_cast<int>(cells.size()));
        process::StopAtStage("export-cell");
        return true;
      });
  if (error.empty() && process::QuitSignalled()) error = InterruptedError();
  if (!error.empty()) return fail(std::move(error));

  for (std::size_t k = 0; k < palettes.size(); ++k) {
    const std::size_t at = cells.size() + k;
    const std::string& text = palettes[k].text;
    if (const auto written = WriteNewFileAt(
            build.fd, names[at], paths[at],
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
            process::Flush::None);
        !written)
      return fail(written.error);
  }
  const std::string json = ManifestJson(manifest);
  if (const auto written =
          WriteNewFileAt(build.fd, names.back(), manifestPath,
                         std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()),
                         process::Flush::None);
      !written)
    return fail(written.error);
  // Every file of the build, the manifest last written, on disk before the build is put in
  // place (the rename, and the directory's fsync after it). One syncfs of the file system
  // costs a few milliseconds where an fsync of each file waits for the disk once a file: 20
  // times the export of 3,276 small cells on ext4. It also writes out whatever else on that
  // file system waits to be written.
  if (::syncfs(build.fd) != 0) return fail(WriteError(directory, errno));
  process::StopAtStage("export-complete");
  if (process::QuitSignalled()) return fail(InterruptedError());
  process::Result<process::Done> finished = process::Done{};
  if (fresh) {
    finished = process::FinishBuild(directory, base, build);
  } else if (build.targetFd >= 0) {
    std::map<std::string, bool> replaced;
    for (std::size_t k = 0; k < names.size(); ++k) replaced[names[k]] = existed[k] != 0;
    int unsupported = 0;
    finished = process::ExchangeBuild(directory, replaced, build, unsupported);
    if (!finished && unsupported != 0)
      finished = process::MoveBuildIn(names, paths, existed, build.targetFd, build, moved);
  } else {
    finished = process::MoveBuildIn(names, paths, existed, build.parentFd, build, moved);
  }
  if (!finished) {
    if (fresh) {
      result.errors.push_back(finished.error);
      return result;
    }
    return fail(finished.error);
  }
  undoOnThrow.armed = false;

  result.summary = "exported " + Counted(static_cast<std::int64_t>(cells.size()), "cell") + " of " +
                   file.name + " to " + directory + ": " + Counted(result.images, "image") + ", " +
                   std::to_string(result.raw) + " raw";
  if (!rawReasons.empty()) {
    result.summary += " (";
    bool first = true;
    for (const auto& [reason, count] : rawReasons) {
      result.summary += (first ? "" : ", ") + std::to_string(count) + " " + reason;
      first = false;
    }
    result.summary += ")";
  }
  return result;
}

}  // namespace celltools
