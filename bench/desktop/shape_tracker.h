// One window's bounding shape followed through the SHAPE requests its client sends, as a pixel
// mask of the window, and the pixels it gave up between two marks: those that the windows
// beneath it must show again.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "x_observe.h"

namespace bench {

class ShapeTracker {
 public:
  // The window as the server has it now: its size and its bounding shape (none: all of it).
  ShapeTracker(Window window, int width, int height, const std::optional<std::vector<xtest::Box>>& shape);

  // Applies a recorded SHAPE request when it changes this window's bounding shape.
  void apply(const std::vector<std::uint8_t>& request);
  // The pixels that were in the shape at the last mark and are not now; starts a new period.
  long takeVacated();
  // Whether a request for this window's bounding shape came since the last call.
  bool takeChanged();
  // False once a request came that the tracker cannot follow (a shape from a pixmap or from
  // another window): the vacated pixels are unknown from then on.
  bool followed() const { return followed_; }
  long area() const;

 private:
  struct Rows {
    int top = 0, bottom = 0;  // [top, bottom)
    void add(Rows other);
    bool empty() const { return top >= bottom; }
  };
  using Rects = std::vector<xtest::Box>;
  void combine(int op, const Rects& rects);
  void fill(std::vector<std::uint8_t>& bits, const Rects& rects, std::uint8_t value) const;
  Rows rowsOf(const Rects& rects) const;
  void offset(int dx, int dy);
  std::uint8_t* row(int y) { return current_.data() + static_cast<std::size_t>(y) * width_; }

  Window window_;
  int width_, height_;
  std::vector<std::uint8_t> current_, marked_;
  Rows content_;  // rows that may hold pixels of the shape
  Rows dirty_;    // rows that may differ from the mark
  bool followed_ = true;
  bool changed_ = false;  // a request was applied since the last takeChanged
};

}  // namespace bench
