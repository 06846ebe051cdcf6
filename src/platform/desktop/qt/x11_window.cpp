#include "platform/desktop/qt/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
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
