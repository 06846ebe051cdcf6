// Regions and the handle table: ExtCreateRegion's reading of RGNDATA buffers (good ones and each
// rejection, never reading past the byte count), CombineRgn, OffsetRgn, handle numbers, live
// counts and the counter of bad handle uses.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/win32/gdi32.h"
#include "platform/win32/system.h"
#include "platform/win32/user32.h"
#include "win32_fake_desktop.h"

namespace {

using namespace win32;
using Win32Regions = win32_test::Win32Test;
using Rects = std::vector<RECT>;

constexpr XFORM kIdentity{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

struct Header {
  DWORD dwSize = 32, iType = RDH_RECTANGLES, nCount = 0, nRgnSize = 0;
  RECT rcBound{0, 0, 0, 0};
};

// An RGNDATA buffer: the header, `pad` zero bytes up to dwSize when dwSize > 32, the rectangles.
std::vector<unsigned char> Buffer(Header h, const Rects& rects, std::size_t pad = 0) {
  std::vector<unsigned char> out(32 + pad + rects.size() * sizeof(RECT));
  const DWORD fields[4] = {h.dwSize, h.iType, h.nCount, h.nRgnSize};
  std::memcpy(out.data(), fields, sizeof fields);
  std::memcpy(out.data() + 16, &h.rcBound, sizeof(RECT));
  if (!rects.empty()) std::memcpy(out.data() + 32 + pad, rects.data(), rects.size() * sizeof(RECT));
  return out;
}

// A consistent buffer for these rectangles.
std::vector<unsigned char> Good(const Rects& rects) {
  Header h;
  h.nCount = static_cast<DWORD>(rects.size());
  h.nRgnSize = h.nCount * 16;
  return Buffer(h, rects);
}

// The first `n` bytes, in a vector of exactly that size, so that a read past them is an
// out-of-bounds read that AddressSanitizer reports.
std::vector<unsigned char> Cut(const std::vector<unsigned char>& bytes, std::size_t n) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)};
}

HRGN Make(const std::vector<unsigned char>& bytes, const XFORM* x = &kIdentity) {
  return ExtCreateRegion(x, static_cast<DWORD>(bytes.size()), reinterpret_cast<const RGNDATA*>(bytes.data()));
}

HRGN MakeRects(const Rects& rects) { return Make(Good(rects)); }

// ---------------------------------------------------------------------------------------------
// ExtCreateRegion: buffers it takes.

struct GoodCase {
  std::string name;
  std::vector<unsigned char> bytes;
  Rects expected;
};

