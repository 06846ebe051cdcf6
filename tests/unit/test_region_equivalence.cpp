// Regions merged with RGN_OR are only collected and worked out when they are needed. These
// tests check, on random shapes and against two references, that what comes out is exactly
// what merging one after another gives: the banded rectangles of the pixel set (rows with the
// same spans in one band, spans as wide as they go, touching bands with the same spans joined)
// and the same rectangles as pixman's own merge, reached here through XOR and AND, which merge
// at once. They also use collected unions in every way the platform allows: moved, combined,
// as a clip, filled, given to a window, read after their sources were deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/gdi32.h"
#include "platform/win32/image.h"
#include "platform/win32/system.h"
#include "platform/win32/user32.h"
#include "win32_fake_desktop.h"

namespace {

using namespace win32;
using win32_test::MakeRects;
using Rects = std::vector<RECT>;
using Pixels = std::set<std::pair<int, int>>;  // (y, x), so that a row's pixels are together

Pixels PixelsOf(const Rects& rects, int dx = 0, int dy = 0) {
  Pixels pixels;
  for (const RECT& r : rects)
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) pixels.insert({y + dy, x + dx});
  return pixels;
}

// The banded rectangles of a pixel set, worked out row by row.
Rects Bands(const Pixels& pixels) {
  std::vector<std::pair<int, std::vector<std::pair<int, int>>>> rows;  // y and its spans
  for (auto it = pixels.begin(); it != pixels.end();) {
    const int y = it->first;
    std::vector<std::pair<int, int>> spans;
    for (; it != pixels.end() && it->first == y; ++it) {
      if (!spans.empty() && spans.back().second == it->second) {
        ++spans.back().second;
      } else {
        spans.push_back({it->second, it->second + 1});
      }
    }
    rows.push_back({y, spans});
  }
  Rects out;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i + 1;
    while (j < rows.size() && rows[j].first == rows[j - 1].first + 1 && rows[j].second == rows[i].second) ++j;
    for (const auto& [x1, x2] : rows[i].second) out.push_back({x1, rows[i].first, x2, rows[j - 1].first + 1});
    i = j;
  }
  return out;
}

int KindOf(const Rects& rects) { return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION; }

// a | b merged at once by pixman: (a ^ b) ^ (a & b), the two halves being apart.
HRGN MergedAtOnce(HRGN a, HRGN b) {
  const HRGN apart = MakeRects({}), both = MakeRects({});
  CombineRgn(apart, a, b, RGN_XOR);
  CombineRgn(both, a, b, RGN_AND);
  CombineRgn(apart, apart, both, RGN_XOR);
  DeleteObject(both);
  return apart;
}

// A random shape: a few rectangles in a small square, overlapping or not, some of them empty.
Rects RandomShape(std::mt19937& rng) {
  std::uniform_int_distribution<int> count(0, 6), coord(0, 12), side(0, 6);
  Rects rects;
  for (int n = count(rng); n > 0; --n) {
    const int x = coord(rng), y = coord(rng);
    rects.push_back({x, y, x + side(rng), y + side(rng)});
  }
  return rects;
}

class RegionEquivalence : public win32_test::Win32Test {
 protected:
  std::mt19937 rng{20240607};
  std::uniform_int_distribution<int> offset{-10, 10};
  int baseX = 0, baseY = 0;  // where the random regions gather

  // A new region of a random shape at a random place, with its pixels.
  std::pair<HRGN, Pixels> RandomRegion() {
    const Rects shape = RandomShape(rng);
    const int dx = baseX + offset(rng), dy = baseY + offset(rng);
    const HRGN r = MakeRects(shape);
    OffsetRgn(r, dx, dy);
    return {r, PixelsOf(shape, dx, dy)};
  }

  // Merges `count` random regions as the canvas does: each new one becomes the union, the
  // one before is deleted. The union and its pixels; the kind of the last merge in `kind`.
  std::pair<HRGN, Pixels> CanvasUnion(int count, int* kind = nullptr) {
    HRGN pending = 0;
    Pixels pixels;
    for (int i = 0; i < count; ++i) {
      auto [r, p] = RandomRegion();
      pixels.insert(p.begin(), p.end());
      if (pending != 0) {
        const int k = CombineRgn(r, pending, r, RGN_OR);
        if (kind != nullptr) *kind = k;
        DeleteObject(pending);
      } else if (kind != nullptr) {
        *kind = KindOf(RegionRectangles(r));
      }
      pending = r;
    }
    return {pending, pixels};
  }
};

