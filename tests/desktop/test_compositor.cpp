// Under a compositing manager the sprite windows' own pixels, as a compositor gets them, show
// exactly the sprites: opaque inside the window's shape, transparent everywhere else, also where
// sprites have been and left. A compositor that draws a window's pixels instead of its shape then
// shows what one that draws the shape shows.
#include "desktop_fixture.h"

namespace xtest {
namespace {

// A window's pixels as the compositor gets them, with its shape.
struct Seen {
  Picture pixels;
  Mask shape{0, 0};
};

std::optional<Seen> Look(Display* d, Window w) {
  auto pixels = WindowPixels(d, w);
  if (!pixels) return std::nullopt;
  return Seen{std::move(*pixels), WindowShapeMask(d, w)};
}

// How many pixels of the window are wrong now, against what it showed at the start: inside the
// shape every pixel is opaque; outside it a pixel is transparent, or untouched since the start
// (the server fills a new window's pixels with what lies beneath).
int WrongPixels(const Seen& start, const Seen& now, std::string& where) {
  int wrong = 0;
  const auto inside = [](const Mask& m, int x, int y) { return x < m.width() && y < m.height() && m.at(x, y); };
  for (int y = 0; y < now.pixels.height; ++y)
    for (int x = 0; x < now.pixels.width; ++x) {
      const std::uint32_t p = now.pixels.at(x, y);
      const bool right = inside(now.shape, x, y) ? (p >> 24) == 0xFF
                                                 : p == 0 || (!inside(start.shape, x, y) && p == start.pixels.at(x, y));
      if (!right && wrong++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "first at %d,%d: %08x", x, y, p);
        where = text;
      }
    }
  return wrong;
}

// No window manager: a frame would be redirected in the windows' place, and its own background
// fill what they leave.
class Compositor : public ::testing::Test {
 protected:
  XSession session_{XSession::Options{.windowManager = "none", .compositor = true}};
  Display* d() const { return session_.display(); }
};

// Once the tubs have fallen, bounced and left, and the people lie crushed: at the question after
// the game the windows' pixels are opaque inside their shapes, and where a sprite has been and
// left they are transparent, with no trail of the tubs or of the people's old outlines.
TEST_F(Compositor, TheWindowsPixelsShowTheSpritesAndNoTrail) {
  ProgramRun program(session_, Settings(1, 0, 2));
  ShownRow row;
  ASSERT_TRUE(FindRow(d(), program, 1, row));
  ASSERT_TRUE(Answers(d(), row.windows.band));
  const auto bandAtStart = Look(d(), row.windows.band), skyAtStart = Look(d(), row.windows.sky);
  ASSERT_TRUE(bandAtStart && skyAtStart) << "the compositor does not redirect the windows";

  const auto [x, y] = PersonPoint(row, 0);
  Click(d(), x, y);
  const auto box = program.waitForTitled("Quillomby", 60s);
  ASSERT_TRUE(box) << "no question at the end of the game:\n" << program.log();
  // The last frame has reached the server once the program answers.
  ASSERT_TRUE(Answers(d(), row.windows.band));
  const auto band = Look(d(), row.windows.band), sky = Look(d(), row.windows.sky);
  ASSERT_TRUE(band && sky);
  ASSERT_NE(band->shape, bandAtStart->shape) << "the people were not crushed";
  std::string where;
  EXPECT_EQ(WrongPixels(*bandAtStart, *band, where), 0) << "band: " << where;
  EXPECT_EQ(WrongPixels(*skyAtStart, *sky, where), 0) << "sky: " << where;
}

}  // namespace
}  // namespace xtest
