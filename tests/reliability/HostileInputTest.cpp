// Hostile and unlucky input to cellpack, through the real binary: export directories whose
// links lead out of them, PNGs made to cost time and memory, manifests made to cost memory.
// Each row lays out its directory, runs cellpack there and checks its status, its output and
// that a refusal wrote nothing and changed nothing. Rows marked for it run under an
// address-space limit (prlimit --as) that the attack, left alone, would go far past: what
// must hold there is a clean refusal, never a crash or a kill.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/reliability/DirectorySnapshot.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/ToolPngs.h"

namespace {

namespace fs = std::filesystem;
using reliability_testing::Snapshot;
using testing_support::Bytes;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

// Far below what the attacks took (2.1 GB to 5.0 GB), far above what cellpack needs with
// a thread for each of 16 cores.
constexpr std::uint64_t kAddressSpace = std::uint64_t{2} << 30;

const std::string kLeadsOut =
    " is a link that leads out of its directory; only files inside it are read";

// A manifest of cells that name `files`, in that order.
std::string ManifestOf(const std::vector<std::string>& files) {
  std::ostringstream text;
  text << R"({"format": "cellview export", "version": 1, "byte0": 0, "bytes4to6": [0, 0, 0],)"
       << R"( "terminator": 16777215, "cells": [)";
  for (std::size_t k = 0; k < files.size(); ++k)
    text << (k == 0 ? "" : ", ") << R"({"file": ")" << files[k] << R"("})";
  text << "]}\n";
  return text.str();
}

std::vector<std::string> Repeated(const std::string& file, int count) {
  return std::vector<std::string>(static_cast<std::size_t>(count), file);
}

// "missing-0000.png" .. for `count` files that are not there.
std::vector<std::string> Missing(int count) {
  std::vector<std::string> files;
  for (int k = 0; k < count; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "missing-%04d.png", k);
    files.push_back(name);
  }
  return files;
}

// `count` bytes of `text` repeated, written straight to the file.
void WriteRepeated(const fs::path& path, const std::string& start, const std::string& text,
                   std::size_t count) {
  std::ofstream out(path, std::ios::binary);
  out << start;
  const std::string block = [&] {
    std::string many;
    while (many.size() < (1 << 16)) many += text;
    return many;
  }();
  for (std::size_t written = 0; written < count; written += block.size()) out << block;
}

// An 8-bit grey black picture of 8192 x 8192, 65 KB of PNG.
Bytes HugePicture() {
  return tools_testing::InflatingPng(8192, 8192, std::uint64_t{65} << 20);
}

using Layout = std::function<void(const fs::path& dir)>;