TEST_F(RegionEquivalence, CanvasUnionsGiveTheBandsOfTheirPixels) {
  constexpr int kFar = std::numeric_limits<std::int32_t>::max() - 40;  // near the ends, not past them
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const int count = 1 + round % 12;
    baseX = round % 3 == 1 ? kFar : round % 3 == 2 ? -kFar : 0;
    baseY = round % 5 == 1 ? -kFar : round % 5 == 2 ? kFar : 0;
    // The same random regions twice: merged as the canvas merges them, and at once.
    const std::mt19937 start = rng;
    int kind = -1;
    const auto [lazy, pixels] = CanvasUnion(count, &kind);
    rng = start;
    HRGN eager = MakeRects({});
    for (int i = 0; i < count; ++i) {
      const HRGN r = RandomRegion().first;
      const HRGN merged = MergedAtOnce(eager, r);
      DeleteObject(eager);
      DeleteObject(r);
      eager = merged;
    }
    const Rects expected = Bands(pixels);
    EXPECT_EQ(kind, KindOf(expected));
    EXPECT_EQ(RegionRectangles(eager), expected);
    EXPECT_EQ(RegionRectangles(lazy), expected);
    EXPECT_EQ(DeleteObject(lazy), 1);
    EXPECT_EQ(DeleteObject(eager), 1);
  }
  EXPECT_EQ(live(ObjectKind::Region), 0u);
  EXPECT_EQ(badUses(), 0u);
}

// Shapes in a row as people stand along the band: apart, touching, or now and then reaching a
// column or two into the one before. Shapes that keep to their own columns have their spans
// taken as they are, joined only where two of them meet.
TEST_F(RegionEquivalence, UnionsOfShapesInARowGiveTheBandsOfTheirPixels) {
  std::uniform_int_distribution<int> gap(-2, 6), lift(-4, 4);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    HRGN pending = 0;
    Pixels pixels;
    int left = -20;
    for (int i = 0; i < 1 + round % 14; ++i) {
      const Rects shape = RandomShape(rng);
      int x1 = INT32_MAX, x2 = INT32_MIN;
      for (const RECT& r : shape) {
        if (r.left == r.right || r.top == r.bottom) continue;
        x1 = std::min(x1, static_cast<int>(r.left));
        x2 = std::max(x2, static_cast<int>(r.right));
      }
      if (x1 > x2) continue;  // nothing to see
      const int g = gap(rng);
      const int dx = left + (g > 2 ? 0 : g) - x1, dy = lift(rng);
      left = x2 + dx;
      const HRGN r = MakeRects(shape);
      OffsetRgn(r, dx, dy);
      const Pixels p = PixelsOf(shape, dx, dy);
      pixels.insert(p.begin(), p.end());
      if (pending != 0) {
        CombineRgn(r, pending, r, RGN_OR);
        DeleteObject(pending);
      }
      pending = r;
    }
    if (pending == 0) continue;
    EXPECT_EQ(RegionRectangles(pending), Bands(pixels));
    EXPECT_EQ(DeleteObject(pending), 1);
  }
  EXPECT_EQ(live(ObjectKind::Region), 0u);
  EXPECT_EQ(badUses(), 0u);
}

