// Looking at an X session from outside and driving it: window properties, geometry, shapes
// (SHAPE extension), stacking, focus, screenshots, XTest input, and windows of the test's own.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xtest {

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool contains(int px, int py) const { return px >= x && px < right() && py >= y && py < bottom(); }
  friend bool operator==(const Box&, const Box&) = default;
};
std::string ToString(const Box&);

Atom AtomOf(Display*, const char* name);

// Client windows as the window manager lists them, in the order they were mapped.
std::vector<Window> ClientList(Display*);
// The client windows from the bottom of the stack to its top, as the window manager lists them
// (_NET_CLIENT_LIST_STACKING).
std::vector<Window> StackingOrder(Display*);
// The same windows from the bottom to the top as the X server stacks their frames, which is what
// the screen shows: fluxbox and awesome list their stack without their layers, a window they keep
// above the others beneath a normal one mapped later.
std::vector<Window> ServerStackingOrder(Display*);
// The window manager's check window (_NET_SUPPORTING_WM_CHECK on the root naming a window that
// names itself), or None while no EWMH window manager runs.
Window SupportingWindowManager(Display*);
// True once a window manager manages the window: it is in the client list or has a WM_STATE.
bool Managed(Display*, Window);

std::optional<long> WindowPid(Display*, Window);
std::string WindowTitle(Display*, Window);
// The names of the atoms in a window's ATOM list property.
std::vector<std::string> AtomNames(Display*, Window, const char* property);
std::vector<std::string> NetWmState(Display*, Window);
std::vector<std::string> WindowTypes(Display*, Window);
std::vector<std::string> WmProtocols(Display*, Window);
// WM_CLASS: the instance and the class.
std::pair<std::string, std::string> WmClass(Display*, Window);
// WM_NAME, as Latin-1 text.
std::string WmName(Display*, Window);
// _NET_WM_DESKTOP; no value when the window has none.
std::optional<unsigned long> WindowDesktop(Display*, Window);
// The sizes (width, height) of the pictures in _NET_WM_ICON.
std::vector<std::pair<int, int>> IconSizes(Display*, Window);
// The atoms the window manager says it supports (_NET_SUPPORTED).
std::vector<std::string> Supported(Display*);
// The smallest and largest sizes in WM_NORMAL_HINTS; no value where the hints set none.
struct SizeLimits {
  std::optional<std::pair<int, int>> min, max;
};
SizeLimits SizeHints(Display*, Window);
// The place the client asked for in its WM_NORMAL_HINTS (a position and a size it gave); no
// value when it gave none.
std::optional<Box> AskedPlace(Display*, Window);
// The workspace shown (_NET_CURRENT_DESKTOP); no value when the window manager has none.
std::optional<long> CurrentWorkspace(Display*);
// How many workspaces the window manager keeps (_NET_NUMBER_OF_DESKTOPS); 0 when it says not.
long WorkspaceCount(Display*);
bool Viewable(Display*, Window);
// Where the window is, in root coordinates.
std::optional<Box> Geometry(Display*, Window);
// The first rectangle of _NET_WORKAREA.
std::optional<Box> WorkArea(Display*);
Window ActiveWindow(Display*);
Window FocusWindow(Display*);

// The window's bounding shape, relative to its corner; no value when it has none.
std::optional<std::vector<Box>> BoundingShape(Display*, Window);

// Top-level windows that can be seen, managed or not, from the bottom of the stack to its top
// (the server's own order).
std::vector<Window> TopLevelStack(Display*);
// Top-level windows that are mapped and bypass the window manager (pop-up menus, tooltips).
std::vector<Window> MappedOverrideRedirect(Display*);

// A picture of the whole screen, 0xRRGGBB per pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
Picture Screenshot(Display*);
// The pixels a compositor gets of a window (Composite's window pixmap), 0xAARRGGBB: the alpha
// of a 32-bit window, 0xFF for any other. None when the window is not redirected by a compositor.
std::optional<Picture> WindowPixels(Display*, Window);
// The window's client area as it is shown, 0xRRGGBB: out of the screen's picture or, under
// XWayland, whose root window holds none, the compositor's copy of the window. None when
// neither can be had.
std::optional<Picture> ClientPicture(Display*, Window);
// Writes the picture as a PNG (through ImageMagick's convert); true when the file exists.
bool WritePng(const Picture&, const std::filesystem::path& file);