std::vector<GoodCase> GoodCases() {
  std::vector<GoodCase> cases;
  cases.push_back({"one_rectangle", Good({{14, 1, 18, 2}}), {{14, 1, 18, 2}}});
  // The top of a standing person: three bands as the shape table has them.
  cases.push_back({"banded_person_head", Good({{14, 1, 18, 2}, {13, 2, 19, 5}, {14, 5, 18, 6}}),
                   {{14, 1, 18, 2}, {13, 2, 19, 5}, {14, 5, 18, 6}}});
  // Two spans in one band, as the feet of a person.
  cases.push_back({"two_spans_one_band", Good({{7, 30, 12, 32}, {20, 30, 25, 32}}), {{7, 30, 12, 32}, {20, 30, 25, 32}}});
  cases.push_back({"no_rectangles", Good({}), {}});
  cases.push_back({"empty_rectangles_skipped", Good({{3, 3, 3, 9}, {0, 0, 4, 4}, {5, 5, 9, 5}}), {{0, 0, 4, 4}}});
  // Not banded: overlapping input still gives the banded union.
  cases.push_back({"overlapping_input", Good({{0, 0, 4, 4}, {2, 2, 6, 6}}),
                   {{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}}});
  cases.push_back({"unsorted_input", Good({{0, 5, 2, 6}, {0, 0, 2, 1}}), {{0, 0, 2, 1}, {0, 5, 2, 6}}});
  cases.push_back({"negative_coordinates", Good({{-10, -5, -2, 3}}), {{-10, -5, -2, 3}}});
  {
    Header h;
    h.nCount = 1;
    h.nRgnSize = 0;  // "unknown", as the old platform allows
    cases.push_back({"nRgnSize_zero", Buffer(h, {{1, 1, 2, 2}}), {{1, 1, 2, 2}}});
    h.nRgnSize = 0xFFFFFFFF;
    cases.push_back({"nRgnSize_nonsense", Buffer(h, {{1, 1, 2, 2}}), {{1, 1, 2, 2}}});
    h.nRgnSize = 16;
    h.rcBound = {100, 100, -100, -100};
    cases.push_back({"rcBound_nonsense", Buffer(h, {{1, 1, 2, 2}}), {{1, 1, 2, 2}}});
  }
  {
    Header h;
    h.dwSize = 48;  // a longer header: the rectangles start dwSize bytes in
    h.nCount = 1;
    h.nRgnSize = 16;
    cases.push_back({"longer_header", Buffer(h, {{4, 4, 8, 8}}, 16), {{4, 4, 8, 8}}});
  }
  {
    auto bytes = Good({{0, 0, 1, 1}});
    bytes.resize(bytes.size() + 64, 0xAB);  // bytes after the rectangles in use are not read
    cases.push_back({"spare_bytes_after", bytes, {{0, 0, 1, 1}}});
  }
  {
    Header h;
    h.nCount = 1;  // the header says one rectangle; a second one in the buffer is ignored
    h.nRgnSize = 16;
    cases.push_back({"fewer_counted_than_present", Buffer(h, {{0, 0, 1, 1}, {5, 5, 6, 6}}), {{0, 0, 1, 1}}});
  }
  return cases;
}

TEST_F(Win32Regions, ExtCreateRegionTakesGoodBuffers) {
  for (const GoodCase& c : GoodCases()) {
    SCOPED_TRACE(c.name);
    const HRGN r = Make(c.bytes);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(RegionRectangles(r), c.expected);
    EXPECT_EQ(DeleteObject(r), 1);
  }
  EXPECT_EQ(live(ObjectKind::Region), 0u);
  EXPECT_EQ(badUses(), 0u);
}

TEST_F(Win32Regions, ExtCreateRegionTakesNullTransform) {
  const HRGN r = Make(Good({{0, 0, 2, 2}}), nullptr);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(RegionRectangles(r), (Rects{{0, 0, 2, 2}}));
}

// ---------------------------------------------------------------------------------------------
// ExtCreateRegion: buffers it refuses.

struct BadCase {
  std::string name;
  std::vector<unsigned char> bytes;
  XFORM transform = kIdentity;
};

std::vector<BadCase> BadCases() {
  const Rects three{{14, 1, 18, 2}, {13, 2, 19, 5}, {14, 5, 18, 6}};
  const auto full = Good(three);  // 80 bytes
  std::vector<BadCase> cases;
  cases.push_back({"zeroed_header", std::vector<unsigned char>(32, 0)});
  cases.push_back({"zeroed_record", std::vector<unsigned char>(640, 0)});
  cases.push_back({"byte_count_0", {}});
  for (std::size_t n : {1u, 16u, 31u, 32u, 33u, 47u, 48u, 63u, 64u, 79u}) {
    cases.push_back({"truncated_at_" + std::to_string(n), Cut(full, n)});
  }
  Header h;
  h.nCount = 3;
  h.nRgnSize = 48;
  Header small = h;
  small.dwSize = 31;
  cases.push_back({"dwSize_31", Buffer(small, three)});
  Header zero = h;
  zero.dwSize = 0;
  cases.push_back({"dwSize_0", Buffer(zero, three)});
  Header beyond = h;
  beyond.dwSize = 81;  // past the byte count
  cases.push_back({"dwSize_past_byte_count", Buffer(beyond, three)});
  Header type = h;
  type.iType = 2;
  cases.push_back({"iType_2", Buffer(type, three)});
  Header more = h;
  more.nCount = 4;
  cases.push_back({"nCount_one_too_many", Buffer(more, three)});
  Header wraps = h;
  wraps.nCount = 0x10000000;  // 16 * nCount is 2^32: 0 in 32-bit arithmetic
  cases.push_back({"nCount_times_16_wraps", Buffer(wraps, three)});
  Header huge = h;
  huge.nCount = 0xFFFFFFFF;
  cases.push_back({"nCount_max", Buffer(huge, three)});
  Header longer = h;
  longer.dwSize = 48;  // the header claims 16 more bytes, so the three rectangles no longer fit
  cases.push_back({"header_eats_rectangles", Buffer(longer, three)});
  cases.push_back({"inverted_right_before_left", Good({{0, 0, 4, 4}, {9, 4, 8, 5}})});
  cases.push_back({"inverted_bottom_above_top", Good({{0, 0, 4, 4}, {0, 6, 4, 5}})});
  cases.push_back({"scaling_transform", full, XFORM{2.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f}});
  cases.push_back({"moving_transform", full, XFORM{1.0f, 0.0f, 0.0f, 1.0f, 5.0f, 0.0f}});
  cases.push_back({"shearing_transform", full, XFORM{1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f}});
  cases.push_back({"nan_transform", full,
                   XFORM{std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}});
  return cases;
}

