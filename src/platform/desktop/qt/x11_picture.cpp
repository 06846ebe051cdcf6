#include "platform/desktop/qt/x11_picture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace desktop::qt::x11 {

namespace {

// Parts converted on the way are sent in pieces of at most this many pixels.
constexpr std::size_t kPiecePixels = 64 * 1024;

// Uploads of more pixels than this are not kept for the next one (8 MiB on a screen-sized
// window would be kept for a picture that changes everywhere).
constexpr std::int64_t kMaxKeptPixels = 512 * 1024;

// Two rectangles are sent as one when their bounding box holds at most this many pixels more
// than they do (or a quarter more): a request costs the server about as much as that.
constexpr std::int64_t kMergeSlack = 256;

// An image of 32-bit pixels in this machine's byte order; Xlib converts it to the server's
// format where that differs.
bool InitImage(XImage& image, int depth, char* data, int width, int height, int bytesPerLine,
               std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  image = {};
  image.width = width;
  image.height = height;
  image.format = ZPixmap;
  image.data = data;
  image.byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = image.byte_order;
  image.bitmap_pad = 32;
  image.depth = depth;
  image.bytes_per_line = bytesPerLine;
  image.bits_per_pixel = 32;
  image.red_mask = red;
  image.green_mask = green;
  image.blue_mask = blue;
  return XInitImage(&image) != 0;
}

// One 8-bit channel in the bits of a visual's mask.
std::uint32_t Channel(std::uint32_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t top = mask >> shift;  // all ones, as wide as the channel
  return ((value * top + 127) / 255) << shift;
}

GC AsGc(void* gc) { return static_cast<GC>(gc); }

}  // namespace

bool WindowPicture::attach(Connection c, std::uint32_t window) {
  release();
  if (!c.valid() || window == 0) return false;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(c.display, window, &attributes) == 0 || attributes.visual == nullptr) return false;
  if (attributes.visual->c_class != TrueColor && attributes.visual->c_class != DirectColor) return false;
  connection_ = c;
  window_ = window;
  depth_ = attributes.depth;
  redMask_ = static_cast<std::uint32_t>(attributes.visual->red_mask);
  greenMask_ = static_cast<std::uint32_t>(attributes.visual->green_mask);
  blueMask_ = static_cast<std::uint32_t>(attributes.visual->blue_mask);
  // The bits no colour takes, in a window with an alpha channel: always opaque.
  const std::uint32_t depthBits = depth_ >= 32 ? 0xFFFFFFFFu : (1u << depth_) - 1;
  alphaMask_ = depthBits & ~(redMask_ | greenMask_ | blueMask_);
  const bool rgb = redMask_ == 0xFF0000 && greenMask_ == 0x00FF00 && blueMask_ == 0x0000FF;
  directPixels_ = depth_ == 24 && rgb;
  opaquePixels_ = depth_ == 32 && rgb && alphaMask_ == 0xFF000000u;
  // The server paints what becomes visible from the background, so expose events would only
  // wake the program for nothing; without them the server also never widens an exposure of
  // the window to its bounding box.
  XSelectInput(c.display, window, attributes.your_event_mask & ~ExposureMask);
  return true;
}

void WindowPicture::resize(int width, int height) {
  if (!attached() || (width == width_ && height == height_ && pixmap_ != 0)) return;
  Display* d = connection_.display;
  if (pixmap_ != 0) XFreePixmap(d, pixmap_);
  pixmap_ = 0;
  held_.clear();
  heldPixels_.clear();
  width_ = width;
  height_ = height;
  if (width <= 0 || height <= 0) {
    XSetWindowBackgroundPixmap(d, window_, None);
    return;
  }
  pixmap_ = XCreatePixmap(d, window_, static_cast<unsigned>(width), static_cast<unsigned>(height),
                          static_cast<unsigned>(depth_));
  if (uploadGc_ == nullptr) {
    // Copies raise no graphics-exposure events: the pixmap is always complete.
    XGCValues values{};
    values.graphics_exposures = False;
    uploadGc_ = XCreateGC(d, pixmap_, GCGraphicsExposures, &values);
    showGc_ = XCreateGC(d, pixmap_, GCGraphicsExposures, &values);
  }
  XSetWindowBackgroundPixmap(d, window_, pixmap_);
}

