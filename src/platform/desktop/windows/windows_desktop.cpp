// The Windows desktop: sprite and dialog windows, timers, the modal loops, input and the
// program's end, on one thread's message queue. Positions are pixels relative to the primary
// screen's work area.
#include "platform/desktop/windows/windows_desktop.h"

#include "platform/host/windows_api.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>

#include "platform/desktop/windows/dialog_window.h"
#include "platform/desktop/windows/native_window.h"
#include "platform/desktop/windows/sprite_window.h"
#include "platform/desktop/windows/win_text.h"
#include "platform/host/file.h"

// <windows.h> names its window-station call CreateDesktop; this file defines the desktop's own.
#undef CreateDesktop

namespace desktop::windows {

namespace {

// Posted to the hidden window by the console control handler, which runs on a thread of its own.
constexpr UINT kCloseAllMessage = WM_APP + 1;
// Posted to the hidden window: the row's held mouse messages are handed on.
constexpr UINT kLaterMouseMessage = WM_APP + 2;

// Menu command ids are an entry's id plus this: 0 means nothing was chosen.
constexpr UINT kFirstMenuId = 1;

std::atomic<HWND> g_hidden{nullptr};

BOOL WINAPI OnConsoleControl(DWORD type) {
  const HWND hidden = g_hidden.load();
  if (hidden == nullptr) return FALSE;
  PostMessageW(hidden, kCloseAllMessage, 0, 0);
  // After a close, logoff or shutdown event the system ends the process as soon as this
  // returns: the program ends itself first, and this waits for it.
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) Sleep(INFINITE);
  return TRUE;
}

// The system timer's finer resolution while the program runs (winmm's timeBeginPeriod, looked
// up at run time so that the program needs no import library of its own): a 50 ms timer would
// tick every 62.5 ms at the default 15.6 ms resolution.
class FineTimerResolution {
 public:
  FineTimerResolution() {
    winmm_ = LoadLibraryW(L"winmm.dll");
    if (winmm_ == nullptr) return;
    using Period = UINT(WINAPI*)(UINT);
    const auto begin = reinterpret_cast<Period>(reinterpret_cast<void*>(GetProcAddress(winmm_, "timeBeginPeriod")));
    end_ = reinterpret_cast<Period>(reinterpret_cast<void*>(GetProcAddress(winmm_, "timeEndPeriod")));
    if (begin == nullptr || end_ == nullptr || begin(1) != 0) end_ = nullptr;
  }
  ~FineTimerResolution() {
    if (end_ != nullptr) end_(1);
    if (winmm_ != nullptr) FreeLibrary(winmm_);
  }
  FineTimerResolution(const FineTimerResolution&) = delete;
  FineTimerResolution& operator=(const FineTimerResolution&) = delete;

