// The handle table: handles handed out and never reused, the slots of the objects and the index
// that finds them, and the shapes ExtCreateRegion remembers.
#include "platform/win32/objects.h"

#include <algorithm>
#include <cstring>

namespace win32 {

namespace {

// The handles that SetWindowPos takes as HWND_TOPMOST and HWND_NOTOPMOST are never handed out.
bool Reserved(HANDLE h) { return h == 0 || h == HWND_TOPMOST || h == HWND_NOTOPMOST; }

constexpr HANDLE kStockBrush = 0x00000010;  // below the first handle of the program's own objects
constexpr HANDLE kFirstHandle = 0x00010000;

// The shapes that ExtCreateRegion remembers: the program has fifteen.
constexpr std::size_t kMaxShapes = 32;

}  // namespace

void HandleIndex::insert(HANDLE h, std::uint32_t slot) {
  if (2 * (count_ + 1) > entries_.size()) grow();  // at most half full, so probes stay short
  const std::size_t mask = entries_.size() - 1;
  std::size_t i = home(h);
  while (entries_[i].handle != 0) i = (i + 1) & mask;
  entries_[i] = {h, slot};
  ++count_;
}

void HandleIndex::erase(HANDLE h) {
  if (count_ == 0 || h == 0) return;
  const std::size_t mask = entries_.size() - 1;
  std::size_t hole = home(h);
  while (entries_[hole].handle != h) {
    if (entries_[hole].handle == 0) return;
    hole = (hole + 1) & mask;
  }
  // Entries after the hole that would no longer be found move back into it.
  for (std::size_t j = (hole + 1) & mask; entries_[j].handle != 0; j = (j + 1) & mask) {
    const std::size_t k = home(entries_[j].handle);
    const bool reachable = hole <= j ? (hole < k && k <= j) : (hole < k || k <= j);
    if (reachable) continue;
    entries_[hole] = entries_[j];
    hole = j;
  }
  entries_[hole] = {};
  --count_;
}

void HandleIndex::grow() {
  std::vector<Entry> old = std::move(entries_);
  entries_.assign(old.empty() ? 64 : 2 * old.size(), Entry{});
  count_ = 0;
  for (const Entry& e : old)
    if (e.handle != 0) insert(e.handle, e.slot);
}

ObjectTable::ObjectTable() : next_(kFirstHandle), highest_(kStockBrush), stockBrush_(kStockBrush) {
  // The white stock brush that every device context starts with. It is not counted as live:
  // it is the platform's, never the program's, and it is never freed.
  const std::uint32_t slot = takeSlot();
  slots_[slot].emplace<BrushObject>(BrushObject{RGB(255, 255, 255), 0});
  index_.insert(stockBrush_, slot);
}

ObjectTable::~ObjectTable() = default;

HANDLE ObjectTable::takeHandle() {
  // Numbers still alive are stepped over: after a wrap-around (four billion handles), or below
  // a first handle that a test set. Above every handle handed out so far, none can be alive.
  while (Reserved(next_) || (next_ <= highest_ && index_.find(next_) != HandleIndex::kNone)) ++next_;
  highest_ = std::max(highest_, next_);
  return next_++;
}

std::uint32_t ObjectTable::takeSlot() {
  if (freeSlots_.empty()) {
    return slots_.add();
  }
  const std::uint32_t slot = freeSlots_.back();
  freeSlots_.pop_back();
  return slot;
}

std::shared_ptr<const FrozenRegion> ObjectTable::knownShape(std::span<const unsigned char> rects) const {
  for (const Shape& shape : shapes_) {
    if (shape.rects.size() == rects.size() &&
        (rects.empty() || std::memcmp(shape.rects.data(), rects.data(), rects.size()) == 0)) {
      return shape.region;
    }
  }
  return nullptr;
}

std::shared_ptr<const FrozenRegion> ObjectTable::makeShape(std::span<const unsigned char> rects,
                                                           std::span<const pixman_box32_t> boxes) {
  auto made = std::make_shared<FrozenRegion>();
  if (!made->region.assign(boxes.data(), static_cast<int>(boxes.size()))) return nullptr;
  made->settle();
  Shape entry{std::vector<unsigned char>(rects.begin(), rects.end()), made};
  if (shapes_.size() < kMaxShapes) {
    shapes_.push_back(std::move(entry));
  } else {
    shapes_[nextShape_] = std::move(entry);
    nextShape_ = (nextShape_ + 1) % kMaxShapes;
  }
  return made;
}

void ObjectTable::remove(HANDLE h) {
  const std::uint32_t slot = index_.find(h);
  if (slot == HandleIndex::kNone || h == stockBrush_) return;
  removeAt(h, slot);
}

void ObjectTable::removeAt(HANDLE h, std::uint32_t slot) {
  --live_[slots_[slot].index()];  // the variant's alternatives are in the order of ObjectKind
  slots_[slot].emplace<std::monostate>();
  index_.erase(h);
  freeSlots_.push_back(slot);
}

}  // namespace win32