TEST_F(Win32Regions, ExtCreateRegionRefusesBadBuffers) {
  for (const BadCase& c : BadCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Make(c.bytes, &c.transform), 0u);
  }
  EXPECT_EQ(live(ObjectKind::Region), 0u);
  EXPECT_EQ(badUses(), 0u);
}

TEST_F(Win32Regions, ExtCreateRegionRefusesNullData) {
  EXPECT_EQ(ExtCreateRegion(&kIdentity, 80, nullptr), 0u);
  // A byte count of 0 is refused before the pointer is looked at.
  const auto full = Good({{0, 0, 1, 1}});
  EXPECT_EQ(ExtCreateRegion(&kIdentity, 0, reinterpret_cast<const RGNDATA*>(full.data())), 0u);
}

// ---------------------------------------------------------------------------------------------
// CombineRgn and OffsetRgn.

TEST_F(Win32Regions, CombineRgnOrIntoSecondSourceAsTheCanvasDoes) {
  const HRGN pending = MakeRects({{0, 0, 4, 4}});
  const HRGN shape = MakeRects({{10, 0, 14, 4}});
  EXPECT_EQ(CombineRgn(shape, pending, shape, RGN_OR), COMPLEXREGION);
  EXPECT_EQ(RegionRectangles(shape), (Rects{{0, 0, 4, 4}, {10, 0, 14, 4}}));
  EXPECT_EQ(RegionRectangles(pending), (Rects{{0, 0, 4, 4}}));  // the source is unchanged
  EXPECT_EQ(DeleteObject(pending), 1);
  EXPECT_EQ(live(ObjectKind::Region), 1u);
}

struct CombineCase {
  std::string name;
  Rects a, b;
  int mode;
  Rects expected;
  int kind;
};

