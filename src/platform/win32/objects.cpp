// The handle table and the pixel work of device contexts that both gdi32.cpp and image.cpp use.
#include "platform/win32/objects.h"

#include <algorithm>

namespace win32 {

namespace {

// The handles that SetWindowPos takes as HWND_TOPMOST and HWND_NOTOPMOST are never handed out.
bool Reserved(HANDLE h) { return h == 0 || h == HWND_TOPMOST || h == HWND_NOTOPMOST; }

constexpr HANDLE kStockBrush = 0x00000010;  // below the first handle of the program's own objects
constexpr HANDLE kFirstHandle = 0x00010000;

// Sides beyond this are a caller's mistake (X11 windows stop there too); they are cut to it.
constexpr std::int32_t kMaxSide = 32767;

// Beyond this many rectangles the painted parts of an image are kept as their bounding box, so
// that the list stays short however much is drawn between two fills.
constexpr std::size_t kMaxPaintedParts = 1024;

}  // namespace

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

std::vector<RECT> Region::rectangles() const {
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(&region_, &n);
  std::vector<RECT> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back({boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
  return out;
}

void DeviceContextObject::reset(std::int32_t newWidth, std::int32_t newHeight, std::uint32_t pixel) {
  width = std::clamp(newWidth, 0, kMaxSide);
  height = std::clamp(newHeight, 0, kMaxSide);
  image.reset();
  pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), pixel);
  if (width > 0 && height > 0) {
    image.reset(pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, pixels.data(),
                                         width * static_cast<int>(sizeof(std::uint32_t))));
  }
  applyClip();
  uniformPixel = pixel;
  painted.clear();
  pixman_region32_clear(changed.get());
  markChanged(0, 0, width, height);
}

void DeviceContextObject::fillAll(std::uint32_t pixel) {
  if (pixel == uniformPixel) {
    // Everything else has that colour already.
    for (const pixman_box32_t& box : painted) {
      const std::size_t w = static_cast<std::size_t>(box.x2 - box.x1);
      for (std::int32_t y = box.y1; y < box.y2; ++y) {
        std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width + box.x1, w, pixel);
      }
    }
  } else {
    std::fill(pixels.begin(), pixels.end(), pixel);
    uniformPixel = pixel;
  }
  painted.clear();
  markChanged(0, 0, width, height);
}

void DeviceContextObject::fillRegion(const Region& region, std::uint32_t pixel) {
  if (!image) return;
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

void DeviceContextObject::applyClip() {
  if (image) pixman_image_set_clip_region32(image.get(), hasClip ? clip.get() : nullptr);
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

ObjectTable::ObjectTable() : next_(kFirstHandle), stockBrush_(kStockBrush) {
  // The white stock brush that every device context starts with. It is not counted as live:
  // it is the platform's, never the program's, and it is never freed.
  objects_.emplace(stockBrush_, Object{std::in_place_type<BrushObject>, BrushObject{RGB(255, 255, 255), 0}});
}

ObjectTable::~ObjectTable() = default;

HANDLE ObjectTable::takeHandle() {
  // After a wrap-around (four billion handles) the numbers still alive are stepped over.
  while (Reserved(next_) || objects_.contains(next_)) ++next_;
  return next_++;
}

void ObjectTable::remove(HANDLE h) {
  const auto it = objects_.find(h);
  if (it == objects_.end() || h == stockBrush_) return;
  --live_[it->second.index()];  // the variant's alternatives are in the order of ObjectKind
  objects_.erase(it);
}

ObjectTable& Objects() { return System::current().objects(); }

}  // namespace win32
