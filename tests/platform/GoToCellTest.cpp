// The keys of the way to a cell, and a frontend that types them at start.
#include "platform/GoToCell.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "frontends/headless/HeadlessFrontend.h"
#include "platform/Console.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::KeyText;
namespace key = platform::key;

std::vector<KeyText> Way(int target, int count) {
  platform::GoToCellKeys way;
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
  EXPECT_EQ(platform::CellNumber(""), std::nullopt);
  EXPECT_EQ(platform::CellNumber("0"), 0);
  EXPECT_EQ(platform::CellNumber("0042"), 42);
  EXPECT_EQ(platform::CellNumber("99999999999999999999"), std::numeric_limits<int>::max());
}

// The inner frontend sees keys only after the way, a screen only when it is arrived at.
TEST(GoToCell, StartAtCellTypesBeforeTheFrontendsKeysAndHoldsTheScreensOnTheWay) {
  auto inner =
      std::make_unique<headless::HeadlessFrontend>(testing_support::InProcess({key::Esc, ""}));
  const headless::HeadlessFrontend& seen = *inner;
  platform::StartAtCell frontend(std::move(inner), 2);
  platform::KeyBuffer keys;
  std::vector<KeyText> typed;
  auto poll = [&] {
    EXPECT_EQ(frontend.PollUntilEvent(keys), platform::PollResult::Continue);
    typed.push_back(keys.Pop());
  };

  poll();  // before any cell: the frontend's own key
  frontend.CellShown({.count = 5});
  platform::Screen onTheWay;
  onTheWay.SetMode(platform::ScreenMode::Graphics);
  for (int k = 0; k < 3; ++k) {
    frontend.Present(onTheWay);
    poll();
  }
  EXPECT_TRUE(seen.Presented().empty()) << "screens on the way are held";
  // The last key's screen comes before the next poll, and is the only one presented.
  platform::Screen arrived = onTheWay;
  arrived.SetPixel(0, 0, 3);
  frontend.Present(arrived);
  poll();
  EXPECT_EQ(seen.Presented(), (std::vector<platform::Screen>{arrived}));
  EXPECT_EQ(typed, (std::vector<KeyText>{key::Esc, key::Home, key::Right, key::Right, ""}));
}

// A way whose last key changes nothing leaves the last screen held, presented at the poll.
TEST(GoToCell, StartAtCellPresentsTheHeldScreenWhenTheWayEnds) {
  auto inner = std::make_unique<headless::HeadlessFrontend>(testing_support::InProcess({""}));
  const headless::HeadlessFrontend& seen = *inner;
  platform::StartAtCell frontend(std::move(inner), 0);
  frontend.CellShown({.count = 5});
  platform::Screen first;
  frontend.Present(first);
  platform::KeyBuffer keys;
  frontend.PollUntilEvent(keys);
  EXPECT_EQ(keys.Pop(), key::Home);
  EXPECT_TRUE(seen.Presented().empty());
  frontend.PollUntilEvent(keys);
  EXPECT_EQ(seen.Presented(), (std::vector<platform::Screen>{first}));
}

// The inner frontend still hears what is printed, as it would with no way to type.
TEST(GoToCell, StartAtCellPassesThePrintedTextOn) {
  auto inner = std::make_unique<headless::HeadlessFrontend>(testing_support::InProcess());
  const headless::HeadlessFrontend& seen = *inner;
  platform::StartAtCell frontend(std::move(inner), 0);
  platform::FileTable files;
  platform::Console console(frontend, files);
  console.PrintText("Quillmere.");
  console.EndLine();
  EXPECT_EQ(seen.Echoed(), "Quillmere.\n");
}

}  // namespace
