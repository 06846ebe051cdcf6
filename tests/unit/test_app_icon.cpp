// The application icon as the program decodes it, and the icon-file decoder (LoadPicture) on
// small icons built here and on damaged copies of the real one. Every input lives in a vector of
// exactly its own size, so that a read beyond it shows up under AddressSanitizer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/forms/picture.h"
#include "ui/app_icon.h"

// Judges the icon decoder in two ways: the built-in icon by properties of its decoded pixels, and
// hand-made files by exact results. ImageBlob lays out one image and IconFile puts a directory in
// front of it, and the depth, size and damage tests build their input from that pair. The
// rejection tests first show that the intact input decodes, so a later refusal comes from the cut
// or the overwritten bytes. Decoded pixels are 0xAARRGGBB, row by row from the top.
extern const std::uint8_t kAppIconFile[];
extern const std::size_t kAppIconFileSize;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint8_t R(std::uint32_t p) { return static_cast<std::uint8_t>(p >> 16); }
std::uint8_t G(std::uint32_t p) { return static_cast<std::uint8_t>(p >> 8); }
std::uint8_t B(std::uint32_t p) { return static_cast<std::uint8_t>(p); }
std::uint8_t A(std::uint32_t p) { return static_cast<std::uint8_t>(p >> 24); }

bool IsGrey(std::uint32_t p) {
  const int r = R(p), g = G(p), b = B(p);
  // Neighbouring channels may differ by 8, so red and blue may be 16 apart. The brightness range
  // is tested on red alone; it keeps near-black and near-white out, so 0xFFC0C0C0 passes and
  // 0xFFFFFFFF does not.
  return A(p) == 255 && std::abs(r - g) <= 8 && std::abs(g - b) <= 8 && r >= 96 && r <= 232;
}
// No pixel can count twice: red needs green below 80 and yellow needs it at 176 or more, and both
// leave a channel gap far above the 8 that grey allows.
bool IsRed(std::uint32_t p) { return A(p) == 255 && R(p) >= 176 && G(p) < 80 && B(p) < 80; }
bool IsYellow(std::uint32_t p) { return A(p) == 255 && R(p) >= 224 && G(p) >= 176 && B(p) < 96; }

Bytes RealIcon() { return Bytes(kAppIconFile, kAppIconFile + kAppIconFileSize); }

// --- The application icon ---------------------------------------------------------------------

class AppIconTest : public ::testing::Test {
 protected:
  // Unchecked row-major index, so callers keep x and y inside the picture: At(31, 31) on a width
  // of 32 is 31 * 32 + 31 = 1023, the last of 1024 pixels.
  std::uint32_t At(int x, int y) const { return icon_.pixels[static_cast<std::size_t>(y * icon_.width + x)]; }
  int Count(bool (*is)(std::uint32_t)) const {
    return static_cast<int>(std::count_if(icon_.pixels.begin(), icon_.pixels.end(), is));
  }
  win32::Bitmap icon_ = AppIcon();
};

