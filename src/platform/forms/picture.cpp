#include "platform/forms/picture.h"

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace forms {

namespace {

// Little-endian fields, read only after the caller has checked that they lie inside the bytes.
std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::int32_t I32(std::span<const std::uint8_t> b, std::size_t at) { return static_cast<std::int32_t>(U32(b, at)); }

constexpr std::size_t kDirSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr int kMaxSide = 256;

struct Entry {
  int side;  // width from the directory; 0 there stands for 256
  int bitCount;
  std::size_t offset;
  std::size_t size;
};

// The palette index of pixel x in a row of `bpp` bits per pixel (1, 4 or 8), the leftmost pixel in
// the high bits of a byte.
unsigned PaletteIndex(std::span<const std::uint8_t> row, int x, int bpp) {
  const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(bpp);
  const unsigned byte = row[bit / 8];
  const unsigned shift = 8 - static_cast<unsigned>(bpp) - static_cast<unsigned>(bit % 8);
  return (byte >> shift) & ((1u << bpp) - 1);
}

// One image: a BITMAPINFOHEADER and what follows it, all inside `image`.
std::optional<win32::Bitmap> DecodeImage(std::span<const std::uint8_t> image) {
  if (image.size() >= 8 && image[0] == 0x89 && image[1] == 'P' && image[2] == 'N' && image[3] == 'G') {
    return std::nullopt;  // PNG-compressed images are not read
  }
  if (image.size() < kInfoHeaderSize) return std::nullopt;
  const std::uint32_t headerSize = U32(image, 0);
  const std::int32_t width = I32(image, 4);
  const std::int32_t doubleHeight = I32(image, 8);  // the colour pixels and the mask, one above the other
  const std::uint16_t planes = U16(image, 12);
  const std::uint16_t bpp = U16(image, 14);
  const std::uint32_t compression = U32(image, 16);
  const std::uint32_t coloursUsed = U32(image, 32);

  if (headerSize < kInfoHeaderSize || headerSize > image.size()) return std::nullopt;
  if (width < 1 || width > kMaxSide || doubleHeight < 2 || doubleHeight > 2 * kMaxSide || doubleHeight % 2 != 0) {
    return std::nullopt;
  }
  if (planes != 1 || compression != 0) return std::nullopt;  // 0: BI_RGB, uncompressed
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return std::nullopt;
  const int height = doubleHeight / 2;

  // The palette: 2^bpp entries unless the header names fewer; true-colour images may still
  // carry one, which is skipped.
  const std::size_t fullPalette = bpp <= 8 ? std::size_t{1} << bpp : 0;
  if (bpp <= 8 && coloursUsed > fullPalette) return std::nullopt;
  if (coloursUsed > 256) return std::nullopt;
  const std::size_t paletteCount = coloursUsed != 0 ? coloursUsed : fullPalette;

  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  const std::size_t xorStride = (w * bpp + 31) / 32 * 4;
  const std::size_t andStride = (w + 31) / 32 * 4;
  const std::size_t paletteAt = headerSize;
  const std::size_t xorAt = paletteAt + 4 * paletteCount;
  const std::size_t andAt = xorAt + xorStride * h;
  const std::size_t end = andAt + andStride * h;
  if (end > image.size()) return std::nullopt;

  win32::Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.hasAlpha = true;
  bitmap.pixels.resize(w * h);
  bool anyAlpha = false;
  for (std::size_t y = 0; y < h; ++y) {
    // Rows are stored bottom-up.
    const auto row = image.subspan(xorAt + (h - 1 - y) * xorStride, xorStride);
    const auto mask = image.subspan(andAt + (h - 1 - y) * andStride, andStride);
    for (std::size_t x = 0; x < w; ++x) {
      std::uint32_t rgb = 0;
      std::uint32_t alpha = 0;
      if (bpp <= 8) {
        const unsigned index = PaletteIndex(row, static_cast<int>(x), bpp);
        if (index >= paletteCount) return std::nullopt;  // a colour the palette does not have
        const std::size_t p = paletteAt + 4 * index;
        rgb = static_cast<std::uint32_t>(image[p + 2]) << 16 | static_cast<std::uint32_t>(image[p + 1]) << 8 | image[p];
      } else {
        const std::size_t p = x * (bpp / 8);  // blue, green, red (and alpha)
        rgb = static_cast<std::uint32_t>(row[p + 2]) << 16 | static_cast<std::uint32_t>(row[p + 1]) << 8 | row[p];
        if (bpp == 32) alpha = row[p + 3];
      }
      anyAlpha = anyAlpha || alpha != 0;
      const bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
      bitmap.pixels[y * w + x] = (bpp == 32 ? alpha : (transparent ? 0u : 255u)) << 24 | rgb;
    }
  }
  // A 32-bit image whose alpha bytes are all zero was made for systems that use only the mask.
  if (bpp == 32 && !anyAlpha) {
    for (std::size_t y = 0; y < h; ++y) {
      const auto mask = image.subspan(andAt + (h - 1 - y) * andStride, andStride);
      for (std::size_t x = 0; x < w; ++x) {
        const bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
        if (!transparent) bitmap.pixels[y * w + x] |= 0xFF000000u;
      }
    }
  }
  return bitmap;
}

}  // namespace

std::optional<win32::Bitmap> LoadPicture(std::span<const std::uint8_t> iconFile, int wantedSize) {
  // ICONDIR: reserved 0, type 1 (an icon), the number of images.
  if (iconFile.size() < kDirSize) return std::nullopt;
  if (U16(iconFile, 0) != 0 || U16(iconFile, 2) != 1) return std::nullopt;
  const std::size_t count = U16(iconFile, 4);
  if (count == 0 || iconFile.size() < kDirSize + count * kEntrySize) return std::nullopt;

  std::vector<Entry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kDirSize + i * kEntrySize;
    const Entry e{iconFile[at] == 0 ? kMaxSide : iconFile[at], U16(iconFile, at + 6), U32(iconFile, at + 12),
                  U32(iconFile, at + 8)};
    if (e.offset > iconFile.size() || e.size > iconFile.size() - e.offset) return std::nullopt;
    entries.push_back(e);
  }
  const Entry* best = &entries.front();
  for (const Entry& e : entries) {
    const int d = std::abs(e.side - wantedSize), bestD = std::abs(best->side - wantedSize);
    if (d < bestD || (d == bestD && e.bitCount > best->bitCount)) best = &e;
  }
  return DecodeImage(iconFile.subspan(best->offset, best->size));
}

}  // namespace forms