TEST_F(Win32Regions, CombineRgnModes) {
  const Rects square{{0, 0, 4, 4}};
  const std::vector<CombineCase> cases = {
      {"or_same_place_twice", square, square, RGN_OR, square, SIMPLEREGION},
      {"or_touching_sideways", square, {{4, 0, 8, 4}}, RGN_OR, {{0, 0, 8, 4}}, SIMPLEREGION},
      {"or_touching_below", square, {{0, 4, 4, 9}}, RGN_OR, {{0, 0, 4, 9}}, SIMPLEREGION},
      {"or_overlapping", square, {{2, 2, 6, 6}}, RGN_OR, {{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}}, COMPLEXREGION},
      {"or_apart", square, {{10, 10, 11, 11}}, RGN_OR, {{0, 0, 4, 4}, {10, 10, 11, 11}}, COMPLEXREGION},
      {"or_with_empty", square, {}, RGN_OR, square, SIMPLEREGION},
      {"and_overlapping", square, {{2, 2, 6, 6}}, RGN_AND, {{2, 2, 4, 4}}, SIMPLEREGION},
      {"and_apart", square, {{10, 10, 11, 11}}, RGN_AND, {}, NULLREGION},
      {"diff_corner", square, {{2, 2, 6, 6}}, RGN_DIFF, {{0, 0, 4, 2}, {0, 2, 2, 4}}, COMPLEXREGION},
      {"diff_all", square, square, RGN_DIFF, {}, NULLREGION},
      {"xor_overlapping", square, {{2, 2, 6, 6}}, RGN_XOR,
       {{0, 0, 4, 2}, {0, 2, 2, 4}, {4, 2, 6, 4}, {2, 4, 6, 6}}, COMPLEXREGION},
      {"xor_same", square, square, RGN_XOR, {}, NULLREGION},
      {"copy", {{1, 1, 2, 2}, {5, 1, 6, 2}}, square, RGN_COPY, {{1, 1, 2, 2}, {5, 1, 6, 2}}, COMPLEXREGION},
  };
  for (const CombineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Into a third region, into the first source and into the second source.
    for (int into = 0; into < 3; ++into) {
      SCOPED_TRACE(into);
      const HRGN a = MakeRects(c.a), b = MakeRects(c.b), third = MakeRects({{50, 50, 51, 51}});
      const HRGN dst = into == 0 ? third : into == 1 ? a : b;
      EXPECT_EQ(CombineRgn(dst, a, b, c.mode), c.kind);
      EXPECT_EQ(RegionRectangles(dst), c.expected);
      for (HRGN h : {a, b, third}) EXPECT_EQ(DeleteObject(h), 1);
    }
  }
  EXPECT_EQ(live(ObjectKind::Region), 0u);
  EXPECT_EQ(badUses(), 0u);
}

TEST_F(Win32Regions, CombineRgnErrorsLeaveTheDestination) {
  const HRGN a = MakeRects({{0, 0, 4, 4}}), b = MakeRects({{8, 0, 9, 1}});
  const HRGN dead = MakeRects({{1, 1, 2, 2}});
  ASSERT_EQ(DeleteObject(dead), 1);
  EXPECT_EQ(CombineRgn(a, dead, b, RGN_OR), RGN_ERROR);
  EXPECT_EQ(CombineRgn(a, b, dead, RGN_OR), RGN_ERROR);
  EXPECT_EQ(CombineRgn(dead, a, b, RGN_OR), RGN_ERROR);
  EXPECT_EQ(CombineRgn(a, a, 0, RGN_AND), RGN_ERROR);
  EXPECT_EQ(badUses(), 4u);
  EXPECT_EQ(CombineRgn(a, a, b, 0), RGN_ERROR);  // an unknown mode is no handle problem
  EXPECT_EQ(CombineRgn(a, a, b, 6), RGN_ERROR);
  EXPECT_EQ(badUses(), 4u);
  EXPECT_EQ(RegionRectangles(a), (Rects{{0, 0, 4, 4}}));
  EXPECT_EQ(CombineRgn(a, b, 0, RGN_COPY), SIMPLEREGION);  // COPY never looks at the second source
  EXPECT_EQ(RegionRectangles(a), (Rects{{8, 0, 9, 1}}));
}

