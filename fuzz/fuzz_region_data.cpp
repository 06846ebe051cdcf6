// Fuzzes ExtCreateRegion, the reader of region data, with any bytes and any byte count. The data
// is copied into a heap buffer of exactly its size, so that AddressSanitizer stops the run at any
// read past it. Each region that is made is checked against the rectangles it was made from,
// combined with another, moved, read back and deleted; no region may outlive the run.
//
// Input: byte 0 chooses the transform (bits 0-1: none, identity, or two that are refused) and the
// combine mode (bits 2-4, where 0, 6 and 7 are not modes); bytes 1-4 choose the byte count that
// the first call claims (at most the data's size; the second call passes the real size); bytes
// 5-12 are the distance to move by (two 32-bit numbers); the rest is the region data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz_check.h"
#include "platform/desktop/null_desktop.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/system.h"

namespace {

using win32::DWORD;
using win32::HRGN;
using win32::RECT;

constexpr const char* kTarget = "fuzz_region_data";

void Check(bool ok, const char* rule) { fuzz::Check(ok, kTarget, rule); }

win32::System& Platform() {
  static desktop::NullDesktop desk;
  static win32::System system(desk);
  return system;
}

std::uint32_t Word(const std::uint8_t* p) {
  std::uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// What the call must do with these bytes, from the documented rules: nullopt when it must fail,
// else the non-empty rectangles it must cover.
std::optional<std::vector<RECT>> Expected(const std::uint8_t* data, std::size_t count, bool transformOk) {
  if (!transformOk || count < sizeof(win32::RGNDATAHEADER)) return std::nullopt;
  win32::RGNDATAHEADER header;
  std::memcpy(&header, data, sizeof header);
  if (header.dwSize < sizeof header || header.dwSize > count || header.iType != win32::RDH_RECTANGLES)
    return std::nullopt;
  if (static_cast<std::uint64_t>(header.nCount) * sizeof(RECT) > count - header.dwSize) return std::nullopt;
  std::vector<RECT> rects;
  for (DWORD i = 0; i < header.nCount; ++i) {
    RECT r;
    std::memcpy(&r, data + header.dwSize + i * sizeof(RECT), sizeof r);
    if (r.right < r.left || r.bottom < r.top) return std::nullopt;
    if (r.right > r.left && r.bottom > r.top) rects.push_back(r);
  }
  return rects;
}

bool Contains(const std::vector<RECT>& rects, std::int64_t x, std::int64_t y) {
  for (const RECT& r : rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

// The rules of every region's rectangles: none empty, sorted into bands that do not overlap,
// each band's rectangles left to right without overlapping.
void CheckBanded(const std::vector<RECT>& rects) {
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const RECT& r = rects[i];
    Check(r.left < r.right && r.top < r.bottom, "a region holds no empty rectangle");
    if (i == 0) continue;
    const RECT& p = rects[i - 1];
    if (r.top == p.top) {
      Check(r.bottom == p.bottom, "rectangles of one band have the same height");
      Check(p.right <= r.left, "rectangles of a band go left to right without overlapping");
    } else {
      Check(r.top >= p.bottom, "bands go top to bottom without overlapping");
    }
  }
}

// The kind a call returns matches the rectangles: none, one, or more.
void CheckKind(int kind, const std::vector<RECT>& rects) {
  const int expected = rects.empty() ? win32::NULLREGION : rects.size() == 1 ? win32::SIMPLEREGION
                                                                             : win32::COMPLEXREGION;
  Check(kind == expected, "the region's kind matches its rectangles");
}

// A region made from rectangles covers each of them, lies within their bounds, covers nothing
// that none of them covers (tested at its rectangles' corners) and is no larger than their sum.
void CheckMadeFrom(HRGN h, const std::vector<RECT>& input) {
  const std::vector<RECT> rects = win32::RegionRectangles(h);
  CheckBanded(rects);
  CheckKind(win32::OffsetRgn(h, 0, 0), rects);
  Check(rects.empty() == input.empty(), "a region is empty only when its rectangles are");
  if (input.empty()) return;
  RECT bounds = input[0];
  __int128 inputArea = 0;
  for (const RECT& r : input) {
    bounds = {std::min(bounds.left, r.left), std::min(bounds.top, r.top), std::max(bounds.right, r.right),
              std::max(bounds.bottom, r.bottom)};
    inputArea += static_cast<__int128>(static_cast<std::int64_t>(r.right) - r.left) *
                 (static_cast<std::int64_t>(r.bottom) - r.top);
  }
  __int128 area = 0;
  for (const RECT& r : rects) {
    Check(r.left >= bounds.left && r.top >= bounds.top && r.right <= bounds.right && r.bottom <= bounds.bottom,
          "a region lies within the bounds of its rectangles");
    area += static_cast<__int128>(static_cast<std::int64_t>(r.right) - r.left) *
            (static_cast<std::int64_t>(r.bottom) - r.top);
  }
  Check(area <= inputArea, "a region is no larger than its rectangles together");
  for (std::size_t i = 0; i < std::min<std::size_t>(input.size(), 64); ++i) {
    Check(Contains(rects, input[i].left, input[i].top), "a region covers its rectangles' top-left corners");
    Check(Contains(rects, input[i].right - 1, input[i].bottom - 1), "a region covers their bottom-right corners");
  }
  for (std::size_t i = 0; i < std::min<std::size_t>(rects.size(), 256); ++i)
    Check(Contains(input, rects[i].left, rects[i].top), "a region covers only what its rectangles cover");
}

// Points around the corners of some rectangles: where a combination's result can go wrong.
void AddProbes(const std::vector<RECT>& rects, std::vector<std::pair<std::int64_t, std::int64_t>>& probes) {
  for (std::size_t i = 0; i < std::min<std::size_t>(rects.size(), 32); ++i) {
    const RECT& r = rects[i];
    probes.push_back({r.left, r.top});
    probes.push_back({std::int64_t{r.left} - 1, r.top});
    probes.push_back({std::int64_t{r.right} - 1, std::int64_t{r.bottom} - 1});
    probes.push_back({r.right, std::int64_t{r.bottom} - 1});
    probes.push_back({r.left, r.bottom});
  }
}

bool Combined(int mode, bool a, bool b) {
  switch (mode) {
    case win32::RGN_AND: return a && b;
    case win32::RGN_OR: return a || b;
    case win32::RGN_XOR: return a != b;
    case win32::RGN_DIFF: return a && !b;
    default: return a;  // RGN_COPY
  }
}

// The result of a combination holds exactly the points that its mode gives, at every probe.
void CheckCombined(int mode, const std::vector<RECT>& a, const std::vector<RECT>& b, const std::vector<RECT>& out) {
  CheckBanded(out);
  std::vector<std::pair<std::int64_t, std::int64_t>> probes;
  AddProbes(a, probes);
  AddProbes(b, probes);
  AddProbes(out, probes);
  for (const auto& [x, y] : probes)
    Check(Contains(out, x, y) == Combined(mode, Contains(a, x, y), Contains(b, x, y)),
          "a combination holds what its mode gives");
}

// A region of one rectangle, from a well-formed buffer of exactly its size.
HRGN MakeRegion(std::optional<RECT> rect) {
  const DWORD count = rect ? 1 : 0;
  std::vector<unsigned char> bytes(sizeof(win32::RGNDATAHEADER) + count * sizeof(RECT));
  const win32::RGNDATAHEADER header{sizeof(win32::RGNDATAHEADER), win32::RDH_RECTANGLES, count,
                                    static_cast<DWORD>(count * sizeof(RECT)), {0, 0, 0, 0}};
  std::memcpy(bytes.data(), &header, sizeof header);
  if (rect) std::memcpy(bytes.data() + sizeof header, &*rect, sizeof *rect);
  const HRGN h = win32::ExtCreateRegion(nullptr, static_cast<DWORD>(bytes.size()),
                                        reinterpret_cast<const win32::RGNDATA*>(bytes.data()));
  Check(h != 0, "a well-formed buffer makes a region");
  return h;
}

std::vector<RECT> Moved(const std::vector<RECT>& rects, std::int32_t dx, std::int32_t dy) {
  std::vector<RECT> out;
  for (const RECT& r : rects) out.push_back({r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
  return out;
}

bool MoveFits(const std::vector<RECT>& rects, std::int32_t dx, std::int32_t dy) {
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  for (const RECT& r : rects) {
    for (std::int64_t v : {std::int64_t{r.left} + dx, std::int64_t{r.right} + dx})
      if (v < lo || v > hi) return false;
    for (std::int64_t v : {std::int64_t{r.top} + dy, std::int64_t{r.bottom} + dy})
      if (v < lo || v > hi) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  win32::System& system = Platform();
  std::uint8_t prefix[13] = {};
  std::memcpy(prefix, input, std::min(size, sizeof prefix));
  const std::size_t n = size > sizeof prefix ? size - sizeof prefix : 0;
  const std::size_t claimed = Word(prefix + 1) % (n + 1);
  const auto dx = static_cast<std::int32_t>(Word(prefix + 5));
  const auto dy = static_cast<std::int32_t>(Word(prefix + 9));
  const int transform = prefix[0] & 3;
  const int mode = (prefix[0] >> 2) & 7;

  const win32::XFORM identity{1, 0, 0, 1, 0, 0};
  const win32::XFORM scaled{2, 0, 0, 2, 0, 0};
  const win32::XFORM shifted{1, 0, 0, 1, 3, 0};
  const win32::XFORM* xform = transform == 0   ? nullptr
                              : transform == 1 ? &identity
                              : transform == 2 ? &scaled
                                               : &shifted;

  // Exactly n bytes on the heap: AddressSanitizer catches a read of even one byte past them.
  const std::unique_ptr<std::uint8_t[]> data = std::make_unique<std::uint8_t[]>(n);
  if (n > 0) std::memcpy(data.get(), input + sizeof prefix, n);
  const auto* rgndata = reinterpret_cast<const win32::RGNDATA*>(data.get());

  const std::size_t regionsBefore = system.liveObjects(win32::ObjectKind::Region);
  const std::size_t badBefore = system.badHandleUses();

  std::vector<HRGN> made;
  for (const std::size_t count : {claimed, n}) {
    const std::optional<std::vector<RECT>> expected = Expected(data.get(), count, transform < 2);
    const HRGN h = win32::ExtCreateRegion(xform, static_cast<DWORD>(count), rgndata);
    Check((h != 0) == expected.has_value(), "a region is made exactly when the data is well formed");
    if (h != 0) CheckMadeFrom(h, *expected);
    made.push_back(h);
  }

  // Combine the first region (or a fixed one) with the second (or a fixed one) into a new one.
  const HRGN a = made[0] != 0 ? made[0] : MakeRegion(RECT{-5, -5, 40, 40});
  const HRGN b = made[1] != 0 ? made[1] : MakeRegion(RECT{10, 10, 20, 2000});
  const HRGN dst = MakeRegion(std::nullopt);
  const std::vector<RECT> rectsA = win32::RegionRectangles(a), rectsB = win32::RegionRectangles(b);
  const int kind = win32::CombineRgn(dst, a, b, mode);
  if (mode < win32::RGN_AND || mode > win32::RGN_COPY) {
    Check(kind == win32::RGN_ERROR, "an unknown mode is an error");
    Check(win32::RegionRectangles(dst).empty(), "an error leaves the destination as it was");
  } else {
    Check(kind != win32::RGN_ERROR, "a known mode combines live regions");
    const std::vector<RECT> out = win32::RegionRectangles(dst);
    CheckKind(kind, out);
    CheckCombined(mode, rectsA, rectsB, out);
  }

  // A source may be the destination as well.
  const int unionKind = win32::CombineRgn(a, a, b, win32::RGN_OR);
  const std::vector<RECT> unionRects = win32::RegionRectangles(a);
  CheckKind(unionKind, unionRects);
  CheckCombined(win32::RGN_OR, rectsA, rectsB, unionRects);

  // Moving keeps the rectangles' shape. A move that would take a coordinate out of the 32-bit
  // range cuts it at the limit instead (a unit test covers that), so only moves that fit are
  // compared rectangle for rectangle here.
  const std::vector<RECT> before = win32::RegionRectangles(dst);
  const auto [mx, my] = MoveFits(before, dx, dy) ? std::pair{dx, dy} : std::pair{dx % 65536, dy % 65536};
  if (MoveFits(before, mx, my)) {
    const int movedKind = win32::OffsetRgn(dst, mx, my);
    const std::vector<RECT> after = win32::RegionRectangles(dst);
    CheckKind(movedKind, after);
    Check(after == Moved(before, mx, my), "a move moves every rectangle");
  }

  for (const HRGN h : {a, b, dst}) Check(win32::DeleteObject(h) == 1, "a live region can be deleted");
  Check(system.liveObjects(win32::ObjectKind::Region) == regionsBefore, "no region outlives the run");
  Check(system.badHandleUses() == badBefore, "no call was handed a dead handle");
  return 0;
}
