// The Windows desktop on its own, driven through the desktop interface inside this process, with
// the pointer and the keyboard worked through the system's input queue. Run under Wine on a
// display of its own.
#include "platform/desktop/windows/windows_desktop.h"

#include "platform/host/windows_api.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "held_click.h"

// <windows.h> names its window-station call CreateDesktop; the desktop's own is meant here.
#undef CreateDesktop

namespace {

using namespace std::chrono_literals;

using desktop_test::HeldClickCase;
using desktop_test::Recorder;

// Calls `step` until `done` holds or the time is up, sleeping until messages come in between.
bool WaitFor(const std::function<void()>& step, const std::function<bool()>& done,
             std::chrono::milliseconds timeout = 10s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    step();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

void SendButtons(std::initializer_list<DWORD> flags) {
  for (const DWORD f : flags) {
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = f;
    SendInput(1, &in, sizeof in);
  }
}

void PressKey(WORD key) {
  for (const DWORD f : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = key;
    in.ki.dwFlags = f;
    SendInput(1, &in, sizeof in);
  }
}

std::wstring ClassOf(HWND w) {
  wchar_t name[64] = {};
  GetClassNameW(w, name, 64);
  return name;
}

std::wstring TitleOf(HWND w) {
  wchar_t title[64] = {};
  GetWindowTextW(w, title, 64);
  return title;
}

// The left button pressed and released on `window`, counted as this thread's message loops take
// them from the queue (before they are dispatched, in the same loop turn).
class ButtonsTaken {
 public:
  explicit ButtonsTaken(HWND window) {
    window_ = window;
    count_ = 0;
    hook_ = SetWindowsHookExW(WH_GETMESSAGE, &ButtonsTaken::Seen, nullptr, GetCurrentThreadId());
  }
  ~ButtonsTaken() {
    if (hook_) UnhookWindowsHookEx(hook_);
  }
  bool hooked() const { return hook_ != nullptr; }
  int count() const { return count_; }

 private:
  static LRESULT CALLBACK Seen(int code, WPARAM removed, LPARAM message) {
    const MSG* m = reinterpret_cast<const MSG*>(message);
    if (code == HC_ACTION && removed == PM_REMOVE && m->hwnd == window_ &&
        (m->message == WM_LBUTTONDOWN || m->message == WM_LBUTTONUP))
      ++count_;
    return CallNextHookEx(nullptr, code, removed, message);
  }

  static inline HWND window_ = nullptr;
  static inline int count_ = 0;
  HHOOK hook_ = nullptr;
};

class WindowsDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int argc = 0;
    std::string problem;
    desk_ = desktop::windows::CreateDesktop(argc, nullptr, &problem);
    ASSERT_TRUE(desk_) << problem;
    desk_->setEvents(&events_);
  }
  void TearDown() override {
    if (desk_) desk_->setEvents(nullptr);
  }

  // A sprite window shown whole at `r` on the usable screen, and its window as the system has
  // it: the one under the pointer at the window's middle.
  std::pair<desktop::WindowId, HWND> showSprite(desktop::Rect r, POINT& middle) {
    const desktop::WindowId id = desk_->createWindow(desktop::WindowKind::Sprite);
    desk_->setGeometry(id, r);
    desk_->setShape(id, std::nullopt);
    desk_->setVisible(id, true);
    desk_->raiseTopMost(id);
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    middle = {work.left + (r.left + r.right) / 2, work.top + (r.top + r.bottom) / 2};
    HWND found = nullptr;
    WaitFor([&] { desk_->processPendingEvents(); },
            [&] {
              found = WindowFromPoint(middle);
              return found != nullptr && ClassOf(found) == L"QuillombySprite" &&
                     GetWindowThreadProcessId(found, nullptr) == GetCurrentThreadId();
            });
    return {id, found != nullptr && ClassOf(found) == L"QuillombySprite" ? found : nullptr};
  }

  Recorder events_;
  std::unique_ptr<desktop::Desktop> desk_;
};

class HeldClick : public WindowsDesktopTest, public ::testing::WithParamInterface<HeldClickCase> {};

// A click held while a timer's handler runs (the cases: held_click.h).
TEST_P(HeldClick, ReachesTheProgramAfterTheTimersHandler) {
  const HeldClickCase& c = GetParam();
  POINT middle = {};
  const auto [id, sprite] = showSprite({0, 0, 200, 100}, middle);
  ASSERT_NE(sprite, nullptr);
  ASSERT_TRUE(SetCursorPos(middle.x, middle.y));
  desk_->processPendingEvents();  // the moves to the window's middle, before any tick
  const ButtonsTaken taken(sprite);
  ASSERT_TRUE(taken.hooked());

  bool handled = false, handlerDone = false, answered = false;
  int takenInside = 0, reportsInside = -1, ticksAfter = 0, keyTicks = 0;
  desktop::TimerId keys = 0;
  const desktop::TimerId ticks = desk_->startTimer(50);
  events_.onTimer = [&](desktop::TimerId timer) {
    if (timer == keys) {
      // Its own timer answers the question with Enter once the box has the keyboard; a box that
      // never gets it is closed after ten seconds, unanswered, so that the test ends.
      const HWND box = GetForegroundWindow();
      if (!answered && box != nullptr && TitleOf(box) == L"a title") {
        PressKey(VK_RETURN);
        answered = true;
      } else if (!answered && ++keyTicks == 200) {
        PostMessageW(FindWindowW(nullptr, L"a title"), WM_COMMAND, IDNO, 0);
      }
      return;
    }
    if (handled) {
      if (handlerDone) ++ticksAfter;
      return;
    }
    handled = true;
    SendButtons({MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP});
    // The hook sees each button message as the desktop's own loop takes it from the queue, and
    // that loop dispatches it before it returns: once both are seen, the sprite window had both
    // inside this handler.
    WaitFor([&] { desk_->processPendingEvents(); }, [&] { return taken.count() >= 2; });
    takenInside = taken.count();
    reportsInside = events_.mouseReports;
    if (c.questionInTheHandler) {
      keys = desk_->startTimer(50);
      desk_->messageBox("a question", "a title", desktop::Buttons::YesNo);
      desk_->stopTimer(keys);
    }
    handlerDone = true;
  };
  // Three ticks after the handler's end give a held click time enough to come.
  ASSERT_TRUE(WaitFor([&] { desk_->processPendingEvents(); },
                      [&] { return ticksAfter >= 3 && events_.mouseReports >= c.reportsAfter; }))
      << "handled " << handled << ", " << takenInside << " buttons taken inside, " << events_.mouseReports
      << " reports, " << ticksAfter << " ticks after";
  desk_->stopTimer(ticks);
  desk_->destroyWindow(id);
  EXPECT_EQ(takenInside, 2);
  EXPECT_EQ(reportsInside, 0);
  EXPECT_EQ(answered, c.questionInTheHandler);
  EXPECT_EQ(events_.mouseReports, c.reportsAfter);
}

INSTANTIATE_TEST_SUITE_P(Desktop, HeldClick, ::testing::ValuesIn(desktop_test::kHeldClickCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