TEST_F(Win32Regions, OffsetRgnMovesByWholePixels) {
  struct Case {
    const char* name;
    int dx, dy;
    Rects expected;
  };
  const Case cases[] = {
      {"none", 0, 0, {{7, 1, 25, 2}, {7, 2, 9, 4}}},
      {"right_down", 82, 3, {{89, 4, 107, 5}, {89, 5, 91, 7}}},
      {"left_up", -10, -2, {{-3, -1, 15, 0}, {-3, 0, -1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HRGN r = MakeRects({{7, 1, 25, 2}, {7, 2, 9, 4}});
    EXPECT_EQ(OffsetRgn(r, c.dx, c.dy), COMPLEXREGION);
    EXPECT_EQ(RegionRectangles(r), c.expected);
    DeleteObject(r);
  }
  const HRGN empty = MakeRects({});
  EXPECT_EQ(OffsetRgn(empty, 5, 5), NULLREGION);
  EXPECT_EQ(OffsetRgn(0, 1, 1), RGN_ERROR);
  EXPECT_EQ(badUses(), 1u);
}

// Coordinates that would leave the 32-bit range are cut at its ends, never wrapped around.
TEST_F(Win32Regions, OffsetRgnCutsAtTheLimits) {
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  const HRGN right = MakeRects({{0, 0, 4, 10}, {6, 0, 10, 10}});
  EXPECT_EQ(OffsetRgn(right, kMax - 4, 0), SIMPLEREGION);
  EXPECT_EQ(RegionRectangles(right), (Rects{{kMax - 4, 0, kMax, 10}}));
  const HRGN up = MakeRects({{0, -10, 4, -5}, {0, -3, 4, 2}});
  EXPECT_EQ(OffsetRgn(up, 0, kMin + 3), SIMPLEREGION);
  EXPECT_EQ(RegionRectangles(up), (Rects{{0, kMin, 4, kMin + 5}}));
  DeleteObject(right);
  DeleteObject(up);
}

// ---------------------------------------------------------------------------------------------
// Handles, live counts and bad uses.

TEST_F(Win32Regions, HandlesWithTheTopBitSet) {
  system.setNextHandle(0x80000000u);
  const HRGN a = MakeRects({{0, 0, 4, 4}});
  const HRGN b = MakeRects({{4, 0, 8, 4}});
  EXPECT_EQ(a, 0x80000000u);
  EXPECT_EQ(b, 0x80000001u);
  EXPECT_LT(static_cast<std::int32_t>(a), 0);  // negative as the program stores it
  // Through a signed 32-bit number and back, as the canvas keeps it in its Tag.
  const auto asStored = static_cast<std::int32_t>(b);
  const auto back = static_cast<HRGN>(asStored);
  EXPECT_EQ(CombineRgn(back, a, back, RGN_OR), SIMPLEREGION);
  EXPECT_EQ(RegionRectangles(back), (Rects{{0, 0, 8, 4}}));
  EXPECT_EQ(DeleteObject(a), 1);
  EXPECT_EQ(DeleteObject(back), 1);
  EXPECT_EQ(badUses(), 0u);
}

TEST_F(Win32Regions, HandlesSkipZeroAndTheTopMostValues) {
  system.setNextHandle(0xFFFFFFFDu);
  const HRGN a = MakeRects({}), b = MakeRects({}), c = MakeRects({});
  EXPECT_EQ(a, 0xFFFFFFFDu);
  EXPECT_NE(b, HWND_NOTOPMOST);
  EXPECT_NE(b, HWND_TOPMOST);
  EXPECT_NE(b, 0u);
  EXPECT_EQ(b, 1u);
  EXPECT_EQ(c, 2u);
}

TEST_F(Win32Regions, HandlesAreNeverReused) {
  std::vector<HRGN> seen;
  for (int i = 0; i < 100; ++i) {
    const HRGN r = MakeRects({{0, 0, 1, 1}});
    for (HRGN s : seen) ASSERT_NE(r, s);
    seen.push_back(r);
    DeleteObject(r);
  }
  // Handed out again from a number still in use, the live one is stepped over: below the
  // numbers handed out so far and among them.
  for (const HANDLE first : {HANDLE{0x500}, seen[50]}) {
    system.setNextHandle(first);
    const HRGN keep = MakeRects({});
    system.setNextHandle(first);
    EXPECT_NE(MakeRects({}), keep) << first;
  }
}

TEST_F(Win32Regions, LiveCountsAndBadUses) {
  const HRGN r = MakeRects({{0, 0, 1, 1}});
  LOGBRUSH lb{BS_SOLID, RGB(1, 2, 3), 0};
  const HBRUSH brush = CreateBrushIndirect(&lb);
  EXPECT_EQ(live(ObjectKind::Region), 1u);
  EXPECT_EQ(live(ObjectKind::Brush), 1u);

  EXPECT_EQ(DeleteObject(r), 1);
  EXPECT_EQ(DeleteObject(r), 0);  // twice
  EXPECT_EQ(badUses(), 1u);
  EXPECT_EQ(DeleteObject(0), 0);
  EXPECT_EQ(DeleteObject(0x7654321), 0);  // never made
  EXPECT_EQ(badUses(), 3u);
  EXPECT_EQ(live(ObjectKind::Region), 0u);
  EXPECT_TRUE(RegionRectangles(r).empty());  // a query of a dead handle is no bad use
  EXPECT_EQ(badUses(), 3u);

  // A region that a window owns stays alive, counted as a region, and cannot be deleted.
  const HWND w = CreateWindowHandle(desk.createWindow(desktop::WindowKind::Sprite));
  const HRGN owned = MakeRects({{0, 0, 2, 2}});
  ASSERT_NE(SetWindowRgn(w, owned, 1), 0);
  EXPECT_EQ(live(ObjectKind::Region), 1u);
  EXPECT_EQ(DeleteObject(owned), 0);
  EXPECT_EQ(badUses(), 4u);
  EXPECT_EQ(RegionRectangles(owned), (Rects{{0, 0, 2, 2}}));
  EXPECT_EQ(OffsetRgn(owned, 1, 1), RGN_ERROR);  // nor changed behind the window's back
  EXPECT_EQ(badUses(), 5u);

  // Wrong kinds.
  EXPECT_EQ(DeleteObject(w), 0);
  EXPECT_EQ(OffsetRgn(brush, 1, 1), RGN_ERROR);
  EXPECT_EQ(SetWindowRgn(owned, 0, 1), 0);
  EXPECT_EQ(badUses(), 8u);

  DestroyWindowHandle(w);
  EXPECT_EQ(live(ObjectKind::Region), 0u);
  EXPECT_EQ(live(ObjectKind::Window), 0u);
  EXPECT_EQ(DeleteObject(brush), 1);
  EXPECT_EQ(live(ObjectKind::Brush), 0u);
}

TEST(Win32System, OneCurrentAtATime) {
  EXPECT_FALSE(System::exists());
  win32_test::FakeDesktop outerDesk, innerDesk;
  {
    System outer(outerDesk);
    EXPECT_EQ(&System::current(), &outer);
    const HRGN r = MakeRects({});
    {
      System inner(innerDesk);
      EXPECT_EQ(&System::current(), &inner);
      EXPECT_EQ(&System::current().desktop(), &innerDesk);
      EXPECT_TRUE(RegionRectangles(r).empty());  // a fresh table
      EXPECT_EQ(inner.liveObjects(ObjectKind::Region), 0u);
    }
    EXPECT_EQ(&System::current(), &outer);
    EXPECT_EQ(outer.liveObjects(ObjectKind::Region), 1u);
  }
  EXPECT_FALSE(System::exists());
}

TEST(Win32SystemDeathTest, NoneCurrentStopsWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(System::current(), "no win32::System is current");
}

// A frame of the sky window: 26 shapes built and merged one after another, as the canvas does
// every 50 ms. Not a timing test; it checks that the union and the counts come out right.
TEST_F(Win32Regions, AFrameOfShapes) {
  const Rects tub{{6, 0, 25, 1}, {7, 1, 24, 5}, {9, 5, 22, 6}};
  HRGN pending = 0;
  for (int i = 0; i < 26; ++i) {
    const HRGN r = MakeRects(tub);
    OffsetRgn(r, 40 * i, i);
    if (pending != 0) {
      CombineRgn(r, pending, r, RGN_OR);
      DeleteObject(pending);
    }
    pending = r;
  }
  EXPECT_EQ(live(ObjectKind::Region), 1u);
  EXPECT_EQ(badUses(), 0u);
  std::int64_t area = 0;
  for (const RECT& r : RegionRectangles(pending)) area += std::int64_t{r.right - r.left} * (r.bottom - r.top);
  EXPECT_EQ(area, 26 * (19 + 17 * 4 + 13));
}

}  // namespace
