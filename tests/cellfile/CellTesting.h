// Helpers for the cell file suites: an in-process console in a fresh directory, and cell
// names as the index holds them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "cellfile/CellIndex.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Screen.h"
#include "tests/support/ScreenCompare.h"
#include "tests/support/TestSupport.h"

namespace cellfile_testing {

// A console over the headless frontend, working in a temporary directory of its own.
struct InProcess {
  testing_support::TempDir dir;
  testing_support::ScopedChdir chdir{dir.Path()};
  platform::FileTable files;
  headless::HeadlessFrontend frontend{testing_support::InProcess()};
  platform::Console console{frontend, files};

  void WriteCells(const testing_support::Bytes& bytes) {
    testing_support::WriteFile(dir / "cells.001", bytes);
  }
  const platform::Screen& Screen() const { return console.GetScreen(); }
};

using testing_support::SameScreen;

// The number of pixels whose colour is not 0.
int LitPixels(const platform::Screen& screen);

using testing_support::CaseName;

// A name as the index stores it: blank-padded to 12.
std::string CellName(const std::string& digits);
// The same as an index entry holds it.
std::array<char, cellfile::kNameWidth> EntryName(const std::string& digits);

}  // namespace cellfile_testing
