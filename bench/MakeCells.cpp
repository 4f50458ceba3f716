// make_bench_cells FILE COUNT WIDTH HEIGHT: a cell file of COUNT pictures of WIDTH x HEIGHT
// (WIDTH a multiple of 8), their pixels a fixed pattern, for whole-process measurements.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tests/fixture/CellFileBuilder.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_bench_cells FILE COUNT WIDTH HEIGHT\n");
    return 2;
  }
  const int count = std::atoi(argv[2]);
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);
  try {
    fixture::CellFileBuilder builder;
    for (int k = 0; k < count; ++k)
      builder.Add(fixture::PictureCell(static_cast<std::int16_t>(width / 2),
                                       static_cast<std::int16_t>(height),
                                       [k](int x, int y) { return (x / 3 + y + k) % 4; }));
    fixture::SaveFile(argv[1], builder.Build());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_bench_cells: %s\n", error.what());
    return 1;
  }
  return 0;
}
