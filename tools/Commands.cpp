// Printing and statuses around the tools' procedures.
#include "tools/Commands.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "process/Signals.h"
#include "process/TextOutput.h"
#include "tools/CellSource.h"
#include "tools/Export.h"
#include "tools/List.h"
#include "tools/OutputFile.h"
#include "tools/Pack.h"
#include "tools/Sheet.h"
#include "tools/SheetImport.h"
#include "tools/Wording.h"

namespace celltools {

namespace {

void Complain(const std::string& program, const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), line.c_str());
}

// At most this many error lines: what is wrong shows in the first few, and a directory of
// 100,000 missing files would bury them.
constexpr std::size_t kErrorsShown = 10;

int Complain(const std::string& program, const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size() && i < kErrorsShown; ++i) Complain(program, lines[i]);
  if (lines.size() > kErrorsShown)
    Complain(program,
             Counted(static_cast<std::int64_t>(lines.size() - kErrorsShown), "more error") +
                 " not shown, " + Thousands(static_cast<std::int64_t>(lines.size())) + " in all");
  return 1;
}

// Standard output keeps its first write error; the program ends on it (process::EndOutput):
// one line for a full disk, quietly for a reader that has gone.
void WriteOut(const std::string& text) {
  process::StandardOutput().Write(text);
}

// A bar on standard error, once a run has taken over a second, when that is a terminal.
class ProgressBar {
 public:
  ProgressBar() : enabled_(::isatty(2) == 1), start_(std::chrono::steady_clock::now()) {}
  ~ProgressBar() {
    if (shown_) std::fputs("\r\033[K", stderr);
  }
  void Update(int done, int total) {
    if (!enabled_ || (done % 32 != 0 && done != total)) return;
    if (!shown_ && std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
    shown_ = true;
    constexpr int kWidth = 40;
    const int filled = total == 0 ? kWidth : done * kWidth / total;
    std::fprintf(stderr, "\r[%.*s%*s] %d/%d cells", filled,
                 "########################################", kWidth - filled, "", done, total);
    std::fflush(stderr);
  }

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
};

// A run that SIGINT, SIGTERM or SIGHUP cut short has cleaned up after itself by now; it ends
// by the signal, as it would have without catching it.
void EndIfStopped() {
  if (const int signalNumber = process::StopSignal(); signalNumber != 0)
    process::EndBySignal(signalNumber);
}

}  // namespace

int ListCommand(const std::string& program, const std::string& file, bool json) {
  const process::Result<CellListing> cells = LoadCellListing(file);
  if (!cells) return Complain(program, std::vector{cells.error});
  if (json)
    WriteListJson(*cells, [](std::string_view part) { process::StandardOutput().Write(part); });
  else
    WriteOut(ListText(*cells));
  return 0;
}

int ExportCommand(const std::string& program, const std::string& file, const std::string& directory,
                  bool replace, const std::optional<Grid>& grid, bool skipEmpty) {
  process::InstallStopSignals();
  CellFile cells;
  std::optional<ManifestSheet> sheet;
  std::vector<std::string> notes;  // the tiles left out, as cellpack counts them
  if (grid) {
    // The cells cellpack would make of the sheet, and which tile became which.
    PackResult packed = PackSheet(file, *grid, skipEmpty, directory);
    EndIfStopped();
    if (!packed.errors.empty()) return Complain(program, packed.errors);
    cells.name = file;
    cells.bytes = std::move(packed.file);
    cells.table = cellcodec::ParseTable(cells.bytes, static_cast<std::int64_t>(cells.bytes.size()));
    sheet = ManifestSheet{grid->width, grid->height, skipEmpty, std::move(packed.tiles)};
    notes = std::move(packed.notes);
  } else {
    process::Result<CellFile> loaded = LoadCellFile(file);
    if (!loaded) return Complain(program, std::vector{loaded.error});
    cells = std::move(*loaded);
  }
  ExportResult result;
  {
    ProgressBar bar;
    result = ExportCells(
        cells, directory, replace, [&bar](int done, int total) { bar.Update(done, total); }, 0,
        sheet);
  }
  EndIfStopped();
  if (!result.errors.empty()) return Complain(program, result.errors);
  for (const std::string& note : notes) result.summary += "; " + note;
  WriteOut(result.summary + "\n");
  return 0;
}

int SheetCommand(const std::string& program, const std::string& file, const std::string& out,
                 bool replace) {
  process::InstallStopSignals();
  const process::Result<CellFile> cells = LoadCellFile(file);
  if (!cells) return Complain(program, std::vector{cells.error});
  const process::Result<std::string> summary = WriteSheet(*cells, out, replace);
  EndIfStopped();
  if (!summary) return Complain(program, std::vector{summary.error});
  WriteOut(*summary + "\n");
  return 0;
}

int PackCommand(const std::string& program, const std::string& out, bool replace,
                const std::vector<std::string>& sources, const std::optional<Grid>& grid,
                bool skipEmpty, bool verbose) {
  process::InstallStopSignals();
  const bool fromDirectory = sources.size() == 1 && process::IsDirectory(sources[0]);
  const PackResult result = grid            ? PackSheet(sources.at(0), *grid, skipEmpty, out)
                            : fromDirectory ? PackDirectory(sources[0], out)
                                            : PackImages(sources, out);
  EndIfStopped();
  if (!result.errors.empty()) return Complain(program, result.errors);
  // Before the check for an existing OUT: --force would not help.
  if (const std::optional<process::FileId> target = process::IdOf(out))
    for (const InputFile& input : result.inputs)
      if (input.id == *target)
        return Complain(program, std::vector{ReadByThisRun(out, input.path)});
  const process::Result<process::Done> written = WriteFileAtomically(out, result.file, replace);
  EndIfStopped();
  if (!written) return Complain(program, std::vector{written.error});
  std::string summary = "wrote " + out + ": " + Counted(result.images + result.raw, "cell") + " (" +
                        Counted(result.images, "image") + ", " + std::to_string(result.raw) +
                        " raw), " + Counted(static_cast<std::int64_t>(result.file.size()), "byte");
  for (const std::string& note : result.notes) summary += "; " + note;
  if (verbose)
    for (const std::string& detail : result.details) summary += "\n" + detail;
  WriteOut(summary + "\n");
  return 0;
}

}  // namespace celltools
