// Start-up: the banner and the presence check of the cell file.
#include <new>
#include <string>

#include "app/Browser.h"
#include "app/Startup.h"
#include "app/Viewer.h"
#include "platform/Failure.h"

namespace app {

using platform::Console;
using platform::FileTable;

std::int16_t FileExists(const std::string& fileName, FileTable& files) {
  const int f = files.FreeFileNumber();
  // Testing for the file never creates it: an absent name is simply absent.
  if (!files.OpenExisting(fileName, f)) return 0;
  const std::int32_t length = files.FileLength(f);
  files.CloseFile(f);
  if (length == 0) {
    files.DeleteFile(fileName);
    return 0;
  }
  return -1;
}

void RequireFile(const std::string& fileName, Console& console, FileTable& files) {
  if (FileExists(fileName, files) == -1) return;
  console.PrintText("File " + fileName + " does not exist.");
  console.EndLine();
  console.PrintText("Press any key to continue . . . ");
  console.EndLine();
  console.SetExitStatus(1);
  while (console.PollKey().empty()) {
  }
  console.EndProgram();
}

int RunViewer(Console& console, FileTable& files, const std::string& fileName) {
  try {
    try {
      console.PrintText("Quillmere. Dastrow. 01-02-2008.");
      console.EndLine();
      RequireFile(fileName, console, files);
      RunBrowser(console, files, fileName);
    } catch (const platform::Failure& failure) {
      console.ReportFailure(failure.what());
    } catch (const std::bad_alloc&) {
      console.ReportFailure(pc::message::OutOfMemory);
    }
  } catch (const platform::ProgramEnd& end) {
    return end.Status();
  }
  return 0;  // the browser never returns
}

}  // namespace app
