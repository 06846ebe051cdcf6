// The row of people on a real X desktop: where the windows stand, their shapes pixel for pixel,
// their stacking, what the screen shows, and clicks that pass through everything but sprites.
#include <gmock/gmock.h>

#include "desktop_fixture.h"

namespace xtest {
namespace {

using ::testing::AnyOf;
using ::testing::Eq;

constexpr std::uint32_t kRed = 0x800000;  // colour choice 2

struct RowCase {
  const char* name;
  int scale;       // device pixels per logical pixel
  int dockHeight;  // pixels a dock takes from the work area (none when 0)
  Dock::Edge dockEdge = Dock::Edge::Bottom;
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

class RowPlacement : public ::testing::TestWithParam<RowCase> {};

// The band stands on the bottom edge of the work area, the sky covers it, both are top-most and
// kept out of task bars and pagers, and both shapes are the program's sprites: people along the
// band, tubs at their start height in the sky.
TEST_P(RowPlacement, WindowsAndShapesAreTheRow) {
  const RowCase c = GetParam();
  XSession session;
  Display* d = session.display();
  std::optional<Dock> dock;
  if (c.dockHeight > 0) {
    // A manager that publishes no work area (i3, awesome) shows no client the strip a dock keeps.
    if (Kept(d, {"_NET_WORKAREA"}).empty()) GTEST_SKIP() << session.windowManager() << " publishes no _NET_WORKAREA";
    // The manager's own panels keep their strips too; a dock on the same edge overlaps a panel.
    Box expected = session.workArea();
    if (c.dockEdge == Dock::Edge::Bottom) {
      expected.height = std::min(expected.bottom(), session.height() - c.dockHeight) - expected.y;
    } else {
      const int top = std::max(expected.y, c.dockHeight);
      expected.height -= top - expected.y;
      expected.y = top;
    }
    dock.emplace(d, session.width(), session.height(), c.dockEdge, c.dockHeight);
    ASSERT_TRUE(WaitFor([&] { return session.workArea() == expected; }))
        << session.windowManager() << " did not shrink the work area " << ToString(session.workArea()) << " to "
        << ToString(expected) << " for the dock";
  }
  const Box work = session.workArea();

  std::vector<std::string> environment;
  if (c.scale != 1) environment.push_back("QT_SCALE_FACTOR=" + std::to_string(c.scale));
  ProgramRun program(session, Settings(2, 0, 2), environment);
  ShownRow row;
  ASSERT_TRUE(FindRow(d, program, c.scale, row));

  const int s = c.scale;
  EXPECT_EQ(row.band, (Box{work.x, work.bottom() - 32 * s, work.width, 32 * s}));
  EXPECT_EQ(row.sky, work);
  // Of these states, those the window manager keeps at all (i3 keeps none: floating windows
  // stand above tiled ones, and it has no task bar or pager; awesome has no pager).
  for (const Window w : {row.windows.band, row.windows.sky})
    EXPECT_THAT(NetWmState(d, w), ::testing::IsSupersetOf(Kept(d, {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                                                                   "_NET_WM_STATE_SKIP_PAGER"})));
  // The count choice 2 is "about ten": ten, give or take one.
  EXPECT_THAT(row.people, AnyOf(Eq(9), Eq(10), Eq(11)));

  const RowLayout layout(row.people, work.width / s, work.height / s);
  EXPECT_TRUE(ShapeBecomes(d, row.windows.band, layout.band(s)));
  EXPECT_TRUE(ShapeBecomes(d, row.windows.sky, layout.sky(s)));
}

INSTANTIATE_TEST_SUITE_P(Desktop, RowPlacement,
                         ::testing::Values(RowCase{"plain", 1, 0}, RowCase{"bottom_dock", 1, 40},
                                           RowCase{"top_dock", 1, 40, Dock::Edge::Top},
                                           RowCase{"scaled_twice", 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

class RowOnScreen : public ::testing::Test {
 protected:
  explicit RowOnScreen(XSession::Options options = {}) : session_(options) {}
  XSession session_;
  Display* d() const { return session_.display(); }
  // A normal window as large as the screen less its last row: openbox would take an undecorated
  // window that fills the screen for a full-screen one, which goes above every other when active.
  Box nearlyFullScreen() const { return {0, 0, session_.width(), session_.height() - 1}; }
};

struct PictureCase {
  const char* name;
  int scale;          // device pixels per logical pixel
  bool argb = true;   // the server offers a 32-bit visual
};

void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

class RowPicture : public RowOnScreen, public ::testing::WithParamInterface<PictureCase> {
 protected:
  // A compositing desktop runs on no server without Composite: the test is skipped there.
  RowPicture() : RowOnScreen(XSession::Options{.composite = GetParam().argb || DesktopComposites(TestWindowManager())}) {}
};

// The windows stay above a normal window opened after them, and the screen shows exactly the
// people in the saved colour, the tub pictures (scaled up pixel for pixel on a scaled screen),
// and that window everywhere else.
TEST_P(RowPicture, ShowsThePeopleAndTubsAboveALaterWindow) {
  const PictureCase c = GetParam();
  if (!c.argb && session_.composites())
    GTEST_SKIP() << session_.windowManager() << " composites, which needs the server's Composite extension";
  const int s = c.scale;
  std::vector<std::string> environment;
  if (s != 1) environment.push_back("QT_SCALE_FACTOR=" + std::to_string(s));
  ProgramRun program(session_, Settings(2, 0, 2), environment);
  ShownRow row;
  ASSERT_TRUE(FindRow(d(), program, s, row));
  // The windows have the 32-bit visual where a compositor draws them and the server offers one,
  // else the screen's own.
  for (const Window w : {row.windows.band, row.windows.sky}) {
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(d(), w, &attributes), 0);
    EXPECT_EQ(attributes.depth, c.argb && session_.composites() ? 32 : 24);
  }
  constexpr std::uint32_t kBlue = 0x0000FF, kGreen = 0x00FF00;
  SetRootColour(d(), kGreen);
  PlainWindow later(d(), nearlyFullScreen(), kBlue);
  ASSERT_TRUE(later.waitUntilManaged());

  // Above it on the screen, where the pixels are judged below.
  const int laterIndex = ServerStackIndex(d(), later.id());
  EXPECT_GT(ServerStackIndex(d(), row.windows.band), laterIndex);
  EXPECT_GT(ServerStackIndex(d(), row.windows.sky), laterIndex);

  const RowLayout layout(row.people, row.sky.width / s, row.sky.height / s);
  // The later window where the window manager put it (a manager may frame it or keep it off its
  // panels), and the root around it.
  const Box laterBox = Geometry(d(), later.id()).value_or(nearlyFullScreen());
  const Box laterFrame = FrameOf(d(), later.id()).value_or(laterBox);
  Picture expected{session_.width(), session_.height(),
                   std::vector<std::uint32_t>(static_cast<std::size_t>(session_.width()) * session_.height(), kGreen)};
  for (int y = std::max(laterBox.y, 0); y < std::min(laterBox.bottom(), expected.height); ++y)
    for (int x = std::max(laterBox.x, 0); x < std::min(laterBox.right(), expected.width); ++x)
      expected.pixels[static_cast<std::size_t>(y) * expected.width + x] = kBlue;
  // What is judged: the work area (the manager's panels lie outside it), except the later
  // window's frame, and the root only where the manager does not paint the desktop itself (a
  // compositing manager draws its own background and the shadows of windows on it). Every
  // pixel of a sprite is judged.
  const Box work = session_.workArea();
  std::vector<bool> judged(expected.pixels.size());
  for (int y = 0; y < expected.height; ++y)
    for (int x = 0; x < expected.width; ++x)
      judged[static_cast<std::size_t>(y) * expected.width + x] =
          work.contains(x, y) && (laterBox.contains(x, y) || (!laterFrame.contains(x, y) && !session_.composites()));
  // One logical pixel of a window, as the s × s device pixels it covers.
  const auto paint = [&](const Box& window, int x, int y, std::uint32_t colour) {
    for (int dy = 0; dy < s; ++dy)
      for (int dx = 0; dx < s; ++dx) {
        const int px = window.x + x * s + dx, py = window.y + y * s + dy;
        if (px >= 0 && py >= 0 && px < expected.width && py < expected.height) {
          expected.pixels[static_cast<std::size_t>(py) * expected.width + px] = colour;
          judged[static_cast<std::size_t>(py) * expected.width + px] = true;
        }
      }
  };
  const Mask band = layout.band(1);
  for (int y = 0; y < band.height(); ++y)
    for (int x = 0; x < band.width(); ++x)
      if (band.at(x, y)) paint(row.band, x, y, kRed);
  Mask tub(32, 6);
  tub.addShape(14, 0, 0);
  for (int i = 0; i < layout.people; ++i)
    for (int y = 0; y < tub.height(); ++y)
      for (int x = 0; x < tub.width(); ++x)
        if (tub.at(x, y)) paint(row.sky, layout.personX(i) + x, layout.tubTop() + y, TubColour(x, y));

  const auto differences = [&](const Picture& seen) {
    int wrong = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i)
      if (judged[i] && seen.pixels[i] != expected.pixels[i]) ++wrong;
    return wrong;
  };
  const std::string artifact = std::string("row-") + c.name + ".png";
  // Under Wayland what the screen shows is the compositor's to tell.
  if (!session_.screenshot()) GTEST_SKIP() << session_.windowManager() << " offers no screenshot";
  // awesome's own rules (its rc.lua as installed) frame every normal window with a title bar
  // and a border; it reads the Motif hints that ask for none, but its rules never look at them.
  if (session_.windowManager() == "awesome")
    GTEST_SKIP() << "awesome's default rules put a title bar above the band, whatever its Motif hints ask";
  Picture seen;
  const bool same = WaitFor([&] { return differences(seen = *session_.screenshot()) == 0; }, 5s);
  ASSERT_TRUE(WritePng(seen, ArtifactPath(artifact)));
  if (!same) {
    int firstX = -1, firstY = -1;
    for (int y = seen.height - 1; y >= 0; --y)
      for (int x = seen.width - 1; x >= 0; --x)
        if (judged[static_cast<std::size_t>(y) * seen.width + x] && seen.at(x, y) != expected.at(x, y)) firstX = x, firstY = y;
    WritePng(expected, ArtifactPath(std::string("row-") + c.name + "-expected.png"));
    FAIL() << differences(seen) << " pixels differ from the expected screen, the first at " << firstX << "," << firstY
           << " (seen " << std::hex << seen.at(firstX, firstY) << ", expected " << expected.at(firstX, firstY)
           << "); see " << ArtifactPath(artifact);
  }
}

INSTANTIATE_TEST_SUITE_P(Desktop, RowPicture,
                         ::testing::Values(PictureCase{"plain", 1}, PictureCase{"scaled_twice", 2},
                                           PictureCase{"no_32_bit_visual", 1, false},
                                           PictureCase{"no_32_bit_visual_scaled_twice", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A click outside every sprite reaches the window beneath, in the sky and in the gaps of the
// band alike; a click on a tub does not.
TEST_F(RowOnScreen, ClicksOutsideTheSpritesReachTheWindowBeneath) {
  ProgramRun program(session_, Settings(2, 0, 2));
  ShownRow row;
  ASSERT_TRUE(FindRow(d(), program, 1, row));
  PlainWindow beneath(d(), nearlyFullScreen(), 0x303030);
  ASSERT_TRUE(beneath.waitUntilManaged());

  ExpectClicksBesideTheSpritesReach(d(), row, beneath);
}

}  // namespace
}  // namespace xtest
