// Persistent images of forms and their device contexts (not of the old platform's API: the
// forms toolkit uses these to give every AutoRedraw form its image and its hdc).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/win32/types.h"

namespace win32 {

// A picture held by an image control: 0x00RRGGBB pixels, row after row. An icon also has a
// transparency mask: its pixels are then 0xAARRGGBB, alpha 0 where it is transparent.
struct Bitmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;
  bool hasAlpha = false;
};

// A new image of the given size in pixels, cleared to black, and its device context.
HDC CreateImageDC(std::int32_t width, std::int32_t height);
// Gives the image a new size: its contents are lost and it is cleared to `fill`.
void ResizeImageDC(HDC hdc, std::int32_t width, std::int32_t height, COLORREF fill);
// Frees the image, its clip region and the device context.
void DeleteImageDC(HDC hdc);

// Fills the whole image with a colour, ignoring the clip region (the toolkit's Cls).
void ClearImage(HDC hdc, COLORREF colour);
// Copies the bitmap to x, y (pixels) inside the device context's clip region (SRCCOPY).
void DrawBitmap(HDC hdc, const Bitmap& bitmap, std::int32_t x, std::int32_t y);

// The pixels, for a desktop to show without copying.
desktop::Image ImageOf(HDC hdc);
// The parts of the image changed since the last call (cleared or drawn), and forgets them.
std::vector<desktop::Rect> TakeChangedParts(HDC hdc);
// One pixel, for tests (0 outside the image).
std::uint32_t ImagePixel(HDC hdc, std::int32_t x, std::int32_t y);

}  // namespace win32
