// mod_RGN_Data: the fifteen shape definitions. The records are derived from the grids
// of shape_grids.h at compile time, by the banding rule below, and every fact
// of the shape table is proved below by static_assert; at run time the fill routines only copy.
#include "rgn/mod_RGN_Data.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rgn/shape_grids.h"

namespace {

using rgn_grids::kCellWidth;
using win32::DWORD;
using win32::LONG;
using win32::RECT;

// Not constexpr: reaching a call to it while a record is built at compile time stops the build
// (records are only built at compile time).
void GridDoesNotFitARecord() {}

// Whether a grid character marks an inside pixel: everything but the background dot.
constexpr bool IsInside(char c) { return c != '.'; }

// The inside pixels of one row as a bit mask (bit x for column x). Two rows have the same list of
// spans exactly when their masks are equal.
consteval std::uint32_t RowMask(std::string_view row) {
  std::uint32_t mask = 0;
  for (int x = 0; x < kCellWidth; ++x) {
    if (IsInside(row[x])) mask |= std::uint32_t{1} << x;
  }
  return mask;
}

// Every row is 32 characters long and uses only the characters of `alphabet`.
template <std::size_t H>
consteval bool IsWellFormed(const std::array<std::string_view, H>& grid, std::string_view alphabet) {
  for (std::string_view row : grid) {
    if (row.size() != static_cast<std::size_t>(kCellWidth)) return false;
    for (char c : row) {
      if (alphabet.find(c) == std::string_view::npos) return false;
    }
  }
  return true;
}

template <std::size_t H>
consteval int CountOf(const std::array<std::string_view, H>& grid, char c) {
  int n = 0;
  for (std::string_view row : grid) {
    for (char p : row) n += (p == c) ? 1 : 0;
  }
  return n;
}

template <std::size_t H>
consteval int InsideCount(const std::array<std::string_view, H>& grid) {
  int n = 0;
  for (std::string_view row : grid) {
    for (char p : row) n += IsInside(p) ? 1 : 0;
  }
  return n;
}

// Every row from the shape's first to its last holds inside pixels (so the bands leave no gap).
template <std::size_t H>
consteval bool HasNoEmptyRowInside(const std::array<std::string_view, H>& grid) {
  std::size_t first = H, last = 0;
  for (std::size_t y = 0; y < H; ++y) {
    if (RowMask(grid[y]) != 0) {
      if (first == H) first = y;
      last = y;
    }
  }
  for (std::size_t y = first; y <= last && first < H; ++y) {
    if (RowMask(grid[y]) == 0) return false;
  }
  return first < H;
}

// The banded decomposition of a grid: rows with equal spans join into one
// band; each band gives one rectangle per span, left to right; bands from top to bottom.
template <std::size_t H>
consteval RGNShape Band(const std::array<std::string_view, H>& grid) {
  RGNShape record{};
  DWORD n = 0;
  for (std::size_t top = 0; top < H;) {
    std::size_t bottom = top + 1;
    while (bottom < H && RowMask(grid[bottom]) == RowMask(grid[top])) ++bottom;
    const std::string_view row = grid[top];
    for (int x = 0; x < kCellWidth;) {
      if (!IsInside(row[x])) {
        ++x;
        continue;
      }
      const int left = x;
      while (x < kCellWidth && IsInside(row[x])) ++x;
      if (n == std::size(record.rects)) GridDoesNotFitARecord();
      record.rects[n++] = RECT{left, static_cast<LONG>(top), x, static_cast<LONG>(bottom)};
    }
    top = bottom;
  }
  RECT bound = record.rects[0];
  for (DWORD i = 1; i < n; ++i) {
    const RECT& r = record.rects[i];
    if (r.left < bound.left) bound.left = r.left;
    if (r.top < bound.top) bound.top = r.top;
    if (r.right > bound.right) bound.right = r.right;
    if (r.bottom > bound.bottom) bound.bottom = r.bottom;
  }
  record.rdh = {sizeof(win32::RGNDATAHEADER), win32::RDH_RECTANGLES, n, n * DWORD{sizeof(RECT)}, bound};
  return record;
}

consteval std::array<RGNShape, 15> BuildRecords() {
  std::array<RGNShape, 15> records{};
  for (std::size_t k = 0; k < rgn_grids::kPersonGrids.size(); ++k) {
    records[k] = Band(*rgn_grids::kPersonGrids[k]);
  }
  records[14] = Band(rgn_grids::kTub);
  return records;
}

constexpr std::array<RGNShape, 15> kRecords = BuildRecords();

// The facts of every shape, row by row.
struct ShapeFacts {
  DWORD nCount;
  RECT rcBound;
  int insidePixels;
};
constexpr std::array<ShapeFacts, 15> kFacts = {{
    {37, {7, 1, 25, 32}, 220},   // 0 standing person
    {36, {7, 2, 25, 32}, 218},   // 1 crush frame 1
    {36, {7, 2, 25, 32}, 218},   // 2
    {36, {7, 2, 25, 32}, 218},   // 3
    {37, {7, 1, 25, 32}, 220},   // 4
    {37, {7, 1, 25, 32}, 220},   // 5
    {37, {7, 1, 25, 32}, 220},   // 6
    {29, {7, 5, 25, 32}, 223},   // 7 crouching
    {29, {7, 6, 25, 32}, 224},   // 8 lower crouch
    {25, {7, 10, 25, 32}, 220},  // 9
    {24, {7, 16, 25, 32}, 174},  // 10
    {16, {7, 19, 25, 32}, 142},  // 11
    {12, {6, 26, 25, 32}, 75},   // 12 flat heap
    {34, {7, 2, 28, 32}, 209},   // 13 dodging person
    {3, {6, 0, 25, 6}, 102},     // 14 tub
}};

consteval int InsideCountOfShape(std::size_t k) {
  return k < 14 ? InsideCount(*rgn_grids::kPersonGrids[k]) : InsideCount(rgn_grids::kTub);
}

consteval int AreaOf(const RGNShape& record) {
  int area = 0;
  for (DWORD i = 0; i < record.rdh.nCount; ++i) {
    const RECT& r = record.rects[i];
    area += (r.right - r.left) * (r.bottom - r.top);
  }
  return area;
}

// Record k has the header and the pixels of row k of the table, and its spare slots are zero.
consteval bool MatchesTable(std::size_t k) {
  const RGNShape& r = kRecords[k];
  const ShapeFacts& f = kFacts[k];
  if (r.rdh.dwSize != 32 || r.rdh.iType != win32::RDH_RECTANGLES) return false;
  if (r.rdh.nCount != f.nCount || r.rdh.nRgnSize != 16 * f.nCount) return false;
  if (!(r.rdh.rcBound == f.rcBound)) return false;
  if (InsideCountOfShape(k) != f.insidePixels || AreaOf(r) != f.insidePixels) return false;
  for (std::size_t i = f.nCount; i < std::size(r.rects); ++i) {
    if (!(r.rects[i] == RECT{})) return false;
  }
  return true;
}

// Shapes 1-3 are shape 0 with the head (rows 1-5) moved down into rows 2-6 and the neck row gone.
consteval bool IsStandingWithHeadDown() {
  using rgn_grids::kHeadDown;
  using rgn_grids::kStanding;
  if (RowMask(kHeadDown[0]) != 0 || RowMask(kHeadDown[1]) != 0) return false;
  for (int y = 1; y <= 5; ++y) {
    if (kHeadDown[y + 1] != kStanding[y]) return false;
  }
  for (int y = 7; y < rgn_grids::kPersonHeight; ++y) {
    if (kHeadDown[y] != kStanding[y]) return false;
  }
  return true;
}

consteval bool AllPersonGridsAreGood() {
  for (const rgn_grids::PersonGrid* grid : rgn_grids::kPersonGrids) {
    if (!IsWellFormed(*grid, ".X") || !HasNoEmptyRowInside(*grid)) return false;
  }
  return true;
}

static_assert(AllPersonGridsAreGood(), "person grids: 32 x 32 of . and X, no empty row inside a shape");
static_assert(IsWellFormed(rgn_grids::kTub, ".GSW") && HasNoEmptyRowInside(rgn_grids::kTub));
static_assert(IsStandingWithHeadDown(), "shapes 1-3 are shape 0 with the head one row lower");

static_assert(MatchesTable(0), "shape 0");
static_assert(MatchesTable(1), "shape 1");
static_assert(MatchesTable(2), "shape 2");
static_assert(MatchesTable(3), "shape 3");
static_assert(MatchesTable(4), "shape 4");
static_assert(MatchesTable(5), "shape 5");
static_assert(MatchesTable(6), "shape 6");
static_assert(MatchesTable(7), "shape 7");
static_assert(MatchesTable(8), "shape 8");
static_assert(MatchesTable(9), "shape 9");
static_assert(MatchesTable(10), "shape 10");
static_assert(MatchesTable(11), "shape 11");
static_assert(MatchesTable(12), "shape 12");
static_assert(MatchesTable(13), "shape 13");
static_assert(MatchesTable(14), "shape 14");

static_assert(kRecords[2] == kRecords[1] && kRecords[3] == kRecords[1], "records 2 and 3 equal record 1");
static_assert(kRecords[4] == kRecords[0] && kRecords[5] == kRecords[0] && kRecords[6] == kRecords[0],
              "records 4-6 equal record 0");
static_assert(kRecords[0].rects[0] == RECT{14, 1, 18, 2} && kRecords[0].rects[1] == RECT{13, 2, 19, 5} &&
                  kRecords[0].rects[2] == RECT{14, 5, 18, 6}, "shape 0 begins with the head's top rows");
static_assert(kRecords[0].rects[35] == RECT{7, 30, 12, 32} && kRecords[0].rects[36] == RECT{20, 30, 25, 32},
              "shape 0 ends with one band of two feet");
static_assert(kRecords[14].rects[0] == RECT{6, 0, 25, 1} && kRecords[14].rects[1] == RECT{7, 1, 24, 5} &&
                  kRecords[14].rects[2] == RECT{8, 5, 23, 6},
              "the tub: rim, body, bottom");

// The colours of the tub picture.
static_assert(CountOf(rgn_grids::kTub, 'G') == 46, "grey rim, bottom and outline");
static_assert(CountOf(rgn_grids::kTub, 'S') == 49, "silver body");
static_assert(CountOf(rgn_grids::kTub, 'W') == 7, "white highlight");
static_assert(CountOf(rgn_grids::kTub, '.') == kCellWidth * rgn_grids::kTubHeight - 102, "magenta elsewhere");

// Copies the header and the used rectangles of a shape into a record; spare slots are untouched.
void WriteRecord(const RGNShape& shape, RGNShape& record) {
  record.rdh = shape.rdh;
  for (DWORD i = 0; i < shape.rdh.nCount; ++i) record.rects[i] = shape.rects[i];
}

// Picture colours, 0x00RRGGBB.
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kMagenta = 0xFF00FF;
constexpr std::uint32_t kGrey = 0x808080;
constexpr std::uint32_t kSilver = 0xC0C0C0;

constexpr std::uint32_t PersonColour(char c) { return c == 'X' ? kBlack : kWhite; }

constexpr std::uint32_t TubColour(char c) {
  switch (c) {
    case 'G': return kGrey;
    case 'S': return kSilver;
    case 'W': return kWhite;
    default: return kMagenta;
  }
}

template <std::size_t H>
win32::Bitmap PictureOf(const std::array<std::string_view, H>& grid, std::uint32_t (*colour)(char)) {
  win32::Bitmap bitmap{kCellWidth, static_cast<std::int32_t>(H), {}};
  bitmap.pixels.reserve(static_cast<std::size_t>(kCellWidth) * H);
  for (std::string_view row : grid) {
    for (char c : row) bitmap.pixels.push_back(colour(c));
  }
  return bitmap;
}

}  // namespace

