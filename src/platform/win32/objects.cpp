// The handle table and the pixel work of device contexts that both gdi32.cpp and image.cpp use.
#include "platform/win32/objects.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace win32 {

namespace {

// The handles that SetWindowPos takes as HWND_TOPMOST and HWND_NOTOPMOST are never handed out.
bool Reserved(HANDLE h) { return h == 0 || h == HWND_TOPMOST || h == HWND_NOTOPMOST; }

constexpr HANDLE kStockBrush = 0x00000010;  // below the first handle of the program's own objects
constexpr HANDLE kFirstHandle = 0x00010000;

// Sides beyond this are a caller's mistake (X11 windows stop there too); they are cut to it.
constexpr std::int32_t kMaxSide = 32767;

// The shapes that ExtCreateRegion remembers: the program has fifteen.
constexpr std::size_t kMaxShapes = 32;

// Beyond this many rectangles the painted parts of an image are kept as their bounding box, so
// that the list stays short however much is drawn between two fills.
constexpr std::size_t kMaxPaintedParts = 1024;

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

// UniteParts: the union of canonical parts, in the canonical form.
//
// Pixman keeps a region as bands: rows of rectangles with the same top and bottom, sorted by
// top and then left, the rectangles of a band never touching, and two bands that touch never
// with the same rectangles (they are merged into one). Every operation keeps that form, so a
// pixel set has exactly one representation: its bands are the runs of rows over which the set
// of spans stays the same, each span as wide as it goes. Merging parts one after another with
// pixman_region32_union therefore gives what this one pass gives: it walks down the rows, and
// wherever a band of some part starts or ends it collects the spans of the parts there, merges
// those that touch or overlap, and joins the band to the one above when they touch and match.
namespace {

struct PartCursor {
  const pixman_box32_t* band;      // first rectangle of the part's current band
  const pixman_box32_t* bandEnd;   // and the one after its last
  const pixman_box32_t* boxes;     // all of the part's rectangles
  const pixman_box32_t* end;       // and the one after them
  const std::uint32_t* nextStart;  // in the shape's band starts, that of the next band
  const std::uint32_t* lastStart;  // and its last entry, the count of rectangles
  std::int32_t dx, dy;
  std::int32_t left, right;          // of the whole part, moved
  std::int32_t top = 0, bottom = 0;  // of the current band, moved

  // A shape with at least one rectangle, moved by x, y.
  PartCursor(const FrozenRegion& shape, std::int32_t x, std::int32_t y)
      : band(shape.boxes.data()),
        bandEnd(band),
        boxes(band),
        end(band + shape.boxes.size()),
        nextStart(shape.bandStarts.data()),
        lastStart(nextStart + shape.bandStarts.size() - 1),
        dx(x),
        dy(y),
        left(shape.extents.x1 + x),
        right(shape.extents.x2 + x) {
    next();
  }
  // Moves on to the next band; false when there is none.
  bool next() {
    if (nextStart == lastStart) {
      band = bandEnd = end;
      return false;
    }
    band = boxes + *nextStart;
    bandEnd = boxes + *++nextStart;
    top = band->y1 + dy;
    bottom = band->y2 + dy;
    return true;
  }
};

// True when no two parts share a column: then, from left to right, the spans of each part come
// after those of the part before, and only the first span of a part can touch the one before it.
bool SideBySide(std::vector<PartCursor>& parts) {
  std::sort(parts.begin(), parts.end(), [](const PartCursor& a, const PartCursor& b) { return a.left < b.left; });
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (parts[i - 1].right > parts[i].left) return false;
  return true;
}

// The parts in the order their first bands start, those that start together from left to right.
void SortByTop(std::vector<PartCursor>& parts) {
  std::sort(parts.begin(), parts.end(), [](const PartCursor& a, const PartCursor& b) {
    return a.top < b.top || (a.top == b.top && a.left < b.left);
  });
}

// The waiting parts (from `next` on, sorted by SortByTop) whose first band has started by y join
// the active ones, which stay sorted from left to right.
void StartParts(const std::vector<PartCursor>& waiting, std::size_t& next, std::int32_t y,
                std::vector<PartCursor>& active) {
  for (; next < waiting.size() && waiting[next].top <= y; ++next) {
    const PartCursor& c = waiting[next];
    if (active.empty() || active.back().left <= c.left) {
      active.push_back(c);  // parts that start together come in order already
    } else {
      const auto at = std::upper_bound(active.begin(), active.end(), c.left,
                                       [](std::int32_t left, const PartCursor& part) { return left < part.left; });
      active.insert(at, c);
    }
  }
}

// The bands of a union as they are written: each new one joins the one above when they touch
// and have the same spans, or else stays a band of its own.
class BandWriter {
 public:
  explicit BandWriter(BoxBuffer& out) : out_(out) { out_.size = 0; }

