// Regions: the pixman wrapper, the shared shapes and the region objects of the handle table,
// which hold a union as its parts until it is needed.
#include "platform/win32/regions.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace win32 {

namespace {

// The area of a box in pixels, or kUnknownArea when it does not fit.
std::uint64_t BoxArea(const pixman_box32_t& b) {
  const auto w = static_cast<std::uint64_t>(std::int64_t{b.x2} - b.x1);
  const auto h = static_cast<std::uint64_t>(std::int64_t{b.y2} - b.y1);
  if (w != 0 && h > kUnknownArea / w) return kUnknownArea;
  return w * h;
}

std::uint64_t AddArea(std::uint64_t a, std::uint64_t b) { return a >= kUnknownArea - b ? kUnknownArea : a + b; }

std::uint64_t AreaOf(const Region& region) {
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(region.get(), &n);
  std::uint64_t area = 0;
  for (int i = 0; i < n; ++i) area = AddArea(area, BoxArea(boxes[i]));
  return area;
}

// True when pixman moves a region of these extents by x, y by adding to every coordinate, none
// of them passing the 32-bit limits (it checks the moved extents alone).
bool MovesWhole(const pixman_box32_t& e, std::int64_t x, std::int64_t y) {
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  return e.x1 + x >= lo && e.y1 + y >= lo && e.x2 + x <= hi && e.y2 + y <= hi;
}

bool FitsInt32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

void FrozenRegion::settle() {
  area = AreaOf(region);
  int n = 0;
  const pixman_box32_t* first = pixman_region32_rectangles(region.get(), &n);
  boxes = {first, static_cast<std::size_t>(n)};
  extents = *pixman_region32_extents(region.get());
  bandStarts.clear();
  for (std::size_t i = 0; i < boxes.size(); ++i)
    if (i == 0 || boxes[i].y1 != boxes[i - 1].y1) bandStarts.push_back(static_cast<std::uint32_t>(i));
  bandStarts.push_back(static_cast<std::uint32_t>(boxes.size()));
}

void BoxBuffer::grow(std::size_t count) {
  const std::size_t room = std::max(count, 2 * capacity);
  auto bigger = std::make_unique_for_overwrite<pixman_box32_t[]>(room);
  if (size > 0) std::memcpy(bigger.get(), boxes.get(), size * sizeof(pixman_box32_t));
  boxes = std::move(bigger);
  capacity = room;
}

int Region::kind() const {
  const int n = pixman_region32_n_rects(&region_);
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool Region::assign(const pixman_box32_t* boxes, int count) {
  pixman_region32_fini(&region_);
  if (pixman_region32_init_rects(&region_, boxes, count)) return true;
  pixman_region32_fini(&region_);  // pixman leaves a broken region behind, which fini accepts
  pixman_region32_init(&region_);
  return false;
}

void RegionObject::Summary::add(const Summary& other) {
  if (other.filled == 0) return;
  if (filled == 0) {
    extents = other.extents;
  } else {
    extents = {std::min(extents.x1, other.extents.x1), std::min(extents.y1, other.extents.y1),
               std::max(extents.x2, other.extents.x2), std::max(extents.y2, other.extents.y2)};
  }
  area = AddArea(area, other.area);
  filled += other.filled;
  kind = other.kind;  // only read while a single part is filled
}

RegionObject::Summary RegionObject::SummaryOf(const RegionPart& part) {
  const std::size_t n = part.shape->boxes.size();
  if (n == 0) return {};
  const pixman_box32_t& e = part.shape->extents;
  // A part is only ever moved as a whole, so its moved extents fit in 32 bits.
  return {{e.x1 + part.dx, e.y1 + part.dy, e.x2 + part.dx, e.y2 + part.dy},
          part.shape->area,
          1,
          n == 1 ? SIMPLEREGION : COMPLEXREGION};
}

RegionObject::RegionObject(std::shared_ptr<const FrozenRegion> shape) : form_(Form::Parts) {
  first_ = {std::move(shape), 0, 0};
  summary_ = SummaryOf(first_);
}

void RegionObject::setPixman() {
  form_ = Form::Pixman;
  first_ = {};
  rest_.reset();
  restCount_ = 0;
  summary_ = {};
  bands_ = {};
}

const Region& RegionObject::value() {
  if (form_ == Form::Parts && restCount_ == 0) {
    // One part: its rectangles as they are, moved.
    if (pixman_region32_copy(region_.get(), first_.shape->region.get())) {
      pixman_region32_translate(region_.get(), first_.dx, first_.dy);
    }
  } else if (form_ != Form::Pixman) {
    unite();
    // init_rects sorts the bands again and keeps them as they are.
    region_.assign(bands_.boxes.get(), static_cast<int>(bands_.size));
  }
  setPixman();
  return region_;
}

std::span<const pixman_box32_t> RegionObject::rectangles() {
  if (form_ == Form::Parts && restCount_ == 0) value();
  if (form_ == Form::Pixman) {
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(region_.get(), &n);
    return {boxes, static_cast<std::size_t>(n)};
  }
  unite();
  return {bands_.boxes.get(), bands_.size};
}

bool RegionObject::copyTo(Region& out) {
  if (form_ == Form::Parts && restCount_ == 0) {
    // Straight from the shared part, without making this region a pixman one first.
    if (!pixman_region32_copy(out.get(), first_.shape->region.get())) return false;
    pixman_region32_translate(out.get(), first_.dx, first_.dy);
    return true;
  }
  return pixman_region32_copy(out.get(), value().get());
}

Region& RegionObject::overwrite(bool regular) {
  setPixman();
  regular_ = regular;
  return region_;
}

int RegionObject::kind() {
  switch (form_) {
    case Form::Pixman: return region_.kind();
    case Form::Bands: return bands_.size == 0 ? NULLREGION : bands_.size == 1 ? SIMPLEREGION : COMPLEXREGION;
    case Form::Parts: break;
  }
  if (summary_.filled <= 1) return summary_.filled == 0 ? NULLREGION : summary_.kind;
  // Less area than the extents: not one rectangle, whatever the overlaps.
  if (summary_.area != kUnknownArea && summary_.area < BoxArea(summary_.extents)) return COMPLEXREGION;
  unite();
  return kind();
}

void RegionObject::offset(int x, int y) {
  if (x == 0 && y == 0) return;  // pixman changes nothing then, not even an empty region's extents
  if (form_ == Form::Parts && restCount_ == 0 && summary_.filled == 1) {
    const std::int64_t dx = std::int64_t{first_.dx} + x, dy = std::int64_t{first_.dy} + y;
    if (FitsInt32(dx) && FitsInt32(dy) && MovesWhole(first_.shape->extents, dx, dy)) {
      first_.dx = static_cast<std::int32_t>(dx);
      first_.dy = static_cast<std::int32_t>(dy);
      summary_ = SummaryOf(first_);
      return;
    }
  }
  value();
  pixman_region32_t* r = region_.get();
  if (pixman_region32_n_rects(r) == 0 || MovesWhole(*pixman_region32_extents(r), x, y)) {
    pixman_region32_translate(r, x, y);
    return;
  }
  // Past the 32-bit limits pixman would wrap coordinates around; they are cut at the limits
  // instead, and what is left is banded afresh.
  const auto cut = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  int count = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(r, &count);
  std::vector<pixman_box32_t> moved;
  moved.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const pixman_box32_t b{cut(std::int64_t{boxes[i].x1} + x), cut(std::int64_t{boxes[i].y1} + y),
                           cut(std::int64_t{boxes[i].x2} + x), cut(std::int64_t{boxes[i].y2} + y)};
    if (b.x1 < b.x2 && b.y1 < b.y2) moved.push_back(b);
  }
  region_.assign(moved.data(), static_cast<int>(moved.size()));
}

void RegionObject::freeze() {
  if (form_ == Form::Parts) return;
  value();
  auto shape = std::make_shared<FrozenRegion>();
  shape->region = std::move(region_);  // region_ is left empty
  shape->settle();
  setPixman();
  form_ = Form::Parts;
  first_ = {std::move(shape), 0, 0};
  summary_ = SummaryOf(first_);
}

void RegionObject::appendPart(const RegionPart& part, const Summary& partSummary) {
  reserveParts(restCount_ + 1);
  rest_->push_back(part);
  restCount_ = rest_->size();
  summary_.add(partSummary);
}

void RegionObject::appendParts(const RegionObject& other) {
  reserveParts(restCount_ + 1 + other.restCount_);
  // With the room reserved, nothing moves while `other`'s parts are read, even from this list.
  rest_->push_back(other.first_);
  for (std::size_t i = 0; i < other.restCount_; ++i) rest_->push_back((*other.rest_)[i]);
  restCount_ = rest_->size();
  summary_.add(other.summary_);
}

void RegionObject::reserveParts(std::size_t needed) {
  if (!rest_ || rest_->size() != restCount_) {
    // Another region has added to the shared list past this one's parts: this one gets its own.
    auto own = std::make_shared<std::vector<RegionPart>>();
    own->reserve(needed);
    if (rest_) own->assign(rest_->begin(), rest_->begin() + static_cast<std::ptrdiff_t>(restCount_));
    rest_ = std::move(own);
  } else if (rest_->capacity() < needed) {
    rest_->reserve(std::max(needed, 2 * rest_->capacity()));
  }
}

bool RegionObject::uniteLater(RegionObject& a, RegionObject& b) {
  if (!a.regular_ || !b.regular_) return false;
  a.freeze();
  b.freeze();
  // The parts of the one with more are shared; the other's are added after them.
  const bool bFirst = &a != &b && b.restCount_ > a.restCount_;
  const RegionObject& base = bFirst ? b : a;
  const RegionObject& other = bFirst ? a : b;
  if (this == &base) {  // adds to its own parts (a | a changes nothing)
    if (&a != &b) appendParts(other);
    return true;
  }
  if (this == &other && restCount_ == 0) {
    // One part of its own, which goes after the base's: the usual "new shape | all so far".
    const RegionPart own = std::move(first_);
    const Summary ownSummary = summary_;
    takePartsOf(base);
    appendPart(own, ownSummary);
    return true;
  }
  RegionObject united;
  united.owner = owner;
  united.takePartsOf(base);
  if (&a != &b) united.appendParts(other);
  *this = std::move(united);
  return true;
}

void RegionObject::takePartsOf(const RegionObject& base) {
  setPixman();
  form_ = Form::Parts;
  regular_ = true;
  first_ = base.first_;
  rest_ = base.rest_;
  restCount_ = base.restCount_;
  summary_ = base.summary_;
}

}  // namespace win32
