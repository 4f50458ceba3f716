// The demo cell file: a scene, a few sprites, and cells that show the viewer's corner cases.
#pragma once

#include <vector>

#include "cellfile/CellFileBuilder.h"

namespace demo {

// The demo's cells in table order; the same on every call.
std::vector<cellfile::CellData> DemoCells();

// The whole demo "cells.001".
cellfile::Bytes DemoCellFile();

}  // namespace demo
