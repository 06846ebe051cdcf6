// The pixel work of device contexts (internal to platform/win32): a form's persistent image, its
// clip region and the parts of it changed, as gdi32.cpp and image.cpp draw into it.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <vector>

#include "platform/win32/regions.h"
#include "platform/win32/types.h"

namespace win32 {

// 0x00BBGGRR to the image's 0x00RRGGBB. The old platform's top byte (palette flags) is dropped.
constexpr std::uint32_t PixelOf(COLORREF c) {
  return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
         GetBValue(c);
}

// A form's persistent image and its device context: 0x00RRGGBB pixels, row after row, the clip
// region (a copy), the selected brush and the parts changed since last asked.
struct DeviceContextObject {
  std::vector<std::uint32_t> pixels;  // empty for an empty image
  std::int32_t width = 0, height = 0;
  bool hasClip = false;
  Region clip;  // only read while hasClip is set; kept otherwise, so that its memory serves again
  HBRUSH brush = 0;
  Region changed;
  // Every pixel outside the `painted` rectangles (they may overlap) is `uniformPixel`: the image
  // was last filled with that colour and only they were drawn on since. Filling with the same
  // colour again then only has to repaint them, not the whole image.
  std::uint32_t uniformPixel = 0;
  std::vector<pixman_box32_t> painted;

  // A new image of that size (sides below 0 count as 0), every pixel `pixel`, all of it changed.
  void reset(std::int32_t newWidth, std::int32_t newHeight, std::uint32_t pixel);
  void fillAll(std::uint32_t pixel);
  // Fills the region, clipped to the image and to the clip region.
  void fillRegion(const Region& region, std::uint32_t pixel);
  void markChanged(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
  // Notes pixels drawn on (a rectangle already cut to the image) for the next fillAll.
  void markPainted(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
};

}  // namespace win32
