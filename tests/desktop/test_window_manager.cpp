// The row's windows as a window manager sees them: plain normal windows of a fixed size that the
// manager may close and ping but never hands the focus, named for the program so that users can
// write rules for them, and on every workspace.
#include <gmock/gmock.h>

#include <csignal>

#include "desktop_fixture.h"

namespace xtest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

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

// Where the window manager marks a window of the row as demanding attention (KWin does so with
// every window that is mapped without taking the focus), the program has the mark taken back.
// The mark comes from the manager, asked as a pager asks, where it marks a window of the test's
// own so; openbox never marks a window that takes no focus, and rewrites the states it keeps
// whenever it is asked: there the test marks it as a manager would.
TEST_F(RowWindows, TakeBackAMarkOfDemandingAttention) {
  constexpr const char* kMark = "_NET_WM_STATE_DEMANDS_ATTENTION";
  const auto marked = [&](Window w) {
    const auto states = NetWmState(d(), w);
    return std::find(states.begin(), states.end(), kMark) != states.end();
  };
  bool managerMarks = false;
  if (session_.windowManager() != "openbox" && session_.windowManager() != "picom") {
    // Managers take the mark off the active window: the test's window is marked once a later
    // one is active.
    PlainWindow own(d(), {40, 40, 100, 60}, 0x404040), later(d(), {200, 40, 100, 60}, 0x606060);
    ASSERT_TRUE(own.waitUntilManaged());
    ASSERT_TRUE(later.waitUntilManaged());
    later.focus();
    RequestState(d(), own.id(), kMark);
    managerMarks = WaitFor([&] { return marked(own.id()); }, 3s);
    if (!managerMarks) GTEST_SKIP() << session_.windowManager() << " marks no window as demanding attention for a pager";
  }
  ASSERT_NO_FATAL_FAILURE(start());
  for (const Window w : {row_.windows.band, row_.windows.sky}) {
    if (managerMarks)
      RequestState(d(), w, kMark);
    else
      AddState(d(), w, kMark);
    EXPECT_TRUE(WaitFor([&] { return !marked(w); }, 3s));
  }
}

// Every window of the program carries its icon in the hicolor sizes from the moment it is shown,
// the message box too, before any other window of the program had one; all are of the class
// Quillomby.
TEST_F(RowWindows, EveryWindowCarriesTheProgramsIcon) {
  program_.emplace(session_, Settings(0, 0, 2));  // one person plays the shortest game
  ASSERT_TRUE(FindRow(d(), *program_, 1, row_));
  const std::vector<std::pair<int, int>> sizes{{16, 16}, {22, 22}, {24, 24},   {32, 32},
                                               {48, 48}, {64, 64}, {128, 128}, {256, 256}};
  EXPECT_THAT(IconSizes(d(), row_.windows.band), UnorderedElementsAreArray(sizes));
  EXPECT_THAT(IconSizes(d(), row_.windows.sky), UnorderedElementsAreArray(sizes));

  const auto question = PlayToTheQuestion(d(), *program_, row_);
  ASSERT_TRUE(question) << "no question at the end of the game:\n" << program_->log();
  EXPECT_THAT(IconSizes(d(), *question), UnorderedElementsAreArray(sizes));
  EXPECT_EQ(WmClass(d(), *question).second, "Quillomby");
}

