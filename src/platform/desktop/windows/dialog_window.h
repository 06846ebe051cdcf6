// A dialog window of the Windows desktop: fixed in size, a title bar with the close box only,
// owned by the desktop's hidden window and so kept out of the task bar. Its buttons are push
// buttons; its labels, lines and pictures are painted in the order the toolkit stores them, the
// first at the back.
#pragma once

#include "platform/host/windows_api.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/windows/native_window.h"

namespace desktop::windows {

// What a dialog window needs from the desktop that owns it.
class DialogHost {
 public:
  virtual void dialogButtonClicked(WindowId, int control) = 0;
  virtual void dialogCloseRequested(WindowId) = 0;
  // The usable screen in screen pixels.
  virtual RECT workArea() const = 0;

 protected:
  ~DialogHost() = default;
};

class DialogWindow final : public NativeWindow {
 public:
  static constexpr const wchar_t* kClassName = L"QuillombyDialog";
  static bool Register();

  DialogWindow(DialogHost& host, WindowId id, HWND owner);
  ~DialogWindow() override;

  // Builds the content anew; the pictures are copied, as the toolkit's buffers live only
  // during the call.
  void setContent(const Dialog& dialog);
  void setTopMost();
  // Shows the window centred on the usable screen, active, with the focus on its default button.
  void showCentred();
  void hide();
  // Handles messages until finish() is called or the program is asked to quit.
  void runModal();
  void finish();

 protected:
  LRESULT message(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Drawn {
    DialogControl::Kind kind = DialogControl::Kind::Label;
    RECT bounds = {};  // a line's end points are its top-left and bottom-right corners
    std::wstring text;
    HFONT font = nullptr;  // owned by fonts_
    std::optional<COLORREF> colour;
    int lineWidth = 1;
    HBITMAP image = nullptr;  // premultiplied, for GdiAlphaBlend
    int imageWidth = 0, imageHeight = 0;
  };

  void clearContent();
  HFONT font(const std::wstring& family, double points, bool bold);
  void paint();

  DialogHost& host_;
  const WindowId id_;
  std::vector<Drawn> drawn_;
  std::vector<HWND> buttons_;
  std::vector<HFONT> fonts_;
  HFONT dialogFont_ = nullptr;
  HICON icon_ = nullptr;
  int defaultButton_ = -1;  // the control index Enter presses
  HWND defaultHandle_ = nullptr;
  int clientWidth_ = 1, clientHeight_ = 1;
  bool finished_ = false;  // runModal's loop is to end
};

}  // namespace desktop::windows
