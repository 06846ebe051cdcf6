// Shape changes of the Qt desktop's sprite windows as the rest of the desktop sees them: a window
// beneath is told to repaint only the pixels a new shape leaves, also when those are many
// rectangles (the server would widen such an exposure to its bounding box), and the server shows
// the window's image wherever a shape grows or the image changes, without the program repainting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "qt_desktop_fixture.h"

namespace xtest {
namespace {

using desktop::Rect;

struct NoEvents final : desktop::Events {
  void mouseDown(desktop::WindowId, desktop::MouseButton, desktop::ShiftState, desktop::Point) override {}
  void mouseUp(desktop::WindowId, desktop::MouseButton, desktop::ShiftState, desktop::Point) override {}
  void timer(desktop::TimerId) override {}
  void closeRequested(desktop::WindowId) override {}
};

// The pixels of a shape, to count what one shape leaves of another.
class Pixels {
 public:
  Pixels(int width, int height) : width_(width), height_(height), bits_(static_cast<std::size_t>(width * height)) {}
  static Pixels Of(int width, int height, const std::vector<Rect>& rects) {
    Pixels p(width, height);
    for (const Rect& r : rects)
      for (int y = std::max(r.top, 0); y < std::min(r.bottom, height); ++y)
        for (int x = std::max(r.left, 0); x < std::min(r.right, width); ++x) p.bits_[p.index(x, y)] = true;
    return p;
  }
  static Pixels Of(int width, int height, const std::vector<Box>& boxes) {
    std::vector<Rect> rects;
    for (const Box& b : boxes) rects.push_back({b.x, b.y, b.right(), b.bottom()});
    return Of(width, height, rects);
  }
  bool at(int x, int y) const { return bits_[index(x, y)]; }
  // Pixels in this shape and not in the other.
  int without(const Pixels& other) const {
    int n = 0;
    for (std::size_t i = 0; i < bits_.size(); ++i) n += bits_[i] && !other.bits_[i];
    return n;
  }
  bool operator==(const Pixels&) const = default;

 private:
  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
  int width_, height_;
  std::vector<bool> bits_;
};

class ShapeChanges : public QtDesktopFixture<NoEvents> {
 protected:
  // The window manager's frame around the window: its parent, once it has one.
  Window frameOf(Window w) {
    Window frame = None;
    WaitFor([&] {
      Window root = None, parent = None, *children = nullptr;
      unsigned count = 0;
      if (XQueryTree(d(), w, &root, &parent, &children, &count) == 0) return false;
      if (children != nullptr) XFree(children);
      frame = parent != root ? parent : None;
      return frame != None;
    });
    return frame;
  }