  // The band of rows y to y2 whose n rectangles were written at `start` (the end of the
  // written ones): it becomes part of the union.
  void finish(std::size_t start, std::size_t n, std::int32_t y, std::int32_t y2) {
    if (n == 0) return;
    pixman_box32_t* const boxes = out_.boxes.get();
    const bool same = previousBottom_ == y && start - previous_ == n &&
                      std::equal(boxes + previous_, boxes + start, boxes + start,
                                 [](const pixman_box32_t& a, const pixman_box32_t& b) { return a.x1 == b.x1 && a.x2 == b.x2; });
    if (same) {
      for (std::size_t i = previous_; i < start; ++i) boxes[i].y2 = y2;
      out_.size = start;
    } else {
      previous_ = start;
      out_.size = start + n;
    }
    previousBottom_ = y2;
  }

 private:
  BoxBuffer& out_;
  std::size_t previous_ = 0;                 // where the last band written starts
  std::int64_t previousBottom_ = INT64_MIN;  // and where it ends
};

// Walks down the rows of the parts: each step is a band of the union, from y to the next row
// where some part's band starts or ends. `inBand(c, y)` is called, from left to right, for each
// part whose band covers those rows, and `finish(active, y, y2)` once the band's bottom y2 is
// known.
template <class InBand, class Finish>
void WalkBands(std::vector<PartCursor>& waiting, InBand&& inBand, Finish&& finish) {
  SortByTop(waiting);
  std::vector<PartCursor> active;  // the parts under way, from left to right
  active.reserve(waiting.size());
  std::size_t next = 0;
  std::int32_t y = waiting.empty() ? 0 : waiting.front().top;
  while (next < waiting.size() || !active.empty()) {
    StartParts(waiting, next, y, active);
    std::int64_t bottom = next < waiting.size() ? waiting[next].top : INT64_MAX;
    bool finished = false;
    for (PartCursor& c : active) {
      if (c.bottom <= y && !c.next()) {  // past its band: on to the next, if there is one
        finished = true;
        continue;
      }
      if (c.top > y) {  // between two bands of this part
        bottom = std::min<std::int64_t>(bottom, c.top);
        continue;
      }
      bottom = std::min<std::int64_t>(bottom, c.bottom);
      inBand(c, y);
    }
    if (finished) std::erase_if(active, [](const PartCursor& c) { return c.band == c.end; });
    if (active.empty() && next == waiting.size()) break;
    const auto y2 = static_cast<std::int32_t>(bottom);
    finish(active, y, y2);
    y = y2;
  }
}

// Parts that overlap or interleave: the spans of each band are gathered from the parts there
// and merged where they touch or overlap, sorted first when they come out of order.
void UniteOverlapping(std::vector<PartCursor>& waiting, BoxBuffer& out) {
  BandWriter writer(out);
  std::vector<pixman_box32_t> spans;
  std::size_t room = 0;  // the spans of the parts in the band
  const auto inBand = [&room](const PartCursor& c, std::int32_t) { room += static_cast<std::size_t>(c.bandEnd - c.band); };
  const auto finish = [&](const std::vector<PartCursor>& active, std::int32_t y, std::int32_t y2) {
    if (room == 0) return;
    const std::size_t start = out.size;
    out.reserve(start + room);
    room = 0;
    pixman_box32_t* const band = out.boxes.get() + start;
    std::size_t n = 0;  // band[n - 1] is the rectangle being widened
    const auto merge = [&](std::int32_t x1, std::int32_t x2) {
      if (n > 0 && x1 <= band[n - 1].x2) {
        band[n - 1].x2 = std::max(band[n - 1].x2, x2);
      } else {
        band[n++] = {x1, y, x2, y2};
      }
    };
    bool sorted = true;
    std::int32_t lastLeft = INT32_MIN;
    for (const PartCursor& c : active) {
      if (c.top > y) continue;
      for (const pixman_box32_t* b = c.band; b != c.bandEnd && sorted; ++b) {
        sorted = b->x1 + c.dx >= lastLeft;
        lastLeft = b->x1 + c.dx;
        if (sorted) merge(b->x1 + c.dx, b->x2 + c.dx);
      }
      if (!sorted) break;
    }
    if (!sorted) {
      spans.clear();
      for (const PartCursor& c : active) {
        if (c.top > y) continue;
        for (const pixman_box32_t* b = c.band; b != c.bandEnd; ++b) spans.push_back({b->x1 + c.dx, 0, b->x2 + c.dx, 0});
      }
      std::sort(spans.begin(), spans.end(), [](const pixman_box32_t& a, const pixman_box32_t& b) { return a.x1 < b.x1; });
      n = 0;
      for (const pixman_box32_t& sp : spans) merge(sp.x1, sp.x2);
    }
    writer.finish(start, n, y, y2);
  };
  WalkBands(waiting, inBand, finish);
}

// Parts side by side: each band holds, from left to right, the spans of the parts there as
// they are; only where two parts meet may two spans join. They are written as the walk meets
// them, and their bottom is set once the band's is known.
void UniteSideBySide(std::vector<PartCursor>& waiting, BoxBuffer& out) {
  BandWriter writer(out);
  std::size_t start = 0;  // where the band being written starts
  const auto inBand = [&](const PartCursor& c, std::int32_t y) {
    std::size_t& used = out.size;  // kept up to date: a larger buffer takes what is written
    out.reserve(used + static_cast<std::size_t>(c.bandEnd - c.band));
    pixman_box32_t* to = out.boxes.get() + used;
    const pixman_box32_t* from = c.band;
    const std::int32_t dx = c.dx;
    if (used > start && from->x1 + dx <= to[-1].x2) {  // touches the last span of the part before
      to[-1].x2 = from->x2 + dx;
      ++from;
    }
    for (; from != c.bandEnd; ++from, ++to) *to = {from->x1 + dx, y, from->x2 + dx, 0};
    used = static_cast<std::size_t>(to - out.boxes.get());
  };
  const auto finish = [&](const std::vector<PartCursor>&, std::int32_t y, std::int32_t y2) {
    for (std::size_t i = start; i < out.size; ++i) out.boxes[i].y2 = y2;
    writer.finish(start, out.size - start, y, y2);
    start = out.size;
  };
  WalkBands(waiting, inBand, finish);
}

void UniteParts(std::vector<PartCursor>& parts, BoxBuffer& out) {
  if (SideBySide(parts))
    UniteSideBySide(parts, out);
  else
    UniteOverlapping(parts, out);
}

}  // namespace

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

void RegionObject::unite() {
  if (form_ != Form::Parts) return;
  std::vector<PartCursor> parts;
  parts.reserve(restCount_ + 1);
  std::size_t total = 0;
  const auto add = [&parts, &total](const RegionPart& part) {
    if (part.shape->boxes.empty()) return;
    parts.emplace_back(*part.shape, part.dx, part.dy);
    total += part.shape->boxes.size();
  };
  add(first_);
  for (std::size_t i = 0; i < restCount_; ++i) add((*rest_)[i]);
  BoxBuffer bands;
  bands.reserve(2 * total);  // parts cut into each other's bands give more rectangles than they have
  UniteParts(parts, bands);
  setPixman();
  form_ = Form::Bands;
  bands_ = std::move(bands);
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

void DeviceContextObject::reset(std::int32_t newWidth, std::int32_t newHeight, std::uint32_t pixel) {
  width = std::clamp(newWidth, 0, kMaxSide);
  height = std::clamp(newHeight, 0, kMaxSide);
  pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), pixel);
  uniformPixel = pixel;
  painted.clear();
  pixman_region32_clear(changed.get());
  markChanged(0, 0, width, height);
}

