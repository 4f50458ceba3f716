// The modder's loop with no frontend of its own: the way to a cell, the screens held on it
// (at start, after a go-to, through a watched file's restart), when its keys apply, zoom
// and pan on the cell, the inspector's read-out and the status line.
#include "app/modder/Loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/Viewer.h"
#include "app/modder/LoopFrontend.h"
#include "app/modder/ReadOut.h"
#include "app/watch/Watch.h"
#include "frontends/headless/HeadlessFrontend.h"
#include "platform/Console.h"
#include "tests/fixture/CellFileBuilder.h"
#include "tests/support/TestSupport.h"

namespace {

using modder::Action;
using modder::Loop;
using modder::Rect;
using modder::Size;
using platform::KeyText;
namespace key = platform::key;

std::vector<KeyText> Way(int target, int count) {
  modder::GoToCellKeys way;
  way.Plan(target, count);
  std::vector<KeyText> keys;
  while (way.Pending()) keys.push_back(way.Next());
  return keys;
}

TEST(GoToCell, HomeThenOneRightPerCellStoppingAtTheLast) {
  EXPECT_EQ(Way(0, 8), (std::vector<KeyText>{key::Home}));
  EXPECT_EQ(Way(3, 8), (std::vector<KeyText>{key::Home, key::Right, key::Right, key::Right}));
  EXPECT_EQ(Way(50, 3), (std::vector<KeyText>{key::Home, key::Right, key::Right}));
  EXPECT_EQ(Way(-4, 3), (std::vector<KeyText>{key::Home}));
}

TEST(GoToCell, CellNumbersFromThePromptsDigits) {
  EXPECT_EQ(modder::CellNumber(""), std::nullopt);
  EXPECT_EQ(modder::CellNumber("0"), 0);
  EXPECT_EQ(modder::CellNumber("0042"), 42);
  EXPECT_EQ(modder::CellNumber("99999999999999999999"), std::numeric_limits<int>::max());
}

platform::Screen Graphics(std::uint8_t corner = 0) {
  platform::Screen screen;
  screen.SetMode(platform::ScreenMode::Graphics);
  screen.SetPixel(0, 0, corner);
  return screen;
}

// The inner frontend sees keys only after the way, a screen only when it is arrived at.
TEST(GoToCell, StartAtTypesBeforeTheFrontendsKeysAndHoldsTheScreensOnTheWay) {
  headless::HeadlessFrontend seen(testing_support::InProcess({key::Esc, ""}));
  Loop loop("cells.001");
  loop.StartAt(2);
  modder::LoopFrontend frontend(seen, loop);
  platform::KeyBuffer keys;
  std::vector<KeyText> typed;
  auto poll = [&] {
    EXPECT_EQ(frontend.PollUntilEvent(keys), platform::PollResult::Continue);
    typed.push_back(keys.Pop());
  };

  poll();  // before any cell: the frontend's own key
  frontend.CellShown({.count = 5});
  for (int k = 0; k < 3; ++k) {
    frontend.Present(Graphics());
    poll();
  }
  EXPECT_TRUE(seen.Presented().empty()) << "screens on the way are held";
  // The last key's screen comes before the next poll, and is the only one presented.
  frontend.Present(Graphics(3));
  poll();
  EXPECT_EQ(seen.Presented(), (std::vector<platform::Screen>{Graphics(3)}));
  EXPECT_EQ(typed, (std::vector<KeyText>{key::Esc, key::Home, key::Right, key::Right, ""}));
}

// A way whose last key changes nothing leaves the last screen held, presented at the poll.
TEST(GoToCell, TheHeldScreenIsPresentedWhenTheWayEnds) {
  headless::HeadlessFrontend seen(testing_support::InProcess({""}));
  Loop loop("cells.001");
  loop.StartAt(0);
  modder::LoopFrontend frontend(seen, loop);
  frontend.CellShown({.count = 5});
  frontend.Present(Graphics());
  platform::KeyBuffer keys;
  frontend.PollUntilEvent(keys);
  EXPECT_EQ(keys.Pop(), key::Home);
  EXPECT_TRUE(seen.Presented().empty());
  frontend.PollUntilEvent(keys);
  EXPECT_EQ(seen.Presented(), (std::vector<platform::Screen>{Graphics()}));
}

// The wrapper names the inner frontend's text listener: what is printed still reaches it.
TEST(GoToCell, TheLoopPassesThePrintedTextOn) {
  headless::HeadlessFrontend seen(testing_support::InProcess());
  Loop loop("cells.001");
  modder::LoopFrontend frontend(seen, loop);
  EXPECT_EQ(frontend.Listening().text, seen.Listening().text);
  EXPECT_EQ(frontend.Listening().cells, &frontend);
  platform::FileTable files;
  platform::Console console(frontend, files);
  console.PrintText("Quillmere.");
  console.EndLine();
  EXPECT_EQ(seen.Echoed(), "Quillmere.\n");
}

TEST(GoToCell, ThePromptTypesTheWayAndHoldsTheStatusLineUntilThere) {
  headless::HeadlessFrontend seen(testing_support::InProcess());
  Loop loop("cells.001");
  modder::LoopFrontend frontend(seen, loop);
  const Size view{960, 800};
  frontend.CellShown({.fileName = "cells.001",
                      .index = 0,
                      .count = 8,
                      .width = 320,
                      .height = 200,
                      .status = "shown"});
  frontend.Present(Graphics());
  const std::string first = loop.Status();
  EXPECT_TRUE(loop.Act(Action::OpenPrompt, view));
  EXPECT_TRUE(loop.Digit('1'));
  EXPECT_TRUE(loop.Digit('x')) << "the prompt takes every key, digits only into it";
  EXPECT_TRUE(loop.Act(Action::ZoomIn, view));
  EXPECT_EQ(loop.Status(), "cells.001 \u2014 go to cell: 1");
  EXPECT_TRUE(loop.Act(Action::Enter, view));
  EXPECT_FALSE(loop.PromptOpen());
  EXPECT_EQ(loop.NextTypedKey(), key::Home);
  EXPECT_EQ(loop.Status(), first) << "the line from before the way, while it is typed";
  EXPECT_EQ(loop.NextTypedKey(), key::Right);
  frontend.CellShown({.fileName = "cells.001",
                      .index = 1,
                      .count = 8,
                      .width = 320,
                      .height = 200,
                      .status = "shown"});
  EXPECT_EQ(loop.NextTypedKey(), std::nullopt);
  EXPECT_NE(loop.Status().find("cell 1 (8 cells)"), std::string::npos) << loop.Status();
}

// A watched file that changes once, at the poll asked, by `change` when there is one.
class ChangesOnce final : public app::watch::WatchedSource {
 public:
  explicit ChangesOnce(int atPoll, std::function<void()> change = {})
      : atPoll_(atPoll), change_(std::move(change)) {}
  void Prepare(platform::FileTable&) override {}
  bool Changed(platform::CellListener*) override {
    if (++polls_ != atPoll_) return false;
    if (change_) change_();
    return true;
  }
  void LogTo(std::FILE*) override {}