struct Attack {
  std::string name;
  Layout layout;
  std::vector<std::string> args;  // after cellpack, run in the laid-out directory
  bool limited = false;           // under kAddressSpace
  int status = 1;
  std::string out;                    // standard output
  std::vector<std::string> errFirst;  // the first lines of standard error, each exactly
  std::string errLast;                // and its last line, when not among them
  std::size_t errLines = 0;           // how many lines in all
};
std::ostream& operator<<(std::ostream& out, const Attack& attack) {
  return out << attack.name;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class HostileInput : public ::testing::TestWithParam<Attack> {};

TEST_P(HostileInput, IsRefusedCleanlyOrPackedAsItShould) {
  const Attack& attack = GetParam();
  TempDir dir;
  attack.layout(dir.Path());
  const auto before = Snapshot(dir.Path());

  std::vector<std::string> argv;
  // The sanitizer's own reservations leave no room for a limit: the row runs without one.
  if (attack.limited && !testing_support::kAddressSanitizer) {
    const std::string prlimit = testing_support::Which("prlimit");
    ASSERT_FALSE(prlimit.empty()) << "prlimit (util-linux) is not on PATH";
    argv = {prlimit, "--as=" + std::to_string(kAddressSpace), "--"};
  }
  argv.push_back(CELLPACK_BINARY);
  argv.insert(argv.end(), attack.args.begin(), attack.args.end());
  testing_support::RunOptions options;
  options.workingDirectory = dir.Path();
  options.timeout = std::chrono::seconds(20);  // a hang guard, not a speed measurement
  const RunResult result = testing_support::Run(argv, options);

  ASSERT_FALSE(result.timedOut) << "no end within 20 s";
  EXPECT_EQ(result.status, attack.status) << result.err;
  EXPECT_EQ(result.out, attack.out);
  const std::vector<std::string> lines = Lines(result.err);
  EXPECT_EQ(lines.size(), attack.errLines) << result.err;
  for (std::size_t i = 0; i < attack.errFirst.size() && i < lines.size(); ++i)
    EXPECT_EQ(lines[i], attack.errFirst[i]);
  if (!attack.errLast.empty() && !lines.empty()) {
    EXPECT_EQ(lines.back(), attack.errLast);
  }
  if (attack.status != 0) {
    EXPECT_EQ(Snapshot(dir.Path()), before) << "a refusal changed the directory";
  } else {
    EXPECT_TRUE(fs::is_regular_file(dir / "out.001"));
  }
}

// An export directory `ex` of `manifest` beside whatever `more` lays out.
Layout Export(
    std::string manifest, Layout more = [](const fs::path&) {}) {
  return [manifest, more](const fs::path& dir) {
    fs::create_directory(dir / "ex");
    WriteFile(dir / "ex" / "cells.json", manifest);
    more(dir);
  };
}

Layout File(std::string name, std::function<Bytes()> bytes) {
  return [name, bytes](const fs::path& dir) { WriteFile(dir / name, bytes()); };
}

Layout Link(std::string name, std::string target) {
  return [name, target](const fs::path& dir) { fs::create_symlink(target, dir / name); };
}

Layout Both(Layout first, Layout second) {
  return [first, second](const fs::path& dir) {
    first(dir);
    second(dir);
  };
}

const Bytes kRawCell(6, 0);  // check word, half width and rows all 0

Attack ClaimRow(const char (&type)[5]) {
  return {std::string(type) + "ChunkClaims2GB",
          File("claim.png", [&type] { return tools_testing::ClaimingPng(type); }),
          {"out.001", "claim.png"},
          true,
          1,
          "",
          {"cellpack: claim.png: damaged PNG image (its " + std::string(type) +
           " chunk claims 2147483647 bytes, but only 18 follow)"},
          "",
          1};
}

INSTANTIATE_TEST_SUITE_P(
    Pack, HostileInput,
    ::testing::Values(
        // Links in a directory someone handed over reach nothing outside it.
        Attack{"LinkToEtcPasswd",
               Export(ManifestOf({"a.bin", "shadow.bin"}),
                      Both(File("ex/a.bin", [] { return kRawCell; }),
                           Link("ex/shadow.bin", "/etc/passwd"))),
               {"out.001", "ex"},
               false,
               1,
               "",
               {"cellpack: ex/shadow.bin" + kLeadsOut + " (cell 1 of ex/cells.json)"},
               "",
               1},
        Attack{"LinkToProcSelfMaps",
               Export(ManifestOf({"maps.bin"}), Link("ex/maps.bin", "/proc/self/maps")),
               {"out.001", "ex"},
               false,
               1,
               "",
               {"cellpack: ex/maps.bin" + kLeadsOut + " (cell 0 of ex/cells.json)"},
               "",
               1},
        Attack{"RelativeLinkAboveTheDirectory",
               Export(ManifestOf({"cell.bin"}), Both(File("secret.bin", [] { return kRawCell; }),
                                                     Link("ex/cell.bin", "../secret.bin"))),
               {"out.001", "ex"},
               false,
               1,
               "",
               {"cellpack: ex/cell.bin" + kLeadsOut + " (cell 0 of ex/cells.json)"},
               "",
               1},
        Attack{"ManifestLinkedFromOutside",
               [](const fs::path& dir) {
                 WriteFile(dir / "other.json", ManifestOf({"a.bin"}));
                 fs::create_directory(dir / "ex");
                 WriteFile(dir / "ex" / "a.bin", kRawCell);
                 fs::create_symlink("../other.json", dir / "ex" / "cells.json");
               },
               {"out.001", "ex"},
               false,
               1,
               "",
               {"cellpack: ex/cells.json" + kLeadsOut},
               "",
               1},
        Attack{"FifoInTheDirectory",
               Export(ManifestOf({"cell.bin"}),
                      [](const fs::path& dir) {
                        ASSERT_EQ(::mkfifo((dir / "ex" / "cell.bin").c_str(), 0644), 0);
                      }),
               {"out.001", "ex"},
               false,
               1,
               "",
               {"cellpack: ex/cell.bin is not an ordinary file (cell 0 of ex/cells.json)"},
               "",
               1},
        // A link inside the directory, and a PNG the user names on the command line, are
        // followed as ever.
        Attack{"LinkInsideTheDirectory",
               Export(ManifestOf({"a.bin", "b.bin"}),
                      Both(File("ex/a.bin", [] { return kRawCell; }), Link("ex/b.bin", "a.bin"))),
               {"out.001", "ex"},
               false,
               0,
               "wrote out.001: 2 cells (0 images, 2 raw), 28 bytes\n",
               {},
               "",
               0},
        Attack{
            "PngNamedThroughALink",
            Both(File("real.png", [] { return HugePicture(); }),
                 [](const fs::path& dir) { fs::create_symlink(dir / "real.png", dir / "a.png"); }),
            {"out.001", "a.png"},
            true,
            0,
            "wrote out.001: 1 cell (1 image, 0 raw), 16,777,235 bytes\n",
            {},
            "",
            0},
        // Image data that inflates to 16 GiB behind an 8 x 8 picture: read to its rows' end.
        Attack{"PngInflatingTo16GiB",
               File("bomb.png",
                    [] { return tools_testing::InflatingPng(8, 8, std::uint64_t{16} << 30); }),
               {"out.001", "bomb.png"},
               false,
               0,
               "wrote out.001: 1 cell (1 image, 0 raw), 35 bytes\n",
               {},
               "",
               0},
        // Chunks that claim 2 GB in an 81-byte file.
        ClaimRow("tEXt"), ClaimRow("zTXt"), ClaimRow("iTXt"), ClaimRow("sPLT"),
        Attack{"ManifestNaming128Claims",
               Export(ManifestOf(Repeated("claim.png", 128)),
                      File("ex/claim.png", [] { return tools_testing::ClaimingPng("tEXt"); })),
               {"out.001", "ex"},
               true,
               1,
               "",
               {"cellpack: ex/claim.png: damaged PNG image (its tEXt chunk claims 2147483647 "
                "bytes, but only 18 follow)"},
               "cellpack: 118 more errors not shown, 128 in all",
               11},
        // What cannot fit a cell file is refused from the headers, before decoding.
        Attack{"ManifestNaming256HugePictures",
               Export(ManifestOf(Repeated("huge.png", 256)), File("ex/huge.png", HugePicture)),
               {"out.001", "ex"},
               true,
               1,
               "",
               {"cellpack: cannot write out.001: cell 1 would start at offset 16,778,000, past "
                "16,777,215"},
               "",
               1},
        Attack{"ManifestOf64MiBOfBrackets",
               Export("",
                      [](const fs::path& dir) {
                        WriteRepeated(dir / "ex" / "cells.json", "", "[", 64 << 20);
                      }),
               {"out.001", "ex"},
               true,
               1,
               "",
               {"cellpack: ex/cells.json: not a cell manifest: nested more than 16 levels deep"},
               "",
               1},
        Attack{"ManifestOf31MillionValues",
               Export("",
                      [](const fs::path& dir) {
                        WriteRepeated(dir / "ex" / "cells.json", "[", "0,", 62 << 20);
                      }),
               {"out.001", "ex"},
               true,
               1,
               "",
               {"cellpack: ex/cells.json: not a cell manifest: more than 1,048,576 values"},
               "",
               1},
        Attack{"ManifestOf100000MissingFiles",
               Export(ManifestOf(Missing(100'000))),
               {"out.001", "ex"},
               true,
               1,
               "",
               {"cellpack: cannot write out.001: 100,000 cells; a cell file holds at most 3,276"},
               "",
               1},
        Attack{"ManifestOf3276MissingFiles",
               Export(ManifestOf(Missing(3276))),
               {"out.001", "ex"},
               true,
               1,
               "",
               {"cellpack: ex/missing-0000.png does not exist (cell 0 of ex/cells.json)",
                "cellpack: ex/missing-0001.png does not exist (cell 1 of ex/cells.json)"},
               "cellpack: 3,266 more errors not shown, 3,276 in all",
               11}),
    testing_support::CaseName());

}  // namespace
