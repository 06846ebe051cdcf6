// The shape definitions of mod_RGN_Data, checked at run time through the fill routines
// and the pictures. The compile-time checks in mod_RGN_Data.cpp prove the same facts on the grids;
// these tests take the other road: records as written into a table slot, and bands recomputed from
// the pictures' pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "rgn/mod_RGN_Data.h"

namespace {

using win32::RECT;

RGNShape Filled(int index) {
  RGNShape record{};
  FillRGNShape(index, record);
  return record;
}

// A record whose every byte is 0xA5, to see which bytes a fill routine writes.
RGNShape Marked() {
  RGNShape record;
  std::memset(&record, 0xA5, sizeof record);
  return record;
}

bool IsMarked(const RECT& r) {
  RECT mark;
  std::memset(&mark, 0xA5, sizeof mark);
  return r == mark;
}

std::uint32_t ByteCount(const RGNShape& r) { return r.rdh.dwSize + r.rdh.nRgnSize; }

// Whether a picture pixel is inside its shape: black on white for the people, anything but the
// magenta background for the tub.
bool IsInside(int index, std::uint32_t pixel) {
  return index < 14 ? pixel != 0xFFFFFF : pixel != 0xFF00FF;
}

// The banded decomposition of a picture, computed here from scratch: spans per row, equal
// neighbouring rows joined, one rectangle per span, and the header that goes with them.
RGNShape BandPicture(int index, const win32::Bitmap& picture) {
  using Spans = std::vector<std::pair<int, int>>;
  std::vector<Spans> rows(static_cast<std::size_t>(picture.height));
  const auto spans_of = [&rows](int y) -> Spans& { return rows[static_cast<std::size_t>(y)]; };
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (!IsInside(index, picture.pixels[static_cast<std::size_t>(y * picture.width + x)])) continue;
      Spans& spans = spans_of(y);
      if (!spans.empty() && spans.back().second == x) {
        spans.back().second = x + 1;
      } else {
        spans.emplace_back(x, x + 1);
      }
    }
  }
  RGNShape record{};
  std::uint32_t n = 0;
  RECT bound{picture.width, picture.height, 0, 0};
  for (int top = 0; top < picture.height;) {
    int bottom = top + 1;
    while (bottom < picture.height && spans_of(bottom) == spans_of(top)) ++bottom;
    for (const auto& [left, right] : spans_of(top)) {
      if (n == std::size(record.rects)) {
        ADD_FAILURE() << "more than 38 rectangles";
        return record;
      }
      record.rects[n++] = RECT{left, top, right, bottom};
      bound = RECT{std::min(bound.left, left), std::min(bound.top, top), std::max(bound.right, right),
                   std::max(bound.bottom, bottom)};
    }
    top = bottom;
  }
  record.rdh = {32, 1, n, 16 * n, bound};
  return record;
}

std::string Describe(const RGNShape& r) {
  std::string s = "nCount " + std::to_string(r.rdh.nCount) + ":";
  for (std::uint32_t i = 0; i < r.rdh.nCount && i < std::size(r.rects); ++i) {
    const RECT& q = r.rects[i];
    s += " (" + std::to_string(q.left) + "," + std::to_string(q.top) + "," + std::to_string(q.right) + ",";
    s += std::to_string(q.bottom) + ")";
  }
  return s;
}

TEST(ShapeTable, StandingPersonHeader) {
  const RGNShape r = Filled(0);
  EXPECT_EQ(r.rdh.dwSize, 32u);
  EXPECT_EQ(r.rdh.iType, 1u);
  EXPECT_EQ(r.rdh.nCount, 37u);
  EXPECT_EQ(r.rdh.nRgnSize, 592u);
  EXPECT_EQ(r.rdh.rcBound, (RECT{7, 1, 25, 32}));
  EXPECT_EQ(ByteCount(r), 624u);
}

TEST(ShapeTable, StandingPersonBeginsAndEndsWithItsBands) {
  const RGNShape r = Filled(0);
  EXPECT_EQ(r.rects[0], (RECT{14, 1, 18, 2}));  // row 0 is empty: the shape starts at row 1
  EXPECT_EQ(r.rects[1], (RECT{13, 2, 19, 5}));  // rows 2-4: one band
  EXPECT_EQ(r.rects[2], (RECT{14, 5, 18, 6}));
  EXPECT_EQ(r.rects[35], (RECT{7, 30, 12, 32}));  // rows 30-31: one band of two feet
  EXPECT_EQ(r.rects[36], (RECT{20, 30, 25, 32}));
}

// The 80 bytes handed to ExtCreateRegion for a tub, as little-endian 32-bit words.
TEST(ShapeTable, TubRecordByteForByte) {
  const RGNShape r = Filled(14);
  ASSERT_EQ(ByteCount(r), 80u);
  constexpr std::array<std::uint32_t, 20> expected = {
      32, 1, 3, 48, 6, 0, 25, 6,  // header: dwSize, iType, nCount, nRgnSize, rcBound
      6,  0, 25, 1,               // the rim
      7,  1, 24, 5,               // the body
      8,  5, 23, 6,               // the bottom
  };
  std::array<unsigned char, 80> bytes{};
  std::memcpy(bytes.data(), &r, bytes.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::uint32_t word = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) |
                               (static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24);
    EXPECT_EQ(word, expected[i]) << "word " << i;
  }
}

TEST(ShapeTable, NoSuchShapeWritesNothing) {
  for (int index : {-1, 15, 16, 1000}) {
    RGNShape r = Marked();
    FillRGNShape(index, r);
    EXPECT_TRUE(r == Marked()) << "index " << index;
    EXPECT_EQ(RGNPicture(index).pixels.size(), 0u) << "index " << index;
  }
}