TEST_F(AppIconTest, IsA32PixelIconWithAMask) {
  ASSERT_EQ(icon_.width, 32);
  ASSERT_EQ(icon_.height, 32);
  ASSERT_EQ(icon_.pixels.size(), 32u * 32u);
  EXPECT_TRUE(icon_.hasAlpha);
  EXPECT_TRUE(std::all_of(icon_.pixels.begin(), icon_.pixels.end(), [](std::uint32_t p) { return A(p) == 0 || A(p) == 255; }))
      << "the mask is all or nothing";
  for (const auto& [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
    EXPECT_EQ(A(At(x, y)), 0) << "corner " << x << "," << y << " is transparent";
  }
  const int opaque = static_cast<int>(std::count_if(icon_.pixels.begin(), icon_.pixels.end(), [](std::uint32_t p) { return A(p); }));
  EXPECT_GT(opaque, 32 * 32 / 2) << "the tub fills most of the icon";
}

TEST_F(AppIconTest, ShowsAGreyTubWithARedLetterOutlinedInYellow) {
  ASSERT_EQ(icon_.pixels.size(), 32u * 32u);
  EXPECT_GE(Count(IsGrey), 150);
  EXPECT_GE(Count(IsRed), 80);
  EXPECT_GE(Count(IsYellow), 50);
  // Outlined: the red never meets the tub or the background directly.
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (!IsRed(At(x, y))) continue;
      for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const int nx = x + dx, ny = y + dy;
        // Has to stop the test before At is called: nx = -1 would read the end of the row above,
        // or far outside the vector in row 0. A red pixel at the edge would also have no room for
        // its outline.
        ASSERT_TRUE(nx >= 0 && nx < 32 && ny >= 0 && ny < 32) << "red at the icon's edge, " << x << "," << y;
        const std::uint32_t n = At(nx, ny);
        EXPECT_TRUE(IsRed(n) || IsYellow(n)) << "red at " << x << "," << y << " touches " << std::hex << n;
      }
    }
  }
}

TEST_F(AppIconTest, LetterSitsOnTheSideBelowTheRim) {
  ASSERT_EQ(icon_.pixels.size(), 32u * 32u);
  // 32 is one past the last row and means that no such pixel was found.
  int firstOpaqueRow = 32, firstRedRow = 32;
  // Runs from the bottom up, so that the last assignment to each variable is the topmost row that
  // matches.
  for (int y = 31; y >= 0; --y) {
    for (int x = 0; x < 32; ++x) {
      if (A(At(x, y))) firstOpaqueRow = y;
      if (IsRed(At(x, y))) firstRedRow = y;
    }
  }
  // Read upside down, the letter would start near the top of the picture instead.
  EXPECT_GE(firstRedRow, firstOpaqueRow + 6);
}

// --- Decoding small icons of every depth ------------------------------------------------------

