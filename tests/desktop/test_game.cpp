// Playing on a real X desktop: a click starts the game without taking the focus, the message
// box at its end takes the keyboard, and the pop-up menu is driven by keys.
#include "desktop_fixture.h"

namespace xtest {
namespace {

constexpr std::uint32_t kGrey = 0xC8C8C8;  // colour choice 1

class Game : public ::testing::Test {
 protected:
  XSession session_;
  Display* d() const { return session_.display(); }
};

// The tub falls after a left click on the person while another window keeps the focus; at the
// end, with the tub gone from the sky, "もう一回する？" stands above the windows with the focus,
// and Enter (Yes) sets up a new game.
TEST_F(Game, AClickStartsItAndEnterAtTheEndStartsTheNext) {
  ProgramRun program(session_, Settings(0, 0, 2));  // count choice 0: one person
  ShownRow row;
  ASSERT_TRUE(FindRow(d(), program, 1, row));
  ASSERT_EQ(row.people, 1);
  PlainWindow focused(d(), {40, 40, 300, 200}, 0x404040);
  ASSERT_TRUE(focused.waitUntilManaged());
  if (FocusWindow(d()) != focused.id()) XSetInputFocus(d(), focused.id(), RevertToParent, CurrentTime);
  ASSERT_TRUE(WaitFor([&] { return FocusWindow(d()) == focused.id(); }));

  const RowLayout layout(row.people, row.sky.width, row.sky.height);
  const Mask atRest = layout.sky(1);
  const auto [x, y] = layout.band(1).pointInRow(16);
  Click(d(), row.band.x + x, row.band.y + y);
  ASSERT_TRUE(WaitFor([&] { return WindowShapeMask(d(), row.windows.sky) != atRest; }))
      << "the tub never fell:\n" << program.log();
  // i3 focuses a clicked window whatever its input hint, unless it announces WM_TAKE_FOCUS (as
  // RowWithoutFocus says).
  if (session_.windowManager() != "i3") {
    EXPECT_EQ(FocusWindow(d()), focused.id()) << "a sprite window took the focus";
  }

  const auto box = program.waitForTitled("Quillomby", 30s);
  ASSERT_TRUE(box) << "no message box at the end of the game:\n" << program.log();
  EXPECT_GT(StackIndex(d(), *box), StackIndex(d(), row.windows.band));
  EXPECT_GT(StackIndex(d(), *box), StackIndex(d(), row.windows.sky));
  EXPECT_TRUE(WaitFor([&] { return FocusWindow(d()) == *box; })) << "the message box has no focus";
  // The tub has left the screen: the sky is shaped to nothing, not shown whole.
  const auto sky = BoundingShape(d(), row.windows.sky);
  ASSERT_TRUE(sky);
  EXPECT_TRUE(sky->empty());
  WritePng(Screenshot(d()), ArtifactPath("ask-again.png"));

  PressKey(d(), "Return");
  EXPECT_TRUE(WaitFor([&] { return program.windows().size() == 2; })) << "the message box stayed";
  // A finished game leaves the tub's fall at its landing height, 6 pixels above the band, and
  // the next game's tubs start that far down.
  EXPECT_TRUE(ShapeBecomes(d(), row.windows.sky, layout.skyWithTubsAt(6, 1)));
  EXPECT_TRUE(program.process().running());
}

// No at the end of a game: the closing message, then the process leaves with status 0 and no
// window of it is left.
TEST_F(Game, NoAtTheEndShowsTheClosingMessageAndEndsTheProgram) {
  ProgramRun program(session_, Settings(0, 0, 0));
  ShownRow row;
  ASSERT_TRUE(FindRow(d(), program, 1, row));
  const RowLayout layout(row.people, row.sky.width, row.sky.height);
  const auto [x, y] = layout.band(1).pointInRow(16);
  Click(d(), row.band.x + x, row.band.y + y);
  const auto question = program.waitForTitled("Quillomby", 30s);
  ASSERT_TRUE(question) << "no question at the end of the game:\n" << program.log();
  ASSERT_TRUE(WaitFor([&] { return FocusWindow(d()) == *question; }));
  // Tab moves the focus from Yes to No; Return presses the focused button.
  PressKey(d(), "Tab");
  PressKey(d(), "Return");
  ASSERT_TRUE(WaitFor([&] {
    const auto box = program.waitForTitled("Quillomby", 100ms);
    return box && *box != *question;
  })) << "no closing message:\n" << program.log();
  EXPECT_TRUE(program.process().running()) << "the program ended before the closing message was answered";
  const auto closing = program.waitForTitled("Quillomby", 1s);
  ASSERT_TRUE(closing);
  ASSERT_TRUE(WaitFor([&] { return FocusWindow(d()) == *closing; }));
  PressKey(d(), "Return");
  EXPECT_EQ(program.process().waitForExit(10s), std::optional<int>(0)) << program.log();
  EXPECT_TRUE(program.windows().empty());
}

// A right press on a person opens the menu; arrow keys and Enter choose "灰" in "人の色", which
// repaints the people grey and saves the choice.
TEST_F(Game, TheMenuTakesKeysAndAColourChoiceRepaintsThePeople) {
  ProgramRun program(session_, Settings(2, 0, 2));
  ShownRow row;
  ASSERT_TRUE(FindRow(d(), program, 1, row));
  PlainWindow focused(d(), {40, 40, 300, 200}, 0x404040);
  ASSERT_TRUE(focused.waitUntilManaged());
  focused.focus();
  const Mask band = RowLayout(row.people, row.sky.width, row.sky.height).band(1);
  const auto [x, y] = band.pointInRow(16);
  ClickAtRest(d(), row.band.x + x, row.band.y + y, 3);

  // Keys go to the menu once it holds the keyboard.
  ASSERT_TRUE(WaitFor([&] { return program.popups().size() == 1 && focused.keyboardTaken(); }))
      << "no menu took the keyboard:\n" << program.log();
  PressKey(d(), "Down");   // 人の色
  PressKey(d(), "Right");  // its submenu, on 黒
  ASSERT_TRUE(WaitFor([&] { return program.popups().size() == 2; })) << "the submenu did not open";
  WritePng(Screenshot(d()), ArtifactPath("menu.png"));
  PressKey(d(), "Down");  // 灰
  PressKey(d(), "Return");

  EXPECT_TRUE(WaitFor([&] { return program.popups().empty(); }));
  EXPECT_TRUE(WaitFor([&] { return ReadText(program.settingsFile()).find("COLOR=1") != std::string::npos; }))
      << ReadText(program.settingsFile());
  EXPECT_TRUE(PeopleTurn(d(), row, band, kGrey));
}

}  // namespace
}  // namespace xtest
