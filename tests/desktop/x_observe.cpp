/*
 * Reads and drives an X display from a test's side: properties, stacking, shapes and pixels one
 * way, requests to the window manager and synthetic input the other. Many readers rest on
 * LongProperty, whose empty list stands for a missing property and becomes None, zero or nullopt
 * in the callers. Requests and input sent on the caller's connection end with XSync, so the server
 * has processed them on return, though the window manager or the program may still act on them
 * later. Pings and the recording of restacks use connections of their own, which keeps their
 * events out of the caller's queue.
 */
#include "x_observe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/XTest.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include "x_session.h"

namespace xtest {

namespace {

// A property of 32-bit items (which Xlib hands out as longs).
std::vector<long> LongProperty(Display* d, Window w, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  // The length counts 32-bit units, so at most 1 << 20 items (4 MiB) are read and the rest of a
  // longer property is left out. When the property has another type than the one asked for, Xlib
  // still reports success but hands out no items, so that case ends as an empty list too.
  if (XGetWindowProperty(d, w, AtomOf(d, name), 0, 1 << 20, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    // Formats 8 and 16 are packed as bytes and shorts; read as longs they would run past the end
    // of the buffer.
    if (format == 32) {
      const auto* items = reinterpret_cast<const long*>(data);
      values.assign(items, items + count);
    }
    XFree(data);
  }
  return values;
}

std::vector<Window> WindowList(Display* d, const char* name) {
  std::vector<Window> windows;
  for (const long v : LongProperty(d, DefaultRootWindow(d), name, XA_WINDOW)) windows.push_back(static_cast<Window>(v));
  return windows;
}

}  // namespace

std::string ToString(const Box& b) {
  return std::to_string(b.width) + "x" + std::to_string(b.height) + "+" + std::to_string(b.x) + "+" +
         std::to_string(b.y);
}

// False creates the atom when nobody has used the name yet, so callers need no check for None.
Atom AtomOf(Display* d, const char* name) { return XInternAtom(d, name, False); }

std::vector<Window> ClientList(Display* d) { return WindowList(d, "_NET_CLIENT_LIST"); }
std::vector<Window> StackingOrder(Display* d) { return WindowList(d, "_NET_CLIENT_LIST_STACKING"); }

// Sorts the managed clients by the place of their top-level ancestors, so the order is the
// server's and not what the manager last published. With root children F1, F2, F3, client A inside
// F3 and B inside F1 get places 2 and 0, and the list A, B becomes B, A. When a query fails the
// manager's order is returned as it is.
std::vector<Window> ServerStackingOrder(Display* d) {
  std::vector<Window> listed = StackingOrder(d);
  // The root's children come bottom first; each client stands where its top-level frame does.
  const Window root = DefaultRootWindow(d);
  Window unused = None, parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, root, &unused, &parent, &children, &count) == 0) return listed;
  const std::vector<Window> tops(children, children + count);
  if (children != nullptr) XFree(children);
  std::map<Window, std::size_t> place;
  for (const Window w : listed) {
    Window top = w;
    // Climbs to the ancestor just below the root. A client that was never put in a frame is that
    // ancestor itself, and the loop ends on its first turn.
    for (;;) {
      Window* inner = nullptr;
      unsigned innerCount = 0;
      if (XQueryTree(d, top, &unused, &parent, &inner, &innerCount) == 0) return listed;
      if (inner != nullptr) XFree(inner);
      if (parent == root || parent == None) break;
      top = parent;
    }
    const auto at = std::find(tops.begin(), tops.end(), top);
    // The root's children were read before the climb, so a frame made since then is not among
    // them.
    if (at == tops.end()) return listed;
    place[w] = static_cast<std::size_t>(at - tops.begin());
  }
  // Clients that share a top-level window have equal places; the stable sort keeps them in the
  // manager's order.
  std::stable_sort(listed.begin(), listed.end(), [&](Window a, Window b) { return place[a] < place[b]; });
  return listed;
}