// After a switch to another workspace the row still shows, while a window of the test's own,
// left on the first workspace, is hidden.
TEST_F(RowWindows, StayOnEveryWorkspace) {
  // i3's workspaces are made by its own commands: _NET_CURRENT_DESKTOP can name only one that a
  // window already holds.
  if (session_.windowManager() == "i3") GTEST_SKIP() << "i3 switches only to workspaces that hold windows";
  ASSERT_NO_FATAL_FAILURE(start());
  PlainWindow left(d(), {40, 40, 100, 60}, 0x404040);
  ASSERT_TRUE(left.waitUntilManaged());
  const auto supported = Supported(d());
  const bool sticky = std::find(supported.begin(), supported.end(), "_NET_WM_STATE_STICKY") != supported.end();
  for (const Window w : {row_.windows.band, row_.windows.sky}) {
    // awesome writes the index of a window's first tag there, also for a sticky window and
    // whatever the client asks; the state and the switch below show it on every workspace.
    if (session_.windowManager() != "awesome") {
      EXPECT_EQ(WindowDesktop(d(), w), std::optional<unsigned long>(0xFFFFFFFFul));
    }
    // openbox keeps no such state: a window on every workspace is one on "all desktops".
    if (sticky) {
      EXPECT_THAT(NetWmState(d(), w), Contains("_NET_WM_STATE_STICKY"));
    }
  }

  // kwin starts with one workspace, and mutter keeps one more only once the last holds a window.
  if (WorkspaceCount(d()) < 2) RequestWorkspaceCount(d(), 2);
  ASSERT_TRUE(WaitFor([&] { return WorkspaceCount(d()) >= 2; })) << "the window manager keeps one workspace";
  SwitchWorkspace(d(), 1);
  ASSERT_TRUE(WaitFor([&] { return CurrentWorkspace(d()) == 1; })) << "the window manager did not switch the workspace";
  ASSERT_TRUE(WindowManagerCaughtUp(d()));
  // Most managers unmap the windows of the other workspaces; kwin and mutter keep them mapped
  // (hidden by their compositing), so there the screen tells whether the people still show.
  if (!Viewable(d(), left.id())) {
    EXPECT_TRUE(Viewable(d(), row_.windows.band));
    EXPECT_TRUE(Viewable(d(), row_.windows.sky));
  } else if (auto shot = session_.screenshot()) {
    // The compositor draws the new workspace a moment after it switched.
    const auto [x, y] = PersonPoint(row_, 0);
    std::uint32_t seen = shot->at(x, y);
    WaitFor([&] {
      if (seen != 0x800000u && (shot = session_.screenshot())) seen = shot->at(x, y);
      return seen == 0x800000u;
    }, 3s);
    EXPECT_EQ(seen, 0x800000u) << "the people are not shown on the second workspace";
  }
  const RowLayout layout(row_.people, row_.sky.width, row_.sky.height);
  EXPECT_TRUE(ShapeBecomes(d(), row_.windows.band, layout.band(1)));
  EXPECT_EQ(program_->windows().size(), 2u);
}

// The row's first set-up stacks the sky above the band without a raise request, although the
// program shows the sky first: the band goes beneath it.
TEST_F(RowWindows, TheFirstRowIsStackedWithoutARaise) {
  RestackRecord record(d(), {});
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_TRUE(WaitFor([&] { return StackIndex(d(), row_.windows.sky) > StackIndex(d(), row_.windows.band); }));
  ASSERT_TRUE(Answers(d(), row_.windows.band));
  EXPECT_EQ(record.finish(), 0) << program_->log();
}

struct RestackCase {
  const char* name;
  bool covered;  // a top-most window of the test's own came above the row during the game
};

void PrintTo(const RestackCase& c, std::ostream* out) { *out << c.name; }

class RowRestack : public RowWindows, public ::testing::WithParamInterface<RestackCase> {};

