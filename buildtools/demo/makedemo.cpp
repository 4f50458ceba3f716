// makedemo FILE: writes the demo cell file to FILE.
#include <cstdio>
#include <exception>

#include "buildtools/demo/DemoCells.h"
#include "tests/fixture/CellFileBuilder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: makedemo FILE\n");
    return 2;
  }
  try {
    fixture::SaveFile(argv[1], demo::DemoCellFile());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "makedemo: %s\n", error.what());
    return 1;
  }
  return 0;
}
