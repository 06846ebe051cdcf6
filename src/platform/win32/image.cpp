// The persistent images of forms and their device contexts: what the forms toolkit uses for a
// form's hdc, Cls and PaintPicture, and what it hands to the desktop to show.
#include "platform/win32/image.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/win32/objects.h"

namespace win32 {

namespace {

// More changed rectangles than this are reported as their bounding box: a desktop repaints a
// box as cheaply as a handful of pieces, and a long list costs more to walk than it saves.
constexpr int kMaxChangedParts = 32;

}  // namespace

HDC CreateImageDC(std::int32_t width, std::int32_t height) {
  ObjectTable& table = Objects();
  auto [hdc, dc] = table.add<DeviceContextObject>();
  dc.brush = table.stockBrush();
  ++table.peek<BrushObject>(dc.brush)->selections;
  dc.reset(width, height, 0);  // black, as a new bitmap of the old platform
  return hdc;
}

void ResizeImageDC(HDC hdc, std::int32_t width, std::int32_t height, COLORREF fill) {
  if (DeviceContextObject* dc = Objects().find<DeviceContextObject>(hdc)) dc->reset(width, height, PixelOf(fill));
}

void DeleteImageDC(HDC hdc) {
  ObjectTable& table = Objects();
  DeviceContextObject* dc = table.find<DeviceContextObject>(hdc);
  if (dc == nullptr) return;
  // The brush selected last is free to be deleted again (the old platform's DeleteDC does the same).
  if (BrushObject* brush = table.peek<BrushObject>(dc->brush)) --brush->selections;
  table.remove(hdc);
}

void ClearImage(HDC hdc, COLORREF colour) {
  if (DeviceContextObject* dc = Objects().find<DeviceContextObject>(hdc)) dc->fillAll(PixelOf(colour));
}

void DrawBitmap(HDC hdc, const Bitmap& bitmap, std::int32_t x, std::int32_t y) {
  DeviceContextObject* dc = Objects().find<DeviceContextObject>(hdc);
  if (dc == nullptr || dc->pixels.empty()) return;
  const std::int64_t w = bitmap.width, h = bitmap.height;
  if (w <= 0 || h <= 0 || w > std::numeric_limits<std::int32_t>::max() / 4) return;
  if (bitmap.pixels.size() < static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h)) return;

  // The visible part: the bitmap's rectangle within the image and the clip region's extents,
  // worked out in 64 bits so that no position can overflow.
  std::int64_t left = std::max<std::int64_t>(x, 0), top = std::max<std::int64_t>(y, 0);
  std::int64_t right = std::min<std::int64_t>(x + w, dc->width), bottom = std::min<std::int64_t>(y + h, dc->height);
  if (dc->hasClip) {
    const pixman_box32_t* e = pixman_region32_extents(dc->clip.get());
    left = std::max<std::int64_t>(left, e->x1);
    top = std::max<std::int64_t>(top, e->y1);
    right = std::min<std::int64_t>(right, e->x2);
    bottom = std::min<std::int64_t>(bottom, e->y2);
  }
  if (left >= right || top >= bottom) return;

  // SRCCOPY: every pixel as it is (the top byte too, as pixman's copy of one x8r8g8b8 image
  // into another does), only inside the clip region.
  const auto copy = [&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
    for (std::int64_t row = t; row < b; ++row) {
      std::memcpy(&dc->pixels[static_cast<std::size_t>(row * dc->width + l)],
                  &bitmap.pixels[static_cast<std::size_t>((row - y) * w + (l - x))],
                  static_cast<std::size_t>(r - l) * sizeof(std::uint32_t));
    }
  };
  // The rows of a sprite lie far apart in a screen-sized image, and each frame's new ones are
  // seldom in the cache: asking for all of them first lets the memory fetch them side by side
  // rather than one after another as the copy reaches them.
  for (std::int64_t row = top; row < bottom; ++row) {
    const std::uint32_t* first = &dc->pixels[static_cast<std::size_t>(row * dc->width + left)];
    __builtin_prefetch(first, 1);
    __builtin_prefetch(first + (right - left - 1), 1);
  }
  if (dc->hasClip) {
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(dc->clip.get(), &n);
    for (int i = 0; i < n; ++i) {
      const std::int64_t l = std::max<std::int64_t>(left, boxes[i].x1), t = std::max<std::int64_t>(top, boxes[i].y1);
      const std::int64_t r = std::min<std::int64_t>(right, boxes[i].x2), b = std::min<std::int64_t>(bottom, boxes[i].y2);
      if (l < r && t < b) copy(l, t, r, b);
    }
  } else {
    copy(left, top, right, bottom);
  }
  dc->markChanged(left, top, right, bottom);
  dc->markPainted(static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right),
                  static_cast<std::int32_t>(bottom));
}

desktop::Image ImageOf(HDC hdc) {
  const DeviceContextObject* dc = Objects().find<DeviceContextObject>(hdc);
  if (dc == nullptr || dc->pixels.empty()) return {};
  return {dc->pixels.data(), dc->width, dc->height, dc->width * static_cast<std::int32_t>(sizeof(std::uint32_t))};
}

std::vector<desktop::Rect> TakeChangedParts(HDC hdc) {
  DeviceContextObject* dc = Objects().find<DeviceContextObject>(hdc);
  if (dc == nullptr) return {};
  std::vector<desktop::Rect> parts;
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(dc->changed.get(), &n);
  if (n > kMaxChangedParts) {
    const pixman_box32_t* e = pixman_region32_extents(dc->changed.get());
    parts.push_back({e->x1, e->y1, e->x2, e->y2});
  } else {
    parts.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) parts.push_back({boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
  }
  pixman_region32_clear(dc->changed.get());
  return parts;
}

std::uint32_t ImagePixel(HDC hdc, std::int32_t x, std::int32_t y) {
  const DeviceContextObject* dc = Objects().peek<DeviceContextObject>(hdc);
  if (dc == nullptr || x < 0 || y < 0 || x >= dc->width || y >= dc->height) return 0;
  return dc->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(dc->width) + static_cast<std::size_t>(x)];
}

}  // namespace win32
