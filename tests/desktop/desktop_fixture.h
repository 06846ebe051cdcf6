// Shared pieces of the desktop tests: settings files, where artifacts go, and the checks that
// compare a window's shape on the X server with the row the program should show.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "program_run.h"
#include "sprite_masks.h"
#include "x_observe.h"
#include "x_session.h"

namespace xtest {

// Settings files as the program writes them (Windows line ends).
inline std::string Settings(int count, int fall, int colour) {
  return "[DATA]\r\nCOUNT=" + std::to_string(count) + "\r\nFALL=" + std::to_string(fall) +
         "\r\nCOLOR=" + std::to_string(colour) + "\r\n";
}

// Artifacts of a run under another window manager than openbox carry its name.
inline std::filesystem::path ArtifactPath(const std::string& name) {
  const std::string manager = TestWindowManager();
  return std::filesystem::path(DESKTOP_ARTIFACTS) / (manager == "openbox" ? name : manager + "-" + name);
}

// Those of the atoms that the window manager says it supports (_NET_SUPPORTED).
inline std::vector<std::string> Kept(Display* d, std::vector<std::string> atoms) {
  const auto supported = Supported(d);
  std::erase_if(atoms, [&](const std::string& a) {
    return std::find(supported.begin(), supported.end(), a) == supported.end();
  });
  return atoms;
}

// Where a window is in an order (bottom 0), or -1 when it is not there.
inline int IndexIn(const std::vector<Window>& order, Window w) {
  const auto it = std::find(order.begin(), order.end(), w);
  return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}
// Where a window is in the stacking order as the window manager lists it.
inline int StackIndex(Display* d, Window w) { return IndexIn(StackingOrder(d), w); }
// Where it is as the X server stacks it: what the screen shows.
inline int ServerStackIndex(Display* d, Window w) { return IndexIn(ServerStackingOrder(d), w); }

// Waits until the window's shape on the server is `expected`; on failure says how it differs.
inline ::testing::AssertionResult ShapeBecomes(Display* d, Window w, const Mask& expected,
                                               std::chrono::milliseconds timeout = 5s) {
  Mask seen(0, 0);
  if (WaitFor([&] { return (seen = WindowShapeMask(d, w)) == expected; }, timeout))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the shape is " << seen.width() << "x" << seen.height() << " with "
                                       << seen.count() << " pixels in " << ToString(seen.bounds()) << ", expected "
                                       << expected.width() << "x" << expected.height() << " with "
                                       << expected.count() << " pixels in " << ToString(expected.bounds()) << "; "
                                       << seen.differences(expected) << " pixels differ";
}

// The row the program shows: the people counted from the band's shape on the server (a count
// choice gives a few people more or less at random) and laid out on the work area.
struct ShownRow {
  ProgramRun::Row windows;
  Box band, sky;  // root positions, device pixels
  int people = 0;
};

// A point in the middle of standing person i's outline, in row 16 of the band, in root
// coordinates (an unscaled screen).
inline std::pair<int, int> PersonPoint(const ShownRow& row, int i) {
  const RowLayout layout(row.people, row.sky.width, row.sky.height);
  Mask one(row.band.width, row.band.height);
  one.addShape(0, layout.personX(i), 0);
  const auto [x, y] = one.pointInRow(16);
  return {row.band.x + x, row.band.y + y};
}

// The program is a ProgramRun, or any run of the program that finds its row the same way.
template <class Program>
::testing::AssertionResult FindRow(Display* d, Program& program, int scale, ShownRow& out) {
  const auto row = program.waitForRow();
  if (!row) return ::testing::AssertionFailure() << "the program showed no band and sky:\n" << program.log();
  out.windows = *row;
  // Some window managers put a new window elsewhere (i3 centres it, awesome keeps it off its
  // panel) and move it where the program asked only when it asks again after the mapping, and
  // some stack a new window beneath the others, so that the program maps the band again: the
  // row is looked at once both stand where they were asked to with the sky on top, or after a
  // while.
  WaitFor([&] {
    const auto order = StackingOrder(d);
    const int band = IndexIn(order, row->band);
    const bool stacked = order.empty() || (band >= 0 && IndexIn(order, row->sky) > band);
    return stacked &&
           Geometry(d, row->band) == AskedPlace(d, row->band) && Geometry(d, row->sky) == AskedPlace(d, row->sky);
  }, 3s);
  const auto band = Geometry(d, row->band), sky = Geometry(d, row->sky);
  if (!band || !sky) return ::testing::AssertionFailure() << "the windows went away";
  out.band = *band;
  out.sky = *sky;
  // The band's shape can arrive a moment after the window is mapped.
  WaitFor([&] { return PeopleInBand(WindowShapeMask(d, row->band), scale) > 0; }, 5s);
  out.people = PeopleInBand(WindowShapeMask(d, row->band), scale);
  if (out.people == 0)
    return ::testing::AssertionFailure() << "the band's shape is no row of standing people: "
                                         << ToString(WindowShapeMask(d, row->band).bounds());
  return ::testing::AssertionSuccess();
}

// Starts a game with a click on the first person and waits for "もう一回する？" at its end (a
// game of one person takes a few seconds); no value when it did not come.
inline std::optional<Window> PlayToTheQuestion(Display* d, const ProgramRun& program, const ShownRow& row) {
  const auto [x, y] = RowLayout(row.people, row.sky.width, row.sky.height).band(1).pointInRow(16);
  Click(d, row.band.x + x, row.band.y + y);
  return program.waitForTitled("Quillomby", 30s);
}

// Waits until every pixel of the band's shape shows the colour (on the screen, or in the
// compositor's copy of the band under XWayland); on failure says how many do not.
inline ::testing::AssertionResult PeopleTurn(Display* d, const ShownRow& row, const Mask& band, std::uint32_t colour) {
  int wrong = band.count();
  const bool done = WaitFor([&] {
    const auto shot = ClientPicture(d, row.windows.band);
    if (!shot || shot->width < band.width() || shot->height < band.height()) return false;
    wrong = 0;
    for (int y = 0; y < band.height(); ++y)
      for (int x = 0; x < band.width(); ++x)
        if (band.at(x, y) && shot->at(x, y) != colour) ++wrong;
    return wrong == 0;
  });
  if (done) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " of " << band.count() << " people pixels are not of that colour";
}

// A click on a tub, one in the empty sky and one in a gap of the band, on a row above `beneath`
// (a window under all of it): only the last two reach that window.
inline void ExpectClicksBesideTheSpritesReach(Display* d, const ShownRow& row, PlainWindow& beneath) {
  const RowLayout layout(row.people, row.sky.width, row.sky.height);
  const Mask sky = layout.sky(1), band = layout.band(1);
  const auto [tubX, tubY] = sky.pointInRow(layout.tubTop() + 3);
  ASSERT_GE(tubX, 0);
  const std::pair<int, int> inTheSky{row.sky.x + row.sky.width / 2, row.sky.y + row.sky.height / 2};
  ASSERT_FALSE(sky.at(inTheSky.first - row.sky.x, inTheSky.second - row.sky.y));
  const int gapX = layout.personX(0) + 28, gapY = 16;  // right of the first person's outline
  ASSERT_FALSE(band.at(gapX, gapY));
  const std::pair<int, int> inTheBand{row.band.x + gapX, row.band.y + gapY};

  // Presses arrive in order: when the one after the tub click comes first, the tub took its own.
  std::vector<std::pair<int, int>> presses;
  const auto nextPress = [&] {
    WaitFor([&] {
      auto more = beneath.takePresses();
      presses.insert(presses.end(), more.begin(), more.end());
      return !presses.empty();
    });
    if (presses.empty()) return std::pair<int, int>{-1, -1};
    const auto first = presses.front();
    presses.erase(presses.begin());
    return first;
  };
  Click(d, row.sky.x + tubX, row.sky.y + tubY);
  Click(d, inTheSky.first, inTheSky.second);
  EXPECT_EQ(nextPress(), inTheSky);
  Click(d, inTheBand.first, inTheBand.second);
  EXPECT_EQ(nextPress(), inTheBand);
}

// The real program started with the given settings and its row found, beside a plain window of
// the test's own that holds the focus, so that a test can tell when a menu or dialog of the
// program takes the keyboard.
class ProgramWithFocusTest : public ::testing::Test {
 protected:
  Display* d() const { return session_.display(); }

  void start(const std::string& settings) {
    program_.emplace(session_, settings);
    ASSERT_TRUE(FindRow(d(), *program_, 1, row_));
    focused_.emplace(d(), Box{40, 40, 100, 60}, 0x404040);
    ASSERT_TRUE(focused_->waitUntilManaged());
    focused_->focus();
  }

  XSession session_;
  std::optional<ProgramRun> program_;
  ShownRow row_;
  std::optional<PlainWindow> focused_;
};

}  // namespace xtest