// One row per shape: its facts.
struct ShapeRow {
  const char* name;
  int index;
  std::uint32_t nCount;
  RECT rcBound;
  int insidePixels;
  int sameAs;  // the shape whose record this one repeats, or its own index
};

constexpr ShapeRow kShapeRows[] = {
    {"Standing", 0, 37, {7, 1, 25, 32}, 220, 0},  {"Crush1", 1, 36, {7, 2, 25, 32}, 218, 1},
    {"Crush2", 2, 36, {7, 2, 25, 32}, 218, 1},    {"Crush3", 3, 36, {7, 2, 25, 32}, 218, 1},
    {"Crush4", 4, 37, {7, 1, 25, 32}, 220, 0},    {"Crush5", 5, 37, {7, 1, 25, 32}, 220, 0},
    {"Crush6", 6, 37, {7, 1, 25, 32}, 220, 0},    {"Crush7", 7, 29, {7, 5, 25, 32}, 223, 7},
    {"Crush8", 8, 29, {7, 6, 25, 32}, 224, 8},    {"Crush9", 9, 25, {7, 10, 25, 32}, 220, 9},
    {"Crush10", 10, 24, {7, 16, 25, 32}, 174, 10}, {"Crush11", 11, 16, {7, 19, 25, 32}, 142, 11},
    {"Crush12", 12, 12, {6, 26, 25, 32}, 75, 12}, {"Dodging", 13, 34, {7, 2, 28, 32}, 209, 13},
    {"Tub", 14, 3, {6, 0, 25, 6}, 102, 14},
};

void PrintTo(const ShapeRow& row, std::ostream* out) {
  *out << "shape " << row.index << " (" << row.name << ")";
}

class EachShape : public testing::TestWithParam<ShapeRow> {};

TEST_P(EachShape, HeaderMatchesTheTable) {
  const ShapeRow& row = GetParam();
  const RGNShape r = Filled(row.index);
  EXPECT_EQ(r.rdh.dwSize, 32u);
  EXPECT_EQ(r.rdh.iType, 1u);
  EXPECT_EQ(r.rdh.nCount, row.nCount);
  EXPECT_EQ(r.rdh.nRgnSize, 16 * row.nCount);
  EXPECT_EQ(r.rdh.rcBound, row.rcBound);
  EXPECT_TRUE(r == Filled(row.sameAs)) << "should equal record " << row.sameAs;
}

TEST_P(EachShape, PictureHasTheShapesPixelsAndColours) {
  const ShapeRow& row = GetParam();
  const win32::Bitmap picture = RGNPicture(row.index);
  ASSERT_EQ(picture.width, 32);
  ASSERT_EQ(picture.height, row.index < 14 ? 32 : 6);
  ASSERT_EQ(picture.pixels.size(), static_cast<std::size_t>(picture.width * picture.height));
  int inside = 0;
  int black = 0, white = 0, magenta = 0, grey = 0, silver = 0, other = 0;
  for (std::uint32_t p : picture.pixels) {
    inside += IsInside(row.index, p) ? 1 : 0;
    black += p == 0x000000;
    white += p == 0xFFFFFF;
    magenta += p == 0xFF00FF;
    grey += p == 0x808080;
    silver += p == 0xC0C0C0;
  }
  other = static_cast<int>(picture.pixels.size()) - black - white - magenta - grey - silver;
  EXPECT_EQ(inside, row.insidePixels);
  EXPECT_EQ(other, 0);
  if (row.index < 14) {
    EXPECT_EQ(black, row.insidePixels);
    EXPECT_EQ(magenta + grey + silver, 0);
  } else {
    EXPECT_EQ(grey, 46);
    EXPECT_EQ(silver, 49);
    EXPECT_EQ(white, 7);
    EXPECT_EQ(black, 0);
  }
}

// The record is the banded decomposition of its picture's inside pixels, and a person stands on
// the bottom row of its cell with no empty row inside the shape (the bands follow without gaps).
TEST_P(EachShape, RecordIsTheBandsOfItsPicture) {
  const ShapeRow& row = GetParam();
  const RGNShape r = Filled(row.index);
  const RGNShape banded = BandPicture(row.index, RGNPicture(row.index));
  EXPECT_TRUE(r == banded) << "record:  " << Describe(r) << "\npicture: " << Describe(banded);
  for (std::uint32_t i = 1; i < r.rdh.nCount; ++i) {
    const RECT& a = r.rects[i - 1];
    const RECT& b = r.rects[i];
    // Within a band left to right without touching; the next band starts where this one ends.
    EXPECT_TRUE((a.top == b.top && a.right < b.left) || a.bottom == b.top) << "rects " << i - 1 << ", " << i;
  }
  if (row.index < 14) {
    EXPECT_EQ(r.rdh.rcBound.bottom, 32);
  }
}

// A fill routine writes the header and nCount rectangles and leaves the spare slots as they were:
// zero in a fresh record, the old bytes in a used one.
TEST_P(EachShape, SpareSlotsAreLeftAlone) {
  const ShapeRow& row = GetParam();
  const RGNShape fresh = Filled(row.index);
  RGNShape used = Marked();
  FillRGNShape(row.index, used);
  EXPECT_TRUE(std::memcmp(&used, &fresh, 32 + 16 * row.nCount) == 0);
  for (std::size_t i = row.nCount; i < std::size(fresh.rects); ++i) {
    EXPECT_EQ(fresh.rects[i], (RECT{})) << "slot " << i;
    EXPECT_TRUE(IsMarked(used.rects[i])) << "slot " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(ShapeTable, EachShape, testing::ValuesIn(kShapeRows),
                         [](const testing::TestParamInfo<ShapeRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
