// The row's windows under the window manager, checked alike under each manager of the matrix:
// they never take the focus and show in no task bar.
#include <gmock/gmock.h>

#include "desktop_fixture.h"

// After the test headers: Xlib's macros would clash with theirs.
#include <X11/Xutil.h>

namespace xtest {
namespace {

using ::testing::Contains;
using ::testing::Not;

class RowWithoutFocus : public ::testing::Test {
 protected:
  Display* d() const { return session_.display(); }

  ::testing::AssertionResult managerCaughtUp() {
    if (WindowManagerCaughtUp(d())) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << session_.windowManager() << " manages no new window";
  }

  XSession session_;
};

// The focus stays with the window that has it while the row appears, and after a click on a tub
// and on a person.
TEST_F(RowWithoutFocus, NeitherWindowTakesIt) {
  PlainWindow focused(d(), {40, 40, 300, 200}, 0x404040);
  ASSERT_TRUE(focused.waitUntilManaged());
  focused.focus();
  ASSERT_TRUE(WaitFor([&] { return FocusWindow(d()) == focused.id(); }));
  ProgramRun program(session_, Settings(0, 0, 2));  // one person
  ShownRow row;
  ASSERT_TRUE(FindRow(d(), program, 1, row));
  const auto expectFocusKept = [&](const char* after) {
    ASSERT_TRUE(Answers(d(), row.windows.band)) << program.log();
    ASSERT_TRUE(managerCaughtUp());
    EXPECT_EQ(FocusWindow(d()), focused.id()) << "the focus moved " << after;
    for (const Window w : {row.windows.band, row.windows.sky})
      EXPECT_NE(ActiveWindow(d()), w) << "a window of the row is the active one " << after;
  };
  expectFocusKept("when the row appeared");
  // i3 makes a clicked window the active one and gives it the input focus although its WM_HINTS
  // refuse it; only to a window that announces WM_TAKE_FOCUS it sends that message instead, and
  // other managers answer that protocol by focusing the window.
  if (session_.windowManager() == "i3")
    GTEST_SKIP() << "i3 focuses a clicked window whatever its input hint, unless it announces WM_TAKE_FOCUS";

  const RowLayout layout(row.people, row.sky.width, row.sky.height);
  const auto [tubX, tubY] = layout.sky(1).pointInRow(layout.tubTop() + 3);
  Click(d(), row.sky.x + tubX, row.sky.y + tubY);
  expectFocusKept("after a click on a tub");
  const auto [x, y] = PersonPoint(row, 0);
  Click(d(), x, y);
  expectFocusKept("after a click on a person");
}

// Neither window asks for attention or lists itself for a task bar, also after a later window
// went above them and had the focus.
TEST_F(RowWithoutFocus, IsInNoTaskBar) {
  ProgramRun program(session_, Settings(2, 0, 2));
  ShownRow row;
  ASSERT_TRUE(FindRow(d(), program, 1, row));
  PlainWindow later(d(), {100, 100, 400, 300}, 0x0000FF);
  ASSERT_TRUE(later.waitUntilManaged());
  later.focus();
  ASSERT_TRUE(Answers(d(), row.windows.band)) << program.log();
  ASSERT_TRUE(managerCaughtUp());
  for (const Window w : {row.windows.band, row.windows.sky}) {
    const auto state = NetWmState(d(), w);
    // A window that demands attention is listed (and flashed) by task bars whatever it asks;
    // i3 shows it on its workspace button.
    EXPECT_THAT(state, Not(Contains("_NET_WM_STATE_DEMANDS_ATTENTION")));
    XWMHints* hints = XGetWMHints(d(), w);
    EXPECT_FALSE(hints != nullptr && (hints->flags & XUrgencyHint) != 0) << "a window of the row is urgent";
    if (hints != nullptr) XFree(hints);
    // Where the manager keeps these states (i3 has no task bar or pager, awesome no pager).
    EXPECT_THAT(state, ::testing::IsSupersetOf(Kept(d(), {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})));
  }
}

}  // namespace
}  // namespace xtest
