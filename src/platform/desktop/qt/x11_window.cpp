#include "platform/desktop/qt/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <string>
#include <vector>

namespace desktop::qt::x11 {

bool HasShapeExtension(Connection c) {
  if (!c.valid()) return false;
  int event = 0, error = 0;
  return XShapeQueryExtension(c.display, &event, &error) != 0;
}

void SetBoundingShape(Connection c, std::uint32_t window, std::span<const ShapeRect> rects, bool banded) {
  // XRectangle has the same fields as ShapeRect; the copy keeps the two types apart.
  std::vector<XRectangle> xrects(rects.size());
  for (std::size_t i = 0; i < rects.size(); ++i)
    xrects[i] = {rects[i].x, rects[i].y, rects[i].width, rects[i].height};
  XShapeCombineRectangles(c.display, window, ShapeBounding, 0, 0, xrects.data(), static_cast<int>(xrects.size()),
                          ShapeSet, banded ? YXBanded : Unsorted);
}

void ClearBoundingShape(Connection c, std::uint32_t window) {
  XShapeCombineMask(c.display, window, ShapeBounding, 0, 0, None, ShapeSet);
}

void SubtractFromBoundingShape(Connection c, std::uint32_t window, int x, int y, std::span<const ShapeRect> rects) {
  std::vector<XRectangle> xrects(rects.size());
  for (std::size_t i = 0; i < rects.size(); ++i)
    xrects[i] = {rects[i].x, rects[i].y, rects[i].width, rects[i].height};
  XShapeCombineRectangles(c.display, window, ShapeBounding, x, y, xrects.data(), static_cast<int>(xrects.size()),
                          ShapeSubtract, YXBanded);
}

std::optional<std::vector<ShapeRect>> BoundingShape(Connection c, std::uint32_t window) {
  Bool bounding = False, clip = False;
  int bx = 0, by = 0, cx = 0, cy = 0;
  unsigned bw = 0, bh = 0, cw = 0, ch = 0;
  if (XShapeQueryExtents(c.display, window, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch) == 0 || !bounding)
    return std::nullopt;
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(c.display, window, ShapeBounding, &count, &ordering);
  std::vector<ShapeRect> shape;
  for (int i = 0; i < count; ++i) shape.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
  if (rects != nullptr) XFree(rects);
  return shape;
}

std::optional<Frame> FrameOf(Connection c, std::uint32_t window) {
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(c.display, window, &root, &parent, &children, &count) == 0) return std::nullopt;
  if (children != nullptr) XFree(children);
  if (parent == None || parent == root) return std::nullopt;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(c.display, window, &root, &x, &y, &width, &height, &border, &depth) == 0) return std::nullopt;
  // A shape is relative to the window's inside corner, within its border.
  return Frame{static_cast<std::uint32_t>(parent), x + static_cast<int>(border), y + static_cast<int>(border)};
}

bool CompositorRunning(Connection c) {
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(c.display));
  return XGetSelectionOwner(c.display, XInternAtom(c.display, name.c_str(), False)) != None;
}

bool IsReparentNotify(const void* xcbEvent) {
  const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
  return event != nullptr && (event->response_type & 0x7F) == XCB_REPARENT_NOTIFY;
}

namespace {

// The first value of a window's property of that type and format 32, or 0.
unsigned long WindowProperty(Display* d, Window w, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long value = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    if (actual == type && format == 32 && count == 1) value = *reinterpret_cast<const unsigned long*>(data);
    XFree(data);
  }
  return value;
}

}  // namespace

std::string WindowManagerName(Connection c, int waitMs) {
  if (!c.valid()) return {};
  Display* d = c.display;
  const Window root = DefaultRootWindow(d);
  // The check window names itself as the root does while the manager runs.
  Window check = None;
  for (int waited = 0;; waited += 50) {
    check = WindowProperty(d, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if ((check != None && WindowProperty(d, check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) == check) || waited >= waitMs)
      break;
    usleep(50 * 1000);
  }
  if (check == None) return {};
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(d, check, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                         XInternAtom(d, "UTF8_STRING", False), &actual, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 8) name.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return name;
}

void AddNetWmStates(Connection c, std::uint32_t window, std::span<const std::string_view> states) {
  const Atom property = XInternAtom(c.display, "_NET_WM_STATE", False);
  std::vector<Atom> atoms;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(c.display, window, property, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    if (type == XA_ATOM && format == 32) {
      const auto* held = reinterpret_cast<const Atom*>(data);  // format 32 comes as longs
      atoms.assign(held, held + count);
    }
    XFree(data);
  }
  for (const std::string_view name : states) {
    const Atom atom = XInternAtom(c.display, std::string(name).c_str(), False);
    if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
  }
  XChangeProperty(c.display, window, property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

void Flush(Connection c) {
  if (!c.valid()) return;
  // Qt reads the connection's events itself, so Xlib never sees the server's answers and keeps
  // a note of every request it sent until some call of its own waits for a reply. Our requests
  // want no reply: a game would pile up notes without end. Now and then a round trip lets Xlib
  // drop them.
  constexpr unsigned long kUnansweredLimit = 1024;
  if (NextRequest(c.display) - LastKnownRequestProcessed(c.display) > kUnansweredLimit)
    XSync(c.display, False);
  else
    XFlush(c.display);
  xcb_flush(c.xcb);
}

bool DisplayReachable() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const bool reachable = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);  // also frees a connection that failed
  return reachable;
}

bool ConnectionBroken(xcb_connection_t* c) { return c == nullptr || xcb_connection_has_error(c) != 0; }

void DestroyWindows(xcb_connection_t* c, std::span<const std::uint32_t> windows) {
  if (ConnectionBroken(c)) return;
  for (const std::uint32_t w : windows) {
    xcb_unmap_window(c, w);
    xcb_destroy_window(c, w);
  }
  xcb_flush(c);
}

}  // namespace desktop::qt::x11
