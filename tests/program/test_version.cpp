// The version dialog, opened from the settings menu.
#include "program_fixture.h"

#include "ui/frm_Version.h"

using namespace qtest;

namespace {

using Kind = desktop::DialogControl::Kind;

// Each test starts from a program that is already running. What a test sees of the open dialog it
// gathers inside the script passed to open(), because the script has run by the time open()
// returns.
class VersionTest : public ProgramTest {
 public:
  void SetUp() override { ASSERT_TRUE(start()); }
  // Opens the dialog from the pop-up menu; `script` answers it while it is open.
  bool open(HeadlessDesktop::DialogScript script) {
    // Both answers are queued before the click, since the single deliver() below carries the click
    // through the menu and the dialog. Queued later, they would come too late for it.
    desk_.answerDialog(std::move(script));
    desk_.answerPopupMenu(HeadlessDesktop::choose({"バージョン情報"}));
    desk_.queueMouseDown(band(), desktop::MouseButton::Right, personPoint(0));
    return deliver();
  }
};

// Stacking order is sampled inside the script, as it holds only while the dialog is up. The
// window's record can still be read after Enter has closed it.
TEST_F(VersionTest, ShowsItsControlsInOrderAndStandsOnTop) {
  desktop::WindowId shown = 0;
  bool topMost = false;
  ASSERT_TRUE(open([&](desktop::WindowId w) {
    shown = w;
    topMost = desk_.stacking().back() == w;
    desk_.pressEnter(w);
  }));
  ASSERT_NE(shown, 0u);
  EXPECT_TRUE(topMost) << "the dialog joins the top-most band above the game's windows";
  const auto& record = window(shown);
  EXPECT_EQ(record.kind, desktop::WindowKind::Dialog);
  ASSERT_TRUE(record.dialog.has_value());
  const desktop::Dialog& d = *record.dialog;
  EXPECT_EQ(d.caption, "バージョン情報");
  EXPECT_EQ(d.clientWidth, 263);  // 3945 twips
  EXPECT_EQ(d.clientHeight, 75);  // 1125 twips

  struct Expected {
    Kind kind;
    desktop::Rect bounds;
    const char* text;
  };
  // Bounds are left, top, right, bottom in pixels, so the button is 53 x 23. The lines run past
  // both sides of the 263-pixel client area. The order counts: the checks after the loop pick
  // controls by index.
  const std::vector<Expected> expected = {
      {Kind::Button, {205, 8, 258, 31}, "OK"},
      {Kind::Label, {56, 16, 201, 35}, "Quillomby"},
      {Kind::Label, {101, 35, 202, 54}, "Version 1.0.0"},
      {Kind::Line, {-9, 58, 689, 58}, ""},
      {Kind::Line, {-3, 59, 689, 59}, ""},
      {Kind::Line, {-4, 58, 689, 58}, ""},
      {Kind::Label, {52, 62, 237, 77}, nullptr},
      {Kind::Image, {8, 16, 40, 48}, ""},
  };
  // Fatal on a mismatch, because the loop indexes both lists by the expected length.
  ASSERT_EQ(d.controls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.controls[i].kind, expected[i].kind);
    EXPECT_EQ(d.controls[i].bounds, expected[i].bounds);
    // A null text skips the comparison, while "" demands an empty text.
    if (expected[i].text) {
      EXPECT_EQ(d.controls[i].text, expected[i].text);
    }
  }
  EXPECT_TRUE(d.controls[0].isDefault);
  EXPECT_FALSE(d.controls[6].text.empty()) << "a credit line";
  EXPECT_EQ(d.controls[1].fonts, (std::vector<std::string>{"ＭＳ Ｐ明朝", "MS PMincho", "IPAPMincho"}));
  EXPECT_TRUE(d.controls[1].bold);
  EXPECT_DOUBLE_EQ(d.controls[1].points, 11.25);
  EXPECT_EQ(d.controls[2].fonts.front(), "Times New Roman");
  EXPECT_EQ(d.controls[2].fonts.back(), "Liberation Serif");
  EXPECT_EQ(d.controls[3].colour, 0xFFFFFFu);
  EXPECT_FALSE(d.controls[4].colour.has_value()) << "the window-text colour";
  EXPECT_EQ(d.controls[4].lineWidth, 2);
  EXPECT_EQ(d.controls[5].colour, 0xFFFFFFu);
}

struct CloseCase {
  const char* name;
  void (HeadlessDesktop::*answer)(desktop::WindowId);
  bool closes;
};

class VersionClosing : public VersionTest, public ::testing::WithParamInterface<CloseCase> {};

// The Escape case returns from its script with the dialog still up, which counts as one left open.
// Even then open() succeeds and the form ends up unloaded.
TEST_P(VersionClosing, EnterAndTheCloseBoxCloseItEscapeDoesNot) {
  bool closedInScript = false;
  ASSERT_TRUE(open([&](desktop::WindowId w) {
    (desk_.*GetParam().answer)(w);
    // Read before the script returns, so that only the key or click itself can account for the
    // closing.
    closedInScript = window(w).destroyed;
  }));
  EXPECT_EQ(closedInScript, GetParam().closes);
  EXPECT_EQ(desk_.dialogsLeftOpen(), GetParam().closes ? 0u : 1u);
  EXPECT_FALSE(frm_Version.loaded()) << "nothing of the dialog survives";
  // The one shape comes from the set-up at program start; another set-up would add a second.
  EXPECT_EQ(window(sky()).shapes.size(), 1u) << "no set-up follows";
}

INSTANTIATE_TEST_SUITE_P(Keys, VersionClosing,
                         ::testing::Values(CloseCase{"Enter", &HeadlessDesktop::pressEnter, true},
                                           CloseCase{"CloseBox", &HeadlessDesktop::clickCloseBox, true},
                                           CloseCase{"Escape", &HeadlessDesktop::pressEscape, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VersionTest, EveryOpeningIsAFreshDialog) {
  desktop::WindowId first = 0, second = 0;
  ASSERT_TRUE(open([&](desktop::WindowId w) {
    first = w;
    // If the form were kept between openings, this caption would carry over into the second one.
    frm_Version->Label1.Caption = "changed while open";
    desk_.clickButton(w, "OK");
  }));
  std::string credit;
  bool topMost = false;
  ASSERT_TRUE(open([&](desktop::WindowId w) {
    second = w;
    credit = window(w).dialog->controls[6].text;
    topMost = desk_.stacking().back() == w;
    desk_.pressEnter(w);
  }));
  EXPECT_NE(first, second);
  EXPECT_NE(credit, "changed while open");
  EXPECT_TRUE(topMost);
  EXPECT_EQ(desk_.modalDialogs().size(), 2u);
}

TEST_F(VersionTest, TicksGoOnWhileItIsOpen) {
  clickPerson(0);
  ASSERT_TRUE(deliver());
  int speedBefore = 0, speedAfter = 0;
  ASSERT_TRUE(open([&](desktop::WindowId w) {
    speedBefore = form1().TubSpeed[4];
    desk_.advance(500);
    speedAfter = form1().TubSpeed[4];
    desk_.pressEnter(w);
  }));
  // 500 ms at 50 ms a tick is 10 ticks, and a waiting person's TubSpeed grows by 1 per tick.
  // Person 4 must still be waiting: a falling tub would gain 5 per tick.
  EXPECT_EQ(speedAfter, speedBefore + 10);
}

}  // namespace