 private:
  HMODULE winmm_ = nullptr;
  UINT(WINAPI* end_)(UINT) = nullptr;
};

int TwipsPerPixel(int dpi) { return dpi > 0 ? std::max(1, static_cast<int>(std::lround(1440.0 / dpi))) : 15; }

// Adds the entries to a menu: "-" is a separator, an entry with children a submenu (greyed,
// it cannot be opened), a checked entry shows a check mark.
void AddEntries(HMENU menu, const std::vector<MenuEntry>& entries) {
  for (const MenuEntry& entry : entries) {
    if (!entry.visible) continue;
    if (entry.caption == "-") {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const std::wstring caption = Wide(entry.caption);
    UINT flags = MF_STRING | (entry.checked ? MF_CHECKED : MF_UNCHECKED) | (entry.enabled ? MF_ENABLED : MF_GRAYED);
    UINT_PTR item = kFirstMenuId + static_cast<UINT_PTR>(std::max(entry.id, 0));
    if (!entry.children.empty()) {
      const HMENU submenu = CreatePopupMenu();  // destroyed with its parent
      AddEntries(submenu, entry.children);
      flags |= MF_POPUP;
      item = reinterpret_cast<UINT_PTR>(submenu);
    }
    AppendMenuW(menu, flags, item, caption.c_str());
  }
}

// A press or release on a sprite window that waits to be handed on.
struct HeldMouse {
  WindowId window;
  bool pressed;
  MouseButton button;
  ShiftState shift;
  Point at;
};

class WindowsDesktop;

// The desktop's own window, never shown: it owns the other windows (keeping them out of the
// task bar), runs the timers, owns the pop-up menus and hears the system's broadcasts.
class HiddenWindow final : public NativeWindow {
 public:
  static constexpr const wchar_t* kClassName = L"QuillombyHidden";
  explicit HiddenWindow(WindowsDesktop& desktop) : desktop_(desktop) {
    create(kClassName, WS_EX_TOOLWINDOW, WS_POPUP, nullptr, L"Quillomby");
  }

 protected:
  LRESULT message(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  WindowsDesktop& desktop_;
};

class WindowsDesktop final : public Desktop, public SpriteHost, public DialogHost {
 public:
  WindowsDesktop();
  ~WindowsDesktop() override;
  bool ready() const { return hidden_ && hidden_->handle() != nullptr; }

  // Desktop.
  void setEvents(Events* events) override { events_ = events; }
  WindowId createWindow(WindowKind) override;
  void destroyWindow(WindowId) override;
  void setGeometry(WindowId, Rect) override;
  void setVisible(WindowId, bool) override;
  bool setShape(WindowId, std::optional<std::span<const Rect>>) override;
  void setImage(WindowId, Image) override;
  void imageChanged(WindowId, std::span<const Rect>) override;
  void raiseTopMost(WindowId) override;
  TimerId startTimer(int intervalMs) override;
  void stopTimer(TimerId) override;
  Point pointer() const override;
  Answer messageBox(const std::string& text, const std::string& title, Buttons) override;
  std::optional<int> popupMenu(const std::vector<MenuEntry>& entries, Point at) override;
  void setDialog(WindowId, const Dialog&) override;
  void runModal(WindowId) override;
  void processPendingEvents() override;
  int run() override;
  [[noreturn]] void exitProgram(int status) override;
  double secondsSinceMidnight() const override;
  std::string executablePath() const override;

  // SpriteHost.
  void spriteMouse(WindowId, bool pressed, MouseButton, ShiftState, Point) override;
  // The sprite windows are one program to the user: closing any of them closes all of them.
  void spriteCloseRequested(WindowId) override { requestCloseAll(); }

  // DialogHost.
  void dialogButtonClicked(WindowId id, int control) override {
    if (events_) events_->buttonClicked(id, control);
  }
  void dialogCloseRequested(WindowId id) override {
    if (events_) events_->closeRequested(id);
  }
  RECT workArea() const override;

  // From the hidden window.
  void timerFired(UINT_PTR id) {
    if (!events_ || timers_.count(static_cast<TimerId>(id)) == 0) return;
    const bool outer = inTick_;
    inTick_ = true;
    events_->timer(static_cast<TimerId>(id));
    inTick_ = outer;
    if (!inTick_) reportLaterMouseSoon();
  }
  void reportLaterMouse();
  // Panels came or went, or the display changed: the windows keep their places relative to
  // the work area.
  void followWorkArea();
  void requestCloseAll() {
    if (events_) events_->closeRequested(0);
  }

 private:
  struct Placed {
    std::unique_ptr<SpriteWindow> window;
    Rect geometry;
  };

  SpriteWindow* find(WindowId id) const;
  DialogWindow* findDialog(WindowId id) const;
  void measureScreen();
  void place(Placed& placed) const;
  void reportMouse(const HeldMouse& mouse);
  // Posts the hidden window a note to hand on the held mouse messages, if any wait: when a
  // timer's handler ends.
  void reportLaterMouseSoon();
  // Runs a modal loop: its own messages are no part of a tick, and its input is its own.
  template <class F>
  auto modal(F&& loop) {
    const bool outerTick = inTick_, outerModal = inModal_;
    inTick_ = false;
    inModal_ = true;
    struct Restore {
      bool& tick;
      bool tickValue;
      bool& modal;
      bool modalValue;
      ~Restore() {
        tick = tickValue;
        modal = modalValue;
      }
    } restore{inTick_, outerTick, inModal_, outerModal};
    // The row's held presses and releases go: the loop keeps the row's input from the program
    // while it runs, and after it they would act on what it changed (a click from a game's last
    // tick would start the next game behind its question).
    laterMouse_.clear();
    return loop();
  }

  std::unique_ptr<HiddenWindow> hidden_;
  Events* events_ = nullptr;
  std::map<WindowId, Placed> windows_;
  std::map<WindowId, std::unique_ptr<DialogWindow>> dialogs_;
  std::set<TimerId> timers_;
  bool inTick_ = false;                // a timer's handler runs, and no modal loop inside it
  bool inModal_ = false;               // a menu, message box or dialog runs its loop
  std::deque<HeldMouse> laterMouse_;  // the row's mouse messages that wait for a tick's end
  WindowId nextWindow_ = 1;
  TimerId nextTimer_ = 1;
  RECT work_ = {};  // the work area, screen pixels
  FineTimerResolution fineTimer_;  // the timers keep the 50 ms rhythm
};

LRESULT HiddenWindow::message(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_TIMER: desktop_.timerFired(wParam); return 0;
    case WM_SETTINGCHANGE:
    case WM_DISPLAYCHANGE: desktop_.followWorkArea(); break;
    // The session may end: the program's forms are asked only once it does.
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      // The process is ended once this returns: the program ends itself here.
      if (wParam) desktop_.requestCloseAll();
      return 0;
    case kLaterMouseMessage: desktop_.reportLaterMouse(); return 0;
    case kCloseAllMessage:
    case WM_CLOSE: desktop_.requestCloseAll(); return 0;
    default: break;
  }
  return DefWindowProcW(handle(), msg, wParam, lParam);
}

WindowsDesktop::WindowsDesktop() {
  if (!NativeWindow::Register(HiddenWindow::kClassName, 0, nullptr) || !SpriteWindow::Register() ||
      !DialogWindow::Register())
    return;
  hidden_ = std::make_unique<HiddenWindow>(*this);
  if (!ready()) return;
  g_hidden.store(hidden_->handle());
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  measureScreen();
}

WindowsDesktop::~WindowsDesktop() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  g_hidden.store(nullptr);
  for (const TimerId id : timers_) KillTimer(hidden_->handle(), id);
  windows_.clear();
  dialogs_.clear();
  hidden_.reset();
}

void WindowsDesktop::measureScreen() {
  // The work area as the system keeps it; SM_CYFULLSCREEN is not the usable height everywhere.
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work_, 0))
    work_ = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  const HDC dc = GetDC(nullptr);
  const int dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  changeScreen({work_.right - work_.left, work_.bottom - work_.top, TwipsPerPixel(dpiX), TwipsPerPixel(dpiY),
                GetSystemMetrics(SM_CYCAPTION)});
}