  // Gives the window the shape and waits until the server holds it on the window and on its
  // frame, where windows beneath see it.
  ::testing::AssertionResult shapeBecomes(desktop::WindowId id, Window window, Window frame,
                                          const std::vector<Rect>& shape, int width, int height) {
    desk_->setShape(id, std::span<const Rect>(shape));
    const Pixels wanted = Pixels::Of(width, height, shape);
    const auto has = [&](Window w) {
      const auto boxes = BoundingShape(d(), w);
      return boxes && Pixels::Of(width, height, *boxes) == wanted;
    };
    if (WaitFor([&] {
          desk_->processPendingEvents();
          return has(window) && has(frame);
        }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window or its frame did not take the shape";
  }

};

// A grid of squares, each `size` pixels, moved down by `shift`: 8 rows of 8.
std::vector<Rect> Squares(int shift, int size) {
  std::vector<Rect> rects;
  for (int row = 0; row < 8; ++row)
    for (int column = 0; column < 8; ++column) {
      const int left = 20 + 40 * column, top = 20 + 30 * row + shift;
      rects.push_back({left, top, left + size, top + size});
    }
  return rects;
}

// Each step moves the 64 squares down, leaving their top rows: 64 rectangles that the server
// would tell the window beneath about as their bounding box, some 20 times as many pixels.
// It is told about those pixels and no more than twice as many.
TEST_F(ShapeChanges, AWindowBeneathIsToldToRepaintOnlyWhatTheShapeLeaves) {
  constexpr int kWidth = 400, kHeight = 300;
  const auto [id, window] = showWindow({0, 0, kWidth, kHeight});
  ASSERT_NE(window, None);
  const Window frame = frameOf(window);
  ASSERT_NE(frame, None);
  PlainWindow beneath(d(), {0, 0, kWidth, kHeight}, 0x336699);
  ASSERT_TRUE(beneath.waitUntilManaged());
  XSelectInput(d(), beneath.id(), ExposureMask);

  std::vector<Rect> shape = Squares(0, 12);
  ASSERT_TRUE(shapeBecomes(id, window, frame, shape, kWidth, kHeight));
  const auto exposedSoFar = [&] {
    XSync(d(), False);
    long pixels = 0;
    XEvent event;
    while (XCheckWindowEvent(d(), beneath.id(), ExposureMask, &event))
      pixels += long{event.xexpose.width} * event.xexpose.height;
    return pixels;
  };
  exposedSoFar();  // what mapping the windows exposed

  for (int step = 1; step <= 4; ++step) {
    const std::vector<Rect> next = Squares(4 * step, 12);
    const auto before = BoundingShape(d(), frame);
    ASSERT_TRUE(before);
    ASSERT_TRUE(shapeBecomes(id, window, frame, next, kWidth, kHeight)) << "step " << step;
    const auto after = BoundingShape(d(), frame);
    ASSERT_TRUE(after);
    const int vacated = Pixels::Of(kWidth, kHeight, *before).without(Pixels::Of(kWidth, kHeight, *after));
    ASSERT_EQ(vacated, 64 * 12 * 4) << "step " << step;
    const long exposed = exposedSoFar();
    EXPECT_GE(exposed, vacated) << "step " << step;
    EXPECT_LE(exposed, 2L * vacated) << "step " << step;
    shape = next;
  }
}

// The image of a window 200 x 100: every pixel its own colour.
std::uint32_t Colour(int x, int y) { return static_cast<std::uint32_t>((x * 5 & 0xFF) << 16 | (y * 7 & 0xFF) << 8 | 0x40); }

// The server paints the window's image wherever its shape grows, and shows a changed part of
// the image once the desktop is told about it; the root shows wherever the shape is not.
TEST_F(ShapeChanges, TheScreenShowsTheImageWhereverTheShapeGrowsAndWhereItChanged) {
  constexpr int kWidth = 200, kHeight = 100;
  constexpr std::uint32_t kRoot = 0x00FF00, kChanged = 0xFF00FF, kChangedAgain = 0x00FFFF;
  SetRootColour(d(), kRoot);
  std::vector<std::uint32_t> image(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) image[static_cast<std::size_t>(y) * kWidth + x] = Colour(x, y);
  const desktop::WindowId id = desk_->createWindow(desktop::WindowKind::Sprite);
  desk_->setGeometry(id, {0, 0, kWidth, kHeight});
  desk_->setImage(id, {image.data(), kWidth, kHeight, kWidth * 4});

  const auto screenShows = [&](const std::vector<Rect>& shape) {
    const Pixels inside = Pixels::Of(kWidth, kHeight, shape);
    int wrong = 0;
    const bool same = WaitFor([&] {
      desk_->processPendingEvents();
      const Picture shot = Screenshot(d());
      wrong = 0;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          wrong += shot.at(x, y) != (inside.at(x, y) ? image[static_cast<std::size_t>(y) * kWidth + x] : kRoot);
        }
      return wrong == 0;
    });
    return same ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << wrong << " pixels differ";
  };

  const std::vector<Rect> left{{0, 0, 100, 100}};
  desk_->setShape(id, std::span<const Rect>(left));
  desk_->setVisible(id, true);
  EXPECT_TRUE(screenShows(left)) << "shown with the left half";

  const std::vector<Rect> grown{{0, 0, 200, 50}, {0, 50, 100, 100}};
  desk_->setShape(id, std::span<const Rect>(grown));
  EXPECT_TRUE(screenShows(grown)) << "grown to the top right";

  // The same part twice, the second time with other pixels.
  const std::vector<Rect> part{{120, 10, 160, 40}};
  for (const std::uint32_t colour : {kChanged, kChangedAgain}) {
    for (int y = 10; y < 40; ++y)
      for (int x = 120; x < 160; ++x) image[static_cast<std::size_t>(y) * kWidth + x] = colour;
    desk_->imageChanged(id, part);
    EXPECT_TRUE(screenShows(grown)) << "with a changed part in " << std::hex << colour;
  }

  const std::vector<Rect> apart{{10, 10, 30, 30}, {130, 20, 170, 90}};
  desk_->setShape(id, std::span<const Rect>(apart));
  EXPECT_TRUE(screenShows(apart)) << "shrunk to two parts apart";
}

}  // namespace
}  // namespace xtest
