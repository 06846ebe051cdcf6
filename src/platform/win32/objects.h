// The handle table of the stand-in platform (internal to platform/win32): every region, brush,
// device context and window the program makes, under a 32-bit handle that is never reused, in
// slots found through an index, with the count of live objects of each kind and of bad handle
// uses. The regions are in regions.h, the device contexts in device_context.h.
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
#include "platform/win32/device_context.h"
#include "platform/win32/regions.h"
#include "platform/win32/system.h"
#include "platform/win32/types.h"

namespace win32 {

struct BrushObject {
  COLORREF colour = 0;
  std::size_t selections = 0;  // device contexts that have it selected now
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
