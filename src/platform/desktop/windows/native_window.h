// What the Windows desktop's windows share: one window procedure that hands each message to
// its C++ object, and objects that outlive their window until no message of theirs is being
// handled (a window may be destroyed by a handler that runs inside one of its own messages).
#pragma once

#include "platform/host/windows_api.h"

#include <memory>

namespace desktop::windows {

class NativeWindow {
 public:
  NativeWindow() = default;
  virtual ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  HWND handle() const { return hwnd_; }

  // Registers a window class whose windows are NativeWindow objects.
  static bool Register(const wchar_t* name, UINT style, HBRUSH background);

 protected:
  // Makes the window; `this` receives its messages from WM_NCCREATE on.
  bool create(const wchar_t* className, DWORD exStyle, DWORD style, HWND owner, const wchar_t* title = L"");
  virtual LRESULT message(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

 private:
  static LRESULT CALLBACK Procedure(HWND, UINT, WPARAM, LPARAM);
  HWND hwnd_ = nullptr;
};

// While one lives, retired windows are kept: a message of theirs or a modal loop is running.
class Busy {
 public:
  Busy();
  ~Busy();
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
};

// Destroys the native window at once and the object as soon as nothing is busy.
void Retire(std::unique_ptr<NativeWindow> window);

}  // namespace desktop::windows
