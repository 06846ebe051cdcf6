// The work area and the screen change under the row: a dock appears, grows and leaves at the
// bottom, top or left, and xrandr resizes the screen, while the row waits and during a game. The
// row follows each change to the bottom of the new work area and stays there.
#include "desktop_fixture.h"

namespace xtest {
namespace {

// The band along the bottom of the work area and the sky over all of it.
::testing::AssertionResult StandsOn(Display* d, const ProgramRun::Row& row, const Box& work) {
  const auto band = Geometry(d, row.band), sky = Geometry(d, row.sky);
  if (!band || !sky) return ::testing::AssertionFailure() << "the windows went away";
  if (*band == Box{work.x, work.bottom() - 32, work.width, 32} && *sky == work) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "band " << ToString(*band) << " and sky " << ToString(*sky)
                                       << " on the work area " << ToString(work);
}

// Waits until the work area is `work` and the row stands on it, then looks at it for a while:
// it stays there in every look. On the way the band stays in the lower half of the screen in
// every look (the window manager may nudge it out of a dock's way before the program has heard
// of the change; a set-up must not show it at the top).
::testing::AssertionResult FollowsTheWorkArea(Display* d, const ProgramRun::Row& row, const Box& work) {
  std::optional<Box> area;
  if (!WaitFor([&] { return (area = WorkArea(d)) == work; }, 5s))
    return ::testing::AssertionFailure() << "the work area is " << (area ? ToString(*area) : "none") << ", not "
                                         << ToString(work);
  ::testing::AssertionResult last = ::testing::AssertionSuccess();
  std::optional<Box> astray;
  std::vector<Box> seen;
  const bool followed = WaitFor([&] {
    const auto band = Geometry(d, row.band);
    if (band && (seen.empty() || seen.back() != *band)) seen.push_back(*band);
    if (band && band->y < work.y + work.height / 2) astray = band;
    return astray || static_cast<bool>(last = StandsOn(d, row, work));
  }, 5s);
  if (astray) {
    std::string path;
    for (const Box& b : seen) path += " " + ToString(b);
    return ::testing::AssertionFailure() << "on the way the band stood at " << ToString(*astray) << ":" << path;
  }
  if (!followed) return last << " (it did not follow)";
  const auto until = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < until)
    if (!(last = StandsOn(d, row, work)) || WorkArea(d) != work) return last << " (it went away again)";
  return ::testing::AssertionSuccess();
}

// What changes under the row, one step after another.
struct Change {
  const char* name;
  std::optional<Dock::Edge> dock;  // a dock on this edge that appears, grows and leaves
  std::vector<std::pair<int, int>> sizes;  // else: the screen sizes xrandr sets in turn
};

void PrintTo(const Change& c, std::ostream* out) { *out << c.name; }

const Change kChanges[] = {
    {"bottom_dock", Dock::Edge::Bottom, {}},
    {"top_dock", Dock::Edge::Top, {}},
    {"left_dock", Dock::Edge::Left, {}},
    {"xrandr", std::nullopt, {{1280, 720}, {1600, 1200}, {1920, 1080}}},
};

class ScreenChanges : public ::testing::TestWithParam<Change> {
 protected:
  ScreenChanges() : session_(XSession::Options{1920, 1080, !GetParam().dock.has_value()}) {}
  Display* d() const { return session_.display(); }

