// The demo cell file: a scene, a few sprites, and cells that show the viewer's corner cases.
#pragma once

#include <cstdint>
#include <vector>

namespace demo {

// The demo's cell bodies in table order; the same bytes on every call.
std::vector<std::vector<std::uint8_t>> DemoCells();

// The whole demo "cells.001".
std::vector<std::uint8_t> DemoCellFile();

}  // namespace demo
