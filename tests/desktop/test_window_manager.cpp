// The row's windows as a window manager sees them: plain normal windows of a fixed size that the
// manager may close and ping but never hands the focus, named for the program so that users can
// write rules for them, and on every workspace.
#include <gmock/gmock.h>

#include "desktop_fixture.h"

namespace xtest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class RowWindows : public ::testing::Test {
 protected:
  Display* d() const { return session_.display(); }

  void start() {
    program_.emplace(session_, Settings(2, 0, 2));
    ASSERT_TRUE(FindRow(d(), *program_, 1, row_));
  }

  XSession session_;
  std::optional<ProgramRun> program_;
  ShownRow row_;
};

TEST_F(RowWindows, AreFixedNormalWindowsThatTakeNoFocusNamedForTheProgram) {
  ASSERT_NO_FATAL_FAILURE(start());
  struct Expected {
    Window window;
    Box place;
    const char* instance;
  };
  for (const Expected& e : {Expected{row_.windows.band, row_.band, "quillomby-band"},
                            Expected{row_.windows.sky, row_.sky, "quillomby-sky"}}) {
    SCOPED_TRACE(e.instance);
    EXPECT_EQ(WmClass(d(), e.window), (std::pair<std::string, std::string>{e.instance, "Quillomby"}));
    EXPECT_EQ(WmName(d(), e.window), "Quillomby");
    EXPECT_EQ(WindowTitle(d(), e.window), "Quillomby");
    EXPECT_THAT(WindowTypes(d(), e.window), ElementsAre("_NET_WM_WINDOW_TYPE_NORMAL"));
    EXPECT_THAT(WmProtocols(d(), e.window), UnorderedElementsAre("WM_DELETE_WINDOW", "_NET_WM_PING"));
    const std::optional<std::pair<int, int>> size = std::pair<int, int>{e.place.width, e.place.height};
    const SizeLimits limits = SizeHints(d(), e.window);
    EXPECT_EQ(limits.min, size);
    EXPECT_EQ(limits.max, size);
  }
}

// After a switch to another workspace the row still shows, while a window of the test's own,
// left on the first workspace, is hidden.
TEST_F(RowWindows, StayOnEveryWorkspace) {
  ASSERT_NO_FATAL_FAILURE(start());
  PlainWindow left(d(), {40, 40, 100, 60}, 0x404040);
  ASSERT_TRUE(left.waitUntilManaged());
  const auto supported = Supported(d());
  const bool sticky = std::find(supported.begin(), supported.end(), "_NET_WM_STATE_STICKY") != supported.end();
  for (const Window w : {row_.windows.band, row_.windows.sky}) {
    EXPECT_EQ(WindowDesktop(d(), w), std::optional<unsigned long>(0xFFFFFFFFul));
    // openbox keeps no such state: a window on every workspace is one on "all desktops".
    if (sticky) {
      EXPECT_THAT(NetWmState(d(), w), Contains("_NET_WM_STATE_STICKY"));
    }
  }

  SwitchWorkspace(d(), 1);
  ASSERT_TRUE(WaitFor([&] { return CurrentWorkspace(d()) == 1 && !Viewable(d(), left.id()); }))
      << "the window manager did not switch the workspace";
  EXPECT_TRUE(Viewable(d(), row_.windows.band));
  EXPECT_TRUE(Viewable(d(), row_.windows.sky));
  const RowLayout layout(row_.people, row_.sky.width, row_.sky.height);
  EXPECT_TRUE(ShapeBecomes(d(), row_.windows.band, layout.band(1)));
  EXPECT_EQ(program_->windows().size(), 2u);
}

}  // namespace
}  // namespace xtest