 private:
  int atPoll_;
  std::function<void()> change_;
  int polls_ = 0;
};

// From the restart to the cell again nothing is presented, the blank start-up screen and the
// banner included: the frame after the old picture is the new one.
TEST(Replay, NothingIsPresentedBetweenTheRestartAndTheCellAgain) {
  fixture::CellFileBuilder builder;
  for (int colour = 1; colour <= 3; ++colour)
    builder.Add(fixture::PictureCell(160, 200, [colour](int, int) { return colour; }));
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "cells.001", builder.Build());
  // Right, Right to cell 2; the change comes at the poll after; then Esc once back.
  headless::HeadlessFrontend seen(
      testing_support::InProcess({key::Right, key::Right, "", key::Esc}));
  Loop loop("cells.001");
  modder::LoopFrontend frontend(seen, loop);
  ChangesOnce source(3);
  EXPECT_EQ(app::watch::RunWatched(frontend, loop, source, (dir / "cells.001").string()), 0);

  std::vector<int> shown;  // the colour of each presented screen's corner, -1 for text
  for (const platform::Screen& screen : seen.Presented())
    shown.push_back(screen.Mode() == platform::ScreenMode::Text ? -1 : screen.Pixels()[0]);
  // Cells 0, 1, 2 (the banner is drawn over before the first poll); after the restart cell 2
  // again at once; then the end's text screen.
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 3, -1}));
}

