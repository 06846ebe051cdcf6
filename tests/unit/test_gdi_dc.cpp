// Device contexts and their images: clearing, copying bitmaps inside the clip region, filling
// regions with brushes, selecting brushes, and the changed parts a desktop is told to repaint.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/gdi32.h"
#include "platform/win32/image.h"
#include "platform/win32/system.h"
#include "win32_fake_desktop.h"

namespace {

using namespace win32;
using win32_test::MakeRects;
using Win32DeviceContext = win32_test::Win32Test;
using Parts = std::vector<desktop::Rect>;

// A bitmap whose every pixel tells where it came from: 0x00RRGGBB with x in green, y in blue.
Bitmap Pattern(std::int32_t w, std::int32_t h, std::uint32_t red = 0xAA) {
  Bitmap b{w, h, {}};
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) b.pixels.push_back(red << 16 | static_cast<std::uint32_t>(x) << 8 | static_cast<std::uint32_t>(y));
  return b;
}

// The image as rows of characters: '.' for `background`, '#' for anything else.
std::vector<std::string> Picture(HDC dc, std::int32_t w, std::int32_t h, std::uint32_t background) {
  std::vector<std::string> rows;
  for (std::int32_t y = 0; y < h; ++y) {
    std::string row;
    for (std::int32_t x = 0; x < w; ++x) row += ImagePixel(dc, x, y) == background ? '.' : '#';
    rows.push_back(row);
  }
  return rows;
}

HBRUSH Solid(COLORREF c) {
  const LOGBRUSH lb{BS_SOLID, c, 0};
  return CreateBrushIndirect(&lb);
}

TEST_F(Win32DeviceContext, NewImageIsBlackAndAllChanged) {
  const HDC dc = CreateImageDC(8, 4);
  ASSERT_NE(dc, 0u);
  EXPECT_EQ(live(ObjectKind::DeviceContext), 1u);
  const desktop::Image image = ImageOf(dc);
  EXPECT_NE(image.pixels, nullptr);
  EXPECT_EQ(image.width, 8);
  EXPECT_EQ(image.height, 4);
  EXPECT_EQ(image.stride, 32);
  EXPECT_EQ(ImagePixel(dc, 7, 3), 0u);
  EXPECT_EQ(TakeChangedParts(dc), (Parts{{0, 0, 8, 4}}));
  EXPECT_TRUE(TakeChangedParts(dc).empty());
  DeleteImageDC(dc);
  EXPECT_EQ(live(ObjectKind::DeviceContext), 0u);
  EXPECT_EQ(badUses(), 0u);
}