RECT WindowsDesktop::workArea() const { return work_; }

void WindowsDesktop::followWorkArea() {
  const RECT before = work_;
  const Screen was = screen();
  measureScreen();
  const bool same = before.left == work_.left && before.top == work_.top && was == screen();
  // The windows stay where they stand until the program places them on the new work area.
  if (!same && events_) events_->screenChanged();
}

void WindowsDesktop::place(Placed& placed) const {
  const Rect& r = placed.geometry;
  placed.window->place(work_.left + r.left, work_.top + r.top, r.right - r.left, r.bottom - r.top);
}

SpriteWindow* WindowsDesktop::find(WindowId id) const {
  const auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.window.get();
}

DialogWindow* WindowsDesktop::findDialog(WindowId id) const {
  const auto it = dialogs_.find(id);
  return it == dialogs_.end() ? nullptr : it->second.get();
}

WindowId WindowsDesktop::createWindow(WindowKind kind) {
  const WindowId id = nextWindow_++;
  if (kind == WindowKind::Dialog)
    dialogs_[id] = std::make_unique<DialogWindow>(*this, id, hidden_->handle());
  else
    windows_[id].window = std::make_unique<SpriteWindow>(*this, id, hidden_->handle());
  return id;
}

void WindowsDesktop::destroyWindow(WindowId id) {
  if (const auto dialog = dialogs_.find(id); dialog != dialogs_.end()) {
    dialog->second->finish();  // ends its modal loop, if it runs
    std::unique_ptr<NativeWindow> gone = std::move(dialog->second);
    dialogs_.erase(dialog);
    Retire(std::move(gone));
    return;
  }
  const auto it = windows_.find(id);
  if (it == windows_.end()) return;
  std::unique_ptr<NativeWindow> gone = std::move(it->second.window);
  windows_.erase(it);
  Retire(std::move(gone));
}

