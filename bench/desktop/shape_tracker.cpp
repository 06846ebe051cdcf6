/*
 * Keeps a window's shape as one byte per pixel, 0 or 1, and replays SHAPE requests on it. Requests
 * are decoded into rectangles or a shift and merged into the current mask, while a second mask
 * keeps the state at the last mark. Two row spans limit the work: one bounds where set pixels can
 * be, the other where the two masks can differ. Both may be too wide but must not be too narrow,
 * or stale pixels stay and vacated ones go uncounted.
 */
#include "shape_tracker.h"

#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace bench {

namespace {

// Minor opcodes of the SHAPE extension's requests that change a shape.
constexpr std::uint8_t kShapeRectangles = 1;
constexpr std::uint8_t kShapeMask = 2;
constexpr std::uint8_t kShapeCombine = 3;
constexpr std::uint8_t kShapeOffset = 4;

// Copies byte by byte because a field may be unaligned; a field that runs past the end reads as 0.
template <class T>
T Read(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  T value{};
  if (at + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

}  // namespace

// The result is one span that also covers any gap: [2, 5) and [10, 12) give [2, 12). An empty span
// is skipped, since its top of 0 would stretch the result to the first row.
void ShapeTracker::Rows::add(Rows other) {
  if (other.empty()) return;
  if (empty()) {
    *this = other;
    return;
  }
  top = std::min(top, other.top);
  bottom = std::max(bottom, other.bottom);
}

// The starting shape goes through the same path as a later ShapeSet, so the content rows are set
// too. Marking it afterwards makes the first count start from this shape.
ShapeTracker::ShapeTracker(Window window, int width, int height, const std::optional<std::vector<xtest::Box>>& shape)
    : window_(window),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      current_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0) {
  const Rects all{{0, 0, width_, height_}};
  combine(ShapeSet, shape ? *shape : all);
  marked_ = current_;
  dirty_ = {};
}

long ShapeTracker::area() const { return static_cast<long>(std::count(current_.begin(), current_.end(), 1)); }

// Clips as fill does, so a rectangle wholly outside the window adds no rows.
ShapeTracker::Rows ShapeTracker::rowsOf(const Rects& rects) const {
  Rows rows;
  for (const auto& r : rects) {
    const int top = std::max(r.y, 0), bottom = std::min(r.bottom(), height_);
    if (top < bottom && std::max(r.x, 0) < std::min(r.right(), width_)) rows.add({top, bottom});
  }
  return rows;
}

void ShapeTracker::fill(std::vector<std::uint8_t>& bits, const Rects& rects, std::uint8_t value) const {
  for (const auto& r : rects) {
    const int left = std::max(r.x, 0), right = std::min(r.right(), width_);
    if (left >= right) continue;
    for (int y = std::max(r.y, 0); y < std::min(r.bottom(), height_); ++y)
      std::memset(bits.data() + static_cast<std::size_t>(y) * width_ + left, value, static_cast<std::size_t>(right - left));
  }
}

void ShapeTracker::combine(int op, const Rects& rects) {
  const Rows given = rowsOf(rects);
  switch (op) {
    case ShapeSet:
      // The old rows are cleared before the fill, or rows shared with the new shape would lose
      // their new pixels.
      for (int y = content_.top; y < content_.bottom; ++y) std::memset(row(y), 0, static_cast<std::size_t>(width_));
      fill(current_, rects, 1);
      dirty_.add(content_);
      dirty_.add(given);
      content_ = given;
      break;
    case ShapeUnion:
      fill(current_, rects, 1);
      dirty_.add(given);
      content_.add(given);
      break;
    case ShapeSubtract:
      fill(current_, rects, 0);
      dirty_.add(given);
      break;
    case ShapeIntersect:
    case ShapeInvert: {
      std::vector<std::uint8_t> source(current_.size(), 0);
      fill(source, rects, 1);
      // Outside the content rows the mask is all 0, so an intersection changes nothing there; an
      // inversion can also set pixels in the source's rows.
      Rows touched = content_;
      if (op == ShapeInvert) touched.add(given);  // the source minus the window's shape
      for (int y = touched.top; y < touched.bottom; ++y) {
        std::uint8_t* mine = row(y);
        const std::uint8_t* theirs = source.data() + static_cast<std::size_t>(y) * width_;
        for (int x = 0; x < width_; ++x)
          mine[x] = op == ShapeIntersect ? (mine[x] & theirs[x]) : (theirs[x] & (mine[x] ^ 1));
      }
      dirty_.add(touched);
      // The result lies within the source, so its rows are bound enough.
      if (op == ShapeInvert) content_ = given;
      break;
    }
    default: followed_ = false; break;
  }
}

void ShapeTracker::offset(int dx, int dy) {
  std::vector<std::uint8_t> moved(current_.size(), 0);
  for (int y = content_.top; y < content_.bottom; ++y) {
    const int to = y + dy;
    if (to < 0 || to >= height_) continue;
    for (int x = 0; x < width_; ++x) {
      const int tx = x + dx;
      if (tx >= 0 && tx < width_) moved[static_cast<std::size_t>(to) * width_ + tx] = current_[static_cast<std::size_t>(y) * width_ + x];
    }
  }
  current_.swap(moved);
  // The whole height is a loose but valid bound for both the old and the new position.
  content_ = {0, height_};
  dirty_ = {0, height_};
}

void ShapeTracker::apply(const std::vector<std::uint8_t>& request) {
  if (request.size() < 8) return;
  // A request longer than the server's limit goes as a big request: a length of 0, then the
  // real length in the next four bytes. Without that word the fields are where they always are.
  std::vector<std::uint8_t> r(request.begin(), request.begin() + 4);
  r.insert(r.end(), request.begin() + (Read<std::uint16_t>(request, 2) == 0 ? 8 : 4), request.end());
  const std::uint8_t minor = r[1];
  if (minor != kShapeRectangles && minor != kShapeMask && minor != kShapeCombine && minor != kShapeOffset) return;
  if (Read<std::uint32_t>(r, 8) != window_) return;
  const std::uint8_t kind = Read<std::uint8_t>(r, minor == kShapeOffset ? 4 : 5);
  if (kind != ShapeBounding) return;  // the clip and input shapes show nothing beneath
  // Set before decoding, so a request that cannot be followed still counts as a change.
  changed_ = true;
  const int op = Read<std::uint8_t>(r, 4);
  const int dx = Read<std::int16_t>(r, 12), dy = Read<std::int16_t>(r, 14);

  switch (minor) {
    case kShapeRectangles: {
      Rects rects;
      // Rectangles take 8 bytes each from byte 16: a request of 32 bytes holds two.
      for (std::size_t at = 16; at + 8 <= r.size(); at += 8)
        rects.push_back({Read<std::int16_t>(r, at) + dx, Read<std::int16_t>(r, at + 2) + dy,
                         Read<std::uint16_t>(r, at + 4), Read<std::uint16_t>(r, at + 6)});
      combine(op, rects);
      break;
    }
    case kShapeMask:
      // No pixmap stands for the window's own rectangle: with ShapeSet the shape goes.
      if (Read<std::uint32_t>(r, 16) == 0)
        combine(op, {{0, 0, width_, height_}});
      else
        followed_ = false;
      break;
    case kShapeCombine: followed_ = false; break;
    case kShapeOffset: offset(dx, dy); break;
    default: break;
  }
}

bool ShapeTracker::takeChanged() { return std::exchange(changed_, false); }

long ShapeTracker::takeVacated() {
  long vacated = 0;
  for (int y = dirty_.top; y < dirty_.bottom; ++y) {
    const std::size_t start = static_cast<std::size_t>(y) * width_;
    // Adds 1 only for a pixel marked 1 and now 0; marked 1 1 0 against current 0 1 1 gives 1.
    for (int x = 0; x < width_; ++x) vacated += marked_[start + x] & (current_[start + x] ^ 1);
    std::memcpy(marked_.data() + start, current_.data() + start, static_cast<std::size_t>(width_));
  }
  dirty_ = {};
  return vacated;
}

}  // namespace bench
