/*
 * Ties each native window to a C++ object and settles when that object may be deleted. Procedure
 * finds the object through the window's user data and holds a Busy guard while message() runs.
 * Retire destroys the window at once but parks the object while a guard lives; the last guard to
 * go frees what was parked. The count and the list are plain globals, so all of this belongs on
 * one thread.
 */
#include "platform/desktop/windows/native_window.h"

#include <vector>

namespace desktop::windows {

namespace {

int g_busy = 0;
std::vector<std::unique_ptr<NativeWindow>> g_retired;

}  // namespace

Busy::Busy() { ++g_busy; }

Busy::~Busy() {
  if (--g_busy != 0 || g_retired.empty()) return;
  // Objects retired while these go are kept until the next time nothing is busy.
  std::vector<std::unique_ptr<NativeWindow>> retired;
  retired.swap(g_retired);
}

void Retire(std::unique_ptr<NativeWindow> window) {
  if (!window) return;
  // WM_NCDESTROY clears hwnd_ during this call, so the destructor does not destroy the window
  // again.
  if (window->handle() != nullptr) DestroyWindow(window->handle());
  if (g_busy == 0) return;  // the object goes now
  g_retired.push_back(std::move(window));
}

NativeWindow::~NativeWindow() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

bool NativeWindow::Register(const wchar_t* name, UINT style, HBRUSH background) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = Procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool NativeWindow::create(const wchar_t* className, DWORD exStyle, DWORD style, HWND owner, const wchar_t* title) {
  // Procedure stores the handle from `this` during WM_NCCREATE, so hwnd_ tells whether creation
  // worked.
  CreateWindowExW(exStyle, className, title, style, 0, 0, 0, 0, owner, nullptr, GetModuleHandleW(nullptr), this);
  return hwnd_ != nullptr;
}

LRESULT CALLBACK NativeWindow::Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<NativeWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Some messages arrive before WM_NCCREATE has linked an object.
  if (self == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  const Busy busy;
  return self->message(msg, wParam, lParam);
}

}  // namespace desktop::windows