// Asks the window manager to close the window, as its close command does.
void RequestClose(Display*, Window);
// Asks the window manager to put the window on top of its layer, as a pager does.
void RequestRaise(Display*, Window);
// Adds a state to the window's _NET_WM_STATE, as the window manager does.
void AddState(Display*, Window, const char* state);
// Asks the window manager to add the _NET_WM_STATE state to the window, as a pager does.
void RequestState(Display*, Window, const char* state);
// Asks the window manager to show workspace n, as a pager does.
void SwitchWorkspace(Display*, long n);
// Asks the window manager to keep that many workspaces, as a pager does.
void RequestWorkspaceCount(Display*, long count);
// Asks the window manager to minimise the window (ICCCM's WM_CHANGE_STATE to IconicState).
void RequestMinimise(Display*, Window);
// Asks the window manager to activate the window (focus and raise it), as a task bar does.
void RequestActivate(Display*, Window);

// The window manager's frame around a client window, in root coordinates: the window's place
// widened by its _NET_FRAME_EXTENTS (none when the manager set no extents or the window is gone).
std::optional<Box> FrameOf(Display*, Window);
// The window manager's _NET_WM_ALLOWED_ACTIONS for the window.
std::vector<std::string> AllowedActions(Display*, Window);
// True when the window's client answers three _NET_WM_PING messages, each sent once the one
// before has been answered, within `timeout`. Input that reached the client before the first ping
// has been handled by then, and the requests it made on the way have reached the server: a
// client handles the events it read in one pass before it reads more.
bool Answers(Display*, Window, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// What the X server holds for the client that owns the window (X-Resource extension): the
// number of resources of each type by the type's name, and the bytes of its pixmaps. Empty when
// the server has no such extension or the client is gone.
struct ClientResources {
  std::map<std::string, long> counts;
  unsigned long pixmapBytes = 0;
};
std::optional<ClientResources> ResourcesOf(Display*, Window);

// The requests to restack the given windows (ConfigureWindow with a stack mode) that their
// client sends while the object lives, seen from outside through the RECORD extension. Without
// windows: those of any window of the clients that connect from now on.
class RestackRecord {
 public:
  // Throws when the server has no RECORD extension.
  RestackRecord(Display*, std::vector<Window> windows);
  ~RestackRecord();
  RestackRecord(const RestackRecord&) = delete;
  RestackRecord& operator=(const RestackRecord&) = delete;
  // Stops recording and returns how many such requests came.
  int finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// XTest input: the pointer to a root position, a click there, a key press and release.
void MovePointer(Display*, int x, int y);
void Click(Display*, int x, int y, unsigned button = 1);
// A click after the pointer rested a moment on the place, as a hand's does. A compositing window
// manager (mutter) learns which window is under the pointer only when it next draws the screen,
// and drops a press that comes before. xfwm4 raises a window clicked so (the band above the sky,
// which the program does not put back yet), so the other tests click without the rest.
void ClickAtRest(Display*, int x, int y, unsigned button = 1);
void PressKey(Display*, const char* keysym);

// Fills the root window (the desktop's background) with a colour.
void SetRootColour(Display*, std::uint32_t colour);

// Maps a small window that asks for no focus and waits until the window manager manages it: by
// then the manager has handled every request made before. False when it never does.
bool WindowManagerCaughtUp(Display*);

// A window of the test's own: managed, without decorations, at `where`, filled with `colour`,
// reporting button and key presses; `above` keeps it above normal windows, as the row is. It goes
// when the object goes.
class PlainWindow {
 public:
  PlainWindow(Display*, Box where, std::uint32_t colour, bool above = false);
  ~PlainWindow();
  PlainWindow(const PlainWindow&) = delete;
  PlainWindow& operator=(const PlainWindow&) = delete;
  Window id() const { return window_; }
  // Waits until the window manager lists it and it can be seen.
  bool waitUntilManaged();
  // The button presses that arrived, as root positions.
  std::vector<std::pair<int, int>> takePresses();
  // Gives the window the keyboard focus.
  void focus();
  // True when a key pressed now goes elsewhere although the window has the focus: another
  // client holds the keyboard (as an open pop-up menu does). The key is a Shift, which does
  // nothing on its own.
  bool keyboardTaken();

 private:
  Display* display_;
  Window window_;
};

// A dock along the top, bottom or left edge that reserves `thickness` pixels
// (_NET_WM_STRUT_PARTIAL), so the window manager shrinks the work area.
class Dock {
 public:
  enum class Edge { Top, Bottom, Left };
  Dock(Display*, int screenWidth, int screenHeight, Edge edge, int thickness);
  ~Dock();
  Dock(const Dock&) = delete;
  Dock& operator=(const Dock&) = delete;
  // The dock grows or shrinks to `thickness` pixels, as a panel does when it is configured.
  void setThickness(int thickness);

 private:
  Display* display_;
  Window window_;
  int screenWidth_, screenHeight_;
  Edge edge_;
};

}  // namespace xtest
