// The handle table of the stand-in platform (internal to platform/win32): every region, brush,
// device context and window the program makes, under a 32-bit handle that is never reused.
// Each object owns its pixman objects through the small RAII wrappers below.
#pragma once

#include <pixman.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/win32/system.h"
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

// 0x00BBGGRR to the image's 0x00RRGGBB. The old platform's top byte (palette flags) is dropped.
constexpr std::uint32_t PixelOf(COLORREF c) {
  return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
         GetBValue(c);
}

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
// (see UniteParts in objects.cpp). Only a region moved past the 32-bit limits may leave that
// form (pixman cuts or wraps its coordinates there); such a region is never a part, and unions
// with it are merged at once, as before.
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
  // Parts become bands.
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

struct BrushObject {
  COLORREF colour = 0;
  std::size_t selections = 0;  // device contexts that have it selected now
};

// A form's persistent image and its device context: 0x00RRGGBB pixels, row after row, the clip
// region (a copy), the selected brush and the parts changed since last asked.
struct DeviceContextObject {
  std::vector<std::uint32_t> pixels;  // empty for an empty image
  std::int32_t width = 0, height = 0;
  bool hasClip = false;
  Region clip;  // only read while hasClip is set; kept otherwise, so that its memory serves again
  HBRUSH brush = 0;
  Region changed;
  // Every pixel outside the `painted` rectangles (they may overlap) is `uniformPixel`: the image
  // was last filled with that colour and only they were drawn on since. Filling with the same
  // colour again then only has to repaint them, not the whole image.
  std::uint32_t uniformPixel = 0;
  std::vector<pixman_box32_t> painted;

  // A new image of that size (sides below 0 count as 0), every pixel `pixel`, all of it changed.
  void reset(std::int32_t newWidth, std::int32_t newHeight, std::uint32_t pixel);
  void fillAll(std::uint32_t pixel);
  // Fills the region, clipped to the image and to the clip region.
  void fillRegion(const Region& region, std::uint32_t pixel);
  void markChanged(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
  // Notes pixels drawn on (a rectangle already cut to the image) for the next fillAll.
  void markPainted(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
};

struct WindowObject {
  desktop::WindowId id = 0;
  HRGN region = 0;  // owned
  desktop::Rect geometry;
  bool visible = false;
};

// Where each live handle's object is: open addressing with linear probing in a table whose
// size is a power of two, deleted entries shifted back so that no tombstones pile up.
class HandleIndex {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t find(HANDLE h) const {
    if (count_ == 0 || h == 0) return kNone;
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t i = home(h);; i = (i + 1) & mask) {
      if (entries_[i].handle == h) return entries_[i].slot;
      if (entries_[i].handle == 0) return kNone;
    }
  }
  void insert(HANDLE h, std::uint32_t slot);
  void erase(HANDLE h);

 private:
  struct Entry {
    HANDLE handle = 0;  // 0 is never a handle: a free entry
    std::uint32_t slot = 0;
  };
  std::size_t home(HANDLE h) const { return (h * 2654435769u) & (entries_.size() - 1); }
  void grow();
  std::vector<Entry> entries_;
  std::size_t count_ = 0;
};

class ObjectTable {
 public:
  ObjectTable();
  ~ObjectTable();
  ObjectTable(const ObjectTable&) = delete;
  ObjectTable& operator=(const ObjectTable&) = delete;

  void setNextHandle(HANDLE first) { next_ = first; }

  // A new object under a new handle, made in its slot from the arguments.
  template <class T, class... Args>
  std::pair<HANDLE, T&> add(Args&&... args) {
    const HANDLE h = takeHandle();
    const std::uint32_t slot = takeSlot();
    T& made = slots_[slot].template emplace<T>(std::forward<Args>(args)...);
    index_.insert(h, slot);
    ++live_[static_cast<std::size_t>(KindOf<T>())];
    return {h, made};
  }

  // The live object of that kind, or null. `find` counts a miss as a bad handle use; `peek`
  // is for queries that tests make and counts nothing.
  template <class T>
  T* find(HANDLE h) {
    T* object = peek<T>(h);
    if (object == nullptr) noteBadUse();
    return object;
  }
  template <class T>
  T* peek(HANDLE h) {
    const std::uint32_t slot = index_.find(h);
    return slot == HandleIndex::kNone ? nullptr : std::get_if<T>(&slots_[slot]);
  }