void WindowsDesktop::setGeometry(WindowId id, Rect r) {
  const auto it = windows_.find(id);
  if (it == windows_.end()) return;
  it->second.geometry = r;
  place(it->second);
}

void WindowsDesktop::setVisible(WindowId id, bool visible) {
  if (SpriteWindow* w = find(id)) w->show(visible);
  if (DialogWindow* dialog = findDialog(id); dialog != nullptr && visible != (IsWindowVisible(dialog->handle()) != 0)) {
    if (visible)
      dialog->showCentred();
    else
      dialog->hide();
  }
}

bool WindowsDesktop::setShape(WindowId id, std::optional<std::span<const Rect>> bands) {
  SpriteWindow* w = find(id);
  return w != nullptr && w->setShape(bands);
}

void WindowsDesktop::setImage(WindowId id, Image image) {
  if (SpriteWindow* w = find(id)) w->setImage(image);
}

void WindowsDesktop::imageChanged(WindowId id, std::span<const Rect> parts) {
  if (SpriteWindow* w = find(id)) w->imageChanged(parts);
}

void WindowsDesktop::raiseTopMost(WindowId id) {
  if (SpriteWindow* w = find(id)) w->raiseTop();
  if (DialogWindow* dialog = findDialog(id)) dialog->setTopMost();
}

TimerId WindowsDesktop::startTimer(int intervalMs) {
  const TimerId id = nextTimer_++;
  if (SetTimer(hidden_->handle(), id, static_cast<UINT>(std::max(USER_TIMER_MINIMUM, intervalMs)), nullptr) == 0)
    return 0;
  timers_.insert(id);
  return id;
}

void WindowsDesktop::stopTimer(TimerId id) {
  if (timers_.erase(id) != 0) KillTimer(hidden_->handle(), id);
}

Point WindowsDesktop::pointer() const {
  POINT p = {};
  GetCursorPos(&p);
  return {p.x - work_.left, p.y - work_.top};
}

void WindowsDesktop::spriteMouse(WindowId id, bool pressed, MouseButton button, ShiftState shift, Point at) {
  // A press or release that comes while a timer's handler processes messages waits, with all
  // that follow it, until that handler is done: a menu or a dialog opened from in there would
  // hold the handler, and the game with it, as long as they are open.
  const HeldMouse mouse{id, pressed, button, shift, at};
  if (inTick_ || !laterMouse_.empty()) {
    laterMouse_.push_back(mouse);
    return;
  }
  reportMouse(mouse);
}

void WindowsDesktop::reportLaterMouseSoon() {
  if (!laterMouse_.empty()) PostMessageW(hidden_->handle(), kLaterMouseMessage, 0, 0);
}

void WindowsDesktop::reportLaterMouse() {
  // Taken by a handler's own message processing: the handler's end posts the note again.
  if (inTick_) return;
  // Each may run a modal loop, in which more of them come: they join the queue.
  while (!laterMouse_.empty()) {
    const HeldMouse mouse = laterMouse_.front();
    laterMouse_.pop_front();
    reportMouse(mouse);
  }
}

void WindowsDesktop::reportMouse(const HeldMouse& mouse) {
  if (!events_) return;
  if (mouse.pressed)
    events_->mouseDown(mouse.window, mouse.button, mouse.shift, mouse.at);
  else
    events_->mouseUp(mouse.window, mouse.button, mouse.shift, mouse.at);
}

