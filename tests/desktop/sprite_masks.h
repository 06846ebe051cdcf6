// What the windows should show: the program's sprite shapes (its own shape table) placed where
// the program places them, as pixel masks to compare with what the X server holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "x_observe.h"

namespace xtest {

// Which pixels of a window belong to its shape.
class Mask {
 public:
  Mask(int width, int height);
  // The mask of an X shape (rectangles relative to the window).
  static Mask FromBoxes(int width, int height, const std::vector<Box>& boxes);

  int width() const { return width_; }
  int height() const { return height_; }
  bool at(int x, int y) const;
  void set(int x, int y);
  // Adds a rectangle, clipped to the mask.
  void add(const Box& box);
  // Adds shape `index` of the program's table with its corner at (x, y) logical pixels, every
  // pixel drawn as a square of scale × scale device pixels.
  void addShape(int index, int x, int y, int scale = 1);

  int count() const;
  Box bounds() const;
  // How many pixels are in one mask and not in the other (all of them when the sizes differ).
  int differences(const Mask& other) const;
  // A pixel inside the mask near the middle of row `y` (for clicks); {-1, -1} when the row is empty.
  std::pair<int, int> pointInRow(int y) const;
  friend bool operator==(const Mask&, const Mask&) = default;

 private:
  int width_, height_;
  std::vector<std::uint8_t> bits_;
};

// A window's bounding shape on the X server, as a mask of the window's size.
Mask WindowShapeMask(Display*, Window);

// The row as the program lays it out on a work area of `width` × `height` logical pixels at 15
// twips per pixel, for `people` people.
struct RowLayout {
  int people = 0;
  int width = 0, height = 0;
  int rowLeftTwips = 0;
  int tubTopTwips = 0;

  RowLayout(int people, int width, int height);
  // Left edge of person i (and of its tub), logical pixels.
  int personX(int i) const;
  int tubTop() const { return tubTopTwips / 15; }
  // Standing people in the band, tubs at their start in the sky.
  Mask band(int scale) const;
  Mask sky(int scale) const;
  Mask skyWithTubsAt(int tubTop, int scale) const;
};

// The number of people a band shape shows, from the span of its outline; 0 when the span fits
// no whole row of standing people.
int PeopleInBand(const Mask& band, int scale);

// The colour of the tub picture at (x, y) relative to the tub's corner.
std::uint32_t TubColour(int x, int y);

}  // namespace xtest
