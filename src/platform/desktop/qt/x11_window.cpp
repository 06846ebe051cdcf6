#include "platform/desktop/qt/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace desktop::qt::x11 {

namespace {

// Xlib keeps the atoms it interned, so a name is sent to the server once.
Atom Intern(Display* d, const char* name) { return XInternAtom(d, name, False); }

// A list property of 32-bit items of the type (windows, atoms); no value when the window has none.
std::optional<std::vector<unsigned long>> ListProperty(Display* d, Window window, const char* property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<std::vector<unsigned long>> items;
  if (XGetWindowProperty(d, window, Intern(d, property), 0, 4096, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    if (actual == type && format == 32) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);  // format 32 comes as longs
      items.emplace(values, values + count);
    }
    XFree(data);
  }
  return items;
}

// The first value of a window's property of that type and format 32, or 0.
unsigned long WindowProperty(Display* d, Window window, const char* property, Atom type) {
  const auto items = ListProperty(d, window, property, type);
  return items && items->size() == 1 ? items->front() : 0;
}

// The window's ancestor that is a child of the root (the window itself where it is one).
Window TopLevelOf(Display* d, Window window) {
  for (;;) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, window, &root, &parent, &children, &count) == 0) return window;
    if (children != nullptr) XFree(children);
    if (parent == None || parent == root) return window;
    window = parent;
  }
}