// A frontend that shows the text as a screen, as a terminal does: the log of what it is told
// and shown, the keys those of a headless list.
class TextScreen final : public platform::Frontend, public platform::TextListener {
 public:
  explicit TextScreen(std::vector<KeyText> keys) : keys_(testing_support::InProcess(keys)) {}
  void Present(const platform::Screen& screen) override {
    log.push_back(screen.Mode() == platform::ScreenMode::Graphics ? "picture" : "text screen");
  }
  platform::PollResult Poll(platform::KeyBuffer& keys, std::chrono::milliseconds wait) override {
    return keys_.Poll(keys, wait);
  }
  platform::Listeners Listening() override { return {.text = this}; }
  bool Interactive() const override { return false; }
  void Report(std::string_view) override { log.push_back("report"); }
  void TextPrinted(std::string_view text, int, int) override {
    log.push_back("printed " + std::string(text));
  }
  void ModeChanged(platform::ScreenMode mode) override {
    log.push_back(mode == platform::ScreenMode::Graphics ? "graphics mode" : "text mode");
  }

  std::vector<std::string> log;

 private:
  headless::HeadlessFrontend keys_;
};

std::vector<std::string> After(const std::vector<std::string>& log, const std::string& entry) {
  const auto at = std::find(log.begin(), log.end(), entry);
  return at == log.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, log.end());
}

const std::string kBannerPrinted = "printed Quillmere. Dastrow. 01-02-2008.";

struct RestartCase {
  std::string name;
  bool removed;  // the file is gone, rather than changed
  int status;
  // What the frontend is told and shown from the change on, the program's end included.
  std::vector<std::string> after;
};
std::ostream& operator<<(std::ostream& os, const RestartCase& c) {
  return os << c.name;
}

class RestartText : public ::testing::TestWithParam<RestartCase> {};

