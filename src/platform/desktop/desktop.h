// The one narrow interface between the forms toolkit and a real or scripted desktop:
// windows with shapes and images, input, timers, modal loops and the clock.
// Everything is in pixels of the usable screen (its top-left corner is 0, 0).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace desktop {

using WindowId = std::uint32_t;  // 0 is no window
using TimerId = std::uint32_t;   // 0 is no timer

// A rectangle in pixels; right and bottom are exclusive.
struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// The usable screen: the primary screen less panels and docks.
struct Screen {
  std::int32_t width = 0;   // pixels
  std::int32_t height = 0;  // pixels
  std::int32_t twipsPerPixelX = 15;
  std::int32_t twipsPerPixelY = 15;
  std::int32_t captionHeight = 0;  // pixels of a window caption
  friend bool operator==(const Screen&, const Screen&) = default;
};

// A form's persistent image: 32-bit pixels 0x00RRGGBB, rows `stride` bytes apart. The memory
// belongs to the toolkit and stays valid until the window gets another image or is destroyed.
struct Image {
  const std::uint32_t* pixels = nullptr;
  std::int32_t width = 0, height = 0, stride = 0;
};

enum class WindowKind {
  Sprite,  // borderless, top-most, not in the task bar, never takes the focus
  Dialog,  // a fixed dialog with a title bar and a close box only, not in the task bar
};

enum class MouseButton : int { Left = 1, Right = 2, Middle = 4 };

// Shift state as the toolkit reports it: 1 Shift, 2 Ctrl, 4 Alt.
using ShiftState = int;

enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

// One entry of a pop-up menu, as shown: a caption ("-" is a separator), a check mark, an enabled
// state and, for a submenu, its entries. `id` comes back when the entry is chosen.
struct MenuEntry {
  int id = 0;
  std::string caption;  // UTF-8
  bool checked = false;
  bool enabled = true;
  bool visible = true;
  std::vector<MenuEntry> children;
};

// The content of a dialog window: controls placed in pixels of its client area, drawn in order
// (the first at the back).
struct DialogControl {
  enum class Kind { Button, Label, Line, Image };
  Kind kind = Kind::Label;
  Rect bounds;                     // a line runs from (left, top) to (right, bottom)
  std::string text;                // UTF-8
  std::vector<std::string> fonts;  // families in order of preference; empty: the dialog's font
  double points = 0;               // 0: the dialog's font size
  bool bold = false;
  std::optional<std::uint32_t> colour;  // 0x00RRGGBB; none: the system's colour for the control
  int lineWidth = 1;                    // pixels
  bool isDefault = false;               // the button that Enter presses
  Image image;                          // an image control's picture, 0xAARRGGBB
};

struct Dialog {
  std::string caption;
  std::int32_t clientWidth = 0, clientHeight = 0;
  std::vector<DialogControl> controls;
  Image icon;  // 0xAARRGGBB; none when empty
};

// What the desktop reports to the toolkit. Every call comes on the one user-interface thread,
// from run() or from one of the modal or processing calls below.
class Events {
 public:
  virtual ~Events() = default;
  virtual void mouseDown(WindowId, MouseButton, ShiftState, Point) = 0;
  virtual void mouseUp(WindowId, MouseButton, ShiftState, Point) = 0;
  virtual void timer(TimerId) = 0;
  // The window manager's close command for a window, or 0 when the whole program is asked to
  // close: the session ends, a terminating signal came, or the display went away.
  virtual void closeRequested(WindowId) = 0;
  // A dialog's button was pressed (by the pointer, or Enter for the default button); `control` is
  // its index in the dialog's controls.
  virtual void buttonClicked(WindowId, int /*control*/) {}
  // The usable screen changed its size or its place (a panel came, went or grew, or the display
  // was resized); screen() already tells the new one, and (0, 0) is its new top-left corner.
  // Windows stay where they are on the screen until they are placed anew.
  virtual void screenChanged() {}
};

class Desktop {
 public:
  explicit Desktop(Screen screen = {}) : screen_(screen) {}
  virtual ~Desktop() = default;

  virtual void setEvents(Events*) = 0;
  // The usable screen as it is now. Each desktop keeps it up to date, so that reading it, as
  // every conversion between twips and pixels does, costs nothing.
  const Screen& screen() const { return screen_; }

  virtual WindowId createWindow(WindowKind) = 0;
  virtual void destroyWindow(WindowId) = 0;
  virtual void setGeometry(WindowId, Rect) = 0;
  virtual void setVisible(WindowId, bool) = 0;
  // The window's shape: banded rectangles relative to its top-left corner (sorted by top, then
  // left; the bands do not overlap), or no value to show the whole window. Returns false when the
  // desktop cannot take it; the window then keeps its previous shape.
  virtual bool setShape(WindowId, std::optional<std::span<const Rect>> bands) = 0;
  virtual void setImage(WindowId, Image) = 0;
  // Parts of the image that changed and must be shown anew.
  virtual void imageChanged(WindowId, std::span<const Rect> parts) = 0;
  // Puts the window on top of the top-most band; never gives it the focus.
  virtual void raiseTopMost(WindowId) = 0;

  // A timer that reports every `intervalMs` until it is stopped.
  virtual TimerId startTimer(int intervalMs) = 0;
  virtual void stopTimer(TimerId) = 0;

  // The mouse pointer on the usable screen.
  virtual Point pointer() const = 0;

  // Modal loops: they return when the user has answered. Events and timers keep coming meanwhile.
  virtual Answer messageBox(const std::string& text, const std::string& title, Buttons) = 0;
  // Shows the entries as a pop-up menu with its top-left corner at `at`; the chosen id, if any.
  virtual std::optional<int> popupMenu(const std::vector<MenuEntry>& entries, Point at) = 0;

  // A dialog window's content.
  virtual void setDialog(WindowId, const Dialog&) {}
  // Shows the dialog window centred on the screen, modal for the program's other windows, and
  // runs events until the window is destroyed.
  virtual void runModal(WindowId) {}

  // Handles every event that is already pending, then returns.
  virtual void processPendingEvents() = 0;
  // Runs the event loop until the program ends.
  virtual int run() = 0;
  // Ends the program at once with every window gone. A real desktop leaves the process; the
  // scripted one unwinds to the test that drove it.
  [[noreturn]] virtual void exitProgram(int status) = 0;

  // Seconds since midnight, local time: the only clock of the program.
  virtual double secondsSinceMidnight() const = 0;
  // The full path of the running executable.
  virtual std::string executablePath() const = 0;

 protected:
  void changeScreen(const Screen& screen) { screen_ = screen; }

 private:
  Screen screen_;
};

}  // namespace desktop
