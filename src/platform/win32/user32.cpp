// The window calls: a window handle stands for one desktop window, remembers its place, size
// and visibility, and owns the region it was last given.
#include "platform/win32/user32.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

#include "platform/win32/objects.h"

namespace win32 {

namespace {

desktop::Desktop& Desk() { return System::current().desktop(); }

// A window's far edge, cut at the 32-bit limit rather than wrapping round.
std::int32_t Edge(std::int32_t start, std::int32_t size) {
  const std::int64_t edge = std::int64_t{start} + std::max(size, 0);  // a negative size counts as 0
  return static_cast<std::int32_t>(std::min<std::int64_t>(edge, INT32_MAX));
}

}  // namespace

// SetWindowRgn
//   Takes: a window, a region or 0, and a redraw flag.
//   Returns: nonzero when the window took the region; 0 for a dead window, a dead region or a
//   region that a window owns already, or when the desktop refuses the shape.
//   Old behaviour copied: from success on the window owns the region and has freed the one
//   before; region 0 removes the shape, so the whole window shows. On failure nothing changes
//   and the caller still owns its region.
int SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL bRedraw) {
  (void)bRedraw;  // the desktop shows every shape change at once, as a redraw would
  ObjectTable& table = Objects();
  WindowObject* window = table.find<WindowObject>(hWnd);
  if (window == nullptr) return 0;

  bool accepted = false;
  RegionObject* region = nullptr;
  if (hRgn == 0) {
    accepted = Desk().setShape(window->id, std::nullopt);
  } else {
    region = table.peek<RegionObject>(hRgn);
    if (region == nullptr || region->owner != 0) {
      table.noteBadUse();
      return 0;
    }
    // The banded rectangles go to the desktop as they are, relative to the window's corner. A
    // pixman box and a desktop rectangle hold the same four numbers in the same order.
    static_assert(sizeof(desktop::Rect) == sizeof(pixman_box32_t) && offsetof(desktop::Rect, left) == 0 &&
                  offsetof(desktop::Rect, top) == 4 && offsetof(desktop::Rect, right) == 8 &&
                  offsetof(desktop::Rect, bottom) == 12 && std::is_trivially_copyable_v<desktop::Rect>);
    const std::span<const pixman_box32_t> boxes = region->rectangles();
    std::vector<desktop::Rect>& rects = table.rectScratch;
    if (rects.size() < boxes.size()) rects.resize(boxes.size());  // only grows: what it holds is overwritten
    if (!boxes.empty()) std::memcpy(static_cast<void*>(rects.data()), boxes.data(), boxes.size_bytes());
    accepted = Desk().setShape(window->id, std::span<const desktop::Rect>(rects.data(), boxes.size()));
  }
  if (!accepted) return 0;

  const HRGN previous = window->region;
  if (region != nullptr) region->owner = hWnd;
  window->region = hRgn;
  if (previous != 0) table.remove(previous);
  return 1;
}

// SetWindowPos
//   Takes: a window, where it goes in the stacking order, a place and size in pixels, and SWP_
//   flags. Returns: TRUE, or FALSE for a dead window.
//   Old behaviour copied: SWP_NOMOVE keeps the place and SWP_NOSIZE the size; HWND_TOPMOST puts
//   the window on top of the top-most band unless SWP_NOZORDER; SWP_SHOWWINDOW shows it and wins
//   over SWP_HIDEWINDOW. A negative size counts as 0.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  WindowObject* window = Objects().find<WindowObject>(hWnd);
  if (window == nullptr) return 0;
  desktop::Desktop& desk = Desk();
  const bool show = (uFlags & SWP_SHOWWINDOW) != 0;
  const bool hide = !show && (uFlags & SWP_HIDEWINDOW) != 0;
  if (hide) {  // hidden before it moves, so it is not seen on the way
    window->visible = false;
    desk.setVisible(window->id, false);
  }
  if ((uFlags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
    desktop::Rect& g = window->geometry;
    const std::int32_t width = g.right - g.left, height = g.bottom - g.top;
    if (!(uFlags & SWP_NOMOVE)) g = {X, Y, Edge(X, width), Edge(Y, height)};
    if (!(uFlags & SWP_NOSIZE)) g = {g.left, g.top, Edge(g.left, cx), Edge(g.top, cy)};
    desk.setGeometry(window->id, g);
  }
  // Only the top-most band exists on the desktop: HWND_NOTOPMOST and the others leave the order as it is.
  if (!(uFlags & SWP_NOZORDER) && hWndInsertAfter == HWND_TOPMOST) desk.raiseTopMost(window->id);
  if (show) {  // shown last, so it appears in its place and on top
    window->visible = true;
    desk.setVisible(window->id, true);
  }
  return 1;
}