// Yes at the end of a game sets up a new row, which puts the band and then the sky on top. Where
// they are on top already no raise request is sent (some window managers take one from a program
// without the focus for a wish for attention); under a top-most window that came later they are
// raised above it again. Either way the sky ends above the band.
TEST_P(RowRestack, RaisesTheRowOnlyWhenItIsCovered) {
  const RestackCase c = GetParam();
  // fluxbox follows a raise from a program only for the window with the focus, one of its
  // transient tree, or while no window has the focus, and its _NET_RESTACK_WINDOW only puts a
  // window beneath another: a row that takes no focus cannot come above the focused cover.
  if (c.covered && session_.windowManager() == "fluxbox")
    GTEST_SKIP() << "fluxbox raises no window of a program without the focus above the focused window";
  // i3 tiles the cover, and keeps floating windows (the row's, of a fixed size) above tiled ones.
  if (c.covered && session_.windowManager() == "i3")
    GTEST_SKIP() << "i3 stands floating windows above tiled ones: a normal window never covers the row";
  // awesome raises the window the user clicks (the band, to start the game) and restacks nothing
  // a program asks for: it offers no _NET_RESTACK_WINDOW and ignores a ConfigureWindow raise.
  if (session_.windowManager() == "awesome")
    GTEST_SKIP() << "awesome takes no restack request from a program, and raises the band the user clicks";
  program_.emplace(session_, Settings(0, 0, 2));  // one person plays the shortest game
  ASSERT_TRUE(FindRow(d(), *program_, 1, row_));
  // The row is set up with the sky on top.
  ASSERT_TRUE(WaitFor([&] { return StackIndex(d(), row_.windows.sky) > StackIndex(d(), row_.windows.band); }));
  const RowLayout layout(row_.people, row_.sky.width, row_.sky.height);
  const auto question = PlayToTheQuestion(d(), *program_, row_);
  ASSERT_TRUE(question) << "no question at the end of the game:\n" << program_->log();
  // Many managers raise a clicked window: the click that started the game left the sky above the
  // band all the same, on the screen (fluxbox lists its stack in the order the windows were mapped).
  EXPECT_TRUE(WaitFor([&] { return ServerStackIndex(d(), row_.windows.sky) > ServerStackIndex(d(), row_.windows.band); }))
      << program_->log();
  // The cover comes while the question is open: openbox raises the program's windows with its
  // message box when that is shown.
  std::optional<PlainWindow> cover;
  if (c.covered) {
    cover.emplace(d(), Box{0, 0, session_.width(), session_.height() - 1}, 0x303030, true);
    ASSERT_TRUE(cover->waitUntilManaged());
    // openbox puts a new window that may not take the focus low down; the user raises it.
    RequestRaise(d(), cover->id());
    // kwin activates the new window a moment later: the focus is handed to the box after that.
    WaitFor([&] { return ActiveWindow(d()) == cover->id(); }, 1s);
  }
  if (!WaitFor([&] { return FocusWindow(d()) == *question; }, 1s)) {
    XSetInputFocus(d(), *question, RevertToParent, CurrentTime);
    // kwin gives the focus back to its active window when another is handed it without its
    // leave: the user picks the box as from a task bar.
    ASSERT_TRUE(WindowManagerCaughtUp(d()));
    if (FocusWindow(d()) != *question) RequestActivate(d(), *question);
  }
  ASSERT_TRUE(WaitFor([&] { return FocusWindow(d()) == *question; }));
  if (c.covered) {
    ASSERT_TRUE(WaitFor([&] { return StackIndex(d(), cover->id()) > StackIndex(d(), row_.windows.sky); }));
  }

  RestackRecord record(d(), {row_.windows.band, row_.windows.sky});
  PressKey(d(), "Return");
  ASSERT_TRUE(ShapeBecomes(d(), row_.windows.sky, layout.skyWithTubsAt(6, 1)));
  // The program has handled what came before the pings, the row's new set-up among it.
  ASSERT_TRUE(Answers(d(), row_.windows.band));
  const int restacks = record.finish();

  if (c.covered) {
    EXPECT_GE(restacks, 2);
    EXPECT_TRUE(WaitFor([&] { return StackIndex(d(), row_.windows.band) > StackIndex(d(), cover->id()); })) << program_->log();
  } else {
    EXPECT_EQ(restacks, 0) << program_->log();
  }
  EXPECT_GT(StackIndex(d(), row_.windows.sky), StackIndex(d(), row_.windows.band)) << program_->log();
}

INSTANTIATE_TEST_SUITE_P(Desktop, RowRestack,
                         ::testing::Values(RestackCase{"on_top", false}, RestackCase{"covered", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SecondStartCase {
  const char* name;
  bool firstCrashed;  // the first program was killed before the second start
};

void PrintTo(const SecondStartCase& c, std::ostream* out) { *out << c.name; }

class SecondStart : public RowWindows, public ::testing::WithParamInterface<SecondStartCase> {};

// One row per display: a second start while the program runs ends at once with status 0 and one
// line on stderr, and the first row stays as it was; after a crash of the first, nothing is left
// that keeps a new start from showing its row.
TEST_P(SecondStart, EndsAtOnceWhileTheFirstRuns) {
  const SecondStartCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  if (c.firstCrashed) {
    program_->process().signal(SIGKILL);
    ASSERT_TRUE(program_->process().waitForExit(5s));
  }
  ProgramRun second(session_, Settings(2, 0, 2));
  if (c.firstCrashed) {
    ShownRow row;
    EXPECT_TRUE(FindRow(d(), second, 1, row));
    EXPECT_TRUE(second.process().running()) << second.log();
    return;
  }
  EXPECT_EQ(second.process().waitForExit(5s), std::optional<int>(0)) << second.log();
  EXPECT_EQ(second.log(), "quillomby: Quillomby is already running on this display\n");
  EXPECT_TRUE(program_->process().running());
  EXPECT_THAT(program_->windows(), UnorderedElementsAre(row_.windows.band, row_.windows.sky));
}

INSTANTIATE_TEST_SUITE_P(Desktop, SecondStart,
                         ::testing::Values(SecondStartCase{"first_runs", false},
                                           SecondStartCase{"first_crashed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xtest
