// The union of a region object's parts, worked out in one walk down their bands.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32/regions.h"

namespace win32 {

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

}  // namespace win32