void SetAtoms(Display* d, Window window, const char* property, std::span<const Atom> atoms) {
  XChangeProperty(d, window, Intern(d, property), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

// A request about the window to the window manager: a client message to the root.
void TellWindowManager(Display* d, Window window, Atom type, std::initializer_list<long> data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  std::copy(data.begin(), data.end(), event.xclient.data.l);
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// The X event is a change of that property of the window.
bool IsPropertyChange(Display* d, const void* xcbEvent, Window window, const char* property) {
  const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
  if (event == nullptr || (event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
  const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
  return notify->window == window && notify->atom == Intern(d, property);
}

}  // namespace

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

bool IsMapNotify(const void* xcbEvent, std::uint32_t window) {
  const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
  return event != nullptr && (event->response_type & 0x7F) == XCB_MAP_NOTIFY &&
         reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == window;
}

bool IsStackingChange(Connection c, const void* xcbEvent) {
  return c.valid() && IsPropertyChange(c.display, xcbEvent, DefaultRootWindow(c.display), "_NET_CLIENT_LIST_STACKING");
}

bool IsStateChange(Connection c, const void* xcbEvent, std::uint32_t window) {
  return c.valid() && IsPropertyChange(c.display, xcbEvent, window, "_NET_WM_STATE");
}

void DeclineAttention(Connection c, std::uint32_t window) {
  if (!c.valid()) return;
  Display* d = c.display;
  const Atom attention = Intern(d, "_NET_WM_STATE_DEMANDS_ATTENTION");
  const auto states = ListProperty(d, window, "_NET_WM_STATE", XA_ATOM);
  if (!states || std::find(states->begin(), states->end(), attention) == states->end()) return;
  // Remove, the state, no second state, from an application.
  TellWindowManager(d, window, Intern(d, "_NET_WM_STATE"), {0, static_cast<long>(attention), 0, 1});
  XFlush(d);
}

bool IsDeleteRequest(Connection c, const void* xcbEvent) {
  const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
  if (!c.valid() || event == nullptr || (event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
  const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
  return message->format == 32 && message->type == Intern(c.display, "WM_PROTOCOLS") &&
         message->data.data32[0] == Intern(c.display, "WM_DELETE_WINDOW");
}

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

void SetFixedDialogFunctions(Connection c, std::uint32_t window) {
  if (!c.valid()) return;
  // flags (functions, decorations), functions (move, close), decorations (border, title, menu),
  // input mode, status.
  const long hints[5] = {1 | 2, 4 | 32, 2 | 8 | 16, 0, 0};
  const Atom property = Intern(c.display, "_MOTIF_WM_HINTS");
  XChangeProperty(c.display, window, property, property, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
}

std::optional<FrameExtents> FrameExtentsOf(Connection c, std::uint32_t window) {
  if (!c.valid()) return std::nullopt;
  const auto widths = ListProperty(c.display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);  // left, right, top, bottom
  if (!widths || widths->size() != 4) return std::nullopt;
  const auto at = [&](std::size_t i) { return static_cast<int>((*widths)[i]); };
  return FrameExtents{at(0), at(1), at(2), at(3)};
}

void RequestFrameExtents(Connection c, std::uint32_t window) {
  if (!c.valid()) return;
  TellWindowManager(c.display, window, Intern(c.display, "_NET_REQUEST_FRAME_EXTENTS"), {});
}

bool IsFrameExtentsChange(Connection c, const void* xcbEvent, std::uint32_t window) {
  return c.valid() && IsPropertyChange(c.display, xcbEvent, window, "_NET_FRAME_EXTENTS");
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

void SetOverlayIdentity(Connection c, std::uint32_t window, std::string_view instance, std::string_view className) {
  if (!c.valid()) return;
  Display* d = c.display;
  // Qt also announces WM_TAKE_FOCUS, through which some window managers give the window the
  // focus all the same, and _NET_WM_SYNC_REQUEST, whose answer Qt sends only after it painted:
  // a manager that asks waits in vain before it shows the window.
  const Atom protocols[] = {Intern(d, "WM_DELETE_WINDOW"), Intern(d, "_NET_WM_PING")};
  SetAtoms(d, window, "WM_PROTOCOLS", protocols);
  XDeleteProperty(d, window, Intern(d, "_NET_WM_SYNC_REQUEST_COUNTER"));
  // Qt names KDE's override type first for a frameless window; some managers shadow a window of
  // that type, and the frame is already left out through the Motif hints.
  const Atom type[] = {Intern(d, "_NET_WM_WINDOW_TYPE_NORMAL")};
  SetAtoms(d, window, "_NET_WM_WINDOW_TYPE", type);
  std::string wmClass(instance);
  wmClass.push_back('\0');
  wmClass.append(className);
  wmClass.push_back('\0');
  XChangeProperty(d, window, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(wmClass.data()), static_cast<int>(wmClass.size()));
}

void SetOnAllWorkspaces(Connection c, std::uint32_t window) {
  if (!c.valid()) return;
  const long all = 0xFFFFFFFF;
  XChangeProperty(c.display, window, Intern(c.display, "_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&all), 1);
}

std::optional<std::vector<std::uint32_t>> StackingOrder(Connection c) {
  if (!c.valid()) return std::nullopt;
  const Window root = DefaultRootWindow(c.display);
  const auto windows = ListProperty(c.display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  if (!windows) {
    // A manager that keeps the list may drop it while it manages no window (xfwm4): it lists none.
    const auto supported = ListProperty(c.display, root, "_NET_SUPPORTED", XA_ATOM);
    const Atom listing = Intern(c.display, "_NET_CLIENT_LIST_STACKING");
    if (supported && std::find(supported->begin(), supported->end(), listing) != supported->end())
      return std::vector<std::uint32_t>{};
    return std::nullopt;
  }
  std::vector<std::uint32_t> order(windows->begin(), windows->end());
  // A manager that keeps one list in the order the windows were mapped (fluxbox) names that as
  // its stacking too, and leaves it as it was when it raises a window: there the order of the
  // frames in the server's stack tells. (Where nothing was restacked yet, the two agree.)
  if (ListProperty(c.display, root, "_NET_CLIENT_LIST", XA_WINDOW) == windows) {
    Window treeRoot = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(c.display, root, &treeRoot, &parent, &children, &count) == 0) return order;
    const std::vector<Window> stacked(children, children + count);
    if (children != nullptr) XFree(children);
    const auto place = [&](std::uint32_t window) {
      return std::find(stacked.begin(), stacked.end(), TopLevelOf(c.display, window)) - stacked.begin();
    };
    std::vector<std::pair<std::ptrdiff_t, std::uint32_t>> placed;
    for (const std::uint32_t w : order) placed.emplace_back(place(w), w);
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = placed[i].second;
  }
  return order;
}

bool ClaimSelection(Connection c, std::string_view name) {
  if (!c.valid()) return true;
  Display* d = c.display;
  const std::string selectionName = std::string(name) + std::to_string(DefaultScreen(d));
  const Atom selection = Intern(d, selectionName.c_str());
  // An input-only window that is never mapped holds it; the server drops both with the
  // connection, however the program ends.
  const Window owner =
      XCreateWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
  // With the server grabbed, no start beside this one can take the selection between the look
  // and the claim.
  XGrabServer(d);
  const bool free = XGetSelectionOwner(d, selection) == None;
  if (free) XSetSelectionOwner(d, selection, owner, CurrentTime);
  XUngrabServer(d);
  const bool claimed = free && XGetSelectionOwner(d, selection) == owner;
  if (!claimed) XDestroyWindow(d, owner);
  XSync(d, False);
  return claimed;
}

bool RestackBelow(Connection c, std::uint32_t window, std::uint32_t sibling) {
  if (!c.valid()) return false;
  Display* d = c.display;
  const Window root = DefaultRootWindow(d);
  const Atom request = Intern(d, "_NET_RESTACK_WINDOW");
  const auto supported = ListProperty(d, root, "_NET_SUPPORTED", XA_ATOM);
  if (!supported || std::find(supported->begin(), supported->end(), request) == supported->end()) return false;
  // From an application, the sibling, below it.
  TellWindowManager(d, window, request, {1, static_cast<long>(sibling), Below});
  return true;
}

std::uint32_t InputTime(Connection c, const void* xcbEvent) {
  const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
  // Only what the server sends: an event another client made up is no input of the user's.
  if (!c.valid() || event == nullptr || (event->response_type & 0x80) != 0) return 0;
  switch (event->response_type) {
    case XCB_KEY_PRESS:
      return reinterpret_cast<const xcb_key_press_event_t*>(event)->time;
    case XCB_BUTTON_PRESS:
      return reinterpret_cast<const xcb_button_press_event_t*>(event)->time;
    case XCB_GE_GENERIC:
      break;
    default:
      return 0;
  }
  // An XInput 2 device event: its type and time follow the generic event's header.
  static const int xinput = [&] {
    int opcode = 0, firstEvent = 0, firstError = 0;
    return XQueryExtension(c.display, "XInputExtension", &opcode, &firstEvent, &firstError) != 0 ? opcode : -1;
  }();
  struct DeviceEvent {
    std::uint8_t response_type, extension;
    std::uint16_t sequence;
    std::uint32_t length;
    std::uint16_t event_type, deviceid;
    std::uint32_t time;
  };
  const auto* device = reinterpret_cast<const DeviceEvent*>(event);
  constexpr std::uint16_t kKeyPress = 2, kButtonPress = 4, kTouchBegin = 18;  // XI2 event types
  if (device->extension != xinput) return 0;
  return device->event_type == kKeyPress || device->event_type == kButtonPress || device->event_type == kTouchBegin
             ? device->time
             : 0;
}

void SetUserTime(Connection c, std::uint32_t window, std::uint32_t time) {
  if (!c.valid() || time == 0) return;
  Display* d = c.display;
  const Window holder = WindowProperty(d, window, "_NET_WM_USER_TIME_WINDOW", XA_WINDOW);
  const unsigned long value = time;
  XChangeProperty(d, holder != 0 ? holder : window, Intern(d, "_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
}

bool Viewable(Connection c, std::uint32_t window) {
  XWindowAttributes attributes{};
  return c.valid() && XGetWindowAttributes(c.display, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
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