  // Takes the steps of the change one by one; after each the row follows the work area. When the
  // row waits, each set-up stands the same number of people along the new band.
  void changeStepByStep(const ShownRow& row, bool waiting) {
    const Change& c = GetParam();
    std::optional<Dock> dock;
    Box work{0, 0, session_.width(), session_.height()};
    const auto follow = [&](const std::string& step) {
      SCOPED_TRACE(step);
      ASSERT_TRUE(FollowsTheWorkArea(d(), row.windows, work));
      if (waiting) {
        EXPECT_TRUE(ShapeBecomes(d(), row.windows.band, RowLayout(row.people, work.width, work.height).band(1)));
      }
    };
    // The work area less a dock of `thickness` pixels.
    const auto lessDock = [&](int thickness) {
      switch (*c.dock) {
        case Dock::Edge::Top: return Box{0, thickness, session_.width(), session_.height() - thickness};
        case Dock::Edge::Bottom: return Box{0, 0, session_.width(), session_.height() - thickness};
        case Dock::Edge::Left: break;
      }
      return Box{thickness, 0, session_.width() - thickness, session_.height()};
    };
    if (c.dock) {
      dock.emplace(d(), session_.width(), session_.height(), *c.dock, 40);
      work = lessDock(40);
      follow("a dock of 40 pixels appears");
      dock->setThickness(90);
      work = lessDock(90);
      follow("the dock grows to 90 pixels");
      dock.reset();
      work = {0, 0, session_.width(), session_.height()};
      follow("the dock leaves");
    } else {
      for (const auto& [width, height] : c.sizes) {
        ASSERT_TRUE(session_.resize(width, height)) << ReadText(session_.folder() / "xrandr.log");
        work = {0, 0, width, height};
        follow("the screen becomes " + std::to_string(width) + "x" + std::to_string(height));
      }
    }
    last_ = work;
  }

  Box last_;  // the work area after the last step
  XSession session_;
};

TEST_P(ScreenChanges, TheWaitingRowIsSetUpAgainOnTheNewWorkArea) {
  ProgramRun program(session_, Settings(2, 0, 2));
  ShownRow row;
  ASSERT_TRUE(FindRow(d(), program, 1, row));
  changeStepByStep(row, true);
  // Still the same row, and a click on a person starts a game on it.
  ShownRow now;
  ASSERT_TRUE(FindRow(d(), program, 1, now));
  EXPECT_EQ(now.people, row.people);
  const RowLayout layout(now.people, now.sky.width, now.sky.height);
  const Mask atRest = WindowShapeMask(d(), now.windows.sky);
  const auto [x, y] = PersonPoint(now, 0);
  Click(d(), x, y);
  EXPECT_TRUE(WaitFor([&] { return WindowShapeMask(d(), now.windows.sky) != atRest; })) << "no game started";
}

// The game goes on through every change, and its end asks as always; Yes sets up the next game
// on the last work area.
TEST_P(ScreenChanges, AGameGoesOnOnTheNewWorkArea) {
  ProgramRun program(session_, Settings(2, 0, 2));  // about ten people in line: a game of some seconds
  ShownRow row;
  ASSERT_TRUE(FindRow(d(), program, 1, row));
  const auto [x, y] = PersonPoint(row, 0);
  const Mask atRest = WindowShapeMask(d(), row.windows.sky);
  Click(d(), x, y);
  ASSERT_TRUE(WaitFor([&] { return WindowShapeMask(d(), row.windows.sky) != atRest; })) << "no game started";
  changeStepByStep(row, false);
  EXPECT_TRUE(program.process().running());

  const auto box = program.waitForTitled("Quillomby", 60s);
  ASSERT_TRUE(box) << "no question at the end of the game:\n" << program.log();
  EXPECT_TRUE(FollowsTheWorkArea(d(), row.windows, last_));
  ASSERT_TRUE(WaitFor([&] { return FocusWindow(d()) == *box; }));
  PressKey(d(), "Return");
  EXPECT_TRUE(WaitFor([&] { return program.windows().size() == 2; })) << "the message box stayed";
  // The set-up is done once the band shows the people standing again.
  EXPECT_TRUE(ShapeBecomes(d(), row.windows.band, RowLayout(row.people, last_.width, last_.height).band(1)));
  EXPECT_TRUE(FollowsTheWorkArea(d(), row.windows, last_));
}

INSTANTIATE_TEST_SUITE_P(Desktop, ScreenChanges, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xtest
