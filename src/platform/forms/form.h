// A form of the toolkit: a window with twips properties, a persistent image, menus and events.
// The program's forms derive from it and override the event handlers they have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/forms/property.h"
#include "platform/win32/image.h"
#include "platform/win32/types.h"

namespace forms {

using OLE_COLOR = win32::COLORREF;

// The kind of window a form shows as.
enum class FormStyle {
  Borderless,  // a borderless, top-most sprite window, never in the task bar
  Hidden,      // a form that is loaded but never shown (it owns menus or pictures)
  Dialog,      // a fixed dialog: title bar with a close box, not in the task bar
};

constexpr int vbModeless = 0;
constexpr int vbModal = 1;

// Mouse buttons and shift keys as the toolkit's events report them.
constexpr int vbLeftButton = 1;
constexpr int vbRightButton = 2;
constexpr int vbMiddleButton = 4;

// QueryUnload reasons.
constexpr int vbFormControlMenu = 0;  // the window manager's close command
constexpr int vbFormCode = 1;         // Unload called by the program
constexpr int vbAppWindows = 2;       // the session ends
constexpr int vbAppTaskManager = 3;   // the system asked the program to end (a signal)

class Menu;
class CommandButton;
class Label;
class Line;
class ImageControl;

class Form {
 public:
  Form(std::string name, FormStyle style);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // Properties. Positions and sizes are twips; the window follows at once.
  std::string Name;
  std::string Caption;
  std::string Tag;
  Property<float> Left;
  Property<float> Top;
  Property<float> Width;
  Property<float> Height;
  Property<bool> Visible;
  // With AutoRedraw the form draws into a persistent image of its size, which the desktop shows.
  Property<bool> AutoRedraw;
  // Setting the colour clears the persistent image to it, as the old toolkit does.
  Property<OLE_COLOR> BackColor;

  win32::HWND hwnd() const { return hwnd_; }
  // The device context of the persistent image; 0 while AutoRedraw is off.
  win32::HDC hdc() const { return hdc_; }

  // Moves and sizes the window in one step (twips), as setting the four properties would.
  void Move(float left, float top, float width, float height);
  // Clears the persistent image to BackColor.
  void Cls();
  // Draws a picture onto the persistent image at x, y (twips) at its own size, inside the device
  // context's clip region. Only SRCCOPY is supported.
  void PaintPicture(const win32::Bitmap& picture, float x, float y, win32::DWORD opcode = win32::SRCCOPY);
  // Opens the menu's visible entries as a pop-up at the mouse pointer; the chosen entry's Click
  // handler has run when this returns.
  void PopupMenu(Menu& menu);

  // Shows a dialog form; with vbModal the call returns once the form has been unloaded, and
  // input to the program's other windows waits meanwhile.
  void Show(int modal = vbModeless);
  // A dialog's client area in twips and its icon.
  float ClientWidth = 0, ClientHeight = 0;
  win32::Bitmap Icon;
  // Controls in the order they are stored, which is also the order they are drawn in.
  void addControl(CommandButton& c) { controls_.push_back({&c, nullptr, nullptr, nullptr}); }
  void addControl(Label& c) { controls_.push_back({nullptr, &c, nullptr, nullptr}); }
  void addControl(Line& c) { controls_.push_back({nullptr, nullptr, &c, nullptr}); }
  void addControl(ImageControl& c) { controls_.push_back({nullptr, nullptr, nullptr, &c}); }
  // The desktop reports that the control at `index` (a button) was pressed.
  void controlClicked(int index);

  // Events. The toolkit calls them; a form overrides the ones it handles.
  virtual void Form_Load() {}
  virtual void Form_Click() {}
  virtual void Form_MouseDown(int /*Button*/, int /*Shift*/, float /*X*/, float /*Y*/) {}
  virtual void Form_MouseUp(int /*Button*/, int /*Shift*/, float /*X*/, float /*Y*/) {}
  virtual void Form_QueryUnload(int& /*Cancel*/, int /*UnloadMode*/) {}
  virtual void Form_Unload(int& /*Cancel*/) {}
  // The usable screen changed its size or its place: Screen tells the new one, and the form's
  // window stays where it is on the screen until the form is placed anew.
  virtual void Form_ScreenChange() {}

  // Toolkit internals.
  FormStyle style() const { return style_; }
  desktop::WindowId window() const { return window_; }
  bool unloading() const { return unloading_; }
  void setUnloading(bool value) { unloading_ = value; }
  // Shows the parts of the image that changed since the last call.
  void flushImage();
  void destroyWindow();

 private:
  void placeWindow();
  void updateImage();
  std::int32_t pixelsX(float twips) const;
  std::int32_t pixelsY(float twips) const;

  struct ControlRef {
    CommandButton* button;
    Label* label;
    Line* line;
    ImageControl* image;
  };
  std::vector<ControlRef> controls_;
  FormStyle style_;
  desktop::WindowId window_ = 0;
  win32::HWND hwnd_ = 0;
  win32::HDC hdc_ = 0;
  bool unloading_ = false;
};

}  // namespace forms