Window SupportingWindowManager(Display* d) {
  const auto named = WindowList(d, "_NET_SUPPORTING_WM_CHECK");
  if (named.empty()) return None;
  const auto own = LongProperty(d, named.front(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  // The window named by the root must name itself in the same property. This tells a running
  // manager from a root property left behind by one that has gone.
  return !own.empty() && static_cast<Window>(own.front()) == named.front() ? named.front() : None;
}

// Either sign is enough: an entry in the client list or a WM_STATE property, whose type is the
// atom of the same name. The value of WM_STATE is not looked at, so a minimised window counts as
// managed too.
bool Managed(Display* d, Window w) {
  const auto clients = ClientList(d);
  if (std::find(clients.begin(), clients.end(), w) != clients.end()) return true;
  const Atom state = AtomOf(d, "WM_STATE");
  return !LongProperty(d, w, "WM_STATE", state).empty();
}

std::optional<long> WindowPid(Display* d, Window w) {
  const auto values = LongProperty(d, w, "_NET_WM_PID", XA_CARDINAL);
  if (values.empty()) return std::nullopt;
  return values[0];
}

std::string WindowTitle(Display* d, Window w) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The 1024 units of 32 bits keep up to 4096 bytes of the title. A window that has only the older
  // WM_NAME gives an empty string here; WmName reads that one.
  if (XGetWindowProperty(d, w, AtomOf(d, "_NET_WM_NAME"), 0, 1024, False, AtomOf(d, "UTF8_STRING"), &actual, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return title;
}

std::vector<std::string> AtomNames(Display* d, Window w, const char* property) {
  std::vector<std::string> names;
  for (const long atom : LongProperty(d, w, property, XA_ATOM)) {
    if (char* name = XGetAtomName(d, static_cast<Atom>(atom))) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

std::vector<std::string> NetWmState(Display* d, Window w) { return AtomNames(d, w, "_NET_WM_STATE"); }
std::vector<std::string> WindowTypes(Display* d, Window w) { return AtomNames(d, w, "_NET_WM_WINDOW_TYPE"); }
std::vector<std::string> WmProtocols(Display* d, Window w) { return AtomNames(d, w, "WM_PROTOCOLS"); }
std::vector<std::string> Supported(Display* d) { return AtomNames(d, DefaultRootWindow(d), "_NET_SUPPORTED"); }

std::pair<std::string, std::string> WmClass(Display* d, Window w) {
  XClassHint hint{};
  std::pair<std::string, std::string> names;
  // On success both strings are the caller's to free, so they are copied out first. Without the
  // hint both names stay empty.
  if (XGetClassHint(d, w, &hint) != 0) {
    if (hint.res_name != nullptr) names.first = hint.res_name;
    if (hint.res_class != nullptr) names.second = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  return names;
}

std::string WmName(Display* d, Window w) {
  char* name = nullptr;
  std::string text;
  if (XFetchName(d, w, &name) != 0 && name != nullptr) {
    text = name;
    XFree(name);
  }
  return text;
}

std::optional<unsigned long> WindowDesktop(Display* d, Window w) {
  const auto values = LongProperty(d, w, "_NET_WM_DESKTOP", XA_CARDINAL);
  if (values.empty()) return std::nullopt;
  // On 64-bit systems Xlib sign-extends the items, so the value 0xFFFFFFFF, which stands for all
  // desktops, arrives as -1. The mask turns it back into 4294967295.
  return static_cast<unsigned long>(values[0]) & 0xFFFFFFFFul;
}

SizeLimits SizeHints(Display* d, Window w) {
  XSizeHints hints{};
  long supplied = 0;
  SizeLimits limits;
  if (XGetWMNormalHints(d, w, &hints, &supplied) == 0) return limits;
  // A limit counts only when its flag is set; the numbers beside an unset flag mean nothing, and
  // that limit is left as it was constructed.
  if (hints.flags & PMinSize) limits.min = std::pair<int, int>{hints.min_width, hints.min_height};
  if (hints.flags & PMaxSize) limits.max = std::pair<int, int>{hints.max_width, hints.max_height};
  return limits;
}

std::optional<Box> AskedPlace(Display* d, Window w) {
  XSizeHints hints{};
  long supplied = 0;
  // Both a position and a size must be given, each by the user's flag or the program's. The result
  // is what the window asked for; Geometry tells where it really is.
  if (XGetWMNormalHints(d, w, &hints, &supplied) == 0 || (hints.flags & (USPosition | PPosition)) == 0 ||
      (hints.flags & (USSize | PSize)) == 0)
    return std::nullopt;
  return Box{hints.x, hints.y, hints.width, hints.height};
}

long WorkspaceCount(Display* d) {
  const auto v = LongProperty(d, DefaultRootWindow(d), "_NET_NUMBER_OF_DESKTOPS", XA_CARDINAL);
  return v.empty() ? 0 : v[0];
}

std::optional<long> CurrentWorkspace(Display* d) {
  const auto v = LongProperty(d, DefaultRootWindow(d), "_NET_CURRENT_DESKTOP", XA_CARDINAL);
  // Workspace 0 is a real answer, so a missing property needs one of its own, unlike the count
  // above.
  if (v.empty()) return std::nullopt;
  return v[0];
}

std::vector<std::pair<int, int>> IconSizes(Display* d, Window w) {
  // Each picture is its width and height, then that many pixels.
  const auto data = LongProperty(d, w, "_NET_WM_ICON", XA_CARDINAL);
  std::vector<std::pair<int, int>> sizes;
  // The walk goes from header to header. A 2x2 picture followed by a 1x1 one makes 6 + 3 items: i
  // goes 0, 6, 9 and the loop ends with two sizes.
  for (std::size_t i = 0; i + 2 <= data.size();) {
    const long width = data[i], height = data[i + 1];
    // A side that is not positive, or fewer items left than the picture needs, ends the walk; the
    // sizes found before it are kept.
    if (width <= 0 || height <= 0 || static_cast<std::size_t>(width * height) > data.size() - i - 2) break;
    sizes.emplace_back(static_cast<int>(width), static_cast<int>(height));
    i += 2 + static_cast<std::size_t>(width * height);
  }
  return sizes;
}

bool Viewable(Display* d, Window w) {
  XWindowAttributes attributes{};
  // IsViewable asks for more than a mapped window: its ancestors must be mapped as well, so a
  // client in an unmapped frame does not count.
  return XGetWindowAttributes(d, w, &attributes) != 0 && attributes.map_state == IsViewable;
}

std::optional<Box> Geometry(Display* d, Window w) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(d, w, &attributes) == 0) return std::nullopt;
  int x = 0, y = 0;
  Window child = None;
  // The attributes hold a position relative to the parent, which may be a frame, so the window's
  // origin is translated to root coordinates instead. The width and height are those inside the
  // border.
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return std::nullopt;
  return Box{x, y, attributes.width, attributes.height};
}

std::optional<Box> WorkArea(Display* d) {
  const auto v = LongProperty(d, DefaultRootWindow(d), "_NET_WORKAREA", XA_CARDINAL);
  // The property has four numbers for each workspace; the first four, those of workspace 0, are
  // used whichever workspace is current.
  if (v.size() < 4) return std::nullopt;
  return Box{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
}

// This is what the window manager publishes as active. FocusWindow asks the server who gets the
// keys, and the two can differ for a while.
Window ActiveWindow(Display* d) {
  const auto v = LongProperty(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  return v.empty() ? None : static_cast<Window>(v[0]);
}

Window FocusWindow(Display* d) {
  Window focus = None;
  int revert = 0;
  // The answer need not be a window: the server may also report None or PointerRoot.
  XGetInputFocus(d, &focus, &revert);
  return focus;
}

std::optional<std::vector<Box>> BoundingShape(Display* d, Window w) {
  Bool boundingShaped = False, clipShaped = False;
  int xb = 0, yb = 0, xc = 0, yc = 0;
  unsigned wb = 0, hb = 0, wc = 0, hc = 0;
  // nullopt means that the window has its plain rectangle or that the query failed. An empty list
  // is a different answer: the window is shaped, and its shape has no area.
  if (!XShapeQueryExtents(d, w, &boundingShaped, &xb, &yb, &wb, &hb, &clipShaped, &xc, &yc, &wc, &hc) ||
      !boundingShaped)
    return std::nullopt;
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, w, ShapeBounding, &count, &ordering);
  std::vector<Box> boxes;
  // The rectangles are relative to the window's own origin, not to the screen.
  for (int i = 0; i < count; ++i) boxes.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
  if (rects != nullptr) XFree(rects);
  return boxes;
}

namespace {

// The root's children that can be seen and pass the filter, bottom first.
template <class Keep>
std::vector<Window> ViewableChildren(Display* d, Keep keep) {
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> found;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    // The filter gets the attributes already fetched, so it costs no further round trip. A child
    // whose attributes cannot be read is left out.
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && keep(a)) found.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

std::vector<Window> TopLevelStack(Display* d) {
  return ViewableChildren(d, [](const XWindowAttributes&) { return true; });
}

std::vector<Window> MappedOverrideRedirect(Display* d) {
  return ViewableChildren(d, [](const XWindowAttributes& a) { return a.override_redirect != 0; });
}

Picture Screenshot(Display* d) {
  const Window root = DefaultRootWindow(d);
  XWindowAttributes a{};
  XGetWindowAttributes(d, root, &a);
  Picture picture{a.width, a.height, {}};
  XImage* image = XGetImage(d, root, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                            AllPlanes, ZPixmap);
  // A picture without pixels tells the caller that the server gave no image; ClientPicture then
  // turns to WindowPixels.
  if (image == nullptr) return {};
  picture.pixels.resize(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
  // XGetPixel takes care of byte order and row padding. The mask drops what lies above the lower
  // 24 bits, so the pixels here carry no alpha.
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      picture.pixels[static_cast<std::size_t>(y) * a.width + x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
  XDestroyImage(image);
  return picture;
}

// Reads the window from the off-screen pixmap of its top-level window, so other top-level windows
// lying over it do not show. That pixmap can be named only while the top-level window is
// redirected, that is, while a compositor runs.
std::optional<Picture> WindowPixels(Display* d, Window w) {
  XWindowAttributes a{};
  if (XGetWindowAttributes(d, w, &a) == 0 || a.map_state != IsViewable) return std::nullopt;
  // A compositor redirects the top-level windows, the window manager's frames: the window's
  // pixels are those of its part of the frame's pixmap.
  const Window root = DefaultRootWindow(d);
  Window top = w;
  for (;;) {
    Window r = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, top, &r, &parent, &children, &count) == 0) return std::nullopt;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == None) break;
    top = parent;
  }
  int x = 0, y = 0;
  Window child = None;
  XTranslateCoordinates(d, w, top, 0, 0, &x, &y, &child);
  XWindowAttributes topAttributes{};
  if (XGetWindowAttributes(d, top, &topAttributes) == 0) return std::nullopt;
  // The name keeps this pixmap alive even if the window is resized or unmapped meanwhile, and so
  // it must be freed once the image has been read.
  const Pixmap pixmap = XCompositeNameWindowPixmap(d, top);
  XSync(d, False);
  XImage* image = XGetImage(d, pixmap, x, y, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                            ZPixmap);
  std::optional<Picture> picture;
  if (image != nullptr) {
    // The bits that no colour takes hold the alpha of a 32-bit pixmap; any other is opaque.
    const bool alpha = topAttributes.depth == 32;
    const unsigned long colours =
        topAttributes.visual->red_mask | topAttributes.visual->green_mask | topAttributes.visual->blue_mask;
    picture = Picture{a.width, a.height, std::vector<std::uint32_t>(static_cast<std::size_t>(a.width) * a.height)};
    for (int py = 0; py < a.height; ++py)
      for (int px = 0; px < a.width; ++px) {
        // With colour masks that cover 0xFFFFFF, a pixel 0x00336699 of a 24-bit window becomes
        // 0xFF336699. In a 32-bit window the pixel is kept as read, its top byte being the alpha.
        const unsigned long p = XGetPixel(image, px, py);
        picture->pixels[static_cast<std::size_t>(py) * a.width + px] =
            alpha ? static_cast<std::uint32_t>(p) : static_cast<std::uint32_t>(p & colours) | 0xFF000000u;
      }
    XDestroyImage(image);
  }
  XFreePixmap(d, pixmap);
  return picture;
}

std::optional<Picture> ClientPicture(Display* d, Window w) {
  const auto client = Geometry(d, w);
  if (!client) return std::nullopt;
  // The picture is cut from the screen, so whatever covers the client is in it too.
  const Picture screen = Screenshot(d);
  if (screen.pixels.empty()) {
    // Without a root image the window's own pixmap serves, and its alpha is masked off so that
    // both ways give pixels of the same form.
    auto pixels = WindowPixels(d, w);
    if (pixels)
      for (std::uint32_t& p : pixels->pixels) p &= 0xFFFFFF;
    return pixels;
  }
  // The picture keeps the client's full size even where it hangs off the screen; those pixels are
  // 0. A client at x = -10 gets ten black columns on its left.
  Picture part{client->width, client->height, {}};
  for (int y = client->y; y < client->bottom(); ++y)
    for (int x = client->x; x < client->right(); ++x)
      part.pixels.push_back(x >= 0 && y >= 0 && x < screen.width && y < screen.height ? screen.at(x, y) : 0);
  return part;
}

bool WritePng(const Picture& picture, const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  const std::filesystem::path ppm = file.string() + ".ppm";
  {
    // The inner block closes the stream, so the whole picture is in the file before convert opens
    // it.
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    for (const std::uint32_t p : picture.pixels) {
      // P6 takes three bytes a pixel, red first: 0xFF336699 is written as 33 66 99, and the casts
      // drop the alpha.
      const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
      out.write(rgb, 3);
    }
  }
  const std::filesystem::path log = file.string() + ".log";
  // Success is judged by the file being there, so an older picture has to go first, or a failed
  // conversion would look like a good one.
  std::filesystem::remove(file);
  {
    Child convert({"convert", ppm.string(), file.string()}, Environment({}), log);
    convert.waitForExit(30s);
  }
  std::filesystem::remove(ppm);
  const bool written = std::filesystem::exists(file);
  if (written) std::filesystem::remove(log);  // convert's complaints are kept only when it failed
  return written;
}

namespace {

// A message to the window manager about the window, sent to the root window as EWMH asks.
void TellWindowManager(Display* d, Window w, const char* type, std::initializer_list<long> data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = AtomOf(d, type);
  event.xclient.format = 32;
  // The event has room for five longs, so callers may pass five at most. Those they leave out stay
  // 0, as the event starts zeroed.
  std::copy(data.begin(), data.end(), event.xclient.data.l);
  // Only one client at a time can select SubstructureRedirectMask on the root, and that is the
  // window manager, so this mask is what gets the message to it.
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(d, False);
}

}  // namespace

// The requests say they come from a pager, which window managers always obey.
void RequestClose(Display* d, Window w) { TellWindowManager(d, w, "_NET_CLOSE_WINDOW", {CurrentTime, 2}); }
// With no sibling named, Above means the top of the stack and not a place above some other window.
void RequestRaise(Display* d, Window w) { TellWindowManager(d, w, "_NET_RESTACK_WINDOW", {2, None, Above}); }
void SwitchWorkspace(Display* d, long n) {
  TellWindowManager(d, DefaultRootWindow(d), "_NET_CURRENT_DESKTOP", {n, CurrentTime});
}
void RequestWorkspaceCount(Display* d, long count) {
  TellWindowManager(d, DefaultRootWindow(d), "_NET_NUMBER_OF_DESKTOPS", {count});
}
// This is the older ICCCM request, whose single value is the state wanted.
void RequestMinimise(Display* d, Window w) { TellWindowManager(d, w, "WM_CHANGE_STATE", {IconicState}); }
void RequestActivate(Display* d, Window w) { TellWindowManager(d, w, "_NET_ACTIVE_WINDOW", {2, CurrentTime, None}); }
void RequestState(Display* d, Window w, const char* state) {
  // The 1 adds the state, where 0 would remove it and 2 toggle it. The 0 says that no second state
  // is changed with it, and the last number is the source of the request.
  TellWindowManager(d, w, "_NET_WM_STATE", {1, static_cast<long>(AtomOf(d, state)), 0, 2});
}

std::optional<Box> FrameOf(Display* d, Window w) {
  const auto client = Geometry(d, w);
  const auto extents = LongProperty(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL);  // left, right, top, bottom
  // A window without published extents gives nullopt and not its bare client box, so a caller can
  // tell an unknown frame from a frame of no width.
  if (!client || extents.size() != 4) return std::nullopt;
  const int left = static_cast<int>(extents[0]), right = static_cast<int>(extents[1]);
  const int top = static_cast<int>(extents[2]), bottom = static_cast<int>(extents[3]);
  // A 400x300 client at 104,74 with extents 4, 4, 24, 4 gives a frame of 408x328 at 100,50.
  return Box{client->x - left, client->y - top, client->width + left + right, client->height + top + bottom};
}

std::vector<std::string> AllowedActions(Display* d, Window w) { return AtomNames(d, w, "_NET_WM_ALLOWED_ACTIONS"); }

// The pings go over a connection of their own, which alone listens to the root window for the
// answers, so the test's connection does not collect every event of the root.
bool Answers(Display* d, Window w, std::chrono::milliseconds timeout) {
  Display* own = XOpenDisplay(DisplayString(d));
  if (own == nullptr) return false;
  const Window root = DefaultRootWindow(own);
  // A client answers a ping by sending it back to the root under the substructure masks.
  // SubstructureNotifyMask is enough to see it, and unlike the redirect mask it can be selected by
  // several clients at once.
  XSelectInput(own, root, StructureNotifyMask | SubstructureNotifyMask);
  const Atom protocols = AtomOf(own, "WM_PROTOCOLS"), ping = AtomOf(own, "_NET_WM_PING");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool answered = true;
  // Three pings go out one after another, each only once the last was answered, and all share one
  // deadline: of 1000 ms, a first round that takes 400 leaves 600 for the other two. One missing
  // answer ends the loop with false.
  for (long round = 1; round <= 3 && answered; ++round) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = round;  // the timestamp field tells the answers apart
    event.xclient.data.l[2] = static_cast<long>(w);
    // With an empty event mask the message goes to the client that created the window, whatever
    // events it has selected.
    XSendEvent(own, w, False, NoEventMask, &event);
    XSync(own, False);
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    answered = remaining.count() > 0 && WaitFor(
                                            [&] {
                                              XEvent reply;
                                              // Messages that do not match are taken off the queue
                                              // and dropped, so a late answer to an earlier round
                                              // cannot pass for this one.
                                              while (XCheckTypedEvent(own, ClientMessage, &reply))
                                                if (reply.xclient.message_type == protocols &&
                                                    static_cast<Atom>(reply.xclient.data.l[0]) == ping &&
                                                    reply.xclient.data.l[1] == round &&
                                                    static_cast<Window>(reply.xclient.data.l[2]) == w)
                                                  return true;
                                              return false;
                                            },
                                            remaining);
  }
  XCloseDisplay(own);
  return answered;
}

// The window only serves to name its client: the counts and the pixmap bytes cover everything that
// the client's connection holds, not this window alone.
std::optional<ClientResources> ResourcesOf(Display* d, Window w) {
  int event = 0, error = 0;
  if (!XResQueryExtension(d, &event, &error)) return std::nullopt;
  int count = 0;
  XResType* types = nullptr;
  if (!XResQueryClientResources(d, w, &count, &types)) return std::nullopt;  // Xlib status: 0 is failure
  ClientResources r;
  for (int i = 0; i < count; ++i) {
    if (char* name = XGetAtomName(d, types[i].resource_type)) {
      r.counts[name] = static_cast<long>(types[i].count);
      XFree(name);
    }
  }
  if (types != nullptr) XFree(types);
  if (!XResQueryClientPixmapBytes(d, w, &r.pixmapBytes)) return std::nullopt;
  return r;
}

// The recording goes over two connections of its own: one that controls it and one that
// receives what the server recorded.
struct RestackRecord::State {
  Display* control = nullptr;
  Display* data = nullptr;
  XRecordContext context = 0;
  // The windows whose restacks count. When empty, a restack of any window counts, but then only
  // clients that connect after the recording was set up are recorded.
  std::vector<Window> windows;
  int restacks = 0;
  // Set by intercept while replies are being processed; the waits in the constructor and in finish
  // look at them.
  bool started = false, ended = false;

  // Called from within XRecordProcessReplies, so the count moves only while someone is processing
  // replies on the data connection.
  static void intercept(XPointer closure, XRecordInterceptData* recorded) {
    auto* self = reinterpret_cast<State*>(closure);
    if (recorded->category == XRecordStartOfData) self->started = true;
    if (recorded->category == XRecordEndOfData) self->ended = true;
    // A ConfigureWindow request: its code, a pad byte, its length, the window, the value mask.
    if (recorded->category == XRecordFromClient && recorded->data_len * 4 >= 12 &&
        recorded->data[0] == X_ConfigureWindow) {
      std::uint32_t window = 0;
      std::uint16_t mask = 0;
      // The data length counts units of four bytes; the 12 bytes asked for above are what it takes
      // to reach the mask at byte 8. memcpy reads both fields without regard to alignment.
      std::memcpy(&window, recorded->data + 4, 4);
      std::memcpy(&mask, recorded->data + 8, 2);
      // Moves and resizes use the same request, so the mask decides: 0x41 (x and stack mode)
      // counts, 0x0F (place and size only) does not.
      if ((mask & CWStackMode) != 0 &&
          (self->windows.empty() ||
           std::find(self->windows.begin(), self->windows.end(), static_cast<Window>(window)) != self->windows.end()))
        ++self->restacks;
    }
    // The callback owns the data it is handed and has to free it whether or not it counted.
    XRecordFreeData(recorded);
  }
};

RestackRecord::RestackRecord(Display* d, std::vector<Window> windows) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.windows = std::move(windows);
  s.control = XOpenDisplay(DisplayString(d));
  s.data = XOpenDisplay(DisplayString(d));
  int major = 0, minor = 0;
  if (s.control == nullptr || s.data == nullptr || !XRecordQueryVersion(s.control, &major, &minor)) {
    // A constructor that throws gets no destructor call, so the connections that did open are
    // closed here.
    if (s.control != nullptr) XCloseDisplay(s.control);
    if (s.data != nullptr) XCloseDisplay(s.data);
    throw std::runtime_error("the X server records no requests");
  }
  // Any resource of a client names the client.
  XRecordClientSpec client = s.windows.empty() ? XRecordFutureClients : s.windows.front();
  XRecordRange* range = XRecordAllocRange();
  // A range of one request code keeps everything else that the client sends out of the recording.
  range->core_requests.first = X_ConfigureWindow;
  range->core_requests.last = X_ConfigureWindow;
  s.context = XRecordCreateContext(s.control, 0, &client, 1, &range, 1);
  XFree(range);
  // The context is made on one connection and enabled on the other. Without this round trip the
  // enabling request could reach the server before the context exists.
  XSync(s.control, False);
  // The data connection takes no other request until the recording ends; the server's first
  // reply on it says that the recording runs.
  XRecordEnableContextAsync(s.data, s.context, &State::intercept, reinterpret_cast<XPointer>(&s));
  XFlush(s.data);
  WaitFor([&] {
    XRecordProcessReplies(s.data);
    return s.started;
  }, 5s);
}

RestackRecord::~RestackRecord() {
  // The recording has to be ended while both connections are open, before its context is freed.
  finish();
  XRecordFreeContext(state_->control, state_->context);
  XCloseDisplay(state_->control);
  XCloseDisplay(state_->data);
}

// May be called more than once: the first call ends the recording and takes in what is left, later
// calls return the same count. The number is final only after this, as restacks may still be on
// their way before it.
int RestackRecord::finish() {
  State& s = *state_;
  if (!s.ended) {
    // The server sends what it still holds, then the end of the data.
    XRecordDisableContext(s.control, s.context);
    XSync(s.control, False);
    WaitFor([&] {
      XRecordProcessReplies(s.data);
      return s.ended;
    }, 5s);
    // Set even when the wait ran out, so that a later call, the destructor's included, does not
    // wait again.
    s.ended = true;
  }
  return s.restacks;
}

void MovePointer(Display* d, int x, int y) {
  // Screen -1 means the one the pointer is on already.
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XSync(d, False);
}

void Click(Display* d, int x, int y, unsigned button) {
  // Button events carry no position of their own; they happen where the pointer is, so the motion
  // comes first.
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, button, True, CurrentTime);
  XTestFakeButtonEvent(d, button, False, CurrentTime);
  XSync(d, False);
}

void ClickAtRest(Display* d, int x, int y, unsigned button) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, button, True, 200);  // the server holds the press back that many milliseconds
  // The server takes a connection's requests in order, so the release follows the delayed press
  // and cannot overtake it.
  XTestFakeButtonEvent(d, button, False, CurrentTime);
  XSync(d, False);
}