void DeviceContextObject::fillAll(std::uint32_t pixel) {
  if (pixel == uniformPixel) {
    // Everything else has that colour already. The parts are sprite-sized: a plain loop costs
    // less than pixman's fill, which first looks for the best way to fill. A part's first row
    // is filled pixel by pixel, and the others are copies of it, made a block at a time.
    for (const pixman_box32_t& box : painted) {
      if (box.x1 >= box.x2 || box.y1 >= box.y2) continue;
      const std::size_t w = static_cast<std::size_t>(box.x2 - box.x1);
      std::uint32_t* const first = pixels.data() + static_cast<std::ptrdiff_t>(box.y1) * width + box.x1;
      std::fill_n(first, w, pixel);
      for (std::int32_t y = box.y1 + 1; y < box.y2; ++y)
        std::memcpy(first + static_cast<std::ptrdiff_t>(y - box.y1) * width, first, w * sizeof(std::uint32_t));
    }
  } else {
    std::fill(pixels.begin(), pixels.end(), pixel);
    uniformPixel = pixel;
  }
  painted.clear();
  markChanged(0, 0, width, height);
}

void DeviceContextObject::fillRegion(const Region& region, std::uint32_t pixel) {
  if (pixels.empty()) return;
  Region area;
  pixman_region32_intersect_rect(area.get(), region.get(), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height));
  if (hasClip) pixman_region32_intersect(area.get(), area.get(), clip.get());
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(area.get(), &n);
  for (int i = 0; i < n; ++i) {
    pixman_fill(pixels.data(), width, 32, boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1,
                boxes[i].y2 - boxes[i].y1, pixel);
  }
  const pixman_box32_t* e = pixman_region32_extents(area.get());
  markChanged(e->x1, e->y1, e->x2, e->y2);
  if (n > 0) markPainted(e->x1, e->y1, e->x2, e->y2);
}

void DeviceContextObject::markChanged(std::int64_t left, std::int64_t top, std::int64_t right,
                                      std::int64_t bottom) {
  left = std::max<std::int64_t>(left, 0);
  top = std::max<std::int64_t>(top, 0);
  right = std::min<std::int64_t>(right, width);
  bottom = std::min<std::int64_t>(bottom, height);
  if (left >= right || top >= bottom) return;
  pixman_region32_union_rect(changed.get(), changed.get(), static_cast<int>(left), static_cast<int>(top),
                             static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
}

void DeviceContextObject::markPainted(std::int32_t left, std::int32_t top, std::int32_t right,
                                      std::int32_t bottom) {
  if (painted.size() == kMaxPaintedParts) {
    pixman_box32_t all = painted.front();
    for (const pixman_box32_t& box : painted) {
      all = {std::min(all.x1, box.x1), std::min(all.y1, box.y1), std::max(all.x2, box.x2), std::max(all.y2, box.y2)};
    }
    painted.assign(1, all);
  }
  painted.push_back({left, top, right, bottom});
}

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