TEST_F(Win32DeviceContext, ClearImageConvertsColoursAndIgnoresTheClip) {
  const HDC dc = CreateImageDC(4, 4);
  const HRGN clip = MakeRects({{0, 0, 1, 1}});
  SelectClipRgn(dc, clip);
  TakeChangedParts(dc);
  struct Case {
    const char* name;
    COLORREF colour;
    std::uint32_t pixel;
  };
  const Case cases[] = {
      {"red", RGB(255, 0, 0), 0x00FF0000u},
      {"green", RGB(0, 255, 0), 0x0000FF00u},
      {"blue", RGB(0, 0, 255), 0x000000FFu},
      {"mixed", RGB(0x12, 0x34, 0x56), 0x00123456u},
      {"palette_flag_dropped", 0x01000000u | RGB(1, 2, 3), 0x00010203u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearImage(dc, c.colour);
    EXPECT_EQ(ImagePixel(dc, 0, 0), c.pixel);
    EXPECT_EQ(ImagePixel(dc, 3, 3), c.pixel);
    EXPECT_EQ(TakeChangedParts(dc), (Parts{{0, 0, 4, 4}}));
  }
}

TEST_F(Win32DeviceContext, DrawBitmapIsClippedToTheImage) {
  struct Case {
    const char* name;
    std::int32_t x, y;
    std::vector<std::string> picture;
    Parts changed;
  };
  const std::vector<Case> cases = {
      {"inside", 1, 1, {"......", ".###..", ".###..", "......"}, {{1, 1, 4, 3}}},
      {"over_left_top", -2, -1, {"#.....", "......", "......", "......"}, {{0, 0, 1, 1}}},
      {"over_right_bottom", 4, 3, {"......", "......", "......", "....##"}, {{4, 3, 6, 4}}},
      {"outside", 6, 0, {"......", "......", "......", "......"}, {}},
      {"far_outside", 2147483600, -2147483600, {"......", "......", "......", "......"}, {}},
  };
  const Bitmap b = Pattern(3, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HDC dc = CreateImageDC(6, 4);
    TakeChangedParts(dc);
    DrawBitmap(dc, b, c.x, c.y);
    EXPECT_EQ(Picture(dc, 6, 4, 0), c.picture);
    EXPECT_EQ(TakeChangedParts(dc), c.changed);
    DeleteImageDC(dc);
  }
  // The pixels land where they belong: source pixel (sx, sy) at (x + sx, y + sy).
  const HDC dc = CreateImageDC(6, 4);
  DrawBitmap(dc, b, -1, 1);
  EXPECT_EQ(ImagePixel(dc, 0, 1), 0x00AA0100u);
  EXPECT_EQ(ImagePixel(dc, 1, 2), 0x00AA0201u);
}

TEST_F(Win32DeviceContext, DrawBitmapOnlyInsideTheClipRegion) {
  const HDC dc = CreateImageDC(8, 6);
  // An L-shaped clip as a shape region would give, moved to its place as the canvas does.
  const HRGN clip = MakeRects({{0, 0, 1, 2}, {0, 2, 3, 3}});
  OffsetRgn(clip, 2, 1);
  EXPECT_EQ(SelectClipRgn(dc, clip), COMPLEXREGION);
  EXPECT_EQ(DeleteObject(clip), 1);  // the device context keeps its own copy
  TakeChangedParts(dc);

  DrawBitmap(dc, Pattern(8, 6), 0, 0);
  EXPECT_EQ(Picture(dc, 8, 6, 0), (std::vector<std::string>{
                                      "........",
                                      "..#.....",
                                      "..#.....",
                                      "..###...",
                                      "........",
                                      "........",
                                  }));
  EXPECT_EQ(ImagePixel(dc, 3, 3), 0x00AA0303u);
  EXPECT_EQ(TakeChangedParts(dc), (Parts{{2, 1, 5, 4}}));  // the drawn part within the clip's extents

  // A bitmap that misses the clip changes nothing.
  DrawBitmap(dc, Pattern(2, 2, 0x11), 6, 4);
  EXPECT_EQ(ImagePixel(dc, 6, 4), 0u);
  EXPECT_TRUE(TakeChangedParts(dc).empty());

  // Without the clip the whole bitmap is copied.
  EXPECT_EQ(SelectClipRgn(dc, 0), SIMPLEREGION);
  DrawBitmap(dc, Pattern(2, 2, 0x11), 6, 4);
  EXPECT_EQ(ImagePixel(dc, 6, 4), 0x00110000u);
  EXPECT_EQ(ImagePixel(dc, 7, 5), 0x00110101u);
  EXPECT_EQ(badUses(), 0u);
}

TEST_F(Win32DeviceContext, DrawBitmapReadsTheBitmapAsItIsNow) {
  const HDC dc = CreateImageDC(4, 1);
  Bitmap b = Pattern(2, 1, 0x01);
  DrawBitmap(dc, b, 0, 0);
  EXPECT_EQ(ImagePixel(dc, 0, 0), 0x00010000u);
  b.pixels[0] = 0x00ABCDEFu;  // same pixels, same place: the copy sees the change
  DrawBitmap(dc, b, 0, 0);
  EXPECT_EQ(ImagePixel(dc, 0, 0), 0x00ABCDEFu);
  const Bitmap other = Pattern(2, 1, 0x02);
  DrawBitmap(dc, other, 2, 0);
  EXPECT_EQ(ImagePixel(dc, 2, 0), 0x00020000u);
  {
    const Bitmap wider = Pattern(4, 1, 0x03);
    DrawBitmap(dc, wider, 0, 0);
    EXPECT_EQ(ImagePixel(dc, 3, 0), 0x00030300u);
  }
  Bitmap broken{3, 3, std::vector<std::uint32_t>(4, 0x00FFFFFFu)};  // fewer pixels than 3 x 3
  DrawBitmap(dc, broken, 0, 0);
  EXPECT_EQ(ImagePixel(dc, 0, 0), 0x00030000u);
  DrawBitmap(dc, Bitmap{}, 0, 0);
}

TEST_F(Win32DeviceContext, FillRgnFillsTheRegionWithinTheClip) {
  const HDC dc = CreateImageDC(6, 4);
  const HBRUSH red = Solid(RGB(255, 0, 0));
  const HRGN shape = MakeRects({{1, 0, 5, 4}});
  EXPECT_EQ(FillRgn(dc, shape, red), 1);  // a brush need not be selected to fill
  EXPECT_EQ(Picture(dc, 6, 4, 0), (std::vector<std::string>{".####.", ".####.", ".####.", ".####."}));
  EXPECT_EQ(ImagePixel(dc, 1, 0), 0x00FF0000u);

  ClearImage(dc, 0);
  TakeChangedParts(dc);
  const HRGN clip = MakeRects({{0, 1, 3, 3}});
  SelectClipRgn(dc, clip);
  EXPECT_EQ(FillRgn(dc, shape, red), 1);
  EXPECT_EQ(Picture(dc, 6, 4, 0), (std::vector<std::string>{"......", ".##...", ".##...", "......"}));
  EXPECT_EQ(TakeChangedParts(dc), (Parts{{1, 1, 3, 3}}));

  // Parts outside the image are left out.
  SelectClipRgn(dc, 0);
  const HRGN big = MakeRects({{-100, -100, 100, 1}});
  EXPECT_EQ(FillRgn(dc, big, red), 1);
  EXPECT_EQ(TakeChangedParts(dc), (Parts{{0, 0, 6, 1}}));

  EXPECT_EQ(FillRgn(dc, 0, red), 0);
  EXPECT_EQ(FillRgn(dc, shape, 0), 0);
  EXPECT_EQ(FillRgn(0, shape, red), 0);
  EXPECT_EQ(badUses(), 3u);
}

TEST_F(Win32DeviceContext, SelectObjectReturnsThePreviousBrush) {
  const HDC dc = CreateImageDC(2, 2);
  const HBRUSH a = Solid(RGB(1, 1, 1));
  const HBRUSH b = Solid(RGB(2, 2, 2));
  EXPECT_EQ(live(ObjectKind::Brush), 2u);  // the stock brush is not counted

  const HGDIOBJ stock = SelectObject(dc, a);
  EXPECT_NE(stock, 0u);
  EXPECT_NE(stock, a);
  EXPECT_EQ(SelectObject(dc, b), a);
  EXPECT_EQ(SelectObject(dc, a), b);

  // A selected brush cannot be deleted; one that is not selected any more can.
  EXPECT_EQ(DeleteObject(a), 0);
  EXPECT_EQ(badUses(), 1u);
  EXPECT_EQ(DeleteObject(b), 1);
  EXPECT_EQ(SelectObject(dc, stock), a);  // as the canvas puts the previous brush back
  EXPECT_EQ(DeleteObject(a), 1);
  EXPECT_EQ(live(ObjectKind::Brush), 0u);

  // The stock brush stays: deleting it gives FALSE and is no bad use; it fills white.
  EXPECT_EQ(DeleteObject(stock), 0);
  EXPECT_EQ(badUses(), 1u);
  const HRGN all = MakeRects({{0, 0, 2, 2}});
  EXPECT_EQ(FillRgn(dc, all, stock), 1);
  EXPECT_EQ(ImagePixel(dc, 1, 1), 0x00FFFFFFu);

  // Bad selections change nothing.
  EXPECT_EQ(SelectObject(dc, all), 0u);     // a region is not selected this way
  EXPECT_EQ(SelectObject(dc, 0xDEAD), 0u);  // never made
  EXPECT_EQ(SelectObject(0, stock), 0u);
  EXPECT_EQ(badUses(), 4u);
  const HBRUSH c = Solid(RGB(3, 3, 3));
  EXPECT_EQ(SelectObject(dc, c), stock);
}

TEST_F(Win32DeviceContext, DeletingTheImageReleasesItsBrush) {
  const HDC dc = CreateImageDC(2, 2);
  const HBRUSH a = Solid(RGB(1, 1, 1));
  SelectObject(dc, a);
  DeleteImageDC(dc);
  EXPECT_EQ(DeleteObject(a), 1);
  EXPECT_EQ(badUses(), 0u);
  DeleteImageDC(dc);  // twice
  EXPECT_EQ(badUses(), 1u);
  EXPECT_EQ(SelectClipRgn(dc, 0), RGN_ERROR);
  EXPECT_EQ(ImageOf(dc).pixels, nullptr);
  EXPECT_EQ(ImagePixel(dc, 0, 0), 0u);
}

TEST_F(Win32DeviceContext, OnlyBrushesCanBeMadeSolid) {
  const LOGBRUSH hollow{1, 0, 0}, hatched{2, 0, 3};
  EXPECT_EQ(CreateBrushIndirect(&hollow), 0u);
  EXPECT_EQ(CreateBrushIndirect(&hatched), 0u);
  EXPECT_EQ(CreateBrushIndirect(nullptr), 0u);
  EXPECT_EQ(live(ObjectKind::Brush), 0u);
}

TEST_F(Win32DeviceContext, SelectClipRgnKeepsACopyAndTheClipOnResize) {
  const HDC dc = CreateImageDC(4, 4);
  const HRGN r = MakeRects({{1, 1, 2, 2}});
  EXPECT_EQ(SelectClipRgn(dc, r), SIMPLEREGION);
  OffsetRgn(r, 2, 2);  // the caller's region moves; the clip stays
  ResizeImageDC(dc, 6, 5, RGB(0, 0, 255));
  EXPECT_EQ(ImageOf(dc).width, 6);
  EXPECT_EQ(ImageOf(dc).height, 5);
  EXPECT_EQ(ImagePixel(dc, 5, 4), 0x000000FFu);
  EXPECT_EQ(TakeChangedParts(dc), (Parts{{0, 0, 6, 5}}));
  DrawBitmap(dc, Pattern(6, 5), 0, 0);
  EXPECT_EQ(Picture(dc, 6, 5, 0x000000FFu),
            (std::vector<std::string>{"......", ".#....", "......", "......", "......"}));
  const HRGN dead = MakeRects({});
  DeleteObject(dead);
  EXPECT_EQ(SelectClipRgn(dc, dead), RGN_ERROR);
  EXPECT_EQ(SelectClipRgn(dc, MakeRects({})), NULLREGION);
}

TEST_F(Win32DeviceContext, EmptyAndNegativeSizes) {
  const HDC dc = CreateImageDC(0, -5);
  EXPECT_EQ(ImageOf(dc).pixels, nullptr);
  EXPECT_EQ(ImageOf(dc).width, 0);
  ClearImage(dc, RGB(1, 2, 3));
  DrawBitmap(dc, Pattern(2, 2), 0, 0);
  FillRgn(dc, MakeRects({{0, 0, 1, 1}}), Solid(0));
  EXPECT_TRUE(TakeChangedParts(dc).empty());
  ResizeImageDC(dc, 3, 1, RGB(9, 9, 9));
  EXPECT_EQ(ImagePixel(dc, 2, 0), 0x00090909u);
  EXPECT_EQ(badUses(), 0u);
}

TEST_F(Win32DeviceContext, ChangedPartsMergeSensibly) {
  const HDC dc = CreateImageDC(100, 50);
  TakeChangedParts(dc);
  // Overlapping and touching draws come back as their union.
  DrawBitmap(dc, Pattern(4, 4), 0, 0);
  DrawBitmap(dc, Pattern(4, 4), 2, 0);
  DrawBitmap(dc, Pattern(4, 4), 6, 0);
  EXPECT_EQ(TakeChangedParts(dc), (Parts{{0, 0, 10, 4}}));
  // Apart: each one.
  DrawBitmap(dc, Pattern(2, 2), 0, 0);
  DrawBitmap(dc, Pattern(2, 2), 50, 40);
  EXPECT_EQ(TakeChangedParts(dc), (Parts{{0, 0, 2, 2}, {50, 40, 52, 42}}));
  // A clear after draws: just the whole image.
  DrawBitmap(dc, Pattern(2, 2), 10, 10);
  ClearImage(dc, 0);
  EXPECT_EQ(TakeChangedParts(dc), (Parts{{0, 0, 100, 50}}));
  // Very many scattered pieces: their bounding box.
  for (int i = 0; i < 40; ++i) DrawBitmap(dc, Pattern(1, 1), 2 * i + 5, i + 3);
  EXPECT_EQ(TakeChangedParts(dc), (Parts{{5, 3, 84, 43}}));
}

}  // namespace