const std::uint32_t* WindowPicture::sourceRow(const Pixels& image, double scale, const ShapeRect& part, int y) {
  const int logicalY = scale == 1.0 ? y : static_cast<int>(std::floor((y + 0.5) / scale));
  const std::uint32_t* row = image.data != nullptr && logicalY >= 0 && logicalY < image.height
                                 ? reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const unsigned char*>(image.data) +
                                                                          static_cast<std::ptrdiff_t>(logicalY) * image.stride)
                                 : nullptr;
  // Straight from the toolkit's pixels where the server takes them as they are, or with the alpha
  // bits set.
  if (row != nullptr && scale == 1.0 && part.x + part.width <= image.width) {
    if (directPixels_) return row + part.x;
    if (opaquePixels_) {
      row_.resize(part.width);
      for (int x = 0; x < part.width; ++x) row_[static_cast<std::size_t>(x)] = row[part.x + x] | alphaMask_;
      return row_.data();
    }
  }
  row_.resize(part.width);
  for (int x = 0; x < part.width; ++x) {
    const int column = columns_[static_cast<std::size_t>(x)];
    const std::uint32_t pixel = row != nullptr && column >= 0 && column < image.width ? row[column] : 0;
    row_[static_cast<std::size_t>(x)] =
        directPixels_ ? pixel
                      : Channel((pixel >> 16) & 0xFF, redMask_) | Channel((pixel >> 8) & 0xFF, greenMask_) |
                            Channel(pixel & 0xFF, blueMask_) | alphaMask_;
  }
  return row_.data();
}

void WindowPicture::upload(const Pixels& image, double scale, std::span<const ShapeRect> parts,
                           std::vector<ShapeRect>& changed) {
  changed.clear();
  if (pixmap_ == 0) return;
  nextHeld_.clear();
  nextPixels_.clear();
  // A large upload (a big window without a shape) is sent as it is and not kept.
  std::int64_t total = 0;
  for (const ShapeRect& p : parts) total += std::int64_t{p.width} * p.height;
  if (total > kMaxKeptPixels) {
    held_.clear();
    std::vector<std::uint32_t>().swap(heldPixels_);
    for (const ShapeRect& p : parts) {
      // Inside the pixmap only.
      const int left = std::max<int>(p.x, 0), top = std::max<int>(p.y, 0);
      const int right = std::min(p.x + p.width, width_), bottom = std::min(p.y + p.height, height_);
      if (left < right && top < bottom)
        changed.push_back({static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                           static_cast<std::uint16_t>(right - left), static_cast<std::uint16_t>(bottom - top)});
    }
    send(image, scale, changed);
    return;
  }
  std::size_t candidate = 0;  // the first part of the last upload not before this one
  for (const ShapeRect& given : parts) {
    // Inside the pixmap only.
    const int left = std::max<int>(given.x, 0), top = std::max<int>(given.y, 0);
    const int right = std::min(given.x + given.width, width_), bottom = std::min(given.y + given.height, height_);
    if (left >= right || top >= bottom) continue;
    const ShapeRect part{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                         static_cast<std::uint16_t>(right - left), static_cast<std::uint16_t>(bottom - top)};
    // The logical column of each device column: the one whose span holds the pixel's centre.
    if (scale != 1.0 || !(directPixels_ || opaquePixels_) || image.data == nullptr || right > image.width ||
        bottom > image.height) {
      columns_.resize(part.width);
      for (int x = 0; x < part.width; ++x)
        columns_[static_cast<std::size_t>(x)] =
            scale == 1.0 ? left + x : static_cast<int>(std::floor((left + x + 0.5) / scale));
    }
    // Both lists run in the order of bands, so the same part of the last upload is found by
    // walking along.
    while (candidate < held_.size() && (held_[candidate].rect.y < part.y ||
                                        (held_[candidate].rect.y == part.y && held_[candidate].rect.x < part.x)))
      ++candidate;
    const bool heldBefore = candidate < held_.size() && held_[candidate].rect == part;
    const std::uint32_t* before = heldBefore ? heldPixels_.data() + held_[candidate].offset : nullptr;
    const std::size_t width = part.width;
    const std::size_t offset = nextPixels_.size();
    nextPixels_.resize(offset + width * part.height);
    std::uint32_t* kept = nextPixels_.data() + offset;
    bool same = heldBefore;
    for (int y = top; y < bottom; ++y, kept += width) {
      const std::uint32_t* source = sourceRow(image, scale, part, y);
      std::memcpy(kept, source, width * sizeof(std::uint32_t));
      if (same) {
        same = std::memcmp(kept, before, width * sizeof(std::uint32_t)) == 0;
        before += width;
      }
    }
    nextHeld_.push_back({part, offset});
    if (!same) changed.push_back(part);
  }
  // The pixmap holds these parts as kept. Parts of the last upload that are not among them may
  // have been painted over since, so they are forgotten.
  held_.swap(nextHeld_);
  heldPixels_.swap(nextPixels_);
  // The spare buffer keeps no more room than the next upload is likely to need.
  if (nextPixels_.capacity() > 2 * heldPixels_.size() + 64 * 1024) std::vector<std::uint32_t>().swap(nextPixels_);
  send(image, scale, changed);
}

