/*
 * Shows a picture in a borderless topmost window, cut to a shape made of rectangles, and reports
 * mouse presses to its host. place and setShape both lead to applyShape, which clips the bands to
 * the window and changes the system's region only when the result differs. setImage and
 * imageChanged merely invalidate; the pixels are drawn later, when WM_PAINT reaches paint. The
 * window keeps the shape it was asked for apart from the clipped one in force, so it can be
 * clipped afresh after a resize.
 */
#include "platform/desktop/windows/sprite_window.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>

namespace desktop::windows {

namespace {

constexpr DWORD kSpriteStyle = WS_POPUP | WS_CLIPSIBLINGS;
// Keeps the window out of the task bar and stops a click from activating it.
constexpr DWORD kSpriteExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;

// RECT is four LONGs without padding, so comparing bytes compares values. Order counts: the same
// area cut up differently is not equal.
bool SameRects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(RECT)) == 0);
}

// A region of banded rectangles, through RGNDATA; null when the system refuses it.
HRGN RegionOf(const std::vector<RECT>& rects, std::vector<BYTE>& buffer) {
  const std::size_t bytes = sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT);
  buffer.resize(bytes);
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  data->rdh.dwSize = sizeof(RGNDATAHEADER);
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = static_cast<DWORD>(rects.size());
  data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  RECT bound = {0, 0, 0, 0};
  for (const RECT& r : rects) {
    // A bound without width means that no rectangle has been taken yet. The caller passes only
    // rectangles with some width, so this holds for the first one alone.
    if (bound.left == bound.right) {
      bound = r;
      continue;
    }
    bound.left = std::min(bound.left, r.left);
    bound.top = std::min(bound.top, r.top);
    bound.right = std::max(bound.right, r.right);
    bound.bottom = std::max(bound.bottom, r.bottom);
  }
  data->rdh.rcBound = bound;
  if (!rects.empty()) std::memcpy(data->Buffer, rects.data(), rects.size() * sizeof(RECT));
  return ExtCreateRegion(nullptr, static_cast<DWORD>(bytes), data);
}

}  // namespace

bool SpriteWindow::Register() {
  // No CS_DBLCLKS: a second press comes as a press like any other. Every pixel comes from
  // the image, so nothing is erased first.
  return NativeWindow::Register(kClassName, 0, nullptr);
}

SpriteWindow::SpriteWindow(SpriteHost& host, WindowId id, HWND owner) : host_(host), id_(id) {
  create(kClassName, kSpriteExStyle, kSpriteStyle, owner);
}

// Moves and sizes the window without changing its place in the stack. Negative sizes become zero.
void SpriteWindow::place(int x, int y, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const bool resized = width != width_ || height != height_;
  width_ = width;
  height_ = height;
  SetWindowPos(handle(), nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
  // The shape is clipped to the window, so a new size may change it.
  if (resized && bands_) applyShape();
}

// Does nothing when the state is already right, so a visible window is not raised again. Showing a
// hidden one puts it on top without activating it.
void SpriteWindow::show(bool visible) {
  if (visible == (IsWindowVisible(handle()) != FALSE)) return;
  if (visible)
    SetWindowPos(handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  else
    ShowWindow(handle(), SW_HIDE);
}

// No value means the whole window shows, while an empty list hides all of it. The bands are
// copied, so the caller's span need only last for the call.
bool SpriteWindow::setShape(std::optional<std::span<const Rect>> bands) {
  const bool same = bands.has_value() == bands_.has_value() &&
                    (!bands || std::equal(bands->begin(), bands->end(), bands_->begin(), bands_->end()));
  // The size counts as well, because the same bands clip differently in a window of another size.
  if (same && appliedWidth_ == width_ && appliedHeight_ == height_) return true;
  if (bands)
    bands_.emplace(bands->begin(), bands->end());
  else
    bands_.reset();
  return applyShape();
}

bool SpriteWindow::applyShape() {
  appliedWidth_ = width_;
  appliedHeight_ = height_;
  if (!bands_) {
    // Without a region in force the window already shows whole.
    if (!hasRegion_) return true;
    SetWindowRgn(handle(), nullptr, FALSE);
    hasRegion_ = false;
    applied_.clear();
    InvalidateRect(handle(), nullptr, FALSE);
    return true;
  }
  scratch_.clear();
  for (const Rect& r : *bands_) {
    // In a window 100 wide, a band from 90 to 120 becomes 90 to 100, and one from 100 on has no
    // width left and is dropped.
    const RECT clipped = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width_),
                          std::min(r.bottom, height_)};
    if (clipped.left < clipped.right && clipped.top < clipped.bottom) scratch_.push_back(clipped);
  }
  // Skips the system call and the repaint when clipping comes to the same shape, as when a window
  // grows beyond all its bands.
  if (hasRegion_ && SameRects(scratch_, applied_)) return true;
  const HRGN shape = RegionOf(scratch_, regionData_);
  if (shape == nullptr) return false;
  // A copy, because `shape` can no longer be used once SetWindowRgn has taken it, and the
  // invalidation below still needs a region.
  const HRGN shown = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(shown, shape, nullptr, RGN_COPY);
  // The system owns the region from here on. Without a redraw of its own, only the new shape
  // is painted again: what it uncovers gets the image's pixels, and nothing outside it flickers.
  if (SetWindowRgn(handle(), shape, FALSE) == 0) {
    DeleteObject(shape);
    DeleteObject(shown);
    return false;
  }
  InvalidateRgn(handle(), shown, FALSE);
  DeleteObject(shown);
  hasRegion_ = true;
  // Swapping keeps both vectors' memory for the next shape.
  applied_.swap(scratch_);
  return true;
}

