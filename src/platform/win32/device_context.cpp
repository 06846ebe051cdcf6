// The pixel work of device contexts: filling, the parts changed since last asked and the parts
// drawn on since the last fill.
#include "platform/win32/device_context.h"

#include <algorithm>
#include <cstring>

namespace win32 {

namespace {

// Sides beyond this are a caller's mistake (X11 windows stop there too); they are cut to it.
constexpr std::int32_t kMaxSide = 32767;

// Beyond this many rectangles the painted parts of an image are kept as their bounding box, so
// that the list stays short however much is drawn between two fills.
constexpr std::size_t kMaxPaintedParts = 1024;

}  // namespace

void DeviceContextObject::reset(std::int32_t newWidth, std::int32_t newHeight, std::uint32_t pixel) {
  width = std::clamp(newWidth, 0, kMaxSide);
  height = std::clamp(newHeight, 0, kMaxSide);
  pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), pixel);
  uniformPixel = pixel;
  painted.clear();
  pixman_region32_clear(changed.get());
  markChanged(0, 0, width, height);
}

void DeviceContextObject::fillAll(std::uint32_t pixel) {
  if (pixel == uniformPixel) {
    // Everything else has that colour already. The parts are sprite-sized: a plain loop costs
    // less than pixman's fill, which first looks for the best way to fill. A part's first row
    // is filled pixel by pixel, and the others are copies of it, made a block at a time.
    for (const pixman_box32_t& box : painted) {
      if (box.x1 >= box.x2 || box.y1 >= box.y2) continue;
      const std::size_t w = static_cast<std::size_t>(box.x2 - box.x1);
      std::uint32_t* const first = pixels.data() + static_cast<std::ptrdiff_t>(box.y1) * width + box.x1;
      std::fill_n(first, w, pixel);
      for (std::int32_t y = box.y1 + 1; y < box.y2; ++y)
        std::memcpy(first + static_cast<std::ptrdiff_t>(y - box.y1) * width, first, w * sizeof(std::uint32_t));
    }
  } else {
    std::fill(pixels.begin(), pixels.end(), pixel);
    uniformPixel = pixel;
  }
  painted.clear();
  markChanged(0, 0, width, height);
}

void DeviceContextObject::fillRegion(const Region& region, std::uint32_t pixel) {
  if (pixels.empty()) return;
  Region area;
  pixman_region32_intersect_rect(area.get(), region.get(), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height));
  if (hasClip) pixman_region32_intersect(area.get(), area.get(), clip.get());
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(area.get(), &n);
  for (int i = 0; i < n; ++i) {
    pixman_fill(pixels.data(), width, 32, boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1,
                boxes[i].y2 - boxes[i].y1, pixel);
  }
  const pixman_box32_t* e = pixman_region32_extents(area.get());
  markChanged(e->x1, e->y1, e->x2, e->y2);
  if (n > 0) markPainted(e->x1, e->y1, e->x2, e->y2);
}

void DeviceContextObject::markChanged(std::int64_t left, std::int64_t top, std::int64_t right,
                                      std::int64_t bottom) {
  left = std::max<std::int64_t>(left, 0);
  top = std::max<std::int64_t>(top, 0);
  right = std::min<std::int64_t>(right, width);
  bottom = std::min<std::int64_t>(bottom, height);
  if (left >= right || top >= bottom) return;
  pixman_region32_union_rect(changed.get(), changed.get(), static_cast<int>(left), static_cast<int>(top),
                             static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
}

void DeviceContextObject::markPainted(std::int32_t left, std::int32_t top, std::int32_t right,
                                      std::int32_t bottom) {
  if (painted.size() == kMaxPaintedParts) {
    pixman_box32_t all = painted.front();
    for (const pixman_box32_t& box : painted) {
      all = {std::min(all.x1, box.x1), std::min(all.y1, box.y1), std::max(all.x2, box.x2), std::max(all.y2, box.y2)};
    }
    painted.assign(1, all);
  }
  painted.push_back({left, top, right, bottom});
}

}  // namespace win32