void RGNData0(RGNShape& record) { WriteRecord(kRecords[0], record); }
void RGNData1(RGNShape& record) { WriteRecord(kRecords[1], record); }
void RGNData2(RGNShape& record) { WriteRecord(kRecords[2], record); }
void RGNData3(RGNShape& record) { WriteRecord(kRecords[3], record); }
void RGNData4(RGNShape& record) { WriteRecord(kRecords[4], record); }
void RGNData5(RGNShape& record) { WriteRecord(kRecords[5], record); }
void RGNData6(RGNShape& record) { WriteRecord(kRecords[6], record); }
void RGNData7(RGNShape& record) { WriteRecord(kRecords[7], record); }
void RGNData8(RGNShape& record) { WriteRecord(kRecords[8], record); }
void RGNData9(RGNShape& record) { WriteRecord(kRecords[9], record); }
void RGNData10(RGNShape& record) { WriteRecord(kRecords[10], record); }
void RGNData11(RGNShape& record) { WriteRecord(kRecords[11], record); }
void RGNData12(RGNShape& record) { WriteRecord(kRecords[12], record); }
void RGNData13(RGNShape& record) { WriteRecord(kRecords[13], record); }
void RGNData14(RGNShape& record) { WriteRecord(kRecords[14], record); }

void FillRGNShape(int index, RGNShape& record) {
  switch (index) {
    case 0: RGNData0(record); break;
    case 1: RGNData1(record); break;
    case 2: RGNData2(record); break;
    case 3: RGNData3(record); break;
    case 4: RGNData4(record); break;
    case 5: RGNData5(record); break;
    case 6: RGNData6(record); break;
    case 7: RGNData7(record); break;
    case 8: RGNData8(record); break;
    case 9: RGNData9(record); break;
    case 10: RGNData10(record); break;
    case 11: RGNData11(record); break;
    case 12: RGNData12(record); break;
    case 13: RGNData13(record); break;
    case 14: RGNData14(record); break;
    default: break;  // no such shape: the record is left as it is
  }
}

win32::Bitmap RGNPicture(int index) {
  if (index >= 0 && index < 14) {
    return PictureOf(*rgn_grids::kPersonGrids[static_cast<std::size_t>(index)], PersonColour);
  }
  if (index == 14) return PictureOf(rgn_grids::kTub, TubColour);
  return {};
}