// Keeps the pointer to the pixels, not a copy: paint reads them at each WM_PAINT, so they must
// stay readable until another image is set.
void SpriteWindow::setImage(const Image& image) {
  image_ = image.pixels != nullptr && image.width > 0 && image.height > 0 ? image : Image{};
  InvalidateRect(handle(), nullptr, FALSE);
}

void SpriteWindow::imageChanged(std::span<const Rect> parts) {
  for (const Rect& r : parts) {
    if (r.left >= r.right || r.top >= r.bottom) continue;
    const RECT part = {r.left, r.top, r.right, r.bottom};
    InvalidateRect(handle(), &part, FALSE);
  }
}

void SpriteWindow::raiseTop() {
  SetWindowPos(handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void SpriteWindow::paint() {
  // The parts to paint, before BeginPaint validates them: a sky as large as the screen paints
  // its sprites, not the box around them.
  const HRGN update = CreateRectRgn(0, 0, 0, 0);
  // The result is above NULLREGION only for a region with something in it; an error is below.
  const bool any = GetUpdateRgn(handle(), update, FALSE) > NULLREGION;
  if (any) {
    // The first call only asks for the size. If either fails, the empty buffer makes paint fall
    // back to the bounding box.
    const DWORD bytes = GetRegionData(update, 0, nullptr);
    updateData_.resize(bytes);
    if (bytes == 0 || GetRegionData(update, bytes, reinterpret_cast<RGNDATA*>(updateData_.data())) == 0)
      updateData_.clear();
  }
  DeleteObject(update);

  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(handle(), &ps);
  std::span<const RECT> parts(&ps.rcPaint, 1);
  if (any && !updateData_.empty()) {
    const auto* data = reinterpret_cast<const RGNDATA*>(updateData_.data());
    parts = {reinterpret_cast<const RECT*>(data->Buffer), data->rdh.nCount};
  }
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  for (const RECT& r : parts) {
    // The image's rows from the part's first one, as a top-down bitmap of their own.
    const RECT inside = {std::max(r.left, LONG{0}), std::max(r.top, LONG{0}), std::min(r.right, LONG{image_.width}),
                         std::min(r.bottom, LONG{image_.height})};
    if (image_.pixels != nullptr && inside.left < inside.right && inside.top < inside.bottom) {
      const int rows = inside.bottom - inside.top;
      // The bitmap is declared as wide as the stride, at 4 bytes a pixel, so that padding at the
      // end of the rows is stepped over.
      info.bmiHeader.biWidth = image_.stride / 4;
      info.bmiHeader.biHeight = -rows;
      const auto* first = reinterpret_cast<const BYTE*>(image_.pixels) + std::size_t(inside.top) * image_.stride;
      // The source starts at row 0, because `first` already points to the part's top row: for rows
      // 40 to 60 it lies 40 strides in, and rows is 20.
      SetDIBitsToDevice(dc, inside.left, inside.top, inside.right - inside.left, rows, inside.left, 0, 0, rows,
                        first, &info, DIB_RGB_COLORS);
    }
    // Beyond the image the window is black.
    if (inside.left >= inside.right || inside.top >= inside.bottom) {
      FillRect(dc, &r, black);
      continue;
    }
    // The two strips do not overlap. With an image of 100 by 50 and a part from (80, 40) to (120,
    // 60), `right` runs from (100, 40) to (120, 60) and `below` from (80, 50) to (100, 60).
    const RECT right = {inside.right, r.top, r.right, r.bottom}, below = {r.left, inside.bottom, inside.right, r.bottom};
    if (right.left < right.right) FillRect(dc, &right, black);
    if (below.top < below.bottom) FillRect(dc, &below, black);
  }
  EndPaint(handle(), &ps);
}

void SpriteWindow::reportMouse(MouseButton button, bool pressed, WPARAM keys, LPARAM at) {
  // The window keeps the pointer from a press to the release of the last button, as X does.
  if (pressed)
    SetCapture(handle());
  else if ((keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0 && GetCapture() == handle())
    ReleaseCapture();
  ShiftState shift = 0;
  if (keys & MK_SHIFT) shift |= 1;
  if (keys & MK_CONTROL) shift |= 2;
  // Mouse messages carry no flag for Alt, so its state is asked for separately.
  if (GetKeyState(VK_MENU) < 0) shift |= 4;
  // The macros keep the sign: with the pointer captured, it can be left of or above the window, at
  // negative coordinates.
  host_.spriteMouse(id_, pressed, button, shift, {GET_X_LPARAM(at), GET_Y_LPARAM(at)});
}

LRESULT SpriteWindow::message(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_LBUTTONDOWN: reportMouse(MouseButton::Left, true, wParam, lParam); return 0;
    case WM_LBUTTONUP: reportMouse(MouseButton::Left, false, wParam, lParam); return 0;
    case WM_RBUTTONDOWN: reportMouse(MouseButton::Right, true, wParam, lParam); return 0;
    case WM_RBUTTONUP: reportMouse(MouseButton::Right, false, wParam, lParam); return 0;
    case WM_MBUTTONDOWN: reportMouse(MouseButton::Middle, true, wParam, lParam); return 0;
    case WM_MBUTTONUP: reportMouse(MouseButton::Middle, false, wParam, lParam); return 0;
    // Claims the background is erased, which avoids a flash before paint covers every pixel.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paint(); return 0;
    case WM_CLOSE:
      // The toolkit decides whether the window goes.
      host_.spriteCloseRequested(id_);
      return 0;
    default: return DefWindowProcW(handle(), msg, wParam, lParam);
  }
}

}  // namespace desktop::windows