Answer WindowsDesktop::messageBox(const std::string& text, const std::string& title, Buttons buttons) {
  const Busy busy;
  // Above the sprite windows, which are top-most themselves, and modal for every window of the
  // program; it takes the keyboard, so Enter answers it.
  const UINT type = (buttons == Buttons::YesNo ? MB_YESNO : MB_OK) | MB_TASKMODAL | MB_TOPMOST | MB_SETFOREGROUND;
  const int answer = modal([&] { return MessageBoxW(nullptr, Wide(text).c_str(), Wide(title).c_str(), type); });
  if (buttons == Buttons::Ok) return Answer::Ok;
  return answer == IDNO ? Answer::No : Answer::Yes;
}

std::optional<int> WindowsDesktop::popupMenu(const std::vector<MenuEntry>& entries, Point at) {
  const Busy busy;
  const HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return std::nullopt;
  AddEntries(menu, entries);
  // The menu belongs to the hidden window: it must be the foreground window for a click
  // elsewhere to close the menu, and no sprite is ever activated.
  const HWND owner = hidden_->handle();
  SetForegroundWindow(owner);
  const UINT chosen = static_cast<UINT>(modal([&] {
    return TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                            work_.left + at.x, work_.top + at.y, owner, nullptr);
  }));
  // Lets the menu's loop end for good before the next one opens.
  PostMessageW(owner, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen < kFirstMenuId) return std::nullopt;
  return static_cast<int>(chosen - kFirstMenuId);
}

void WindowsDesktop::setDialog(WindowId id, const Dialog& dialog) {
  if (DialogWindow* w = findDialog(id)) w->setContent(dialog);
}

void WindowsDesktop::runModal(WindowId id) {
  DialogWindow* dialog = findDialog(id);
  if (dialog == nullptr) return;
  // The window object stays until the loop is done, even when the window goes inside it.
  const Busy busy;
  // Modal for the program's other windows: the sprites take no input meanwhile.
  std::vector<HWND> disabled;
  for (const auto& [other, placed] : windows_)
    if (IsWindowEnabled(placed.window->handle())) {
      EnableWindow(placed.window->handle(), FALSE);
      disabled.push_back(placed.window->handle());
    }
  modal([&] { dialog->runModal(); });
  for (const HWND w : disabled)
    if (IsWindow(w)) EnableWindow(w, TRUE);
}

void WindowsDesktop::processPendingEvents() {
  const Busy busy;
  // Inside a modal loop its input (a click on the menu, a key to the dialog) is left to it: the
  // loop reads that input itself, and dispatched from here it would be lost.
  const UINT kinds = inModal_ ? PM_QS_POSTMESSAGE | PM_QS_PAINT | PM_QS_SENDMESSAGE : 0;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | kinds)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that runs the program
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

int WindowsDesktop::run() {
  MSG msg;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got < 0) return 1;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void WindowsDesktop::exitProgram(int status) {
  // Every window goes at once: the sprite windows and dialogs; message boxes and menus go with
  // the process.
  for (auto& [id, placed] : windows_) ShowWindow(placed.window->handle(), SW_HIDE);
  for (auto& [id, dialog] : dialogs_) ShowWindow(dialog->handle(), SW_HIDE);
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(status));
}

double WindowsDesktop::secondsSinceMidnight() const {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return now.wHour * 3600.0 + now.wMinute * 60.0 + now.wSecond + now.wMilliseconds / 1000.0;
}

std::string WindowsDesktop::executablePath() const {
  // The toolkit splits paths at forward slashes, which Windows takes as separators too.
  std::string path = host::ExecutablePath();
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

std::unique_ptr<Desktop> CreateDesktop(int& /*argc*/, char** /*argv*/, std::string* problem) {
  auto desktop = std::make_unique<WindowsDesktop>();
  if (!desktop->ready()) {
    if (problem) *problem = "cannot make its windows on this desktop";
    return nullptr;
  }
  return desktop;
}

}  // namespace desktop::windows
