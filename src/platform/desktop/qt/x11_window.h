// The few X11 calls the Qt desktop makes on its own windows, past Qt: bounding shapes through the
// SHAPE extension, window-manager states, flushing and the final teardown. No Qt header and no
// X11 header is seen here, so the Qt sources and the X11 source do not trip over each other's
// macros.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct _XDisplay;
struct xcb_connection_t;

namespace desktop::qt::x11 {

// One rectangle of a shape in device pixels, in the X protocol's 16-bit ranges.
struct ShapeRect {
  std::int16_t x = 0, y = 0;
  std::uint16_t width = 0, height = 0;
  friend bool operator==(const ShapeRect&, const ShapeRect&) = default;
};

// The display connection of the application, as Qt's native interface gives it.
struct Connection {
  _XDisplay* display = nullptr;
  xcb_connection_t* xcb = nullptr;
  bool valid() const { return display != nullptr && xcb != nullptr; }
};

// True when the server has the SHAPE extension.
bool HasShapeExtension(Connection);

// Sets the window's bounding shape to the rectangles (an empty list hides all of it). `banded`
// says that the rectangles are sorted in bands that the server may take as they are.
void SetBoundingShape(Connection, std::uint32_t window, std::span<const ShapeRect> rects, bool banded);
// Removes the bounding shape: the whole window shows.
void ClearBoundingShape(Connection, std::uint32_t window);
// Takes the rectangles, moved by (x, y), out of the window's bounding shape; they are YX-banded.
void SubtractFromBoundingShape(Connection, std::uint32_t window, int x, int y, std::span<const ShapeRect> rects);
// The window's bounding shape as the server holds it; no value when the window has none.
std::optional<std::vector<ShapeRect>> BoundingShape(Connection, std::uint32_t window);

// The window a window manager framed a window in, and where the window lies inside it.
struct Frame {
  std::uint32_t window = 0;
  int x = 0, y = 0;
};
// The window's parent, unless that is the root window.
std::optional<Frame> FrameOf(Connection, std::uint32_t window);
// True when a compositing manager runs on the default screen: windows beneath keep their
// pixels, and nothing is ever repainted for what a shape leaves.
bool CompositorRunning(Connection);
// True when the XCB event is a ReparentNotify.
bool IsReparentNotify(const void* xcbEvent);
// True when the XCB event is a MapNotify of the window.
bool IsMapNotify(const void* xcbEvent, std::uint32_t window);
// True when the XCB event says that the window manager changed _NET_CLIENT_LIST_STACKING.
bool IsStackingChange(Connection, const void* xcbEvent);
// True when the XCB event says that the window's _NET_WM_STATE changed.
bool IsStateChange(Connection, const void* xcbEvent, std::uint32_t window);
// Asks the window manager to take back _NET_WM_STATE_DEMANDS_ATTENTION where it set it on the
// window: some managers set it on every window that is mapped without taking the focus.
void DeclineAttention(Connection, std::uint32_t window);
// True when the XCB event is the window manager's WM_DELETE_WINDOW message (its close command).
bool IsDeleteRequest(Connection, const void* xcbEvent);

// The window manager's name (_NET_WM_NAME of its _NET_SUPPORTING_WM_CHECK window), waiting up to
// `waitMs` for one to start; empty when none says.
std::string WindowManagerName(Connection, int waitMs);

// Tells the window manager, in the Motif hints that some managers read instead of the size hints,
// that the window is moved and closed but never resized, maximised or minimised, and is framed
// with a border, a title and its window menu. Qt writes its own whenever the window's flags change.
void SetFixedDialogFunctions(Connection, std::uint32_t window);

// The frame's widths around the window as the window manager says them (_NET_FRAME_EXTENTS).
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};
std::optional<FrameExtents> FrameExtentsOf(Connection, std::uint32_t window);
// Asks the window manager to say the frame it will give the window before it is mapped
// (_NET_REQUEST_FRAME_EXTENTS); some managers write _NET_FRAME_EXTENTS only when asked.
void RequestFrameExtents(Connection, std::uint32_t window);
// True when the XCB event says that the window's _NET_FRAME_EXTENTS changed.
bool IsFrameExtentsChange(Connection, const void* xcbEvent, std::uint32_t window);

// Adds the named atoms to the window's _NET_WM_STATE, keeping those it has.
void AddNetWmStates(Connection, std::uint32_t window, std::span<const std::string_view> states);

// Makes a window, before it is first mapped, what every EWMH window manager keeps as a fixed
// overlay: a plain normal window (no vendor type beside it) with its own WM_CLASS, which the
// manager may close and ping but never hands the focus, and which is never asked to confirm a
// resize by painting (it is painted by the server, not through Qt).
void SetOverlayIdentity(Connection, std::uint32_t window, std::string_view instance, std::string_view className);
// Puts a window that is about to be mapped on every workspace (_NET_WM_DESKTOP 0xFFFFFFFF).
void SetOnAllWorkspaces(Connection, std::uint32_t window);
// The client windows from the bottom of the stack to its top, as the window manager lists them
// (_NET_CLIENT_LIST_STACKING); no value when it lists none.
std::optional<std::vector<std::uint32_t>> StackingOrder(Connection);
// Asks the window manager to put the window right beneath `sibling` (_NET_RESTACK_WINDOW), which,
// unlike a raise from a program without the focus, IceWM does not take for a wish for attention.
// False when the manager offers no such request.
bool RestackBelow(Connection, std::uint32_t window, std::uint32_t sibling);
// The server time of the key or button press the XCB event reports (a core event or one of
// XInput 2, which Qt takes the pointer's from), or 0 for any other event.
std::uint32_t InputTime(Connection, const void* xcbEvent);
// Records `time` as the user's last activity in the window (_NET_WM_USER_TIME, on the window its
// _NET_WM_USER_TIME_WINDOW names where it names one): window managers that keep programs from
// stealing the stack follow a raise from a window whose activity is newer than the active one's.
void SetUserTime(Connection, std::uint32_t window, std::uint32_t time);
// True when the window is mapped and its parents are too.
bool Viewable(Connection, std::uint32_t window);

// Takes the selection for this program on the default screen (the name with the screen's
// number after it), so that it is known to run as long as the connection lives. False when
// another client holds it already.
bool ClaimSelection(Connection, std::string_view name);

// Sends every request that is still buffered, Xlib's and XCB's.
void Flush(Connection);

// True when a display can be opened with the environment's DISPLAY.
bool DisplayReachable();

// True once the connection to the server is broken.
bool ConnectionBroken(xcb_connection_t*);

// Unmaps and destroys the windows and flushes the connection; on a broken connection it does
// nothing and returns.
void DestroyWindows(xcb_connection_t*, std::span<const std::uint32_t> windows);

}  // namespace desktop::qt::x11
