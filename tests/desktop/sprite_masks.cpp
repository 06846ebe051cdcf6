/*
 * Builds the pixel masks that the desktop tests compare with the shapes windows have on the X
 * server. Masks are filled from rectangles, taken either from a window's bounding shape or from
 * the program's shape table, and all that filling ends in one bounds-checked setter. The row
 * layout first works out its positions in twips, then draws people and tubs into masks in device
 * pixels. Going the other way, a band mask's outline gives back the number of people.
 */
#include "sprite_masks.h"

#include <algorithm>

#include "rgn/mod_RGN_Data.h"

namespace xtest {

namespace {
constexpr int kTwipsPerPixel = 15;
constexpr int kPersonWidth = 32;  // pixels between people, and the band's height
constexpr int kStandingPerson = 0;
constexpr int kTub = 14;
}  // namespace

Mask::Mask(int width, int height)
    : width_(width), height_(height), bits_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {}

Mask Mask::FromBoxes(int width, int height, const std::vector<Box>& boxes) {
  Mask m(width, height);
  for (const Box& b : boxes) m.add(b);
  return m;
}

bool Mask::at(int x, int y) const {
  return x >= 0 && y >= 0 && x < width_ && y < height_ && bits_[static_cast<std::size_t>(y) * width_ + x] != 0;
}

void Mask::set(int x, int y) {
  if (x >= 0 && y >= 0 && x < width_ && y < height_) bits_[static_cast<std::size_t>(y) * width_ + x] = 1;
}

void Mask::add(const Box& b) {
  for (int y = std::max(b.y, 0); y < std::min(b.bottom(), height_); ++y)
    for (int x = std::max(b.x, 0); x < std::min(b.right(), width_); ++x) set(x, y);
}

void Mask::addShape(int index, int x, int y, int scale) {
  RGNShape record{};
  FillRGNShape(index, record);
  for (unsigned i = 0; i < record.rdh.nCount; ++i) {
    const auto& r = record.rects[i];
    // Position and size are scaled after the offset is added, so rectangles that touch at scale 1
    // still touch: edges 7 to 25 at x 10 and scale 2 become left 34, width 36.
    add({(x + r.left) * scale, (y + r.top) * scale, (r.right - r.left) * scale, (r.bottom - r.top) * scale});
  }
}

int Mask::count() const { return static_cast<int>(std::count(bits_.begin(), bits_.end(), 1)); }

Box Mask::bounds() const {
  int left = width_, top = height_, right = 0, bottom = 0;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      if (at(x, y)) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
      }
  // The right edge is stored as x + 1, so it stays 0 only when no pixel was set.
  if (right == 0) return {};
  return {left, top, right - left, bottom - top};
}

int Mask::differences(const Mask& other) const {
  // Equal indexes mean the same pixel only when the sizes match, so masks of different sizes are
  // not compared bit by bit.
  if (width_ != other.width_ || height_ != other.height_) return std::max(count(), other.count());
  int n = 0;
  for (std::size_t i = 0; i < bits_.size(); ++i) n += bits_[i] != other.bits_[i];
  return n;
}

std::pair<int, int> Mask::pointInRow(int y) const {
  std::vector<int> xs;
  for (int x = 0; x < width_; ++x)
    if (at(x, y)) xs.push_back(x);
  if (xs.empty()) return {-1, -1};
  // Picks the middle of the set pixels, not of the span, so a gap is never hit: columns 7, 8 and
  // 20 give 8.
  return {xs[xs.size() / 2], y};
}

Mask WindowShapeMask(Display* d, Window w) {
  const auto box = Geometry(d, w);
  if (!box) return Mask(0, 0);
  const auto shape = BoundingShape(d, w);
  if (!shape) {  // no shape: all of the window shows
    Mask all(box->width, box->height);
    all.add({0, 0, box->width, box->height});
    return all;
  }
  return Mask::FromBoxes(box->width, box->height, *shape);
}

// The program centres the row as if each person took 30 pixels (450 twips), and lets one tub
// fall from the top of the sky until it passes the band's top; the last step short of the band
// is where the tubs start. A fresh program starts that fall at 0 with speed 0.
RowLayout::RowLayout(int n, int w, int h) : people(n), width(w), height(h) {
  rowLeftTwips = (w * kTwipsPerPixel - n * 450) / 2;
  const int bandTop = h * kTwipsPerPixel - kPersonWidth * kTwipsPerPixel;
  const int cap = 15 * kTwipsPerPixel;
  int y = 0, speed = 0;
  while (y < bandTop) {
    speed = speed < cap ? speed + 5 : cap;
    y += speed;
  }
  // Takes back the step that crossed the band's top. With h 600 the band starts at 8520, the fall
  // goes from 8325 to 8550, and the tubs start at 195 twips, pixel 13.
  tubTopTwips = bandTop - (y - speed);
}

// People stand 32 pixels apart although the centring counts 30, so longer rows reach further
// right.
int RowLayout::personX(int i) const { return (i * kPersonWidth * kTwipsPerPixel + rowLeftTwips) / kTwipsPerPixel; }

Mask RowLayout::band(int scale) const {
  Mask m(width * scale, kPersonWidth * scale);
  for (int i = 0; i < people; ++i) m.addShape(kStandingPerson, personX(i), 0, scale);
  return m;
}

Mask RowLayout::sky(int scale) const { return skyWithTubsAt(tubTop(), scale); }

Mask RowLayout::skyWithTubsAt(int top, int scale) const {
  Mask m(width * scale, height * scale);
  for (int i = 0; i < people; ++i) m.addShape(kTub, personX(i), top, scale);
  return m;
}

int PeopleInBand(const Mask& band, int scale) {
  // A standing person's outline spans columns 7 to 24 of its 32: n people span 32 (n - 1) + 18.
  const Box b = band.bounds();
  if (scale <= 0 || b.width % scale != 0) return 0;
  // Three people at scale 2 are 164 wide: 82 - 18 = 64, and 64 / 32 + 1 = 3. An empty band gives
  // -18 and so 0.
  const int span = b.width / scale - 18;
  if (span < 0 || span % kPersonWidth != 0) return 0;
  return span / kPersonWidth + 1;
}

std::uint32_t TubColour(int x, int y) {
  static const win32::Bitmap tub = RGNPicture(kTub);
  if (x < 0 || y < 0 || x >= tub.width || y >= tub.height) return 0;
  return tub.pixels[static_cast<std::size_t>(y) * tub.width + x] & 0xFFFFFFu;
}

}  // namespace xtest