TEST_F(RegionEquivalence, TheKindOfAUnionIsTold) {
  struct Case {
    std::string name;
    std::vector<Rects> parts;
  };
  const std::vector<Case> cases = {
      {"halves_of_a_square", {{{0, 0, 2, 4}}, {{2, 0, 4, 4}}}},
      {"quarters_of_a_square", {{{0, 0, 2, 2}}, {{2, 0, 4, 2}}, {{0, 2, 2, 4}}, {{2, 2, 4, 4}}}},
      {"overlapping_into_a_rectangle", {{{0, 0, 3, 4}}, {{1, 0, 4, 4}}, {{0, 0, 4, 1}}}},
      {"two_ells_into_a_square", {{{0, 0, 4, 1}, {0, 1, 1, 4}}, {{1, 1, 4, 4}}}},
      {"apart", {{{0, 0, 1, 1}}, {{5, 5, 6, 6}}}},
      {"empties", {{}, {}, {}}},
      {"empty_and_one", {{}, {{3, 3, 4, 4}}, {}}},
      {"one_inside_another", {{{0, 0, 8, 8}}, {{2, 2, 4, 4}}}},
      {"overlaps_cover_the_extents_but_leave_a_hole", {{{0, 0, 4, 2}}, {{0, 2, 1, 4}}, {{3, 2, 4, 4}}, {{0, 3, 4, 4}}, {{0, 0, 4, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pixels pixels;
    HRGN pending = 0;
    int kind = -1;
    for (const Rects& part : c.parts) {
      const Pixels p = PixelsOf(part);
      pixels.insert(p.begin(), p.end());
      const HRGN r = MakeRects(part);
      if (pending != 0) {
        kind = CombineRgn(r, pending, r, RGN_OR);
        DeleteObject(pending);
      }
      pending = r;
    }
    EXPECT_EQ(kind, KindOf(Bands(pixels)));
    EXPECT_EQ(RegionRectangles(pending), Bands(pixels));
    // Moving it tells its kind as well.
    EXPECT_EQ(OffsetRgn(pending, 3, -2), KindOf(Bands(pixels)));
    EXPECT_EQ(RegionRectangles(pending), Bands(PixelsOf(Bands(pixels), 3, -2)));
    DeleteObject(pending);
  }
}

// Every use of a collected union, each against the pixels it stands for.
TEST_F(RegionEquivalence, CollectedUnionsInEveryUse) {
  const HDC dc = CreateImageDC(48, 48);
  const HWND window = CreateWindowHandle(desk.createWindow(desktop::WindowKind::Sprite));
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    auto [a, pa] = CanvasUnion(1 + round % 6);
    auto [b, pb] = CanvasUnion(1 + round % 4);
    Pixels inA = pa;  // pixels of a as it stands
    switch (round % 8) {
      case 0: {  // moved as a whole
        EXPECT_EQ(OffsetRgn(a, 7, -3), KindOf(Bands(pa)));
        inA.clear();
        for (const auto& [y, x] : pa) inA.insert({y - 3, x + 7});
        break;
      }
      case 1: {  // combined with another collected union, into each of the three places
        const int mode = RGN_AND + round / 8 % 5;
        Pixels expected;
        for (int y = -30; y < 60; ++y)
          for (int x = -30; x < 60; ++x) {
            const bool ia = pa.contains({y, x}), ib = pb.contains({y, x});
            const bool in = mode == RGN_AND ? ia && ib : mode == RGN_OR ? ia || ib : mode == RGN_XOR ? ia != ib
                          : mode == RGN_DIFF ? ia && !ib : ia;
            if (in) expected.insert({y, x});
          }
        const HRGN third = MakeRects({{1, 1, 2, 2}});
        const HRGN into = round % 3 == 0 ? third : round % 3 == 1 ? a : b;
        EXPECT_EQ(CombineRgn(into, a, b, mode), KindOf(Bands(expected)));
        EXPECT_EQ(RegionRectangles(into), Bands(expected));
        if (into == a) inA = expected;
        if (into == b) pb = expected;
        DeleteObject(third);
        break;
      }
      case 2: {  // merged into a third region, then both sources deleted
        const HRGN third = MakeRects({});
        CombineRgn(third, a, b, RGN_OR);
        DeleteObject(a);
        DeleteObject(b);
        Pixels both = pa;
        both.insert(pb.begin(), pb.end());
        EXPECT_EQ(RegionRectangles(third), Bands(both));
        a = third;
        b = MakeRects({});
        inA = both;
        pb.clear();
        break;
      }
      case 3: {  // merged with itself
        EXPECT_EQ(CombineRgn(a, a, a, RGN_OR), KindOf(Bands(pa)));
        break;
      }
      case 4: {  // one union grown two ways: each keeps its own parts
        const auto [c, pc] = RandomRegion();
        const auto [d, pd] = RandomRegion();
        CombineRgn(c, a, c, RGN_OR);
        CombineRgn(d, a, d, RGN_OR);
        Pixels withC = pa, withD = pa;
        withC.insert(pc.begin(), pc.end());
        withD.insert(pd.begin(), pd.end());
        EXPECT_EQ(RegionRectangles(d), Bands(withD));
        EXPECT_EQ(RegionRectangles(c), Bands(withC));
        DeleteObject(c);
        DeleteObject(d);
        break;
      }
      case 5: {  // as the clip of a bitmap copy
        ClearImage(dc, RGB(0, 0, 0));
        EXPECT_EQ(SelectClipRgn(dc, a), KindOf(Bands(pa)));
        const Bitmap white{48, 48, std::vector<std::uint32_t>(48 * 48, 0x00FFFFFFu)};
        DrawBitmap(dc, white, 0, 0);
        SelectClipRgn(dc, 0);
        Pixels drawn;
        for (int y = 0; y < 48; ++y)
          for (int x = 0; x < 48; ++x)
            if (ImagePixel(dc, x, y) != 0) drawn.insert({y, x});
        Pixels visible;
        for (const auto& [y, x] : pa)
          if (x >= 0 && y >= 0 && x < 48 && y < 48) visible.insert({y, x});
        EXPECT_EQ(drawn, visible);
        break;
      }
      case 6: {  // filled
        ClearImage(dc, RGB(0, 0, 0));
        const LOGBRUSH lb{BS_SOLID, RGB(255, 255, 255), 0};
        const HBRUSH brush = CreateBrushIndirect(&lb);
        EXPECT_EQ(FillRgn(dc, a, brush), 1);
        DeleteObject(brush);
        std::size_t filled = 0, expected = 0;
        for (int y = 0; y < 48; ++y)
          for (int x = 0; x < 48; ++x) filled += ImagePixel(dc, x, y) != 0;
        for (const auto& [y, x] : pa) expected += x >= 0 && y >= 0 && x < 48 && y < 48;
        EXPECT_EQ(filled, expected);
        break;
      }
      case 7: {  // given to a window, which hands the desktop the same bands
        ASSERT_NE(SetWindowRgn(window, a, 1), 0);
        ASSERT_TRUE(desk.shapes.back().bands.has_value());
        std::vector<desktop::Rect> expected;
        for (const RECT& r : Bands(pa)) expected.push_back({r.left, r.top, r.right, r.bottom});
        EXPECT_EQ(*desk.shapes.back().bands, expected);
        EXPECT_EQ(RegionRectangles(a), Bands(pa));
        a = MakeRects({});  // the window owns the other now
        inA.clear();
        break;
      }
    }
    EXPECT_EQ(RegionRectangles(a), Bands(inA));
    EXPECT_EQ(RegionRectangles(b), Bands(pb));
    DeleteObject(a);
    DeleteObject(b);
  }
  DestroyWindowHandle(window);
  DeleteImageDC(dc);
  EXPECT_EQ(live(ObjectKind::Region), 0u);
  EXPECT_EQ(badUses(), 0u);
}

// Moved past the ends of the 32-bit range, a region's rectangles are no longer in the banded
// form; a union with it is merged at once, giving pixman's own result.
TEST_F(RegionEquivalence, RegionsMovedPastTheLimitsAreMergedAsPixmanMergesThem) {
  constexpr int kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::string name;
    Rects shape;
    int dx;
  };
  const std::vector<Case> cases = {
      {"spans_past_the_edge", {{0, 0, 2, 1}, {4, 0, 6, 1}}, kMax - 3},
      {"band_cut", {{0, 0, 4, 2}, {0, 2, 8, 3}}, kMax - 2},
      {"nothing_left", {{0, 0, 4, 4}}, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HRGN cut = MakeRects(c.shape);
    OffsetRgn(cut, c.dx, 0);
    const HRGN other = MakeRects({{kMax - 10, 0, kMax - 5, 2}});
    const HRGN reference = MergedAtOnce(cut, other);
    const int kind = CombineRgn(other, cut, other, RGN_OR);
    EXPECT_EQ(RegionRectangles(other), RegionRectangles(reference));
    EXPECT_EQ(kind, KindOf(RegionRectangles(reference)));
    for (HRGN h : {cut, other, reference}) DeleteObject(h);
  }
  EXPECT_EQ(live(ObjectKind::Region), 0u);
}

// A region moved out to the end of the 32-bit range and back comes back as pixman moves it
// step by step, read between the steps or not.
TEST_F(RegionEquivalence, MovesAreStepByStep) {
  constexpr int kMax = std::numeric_limits<std::int32_t>::max();
  const Rects shape{{0, 0, 4, 1}, {0, 1, 2, 2}};
  for (const int far : {kMax - 3, kMax - 8, -kMax}) {
    SCOPED_TRACE(far);
    const HRGN r = MakeRects(shape), step = MakeRects(shape);
    OffsetRgn(r, far, 1);
    OffsetRgn(r, -far, -1);
    OffsetRgn(step, far, 1);
    RegionRectangles(step);
    OffsetRgn(step, -far, -1);
    EXPECT_EQ(RegionRectangles(r), RegionRectangles(step));
    DeleteObject(r);
    DeleteObject(step);
  }
}

// A bitmap is copied pixel for pixel, the top byte too, where it lies inside the image and the
// clip region, and nowhere else.
TEST_F(RegionEquivalence, BitmapsAreCopiedAsTheyAreInsideTheClip) {
  const HDC dc = CreateImageDC(40, 30);
  std::uniform_int_distribution<std::uint32_t> any;
  std::uniform_int_distribution<int> place(-12, 36), size(1, 14);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    ClearImage(dc, RGB(1, 2, 3));
    const bool clipped = round % 4 != 0;
    auto [clip, inClip] = CanvasUnion(1 + round % 5);
    OffsetRgn(clip, round % 20, round % 15);
    Pixels moved;
    for (const auto& [y, x] : inClip) moved.insert({y + round % 15, x + round % 20});
    if (clipped) SelectClipRgn(dc, clip);
    Bitmap bitmap{size(rng), size(rng), {}};
    for (int i = 0; i < bitmap.width * bitmap.height; ++i) bitmap.pixels.push_back(any(rng));
    const int bx = place(rng), by = place(rng);
    DrawBitmap(dc, bitmap, bx, by);
    SelectClipRgn(dc, 0);
    int wrong = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool inside = x >= bx && y >= by && x < bx + bitmap.width && y < by + bitmap.height &&
                            (!clipped || moved.contains({y, x}));
        const std::uint32_t want =
            inside ? bitmap.pixels[static_cast<std::size_t>((y - by) * bitmap.width + (x - bx))] : 0x00010203u;
        wrong += ImagePixel(dc, x, y) != want;
      }
    EXPECT_EQ(wrong, 0);
    DeleteObject(clip);
  }
  EXPECT_EQ(live(ObjectKind::Region), 0u);
}

// Clearing an image again with the colour it was cleared with repaints what was drawn since,
// so the whole image has that colour, as when every pixel is written.
TEST_F(RegionEquivalence, ClearingAgainLeavesEveryPixelCleared) {
  const HDC dc = CreateImageDC(40, 30);
  const LOGBRUSH lb{BS_SOLID, RGB(9, 8, 7), 0};
  const HBRUSH brush = CreateBrushIndirect(&lb);
  const Bitmap patch{5, 3, std::vector<std::uint32_t>(15, 0x00123456u)};
  struct Step {
    const char* name;
    COLORREF clear;
  };
  const Step steps[] = {{"same_as_new", RGB(0, 0, 0)}, {"other", RGB(1, 2, 3)}, {"again", RGB(1, 2, 3)},
                        {"back", RGB(0, 0, 0)}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    for (int i = 0; i < 30; ++i) DrawBitmap(dc, patch, i * 7 % 44 - 3, i * 5 % 33 - 2);
    const HRGN r = MakeRects({{-5, 20, 12, 40}, {30, 0, 50, 4}});
    FillRgn(dc, r, brush);
    DeleteObject(r);
    ClearImage(dc, s.clear);
    const std::uint32_t pixel = std::uint32_t{GetRValue(s.clear)} << 16 | std::uint32_t{GetGValue(s.clear)} << 8 |
                                GetBValue(s.clear);
    int wrong = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) wrong += ImagePixel(dc, x, y) != pixel;
    EXPECT_EQ(wrong, 0);
  }
  // Over a thousand draws between two clears.
  for (int i = 0; i < 1500; ++i) DrawBitmap(dc, patch, i % 40, i / 40 % 30);
  ClearImage(dc, RGB(0, 0, 0));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(ImagePixel(dc, x, y), 0u);
}

}  // namespace