void WindowPicture::send(const Pixels& image, double scale, std::span<const ShapeRect> changed) {
  if (changed.empty()) return;
  Display* d = connection_.display;
  XImage source;
  const bool plain = directPixels_ && scale == 1.0 && image.data != nullptr &&
                     InitImage(source, depth_, reinterpret_cast<char*>(const_cast<std::uint32_t*>(image.data)),
                               image.width, image.height, image.stride, redMask_, greenMask_, blueMask_);
  // Pixels that only need their alpha bits set are merged in the same way, then converted.
  const bool opaque = opaquePixels_ && scale == 1.0 && image.data != nullptr;
  if (!plain && !opaque) {
    for (const ShapeRect& c : changed) putConverted(image, scale, c);
    return;
  }
  // Neighbouring parts go as one where the pixels between them cost less than another request;
  // those pixels lie outside the parts and come from the image too, so nothing the pixmap is
  // known to hold changes.
  const auto area = [](const ShapeRect& r) { return std::int64_t{r.width} * r.height; };
  boxes_.clear();
  for (const ShapeRect& b : changed) {
    bool merged = false;
    for (std::size_t j = boxes_.size(); j-- > 0 && j + 8 >= boxes_.size();) {
      ShapeRect& a = boxes_[j];
      const int l = std::min<int>(a.x, b.x), t = std::min<int>(a.y, b.y);
      const int r = std::max(a.x + a.width, b.x + b.width), bt = std::max(a.y + a.height, b.y + b.height);
      const std::int64_t both = area(a) + area(b);
      if (std::int64_t{r - l} * (bt - t) <= both + std::max<std::int64_t>(kMergeSlack, both / 4)) {
        a = {static_cast<std::int16_t>(l), static_cast<std::int16_t>(t), static_cast<std::uint16_t>(r - l),
             static_cast<std::uint16_t>(bt - t)};
        merged = true;
        break;
      }
    }
    if (!merged) boxes_.push_back(b);
  }
  for (const ShapeRect& b : boxes_) {
    if (plain && b.x + b.width <= image.width && b.y + b.height <= image.height)
      XPutImage(d, pixmap_, AsGc(uploadGc_), &source, b.x, b.y, b.x, b.y, b.width, b.height);
    else  // with alpha, or reaching out of the image, which is black there
      putConverted(image, scale, b);
  }
}

