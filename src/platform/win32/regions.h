// Regions of the stand-in platform (internal to platform/win32): a pixman region that frees
// itself, the shared shapes ExtCreateRegion makes, and the region objects of the handle table,
// whose unions are collected and worked out only when needed (region_union.cpp works them out).
//
// What the hand-written union buys (measured on 15 cores shared with other work, so each figure
// is the range of several runs):
//   - a row's union (bench/region_bench.cpp): BM_RegionUnion, the platform calls with this walk,
//     6-10 us at 26 people and 26-38 us at 100; BM_RegionUnionInitRects, the same rectangles
//     made into one region at once, which ExtCreateRegion bands with pixman_region32_init_rects,
//     24-27 us and 210-230 us (init_rects alone, measured apart: 16-26 us and 160-207 us);
//   - the program's CPU per tick (bench/desktop_bench, median tick, three runs of each game),
//     with this walk and with init_rects doing the union in its place: 0.26-0.32 against
//     0.32-0.36 ms at 26 people (lined up or random), 0.38-0.43 against 0.57-0.60 ms at 100.
// A tick unites two rows, the band's people and the sky's tubs: with this walk they take some
// 5 % of the tick at 26 people, with init_rects some 20 %. The walk saves 14-20 % of the tick at
// 26 people (0.05-0.07 ms of 0.34-0.36) and a third at 100 (0.21 of 0.60 ms), so it stays.
#pragma once

#include <pixman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "platform/win32/types.h"

namespace win32 {

// A pixman region that is always initialised and freed with its owner.
class Region {
 public:
  Region() { pixman_region32_init(&region_); }
  ~Region() { pixman_region32_fini(&region_); }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  // A moved-from region is left empty; a pixman region holds no pointer into itself.
  Region(Region&& other) noexcept : Region() { std::swap(region_, other.region_); }
  Region& operator=(Region&& other) noexcept {
    std::swap(region_, other.region_);
    return *this;
  }

  // The region becomes these rectangles (in any order, overlapping or not); false when out of
  // memory, leaving it empty.
  bool assign(const pixman_box32_t* boxes, int count);

  pixman_region32_t* get() { return &region_; }
  const pixman_region32_t* get() const { return &region_; }
  // NULLREGION, SIMPLEREGION or COMPLEXREGION, as the old platform classifies a region.
  int kind() const;

 private:
  pixman_region32_t region_;
};

// Rectangles written one after another into room that is not cleared first: a union writes
// thousands of them a frame, and clearing them before would cost as much again.
struct BoxBuffer {
  std::unique_ptr<pixman_box32_t[]> boxes;
  std::size_t size = 0;  // the first `size` are written
  std::size_t capacity = 0;
  // Room for at least `count`, the written ones kept; grows in few steps.
  void reserve(std::size_t count) {
    if (count > capacity) grow(count);
  }

 private:
  void grow(std::size_t count);
};

// A region that is never changed again, shared by the region objects built from it, with its
// area in pixels (kUnknownArea when that does not fit in 64 bits) and what pixman tells of it,
// asked once: it is made in place and never moved, so the answers stay valid.
struct FrozenRegion {
  Region region;
  std::uint64_t area = 0;
  std::span<const pixman_box32_t> boxes;
  pixman_box32_t extents{0, 0, 0, 0};
  std::vector<std::uint32_t> bandStarts;  // where each band's rectangles start, then how many there are
  // Fills in the rest from `region`, once it holds its value.
  void settle();
};
constexpr std::uint64_t kUnknownArea = UINT64_MAX;

// One part of a union not worked out yet: a shared region, moved by dx, dy.
struct RegionPart {
  std::shared_ptr<const FrozenRegion> shape;
  std::int32_t dx = 0, dy = 0;
};

// A region of the handle table. Its value is held in one of three forms:
//  - a pixman region;
//  - parts: the union of shared regions, each moved by an offset. ExtCreateRegion and OffsetRgn
//    make one part, and CombineRgn's RGN_OR collects the parts of both sources without merging
//    them: the canvas merges every sprite into its pending region, and merging them one after
//    another would cost time in proportion to the square of their number;
//  - bands: the rectangles of the union, worked out in one pass when they are needed.
// Working the union out in one pass gives the very rectangles that merging one part after
// another with pixman gives, because pixman keeps every region in one canonical banded form
// (see region_union.cpp). Only a region moved past the 32-bit limits may leave that form
// (pixman cuts or wraps its coordinates there); such a region is never a part, and unions with
// it are merged at once, as before.
class RegionObject {
 public:
  RegionObject() = default;
  explicit RegionObject(std::shared_ptr<const FrozenRegion> shape);

  HWND owner = 0;  // the window that owns the region since SetWindowRgn, or 0

  // The value as a pixman region, made one first when it is in another form.
  const Region& value();
  // The banded rectangles, sorted by top then left, as pixman_region32_rectangles gives them.
  std::span<const pixman_box32_t> rectangles();
  // Copies the value into `out`; false when out of memory.
  bool copyTo(Region& out);
  // The region, for a pixman operation to overwrite; `regular` says whether the result is in
  // the canonical form (it is when every operand was). The value is lost: read any operand
  // through value() first.
  Region& overwrite(bool regular);
  bool regular() const { return regular_; }
  // NULLREGION, SIMPLEREGION or COMPLEXREGION; a union is worked out only when that is the only
  // way to tell.
  int kind();
  // Moves the region by whole pixels, as pixman_region32_translate does.
  void offset(int x, int y);
  // This region becomes a | b (either may be this one) without working it out. False, with
  // nothing changed, when a or b may not be in the canonical form: the caller merges them now.
  bool uniteLater(RegionObject& a, RegionObject& b);

 private:
  enum class Form { Pixman, Parts, Bands };
  // What the parts tell without being merged: their extents (moved), the sum of their areas,
  // how many are not empty, and the kind of the one that is not, when there is just one.
  struct Summary {
    pixman_box32_t extents{0, 0, 0, 0};
    std::uint64_t area = 0;
    std::size_t filled = 0;
    int kind = NULLREGION;
    void add(const Summary& other);
  };
  static Summary SummaryOf(const RegionPart& part);

  // The value becomes the one part of the object, shared from now on.
  void freeze();
  // Parts become bands (region_union.cpp).
  void unite();
  // The parts become those of `base`, shared.
  void takePartsOf(const RegionObject& base);
  void appendParts(const RegionObject& other);
  void appendPart(const RegionPart& part, const Summary& partSummary);
  // Room for this many parts after the first in a list of this region's own, when another
  // region has added to the shared one past this one's parts.
  void reserveParts(std::size_t needed);
  void setPixman();

  Form form_ = Form::Pixman;
  Region region_;     // the value in the pixman form
  RegionPart first_;  // parts: the value is the union of this one and the rest
  std::shared_ptr<std::vector<RegionPart>> rest_;  // parts: the first restCount_ entries, shared
  std::size_t restCount_ = 0;
  Summary summary_;                     // of the parts
  BoxBuffer bands_;                    // the value in the bands form
  bool regular_ = true;
};

}  // namespace win32
