// Pictures from icon files: the toolkit's LoadPicture, for the bytes of a Windows icon (.ico)
// rather than a file name, since the program's icon is built into it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/win32/image.h"

namespace forms {

// LoadPicture: decodes one image of an icon file.
// Takes the whole file: an ICONDIR, its ICONDIRENTRY records and, for each image, a
// BITMAPINFOHEADER (or a later, longer header) with twice the image's height, the palette for
// 1, 4 and 8 bits per pixel, the colour pixels (bottom-up, rows padded to 4 bytes) and the
// 1-bit AND mask (bottom-up, padded to 4 bytes; a set bit is transparent).
// Returns the image whose size is closest to `wantedSize` (the one with most bits per pixel among
// equals) as 0xAARRGGBB pixels, top row first, with hasAlpha set: alpha is 0 where the mask is
// set and 255 elsewhere; a 32-bit image that carries alpha of its own uses that instead.
// Returns nothing for bytes that are not such a file, are truncated, or hold an image compressed
// as PNG or run-length encoded; no byte beyond the span is ever read.
std::optional<win32::Bitmap> LoadPicture(std::span<const std::uint8_t> iconFile, int wantedSize = 32);

}  // namespace forms