  // Frees the object; the caller has checked that it is alive and may go.
  void remove(HANDLE h);
  // Frees the object when `may` (called with it, of whichever kind) says so; false when it
  // does not, for the stock brush and for a dead handle.
  template <class F>
  bool removeIf(HANDLE h, F&& may) {
    const std::uint32_t slot = index_.find(h);
    if (slot == HandleIndex::kNone || h == stockBrush_ || !std::visit(std::forward<F>(may), slots_[slot])) return false;
    removeAt(h, slot);
    return true;
  }

  HBRUSH stockBrush() const { return stockBrush_; }
  void noteBadUse() { ++badUses_; }
  std::size_t live(ObjectKind kind) const { return live_[static_cast<std::size_t>(kind)]; }
  std::size_t badUses() const { return badUses_; }

  // Scratch space for the rectangles that pass to pixman and to the desktop, kept between
  // calls so that building a region or shaping a window allocates nothing once warmed up.
  std::vector<pixman_box32_t> boxScratch;
  std::vector<desktop::Rect> rectScratch;

  // The shapes ExtCreateRegion made, by the bytes of the rectangles they were read from: the
  // program makes the same few shapes over and over, and a shape made before costs neither
  // reading, sorting nor allocating. knownShape gives null for bytes not seen lately;
  // makeShape bands the boxes (in any order, none empty) and remembers the shape under the
  // bytes, or gives null when out of memory.
  std::shared_ptr<const FrozenRegion> knownShape(std::span<const unsigned char> rects) const;
  std::shared_ptr<const FrozenRegion> makeShape(std::span<const unsigned char> rects,
                                                std::span<const pixman_box32_t> boxes);

 private:
  // The alternatives come in the order of ObjectKind; a free slot holds the last one.
  using Object = std::variant<RegionObject, BrushObject, DeviceContextObject, WindowObject, std::monostate>;
  template <class T>
  static constexpr ObjectKind KindOf() {
    if constexpr (std::is_same_v<T, RegionObject>) return ObjectKind::Region;
    if constexpr (std::is_same_v<T, BrushObject>) return ObjectKind::Brush;
    if constexpr (std::is_same_v<T, DeviceContextObject>) return ObjectKind::DeviceContext;
    if constexpr (std::is_same_v<T, WindowObject>) return ObjectKind::Window;
  }
  HANDLE takeHandle();
  std::uint32_t takeSlot();
  void removeAt(HANDLE h, std::uint32_t slot);

  struct Shape {
    std::vector<unsigned char> rects;
    std::shared_ptr<const FrozenRegion> region;
  };
  std::vector<Shape> shapes_;
  std::size_t nextShape_ = 0;  // the one replaced next when the list is full

  // The objects stay where they are while others come and go, in blocks that never move, and
  // the slots of freed ones serve again, so that making an object allocates nothing. Slot n is
  // found with a shift and a mask.
  class Slots {
   public:
    Object& operator[](std::uint32_t n) { return (*blocks_[n / kBlock])[n % kBlock]; }
    // A slot more, holding no object.
    std::uint32_t add() {
      if (count_ == blocks_.size() * kBlock) {
        auto block = std::make_unique<std::array<Object, kBlock>>();
        for (Object& slot : *block) slot.emplace<std::monostate>();
        blocks_.push_back(std::move(block));
      }
      return count_++;
    }

   private:
    static constexpr std::uint32_t kBlock = 64;
    std::vector<std::unique_ptr<std::array<Object, kBlock>>> blocks_;
    std::uint32_t count_ = 0;
  };
  Slots slots_;
  std::vector<std::uint32_t> freeSlots_;
  HandleIndex index_;
  HANDLE next_;
  HANDLE highest_ = 0;  // the largest handle handed out so far: from above it, every number is new
  HBRUSH stockBrush_ = 0;
  std::size_t live_[4] = {};
  std::size_t badUses_ = 0;
};

// The handle table of the current System.
inline ObjectTable& Objects() { return System::current().objects(); }

}  // namespace win32