// GetSystemMetrics
//   Takes: an SM_ index. Returns: pixels, or 0 for an index not listed here.
//   Old behaviour copied: SM_CXSCREEN and SM_CYSCREEN are the screen (here the usable screen,
//   which the program takes them for); SM_CYFULLSCREEN is the usable height less one caption.
int GetSystemMetrics(int nIndex) {
  const desktop::Screen screen = Desk().screen();
  switch (nIndex) {
    case SM_CXSCREEN: return screen.width;
    case SM_CYSCREEN: return screen.height;
    case SM_CYCAPTION: return screen.captionHeight;
    case SM_CYFULLSCREEN: return screen.height - screen.captionHeight;
    default: return 0;
  }
}

// MoveWindow
//   Takes: a window, its new place and size in pixels, and a repaint flag.
//   Returns: TRUE, or FALSE for a dead window. A negative size counts as 0.
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  (void)bRepaint;  // the desktop repaints a moved window by itself
  WindowObject* window = Objects().find<WindowObject>(hWnd);
  if (window == nullptr) return 0;
  window->geometry = {X, Y, Edge(X, nWidth), Edge(Y, nHeight)};
  Desk().setGeometry(window->id, window->geometry);
  return 1;
}

// ShowWindow
//   Takes: a window and SW_HIDE or a showing command (SW_SHOWNOACTIVATE and the others: this
//   desktop never gives a sprite window the focus). Returns: nonzero when the window was
//   visible before, as the old platform does; 0 also for a dead window.
BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  WindowObject* window = Objects().find<WindowObject>(hWnd);
  if (window == nullptr) return 0;
  const bool before = window->visible;
  window->visible = nCmdShow != SW_HIDE;
  Desk().setVisible(window->id, window->visible);
  return before ? 1 : 0;
}

// IsWindowVisible
//   Takes: a window. Returns: TRUE when it was last shown, FALSE when hidden or dead.
BOOL IsWindowVisible(HWND hWnd) {
  const WindowObject* window = Objects().find<WindowObject>(hWnd);
  return window != nullptr && window->visible ? 1 : 0;
}

// CreateWindowHandle (not of the old platform): a new handle for a desktop window, hidden, at
// 0, 0 with no size until it is moved, and without a region.
HWND CreateWindowHandle(desktop::WindowId window) {
  return Objects().add<WindowObject>(WindowObject{window, 0, {}, false}).first;
}

// DestroyWindowHandle (not of the old platform): ends the handle and frees the window's region.
// The desktop window itself is the toolkit's to destroy.
void DestroyWindowHandle(HWND hWnd) {
  ObjectTable& table = Objects();
  WindowObject* window = table.find<WindowObject>(hWnd);
  if (window == nullptr) return;
  const HRGN region = window->region;
  table.remove(hWnd);
  if (region != 0) table.remove(region);
}

// DesktopWindowOf (not of the old platform): the desktop window of a handle, 0 for a dead one.
desktop::WindowId DesktopWindowOf(HWND hWnd) {
  const WindowObject* window = Objects().find<WindowObject>(hWnd);
  return window == nullptr ? 0 : window->id;
}

// WindowRegion (not of the old platform, for tests): the region the window owns, 0 for none or
// for a dead window, which is not counted as a bad use.
HRGN WindowRegion(HWND hWnd) {
  const WindowObject* window = Objects().peek<WindowObject>(hWnd);
  return window == nullptr ? 0 : window->region;
}

}  // namespace win32