// Back over the picture, the way there is not shown again: the frontend goes from the old
// picture to the new. A run that ends elsewhere is shown all of what it printed, in order.
TEST_P(RestartText, IsHeldWithTheScreensAndShownOnlyWhereTheRunEndsElsewhere) {
  fixture::CellFileBuilder builder;
  for (int colour = 1; colour <= 3; ++colour)
    builder.Add(fixture::PictureCell(160, 200, [colour](int, int) { return colour; }));
  testing_support::TempDir dir;
  const std::filesystem::path file = dir / "cells.001";
  testing_support::WriteFile(file, builder.Build());
  TextScreen seen({key::Right, key::Right, "", key::Esc});
  Loop loop("cells.001");
  modder::LoopFrontend frontend(seen, loop);
  ChangesOnce source(3, [&] {
    if (GetParam().removed) std::filesystem::remove(file);
    seen.log.push_back("changed");
  });
  EXPECT_EQ(app::watch::RunWatched(frontend, loop, source, file.string()), GetParam().status);

  // The first run as ever: the banner, then the pictures.
  const auto banner = std::find(seen.log.begin(), seen.log.end(), kBannerPrinted);
  ASSERT_NE(banner, seen.log.end());
  EXPECT_LT(banner - seen.log.begin(),
            std::find(seen.log.begin(), seen.log.end(), "picture") - seen.log.begin());
  std::vector<std::string> after = After(seen.log, "changed");
  // The missing file's lines are printed with its name in full.
  for (std::string& entry : after)
    if (entry.starts_with("printed File ")) entry = "printed File ...";
  EXPECT_EQ(after, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Restart, RestartText,
    ::testing::Values(
        RestartCase{"BackOverThePicture", false, 0, {"picture", "text mode", "text screen"}},
        RestartCase{"ToTheMissingFilesLines",
                    true,
                    1,
                    {"text mode", kBannerPrinted, "printed File ...",
                     "printed Press any key to continue . . . ", "text screen"}}),
    testing_support::CaseName());

platform::ShownCell Cell(int index, int width, int height, bool drawn = true) {
  return {.fileName = "cells.001",
          .index = index,
          .count = 8,
          .width = width,
          .height = height,
          .offset = 100,
          .status = drawn ? "shown" : "check failed",
          .drawn = drawn};
}

// A loop over a graphics screen, cell `cell` shown.
Loop Showing(const platform::ShownCell& cell, bool squarePixels = false) {
  Loop loop("cells.001", squarePixels);
  loop.CellShown(cell);
  loop.ScreenShown(Graphics());
  return loop;
}

TEST(ModderKeys, ApplyOnlyOverACellsPicture) {
  const Size view{960, 800};
  Loop none("cells.001");
  EXPECT_FALSE(none.Act(Action::ZoomIn, view)) << "before any cell";
  Loop text("cells.001");
  text.CellShown(Cell(0, 16, 16));
  EXPECT_FALSE(text.Act(Action::ZoomIn, view)) << "in text mode";
  Loop notice = Showing(Cell(0, 16, 16, false));
  EXPECT_FALSE(notice.Act(Action::OpenPrompt, view)) << "at a check-failure notice";
  Loop reported = Showing(Cell(0, 16, 16));
  reported.Reported();
  EXPECT_FALSE(reported.Act(Action::ZoomIn, view)) << "after a failure report";
  Loop picture = Showing(Cell(0, 16, 16));
  EXPECT_TRUE(picture.Act(Action::ZoomIn, view));
}

// Cells 1 and 3 of the demo sit in the screen's top-left corner: zoomed, they stay in view.
TEST(Zoom, ZoomsOnTheCellsOwnRectangle) {
  const Size view{960, 800};
  Loop loop = Showing(Cell(1, 16, 16));
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(loop.Act(Action::ZoomIn, view));
  // From fit (3 x 3) up three: 6 columns, 7 rows a pixel; the screen's corner at the view's.
  EXPECT_EQ(loop.ScaleShown(view), (modder::Scale{6, 7}));
  const Rect picture = loop.Placement(view);
  EXPECT_EQ(picture, (Rect{0, 0, 1920, 1400}));
  // The cell's pixels all in view.
  EXPECT_LE(16 * 6, view.width);
  EXPECT_LE(16 * 7, view.height);
}

TEST(Zoom, FitCellTakesTheLargestWholeFactorAndCentresIt) {
  const Size view{960, 800};
  Loop loop = Showing(Cell(1, 16, 16));
  ASSERT_TRUE(loop.Act(Action::FitCell, view));
  // 16 * 41 rows would not fit 800; 16 * 32 columns is the largest zoom.
  EXPECT_EQ(loop.ScaleShown(view), (modder::Scale{32, 38}));
  // In the screen's corner, the cell stays there: the view never goes past the screen's edge.
  EXPECT_EQ(loop.Placement(view), (Rect{0, 0, 320 * 32, 200 * 38}));
  ASSERT_TRUE(loop.Act(Action::Fit, view));
  EXPECT_FALSE(loop.Zoomed());
}

TEST(Zoom, NeverPastTheLimitNorBelowFit) {
  const Size view{960, 800};
  Loop loop = Showing(Cell(0, 320, 200));
  for (int k = 0; k < 40; ++k) loop.Act(Action::ZoomIn, view);
  EXPECT_EQ(loop.ScaleShown(view).columns, modder::kMaxZoom);
  for (int k = 0; k < 40; ++k) loop.Act(Action::ZoomOut, view);
  EXPECT_FALSE(loop.Zoomed());
  EXPECT_EQ(loop.Placement(view), (Rect{0, 0, 960, 800}));
}

TEST(Zoom, TheViewResetsOnAnotherCellUnlessKept) {
  const Size view{960, 800};
  Loop loop = Showing(Cell(0, 320, 200));
  loop.Act(Action::ZoomIn, view);
  loop.CellShown(Cell(0, 320, 200));
  EXPECT_TRUE(loop.Zoomed()) << "the same cell again (a reload) keeps it";
  loop.CellShown(Cell(1, 320, 200));
  EXPECT_FALSE(loop.Zoomed());
  loop.Act(Action::ZoomIn, view);
  ASSERT_TRUE(loop.Act(Action::ToggleKeep, view));
  loop.CellShown(Cell(2, 320, 200));
  EXPECT_TRUE(loop.Zoomed());
  EXPECT_NE(loop.Status().find("view kept"), std::string::npos) << loop.Status();
}

TEST(Pan, StepsAnEighthAndStopsAtTheScreensEdge) {
  const Size view{960, 800};
  Loop loop = Showing(Cell(0, 320, 200));
  EXPECT_FALSE(loop.PanStep(1, 0, view)) << "nothing to pan at fit";
  loop.Act(Action::ZoomIn, view);  // 4 x 5: 1280 x 1000 around the middle
  EXPECT_EQ(loop.Placement(view), (Rect{-160, -100, 1280, 1000}));
  ASSERT_TRUE(loop.PanStep(1, 0, view));
  EXPECT_EQ(loop.Placement(view).x, -160 - 120);
  loop.PanStep(1, 0, view);
  loop.PanStep(1, 0, view);
  EXPECT_EQ(loop.Placement(view).x, 960 - 1280) << "the right edge stays at the view's";
}

TEST(Zoom, TheWheelKeepsThePointUnderThePointer) {
  const Size view{960, 800};
  Loop loop = Showing(Cell(0, 320, 200));
  ASSERT_TRUE(loop.ZoomAround(1, 0, 0, view));
  EXPECT_EQ(loop.Placement(view), (Rect{0, 0, 1280, 1000}));
}

TEST(Inspector, ReadsThePixelUnderThePointerInTheStatusLine) {
  const Size view{960, 800};
  Loop loop("cells.001");
  loop.CellShown(Cell(3, 16, 2));
  platform::Screen screen = Graphics();
  screen.SetPixel(9, 1, 2);
  loop.ScreenShown(screen);
  ASSERT_TRUE(loop.Act(Action::ToggleInspect, view));
  // At fit 3 x 4 (960 x 800): pixel (9, 1) is at 27..29 x 4..7.
  ASSERT_TRUE(loop.PointAt(std::pair{28, 5}, view));
  EXPECT_EQ(loop.Status(), "cells.001 \u2014 cell 3: x 9, y 1, index 2, byte 110, bits 5-4");
  // Off the cell's pixels: the cell's own line.
  ASSERT_TRUE(loop.PointAt(std::pair{900, 500}, view));
  EXPECT_NE(loop.Status().find("cell 3 (8 cells)"), std::string::npos) << loop.Status();
}

// A PC key text (a terminal's) is the modder's over a picture; the program's otherwise.
TEST(ModderKeys, PcKeysTakenAsTheLoopsActions) {
  const Size view{320, 200};
  Loop loop = Showing(Cell(0, 16, 16), true);
  loop.ArrowsMoveCursor(true);
  EXPECT_FALSE(loop.Key(key::Right, view)) << "a plain arrow is the program's";
  EXPECT_TRUE(loop.Key("+", view));
  EXPECT_TRUE(loop.Zoomed());
  EXPECT_TRUE(loop.Key(platform::TextOf(pc::Key::Right, pc::Modifier::Ctrl), view));
  EXPECT_TRUE(loop.Key("0", view));
  EXPECT_FALSE(loop.Zoomed());
  EXPECT_TRUE(loop.Key("i", view));
  EXPECT_TRUE(loop.Key(key::Right, view)) << "while inspecting, the arrows move the cursor";
  EXPECT_EQ(loop.Inspected(), (std::pair{1, 0}));
  EXPECT_TRUE(loop.Key(platform::TextOf(pc::Key::G, pc::Modifier::Ctrl), view));
  EXPECT_TRUE(loop.Key("4", view));
  EXPECT_TRUE(loop.Key(key::Right, view)) << "the open prompt takes every key";
  EXPECT_TRUE(loop.Key(key::Enter, view));
  EXPECT_EQ(loop.NextTypedKey(), key::Home);
  EXPECT_FALSE(loop.Key("M", view)) << "a letter that is no action is the program's";
}

struct ReadOutCase {
  const char* name;
  int x, y, halfWidth;
  const char* expected;
};
std::ostream& operator<<(std::ostream& out, const ReadOutCase& c) {
  return out << c.name;
}
class ReadOutTest : public testing::TestWithParam<ReadOutCase> {};
TEST_P(ReadOutTest, NamesTheByteAndBits) {
  const ReadOutCase& c = GetParam();
  EXPECT_EQ(modder::PixelReadOut(c.x, c.y, 1, 1000, c.halfWidth), c.expected);
}
// Row bytes follow the header's six; each pair the right half's byte first.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Pixels, ReadOutTest, testing::Values(
  ReadOutCase{"FirstLeftPixel",     0, 0, 4, "x 0, y 0, index 1, byte 1007, bits 7-6"},
  ReadOutCase{"LastLeftPixel",      3, 0, 4, "x 3, y 0, index 1, byte 1007, bits 1-0"},
  ReadOutCase{"FirstRightPixel",    4, 0, 4, "x 4, y 0, index 1, byte 1006, bits 7-6"},
  ReadOutCase{"SecondRowSecondPair",5, 1, 8, "x 5, y 1, index 1, byte 1013, bits 5-4"}),
  testing_support::CaseName());
// clang-format on

}  // namespace
