// Printing and statuses around the tools' procedures.
#include "tools/cells/Commands.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/TextOutput.h"
#include "tools/cells/CellSource.h"
#include "tools/cells/Export.h"
#include "tools/cells/List.h"
#include "tools/cells/OutputFile.h"
#include "tools/cells/Pack.h"
#include "tools/cells/Sheet.h"

namespace celltools {

namespace {

// Runs the list, export, sheet and pack commands, turning their results into printed lines and an
// exit status. The first three load the cell file and stop with status 1 if that fails; pack
// instead builds a new file from its sources. Errors go to standard error through Complain, while
// a listing or summary goes to standard output only after the work has succeeded. A progress bar
// lives just for the length of an export.
void Complain(const std::string& program, const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), line.c_str());
}

// Returns the failure status so that a command can report and leave in one statement. Callers with
// a single error wrap it in a vector to select this overload.
int Complain(const std::string& program, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) Complain(program, line);
  return 1;
}

// Standard output keeps its first write error; the program ends on it (platform::EndOutput):
// one line for a full disk, quietly for a reader that has gone.
void WriteOut(const std::string& text) {
  platform::StandardOutput().Write(text);
}

// A bar on standard error, once a run has taken over a second, when that is a terminal.
class ProgressBar {
 public:
  ProgressBar() : enabled_(::isatty(2) == 1), start_(std::chrono::steady_clock::now()) {}
  // Returns to the start of the line and erases it, but only if a bar was drawn, so that later
  // output starts on a clean line.
  ~ProgressBar() {
    if (shown_) std::fputs("\r\033[K", stderr);
  }
  void Update(int done, int total) {
    // Draws on multiples of 32 and on the last cell: a run of 100 updates at 32, 64, 96 and 100.
    if (!enabled_ || (done % 32 != 0 && done != total)) return;
    if (!shown_ && std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
    shown_ = true;
    constexpr int kWidth = 40;
    // Whole-number share of the 40 columns: 32 of 128 cells fill 10. A total of 0 counts as full,
    // which avoids dividing by zero.
    const int filled = total == 0 ? kWidth : done * kWidth / total;
    // The first precision cuts the row of hashes to `filled`, and the padded empty string makes up
    // the rest, so the bar keeps its width and overwrites the previous one.
    std::fprintf(stderr, "\r[%.*s%*s] %d/%d cells", filled,
                 "########################################", kWidth - filled, "", done, total);
    std::fflush(stderr);
  }

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

int ListCommand(const std::string& program, const std::string& file, bool json) {
  std::string error;
  const std::optional<CellFile> cells = LoadCellFile(file, error);
  if (!cells) return Complain(program, std::vector{error});
  WriteOut(json ? ListJson(*cells) : ListText(*cells));
  return 0;
}

int ExportCommand(const std::string& program, const std::string& file, const std::string& directory,
                  bool replace) {
  std::string error;
  const std::optional<CellFile> cells = LoadCellFile(file, error);
  if (!cells) return Complain(program, std::vector{error});
  ExportResult result;
  {
    // The inner block ends the bar's life before errors or the summary are printed.
    ProgressBar bar;
    result = ExportCells(*cells, directory, replace,
                         [&bar](int done, int total) { bar.Update(done, total); });
  }
  if (!result.errors.empty()) return Complain(program, result.errors);
  WriteOut(result.summary + "\n");
  return 0;
}

int SheetCommand(const std::string& program, const std::string& file, const std::string& out) {
  std::string error;
  const std::optional<CellFile> cells = LoadCellFile(file, error);
  if (!cells) return Complain(program, std::vector{error});
  std::string summary;
  // WriteSheet returns an empty string on success and fills `summary` through its reference.
  if (error = WriteSheet(*cells, out, summary); !error.empty())
    return Complain(program, std::vector{error});
  WriteOut(summary + "\n");
  return 0;
}

int PackCommand(const std::string& program, const std::string& out, bool replace,
                const std::vector<std::string>& sources) {
  // Only a lone directory is packed as an export; with several sources, each is passed on as an
  // image.
  const bool fromDirectory = sources.size() == 1 && IsDirectory(sources[0]);
  const PackResult result = fromDirectory ? PackDirectory(sources[0]) : PackImages(sources);
  if (!result.errors.empty()) return Complain(program, result.errors);
  // Compared before the output is written, and regardless of `replace`, so a source named as the
  // output is refused.
  for (const std::string& source : sources)
    if (SameFile(source, out)) return Complain(program, std::vector{"would write over " + source});
  // The packed file is complete in memory by now, so a packing error never touches the output.
  if (std::string error = WriteFileAtomically(out, result.file, replace); !error.empty())
    return Complain(program, std::vector{error});
  std::string summary = "wrote " + out + ": " + std::to_string(result.images + result.raw) +
                        " cells (" + std::to_string(result.images) + " images, " +
                        std::to_string(result.raw) + " raw), " +
                        std::to_string(result.file.size()) + " bytes";
  for (const std::string& note : result.notes) summary += "; " + note;
  WriteOut(summary + "\n");
  return 0;
}

}  // namespace celltools
