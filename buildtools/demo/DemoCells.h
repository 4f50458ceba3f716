// The demo cell file: a scene, a few sprites, and cells that show the viewer's corner cases.
#pragma once

#include <vector>

#include "tests/fixture/CellFileBuilder.h"

namespace demo {

// The demo's cells in table order; the same on every call.
std::vector<fixture::CellData> DemoCells();

// The whole demo "cells.001".
fixture::Bytes DemoCellFile();

}  // namespace demo