// A part scaled, converted to the visual and black outside the image, sent in pieces.
void WindowPicture::putConverted(const Pixels& image, double scale, const ShapeRect& part) {
  const int width = part.width;
  if (width <= 0 || part.height <= 0) return;
  columns_.resize(part.width);
  for (int x = 0; x < width; ++x)
    columns_[static_cast<std::size_t>(x)] =
        scale == 1.0 ? part.x + x : static_cast<int>(std::floor((part.x + x + 0.5) / scale));
  const int rowsPerPiece = static_cast<int>(std::max<std::size_t>(1, kPiecePixels / static_cast<std::size_t>(width)));
  for (int top = 0; top < part.height; top += rowsPerPiece) {
    const int rows = std::min(rowsPerPiece, part.height - top);
    piece_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
    for (int y = 0; y < rows; ++y)
      std::memcpy(piece_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                  sourceRow(image, scale, part, part.y + top + y), static_cast<std::size_t>(width) * sizeof(std::uint32_t));
    XImage piece;
    if (!InitImage(piece, depth_, reinterpret_cast<char*>(piece_.data()), width, rows, width * 4, redMask_, greenMask_,
                   blueMask_))
      return;
    XPutImage(connection_.display, pixmap_, AsGc(uploadGc_), &piece, 0, 0, part.x, part.y + top,
              static_cast<unsigned>(width), static_cast<unsigned>(rows));
  }
  if (piece_.size() > kPiecePixels) std::vector<std::uint32_t>().swap(piece_);
}

void WindowPicture::show(std::span<const ShapeRect> parts) {
  if (pixmap_ == 0 || parts.empty()) return;
  Display* d = connection_.display;
  int left = parts[0].x, top = parts[0].y, right = left, bottom = top;
  std::vector<XRectangle> rects(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const ShapeRect& p = parts[i];
    rects[i] = {p.x, p.y, p.width, p.height};
    left = std::min<int>(left, p.x);
    top = std::min<int>(top, p.y);
    right = std::max(right, p.x + p.width);
    bottom = std::max(bottom, p.y + p.height);
  }
  XSetClipRectangles(d, AsGc(showGc_), 0, 0, rects.data(), static_cast<int>(rects.size()), YXBanded);
  XCopyArea(d, pixmap_, window_, AsGc(showGc_), left, top, static_cast<unsigned>(right - left),
            static_cast<unsigned>(bottom - top), left, top);
}

void WindowPicture::clear(std::span<const ShapeRect> parts) {
  if (!hasAlpha() || parts.empty()) return;
  Display* d = connection_.display;
  if (clearGc_ == nullptr) {
    XGCValues values{};
    values.foreground = 0;  // no colour and no alpha
    values.graphics_exposures = False;
    clearGc_ = XCreateGC(d, window_, GCForeground | GCGraphicsExposures, &values);
  }
  std::vector<XRectangle> rects(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) rects[i] = {parts[i].x, parts[i].y, parts[i].width, parts[i].height};
  XFillRectangles(d, window_, AsGc(clearGc_), rects.data(), static_cast<int>(rects.size()));
}

void WindowPicture::release() {
  if (window_ == 0) return;
  if (!ConnectionBroken(connection_.xcb)) {
    Display* d = connection_.display;
    // The window keeps the pixmap as its background for as long as it lives; the server
    // frees it with the window.
    if (pixmap_ != 0) XFreePixmap(d, pixmap_);
    if (uploadGc_ != nullptr) XFreeGC(d, AsGc(uploadGc_));
    if (showGc_ != nullptr) XFreeGC(d, AsGc(showGc_));
    if (clearGc_ != nullptr) XFreeGC(d, AsGc(clearGc_));
  }
  pixmap_ = 0;
  held_.clear();
  heldPixels_.clear();
  uploadGc_ = showGc_ = clearGc_ = nullptr;
  window_ = 0;
  width_ = height_ = 0;
}

}  // namespace desktop::qt::x11