void PressKey(Display* d, const char* keysym) {
  // The name is looked up in the server's present keyboard map. No modifier is pressed with it, so
  // a symbol that needs Shift yields the plain symbol of its key.
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym));
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
}

// Writes the property itself, which EWMH leaves to the client before its window is mapped; for a
// window already shown RequestState asks the manager instead. Appending keeps the states that are
// set.
void AddState(Display* d, Window w, const char* state) {
  const long atom = static_cast<long>(AtomOf(d, state));
  XChangeProperty(d, w, AtomOf(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeAppend,
                  reinterpret_cast<const unsigned char*>(&atom), 1);
  XSync(d, False);
}

void SetRootColour(Display* d, std::uint32_t colour) {
  const Window root = DefaultRootWindow(d);
  // The colour is used directly as a pixel value. A new background does not repaint anything by
  // itself, so the root is cleared to show it.
  XSetWindowBackground(d, root, colour);
  XClearWindow(d, root);
  // A compositing manager paints the desktop's background from the pixmap that _XROOTPMAP_ID
  // names, as a desktop's background setter leaves it; the pixmap lives as long as this
  // connection.
  const int screen = DefaultScreen(d);
  const auto width = static_cast<unsigned>(DisplayWidth(d, screen)), height = static_cast<unsigned>(DisplayHeight(d, screen));
  const Pixmap background = XCreatePixmap(d, root, width, height, static_cast<unsigned>(DefaultDepth(d, screen)));
  const GC gc = XCreateGC(d, background, 0, nullptr);
  XSetForeground(d, gc, colour);
  XFillRectangle(d, background, gc, 0, 0, width, height);
  XFreeGC(d, gc);
  const long id = static_cast<long>(background);
  // Both names point to the same pixmap, because programs differ in which of the two they look
  // for.
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
    XChangeProperty(d, root, AtomOf(d, name), XA_PIXMAP, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
  XSync(d, False);
}

// Maps a small marker window and waits for the manager to take it. A manager works through its
// events in order, so once the marker is managed the requests made before it have been read too.
// False means that the wait ran out; the marker is destroyed either way.
bool WindowManagerCaughtUp(Display* d) {
  const Window marker = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 8, 8, 0, 0, 0);
  // It asks for no focus in any way a manager reads: no input, and a user time of 0.
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = False;
  XSetWMHints(d, marker, &hints);
  const long never = 0;
  XChangeProperty(d, marker, AtomOf(d, "_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&never), 1);
  XMapWindow(d, marker);
  XSync(d, False);
  const bool managed = WaitFor([&] { return Managed(d, marker); });
  XDestroyWindow(d, marker);
  XSync(d, False);
  return managed;
}

PlainWindow::PlainWindow(Display* d, Box where, std::uint32_t colour, bool above) : display_(d) {
  const Window root = DefaultRootWindow(d);
  window_ = XCreateSimpleWindow(d, root, where.x, where.y, static_cast<unsigned>(where.width),
                                static_cast<unsigned>(where.height), 0, 0, colour);
  // These masks feed keyboardTaken and takePresses, which look for nothing but key and button
  // presses. Releases are not selected and do not pile up in the queue.
  XSelectInput(d, window_, ButtonPressMask | KeyPressMask);
  // No decorations (Motif hints: flags = decorations, decorations = none), and the place asked for.
  const long motif[5] = {2, 0, 0, 0, 0};
  XChangeProperty(d, window_, AtomOf(d, "_MOTIF_WM_HINTS"), AtomOf(d, "_MOTIF_WM_HINTS"), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motif), 5);
  XSizeHints hints{};
  // The user's flags, not the program's, are set, as managers tend to honour a place that the user
  // chose and may replace one that a program suggests.
  hints.flags = USPosition | USSize;
  hints.x = where.x;
  hints.y = where.y;
  hints.width = where.width;
  hints.height = where.height;
  XSetWMNormalHints(d, window_, &hints);
  XStoreName(d, window_, "plain test window");
  // Written before the window is mapped, so the manager finds the state when it first takes the
  // window.
  if (above) {
    const long state = static_cast<long>(AtomOf(d, "_NET_WM_STATE_ABOVE"));
    XChangeProperty(d, window_, AtomOf(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&state), 1);
  }
  XMapWindow(d, window_);
  XSync(d, False);
}

PlainWindow::~PlainWindow() {
  // The display is the caller's and must still be open here.
  XDestroyWindow(display_, window_);
  XSync(display_, False);
}

// Being listed does not yet mean being shown, so both are waited for. The server refuses focus to
// a window that is not viewable, which makes this the call to make before focus().
bool PlainWindow::waitUntilManaged() {
  return WaitFor([&] {
    const auto clients = ClientList(display_);
    return std::find(clients.begin(), clients.end(), window_) != clients.end() && Viewable(display_, window_);
  });
}

void PlainWindow::focus() {
  // Goes straight to the server without asking the window manager, so the manager's idea of the
  // active window may lag behind.
  XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
  XSync(display_, False);
}

// The server delivers a key from XTest at once, so after the round trip a key for this window
// is already queued here.
bool PlainWindow::keyboardTaken() {
  XEvent event;
  // Key presses left from before are dropped, or one of them would be taken for the probe below.
  while (XCheckWindowEvent(display_, window_, KeyPressMask, &event)) {
  }
  PressKey(display_, "Shift_L");
  // True means that the key did not come here. That is also so when this window simply has no
  // focus, so the answer says something only after focus().
  return !XCheckWindowEvent(display_, window_, KeyPressMask, &event);
}

// Empties the queue, so each press is reported once, in order of arrival. The positions are in
// root coordinates, the same that Click takes.
std::vector<std::pair<int, int>> PlainWindow::takePresses() {
  std::vector<std::pair<int, int>> presses;
  XEvent event;
  while (XCheckWindowEvent(display_, window_, ButtonPressMask, &event))
    presses.emplace_back(event.xbutton.x_root, event.xbutton.y_root);
  return presses;
}

Dock::Dock(Display* d, int screenWidth, int screenHeight, Edge edge, int thickness)
    : display_(d), screenWidth_(screenWidth), screenHeight_(screenHeight), edge_(edge) {
  // The size of 1x1 only lasts until setThickness below; X does not allow a window of size 0, so a
  // thickness must be at least 1 as well.
  window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0x404040);
  const long type = static_cast<long>(AtomOf(d, "_NET_WM_WINDOW_TYPE_DOCK"));
  XChangeProperty(d, window_, AtomOf(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  // The type and the reserved strip are both in place before the window is mapped, so the manager
  // treats it as a dock from the start.
  setThickness(thickness);
  XMapWindow(d, window_);
  XSync(d, False);
}

void Dock::setThickness(int thickness) {
  Display* d = display_;
  const int y = edge_ == Edge::Bottom ? screenHeight_ - thickness : 0;
  const int width = edge_ == Edge::Left ? thickness : screenWidth_;
  const int height = edge_ == Edge::Left ? screenHeight_ : thickness;
  // On a 1920x1080 screen a bottom dock of 40 stands at y = 1040 and is 1920x40; its strut gets 40
  // in item 3 and 1919 in item 11. Top and left docks both start at 0,0.
  XMoveResizeWindow(d, window_, 0, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // left, right, top, bottom, then where each edge's strip starts and ends.
  long strut[12] = {};
  switch (edge_) {
    case Edge::Top:
      strut[2] = thickness;
      // The end of a strip is its last pixel, hence the - 1. Its start stays at the 0 the array
      // began with, as the strip runs along the whole edge.
      strut[9] = screenWidth_ - 1;
      break;
    case Edge::Bottom:
      strut[3] = thickness;
      strut[11] = screenWidth_ - 1;
      break;
    case Edge::Left:
      strut[0] = thickness;
      strut[5] = screenHeight_ - 1;
      break;
  }
  XChangeProperty(d, window_, AtomOf(d, "_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(strut), 12);
  // The older property is the first four items alone, for managers that do not read the partial
  // one. Both are rewritten on each change so that they agree.
  XChangeProperty(d, window_, AtomOf(d, "_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(strut), 4);
  XSync(d, False);
}

Dock::~Dock() {
  XDestroyWindow(display_, window_);
  XSync(display_, False);
}

}  // namespace xtest