// One image: the header (biHeight twice the height), the palette, the colour rows bottom-up
// padded to 4 bytes, then the AND mask likewise. `values` are palette indices for 1, 4 and
// 8 bits per pixel and 0xAARRGGBB colours otherwise, top row first.
Bytes ImageBlob(int w, int h, int bpp, const std::vector<std::uint32_t>& palette,
                const std::vector<std::uint32_t>& values, const std::vector<bool>& transparent) {
  Bytes b;
  auto u16 = [&](unsigned v) { b.push_back(static_cast<std::uint8_t>(v)), b.push_back(static_cast<std::uint8_t>(v >> 8)); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  // These five fields and the six on the next line come to the 40 bytes that the first one states.
  // The damage cases further down rely on this order: width at 4, height at 8, planes at 12, depth
  // at 14, compression at 16 and palette count at 32.
  u32(40), u32(static_cast<std::uint32_t>(w)), u32(static_cast<std::uint32_t>(2 * h)), u16(1), u16(static_cast<unsigned>(bpp));
  u32(0), u32(0), u32(0), u32(0), u32(static_cast<std::uint32_t>(palette.size())), u32(0);
  for (std::uint32_t c : palette) b.insert(b.end(), {B(c), G(c), R(c), 0});
  // Rounds the row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) /
  // 32 = 3 words, so 12 bytes.
  const std::size_t xorStride = (static_cast<std::size_t>(w * bpp) + 31) / 32 * 4;
  const std::size_t andStride = (static_cast<std::size_t>(w) + 31) / 32 * 4;
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(xorStride, 0);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = values[static_cast<std::size_t>(y * w + x)];
      if (bpp <= 8) {
        const int bit = x * bpp;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0, sharing byte 0; at 1 bit, x = 2 shifts by 5. The OR keeps the pixels already placed
        // in the byte, and v must fit in bpp bits.
        row[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(v << (8 - bpp - bit % 8));
      } else {
        const std::size_t p = static_cast<std::size_t>(x * bpp / 8);
        row[p] = B(v), row[p + 1] = G(v), row[p + 2] = R(v);
        // At 24 bits the top byte of the value is dropped. At 32 bits it is stored even when zero,
        // which gives the image without alpha that falls back on the mask.
        if (bpp == 32) row[p + 3] = A(v);
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(andStride, 0);
    for (int x = 0; x < w; ++x) {
      // A set bit means transparent, with the leftmost pixel in the top bit: x = 2 gives 0x80 >> 2
      // = 0x20.
      if (transparent[static_cast<std::size_t>(y * w + x)]) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

// side fills both the width and the height of the directory entry, while the blob's header has its
// own numbers: the 3 x 2 images are entered with side 3 and still have to decode to height 2.
struct Image {
  int side;
  int bpp;
  Bytes blob;
};

// An icon file: ICONDIR, one ICONDIRENTRY per image, then the images.
Bytes IconFile(const std::vector<Image>& images) {
  Bytes b = {0, 0, 1, 0, static_cast<std::uint8_t>(images.size()), 0};
  // The first image follows the 6-byte directory and its 16-byte entries: 22 for one image, 70 for
  // four.
  std::size_t offset = 6 + 16 * images.size();
  for (const Image& im : images) {
    const auto size = static_cast<std::uint32_t>(im.blob.size());
    const auto at = static_cast<std::uint32_t>(offset);
    b.insert(b.end(), {static_cast<std::uint8_t>(im.side), static_cast<std::uint8_t>(im.side), 0, 0, 1, 0,
                       static_cast<std::uint8_t>(im.bpp), 0, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                       static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(at),
                       static_cast<std::uint8_t>(at >> 8), static_cast<std::uint8_t>(at >> 16), static_cast<std::uint8_t>(at >> 24)});
    // Entries and images are written in the same order, so this running sum matches where the last
    // loop puts each blob.
    offset += im.blob.size();
  }
  for (const Image& im : images) b.insert(b.end(), im.blob.begin(), im.blob.end());
  return b;
}

std::vector<std::uint32_t> Ramp(std::size_t n) {
  std::vector<std::uint32_t> p;
  // The step is odd, so 256 entries stay distinct even after the mask wraps the later ones. The
  // mask also leaves the top byte zero, ready for an alpha: entry 15 is 0x2F2D4B.
  for (std::size_t i = 0; i < n; ++i) p.push_back(static_cast<std::uint32_t>(i * 0x010305 + 0x200000) & 0xFFFFFF);
  return p;
}

struct DepthCase {
  const char* name;
  int bpp;
  std::vector<std::uint32_t> palette;
  std::vector<std::uint32_t> values;  // 3 x 2, top row first
  std::vector<std::uint32_t> expected;
};
// GoogleTest finds this by argument type and prints the name in place of the struct's raw bytes.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

// Three pixels wide, so every depth pads its rows; the top right pixel is masked out.
const std::vector<bool> kMask = {false, false, true, false, false, false};

class DepthTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(DepthTest, DecodesPixelsTopRowFirst) {
  const DepthCase& c = GetParam();
  const Bytes file = IconFile({{3, c.bpp, ImageBlob(3, 2, c.bpp, c.palette, c.values, kMask)}});
  const std::optional<win32::Bitmap> picture = forms::LoadPicture(file, 32);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 3);
  EXPECT_EQ(picture->height, 2);
  EXPECT_TRUE(picture->hasAlpha);
  EXPECT_EQ(picture->pixels, c.expected);
}

const std::vector<std::uint32_t> kRamp16 = Ramp(16);
const std::vector<std::uint32_t> kRamp256 = Ramp(256);

// In all but the last case the third expected pixel, the masked one, has alpha 0 but keeps its
// colour: index 1 in OneBit becomes 0x00FFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Depths, DepthTest,
    ::testing::Values(
        DepthCase{"OneBit", 1, {0x000000, 0xFFFFFF}, {1, 0, 1, 0, 1, 1},
                  {0xFFFFFFFF, 0xFF000000, 0x00FFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF}},
        DepthCase{"FourBit", 4, kRamp16, {15, 3, 9, 0, 7, 12},
                  {0xFF000000 | kRamp16[15], 0xFF000000 | kRamp16[3], kRamp16[9], 0xFF000000 | kRamp16[0],
                   0xFF000000 | kRamp16[7], 0xFF000000 | kRamp16[12]}},
        DepthCase{"EightBit", 8, kRamp256, {200, 1, 255, 17, 128, 0},
                  {0xFF000000 | kRamp256[200], 0xFF000000 | kRamp256[1], kRamp256[255], 0xFF000000 | kRamp256[17],
                   0xFF000000 | kRamp256[128], 0xFF000000 | kRamp256[0]}},
        DepthCase{"TwentyFourBit", 24, {}, {0x123456, 0xABCDEF, 0xFF0000, 0x00FF00, 0x0000FF, 0x010203},
                  {0xFF123456, 0xFFABCDEF, 0x00FF0000, 0xFF00FF00, 0xFF0000FF, 0xFF010203}},
        // Without alpha bytes of its own, a 32-bit image is cut out by its mask.
        DepthCase{"ThirtyTwoBitMask", 32, {}, {0x123456, 0xABCDEF, 0xFF0000, 0x00FF00, 0x0000FF, 0x010203},
                  {0xFF123456, 0xFFABCDEF, 0x00FF0000, 0xFF00FF00, 0xFF0000FF, 0xFF010203}},
        // With them, its alpha wins over the mask.
        DepthCase{"ThirtyTwoBitAlpha", 32, {}, {0x80123456, 0xFFABCDEF, 0x40FF0000, 0x0000FF00, 0xFF0000FF, 0x01010203},
                  {0x80123456, 0xFFABCDEF, 0x40FF0000, 0x0000FF00, 0xFF0000FF, 0x01010203}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadPictureTest, PicksTheImageClosestToTheWantedSize) {
  const std::vector<bool> clear16(16 * 16, false), clear32(32 * 32, false), clear48(48 * 48, false);
  // Index 1 fills each image with one colour of its own, so the first decoded pixel tells which
  // image was picked.
  const Bytes file = IconFile({{16, 8, ImageBlob(16, 16, 8, {0x000000, 0x111111}, std::vector<std::uint32_t>(256, 1), clear16)},
                               {32, 4, ImageBlob(32, 32, 4, {0x000000, 0x222222}, std::vector<std::uint32_t>(1024, 1), clear32)},
                               {32, 8, ImageBlob(32, 32, 8, {0x000000, 0x333333}, std::vector<std::uint32_t>(1024, 1), clear32)},
                               {48, 8, ImageBlob(48, 48, 8, {0x000000, 0x444444}, std::vector<std::uint32_t>(2304, 1), clear48)}});
  struct Row {
    int wanted, side;
    std::uint32_t colour;
  };
  // 30 is 2 away from 32 but 14 from 16; 256 is beyond them all and gets the largest. Of the two
  // 32-pixel images the 8-bit one has to win over the 4-bit one.
  for (const Row& row : {Row{16, 16, 0xFF111111}, Row{32, 32, 0xFF333333}, Row{30, 32, 0xFF333333}, Row{256, 48, 0xFF444444}}) {
    const auto picture = forms::LoadPicture(file, row.wanted);
    ASSERT_TRUE(picture) << row.wanted;
    EXPECT_EQ(picture->width, row.side) << row.wanted;
    EXPECT_EQ(picture->pixels.front(), row.colour) << "the deepest of equal sizes, wanted " << row.wanted;
  }
}

// --- Damaged icon files -------------------------------------------------------------------------

TEST(LoadPictureTest, RejectsEveryTruncationOfTheRealIcon) {
  const Bytes real = RealIcon();
  ASSERT_TRUE(forms::LoadPicture(real, 32));
  for (std::size_t n = 0; n < real.size(); ++n) {
    const Bytes cut(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(forms::LoadPicture(cut, 32)) << "cut to " << n << " bytes";
  }
}

// Offsets into a one-image file: the directory, its entry, then the image header at 22.
constexpr std::size_t kType = 2, kCount = 4, kEntrySize = 6 + 8, kEntryOffset = 6 + 12, kHeader = 22;

struct DamageCase {
  const char* name;
  std::size_t at;
  std::vector<std::uint8_t> bytes;  // written at `at`, little-endian
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamageTest, IsRejected) {
  const DamageCase& c = GetParam();
  // The file is 94 bytes: 22 of directory, then 40 header, 16 palette, 8 colour and 8 mask bytes.
  Bytes file = IconFile({{4, 8, ImageBlob(4, 2, 8, Ramp(4), {0, 1, 2, 3, 3, 2, 1, 0}, std::vector<bool>(8, false))}});
  ASSERT_TRUE(forms::LoadPicture(file, 32)) << "the undamaged file decodes";
  ASSERT_LE(c.at + c.bytes.size(), file.size());
  std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(c.at));
  EXPECT_FALSE(forms::LoadPicture(file, 32));
}

// Nine entries would need 6 + 9 * 16 = 150 bytes, and offset 0xF0 is 240, both beyond 94. The
// offset 0xFFFFFFFF plus 72 wraps to 71 in 32 bits, so a 32-bit sum would look in range. 0x0101 is
// 257 colours, one more than 8 bits can index, and 255 colours take 1020 bytes.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamageTest,
    ::testing::Values(DamageCase{"CursorFile", kType, {2, 0}}, DamageCase{"NoImages", kCount, {0, 0}},
                      DamageCase{"MoreEntriesThanBytes", kCount, {9, 0}},
                      DamageCase{"ImageBeyondTheFile", kEntryOffset, {0xF0, 0, 0, 0}},
                      DamageCase{"OffsetNearTheTop", kEntryOffset, {0xFF, 0xFF, 0xFF, 0xFF}},
                      // The entry claims a byte less than the image needs: nothing past it is read.
                      DamageCase{"ImageLongerThanItsEntry", kEntrySize, {40 + 16 + 8 + 8 - 1, 0, 0, 0}},
                      DamageCase{"PngImage", kHeader, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
                      DamageCase{"CoreHeader", kHeader, {12, 0, 0, 0}},
                      DamageCase{"HeaderLongerThanImage", kHeader, {0xFF, 0, 0, 0}},
                      DamageCase{"ZeroWidth", kHeader + 4, {0, 0, 0, 0}},
                      DamageCase{"NegativeWidth", kHeader + 4, {0xFF, 0xFF, 0xFF, 0xFF}},
                      DamageCase{"HugeWidth", kHeader + 4, {0, 0x10, 0, 0}},
                      DamageCase{"OddHeight", kHeader + 8, {3, 0, 0, 0}},
                      DamageCase{"TopDownHeight", kHeader + 8, {0xFC, 0xFF, 0xFF, 0xFF}},
                      DamageCase{"TwoPlanes", kHeader + 12, {2, 0}},
                      DamageCase{"SixteenBits", kHeader + 14, {16, 0}},
                      DamageCase{"RunLengthEncoded", kHeader + 16, {1, 0, 0, 0}},
                      DamageCase{"PaletteTooLong", kHeader + 32, {0x01, 0x01, 0, 0}},
                      DamageCase{"PaletteLongerThanImage", kHeader + 32, {0xFF, 0, 0, 0}},
                      // Pixel value 3 with only three colours in the palette.
                      DamageCase{"IndexOutsidePalette", kHeader + 32, {3, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
