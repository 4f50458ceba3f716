// The page's program: the viewer on the page frontend, in the directory where the page put
// the chosen file as cells.001.
#include <cstdio>
#include <exception>

#include "app/Viewer.h"
#include "frontends/page/PageFrontend.h"
#include "platform/Console.h"
#include "platform/Files.h"

int main() {
  int status = 1;
  try {
    web::PageFrontend frontend;
    platform::FileTable files;
    platform::Console console(frontend, files);
    status = app::RunViewer(console, files);
  } catch (const std::exception& unexpected) {
    std::fprintf(stderr, "cellview: internal error: %s\n", unexpected.what());
  }
  // The runtime keeps main's result to itself once the program has waited for a key.
  web::AnnounceExit(status);
  return status;
}
