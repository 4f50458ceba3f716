// The table at a glance: one row per cell, as aligned text or as one JSON document.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tools/CellSource.h"

namespace celltools {

// A header line, then one row per cell: index, name, offset, size, check word, half width,
// row count, W, the image size (2W x rows) and the status.
std::string ListText(const CellListing& listing);
std::string ListText(const CellFile& file);

// {"file", "length", "terminator", "terminated", "cells": [...]}, the same fields per cell.
std::string ListJson(const CellListing& listing);
std::string ListJson(const CellFile& file);
// The same document handed to `write` in parts, as it is made.
void WriteListJson(const CellListing& listing, const std::function<void(std::string_view)>& write);

}  // namespace celltools
