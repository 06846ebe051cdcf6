// The settings menu opened by a right press on a person: the choices, what they write, what they
// set up, and quitting and closing.
#include "program_fixture.h"

using namespace qtest;

namespace {

using Entries = std::vector<desktop::MenuEntry>;

// Drives the program's settings menu from outside: each test writes a settings file, scripts the
// random draws, starts the program and then queues presses on the headless desktop. The answer to
// a pop-up is set before the press that opens it, because the menu opens and is answered while the
// queued events are being delivered. Tests then read the recorded pop-ups, the form's fields, the
// window shapes and the settings file. The count of shapes given to the sky window shows whether a
// choice set the game up again.
class MenuTest : public ProgramTest {
 public:
  // The draws are scripted before the start because the first set-up already uses them: the first
  // gives the jitter of the count, the next the dodger. With 0.5 the jitter is 0, so COUNT=1 gives
  // exactly 5 people. Empty settings leave the folder without a settings file.
  void startWith(const std::string& settings, std::vector<float> draws = {0.5f, 0.95f}) {
    if (!settings.empty()) writeSettings(settings);
    runtime_->scriptRandom(std::move(draws));
    ASSERT_TRUE(start());
  }
  // A right press on person 0 that picks the entry reached by the captions (none: closes it).
  bool choose(std::vector<std::string> captions, desktop::ShiftState shift = 0) {
    // The answer has to be waiting before the press, since the pop-up opens inside deliver(). The
    // result is false when the program ended there, as it does on the quit entry.
    desk_.answerPopupMenu(HeadlessDesktop::choose(std::move(captions)));
    desk_.queueMouseDown(band(), desktop::MouseButton::Right, personPoint(0), shift);
    desk_.queueMouseUp(band(), desktop::MouseButton::Right, personPoint(0), shift);
    return deliver();
  }
  // Counts set-ups only while no game runs, since a game's frames can reshape the sky too. During
  // a game, compare two readings with no clock movement between them.
  std::size_t setups() { return window(sky()).shapes.size(); }
  // Returns a reference into the given entries, so they must outlive it. A missing caption throws,
  // which fails the test at once.
  const desktop::MenuEntry& entry(const Entries& entries, const std::string& caption) {
    for (const auto& e : entries)
      if (e.caption == caption) return e;
    throw std::runtime_error("no entry " + caption);
  }
  // Gives the first checked index, or -1 when none is checked; a second checked item would go
  // unnoticed.
  int checked(const Entries& entries, const std::string& submenu) {
    const auto& sub = entry(entries, submenu).children;
    for (std::size_t i = 0; i < sub.size(); ++i)
      if (sub[i].checked) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(MenuTest, PopupShowsTheTreeAtThePointerWithTheChoicesChecked) {
  startWith("[DATA]\nCOUNT=2\nFALL=1\nCOLOR=2\n", {0.5f, 0.95f});
  // The pointer is put away from the pressed point, so the position check can tell which of the
  // two the pop-up follows.
  desk_.setPointer({400, 590});
  ASSERT_TRUE(choose({}));
  ASSERT_EQ(desk_.popupMenus().size(), 1u);
  EXPECT_EQ(desk_.popupPositions()[0], (desktop::Point{400, 590}));
  const Entries& menu = desk_.popupMenus()[0];
  std::vector<std::string> captions;
  for (const auto& e : menu) captions.push_back(e.caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"人の色", "何人？", "落ちかた", "-", "バージョン情報", "-", "終了"}));
  std::vector<std::string> counts;
  for (const auto& e : entry(menu, "何人？").children) counts.push_back(e.caption);
  EXPECT_EQ(counts, (std::vector<std::string>{"独り", "５人くらい", "１０人くらい", "２５人くらい"}));
  EXPECT_EQ(entry(menu, "人の色").children.size(), 3u);
  EXPECT_EQ(checked(menu, "人の色"), 2);
  EXPECT_EQ(checked(menu, "何人？"), 2);
  EXPECT_EQ(checked(menu, "落ちかた"), 1);
  EXPECT_EQ(setups(), 1u) << "closing the pop-up without a choice sets up nothing";
}

TEST_F(MenuTest, OnlyTheRightButtonOpensIt) {
  startWith("");
  desk_.queueMouseDown(band(), desktop::MouseButton::Middle, personPoint(0));
  desk_.queueMouseUp(band(), desktop::MouseButton::Middle, personPoint(0));
  // The same button on the sky window must open nothing either: only a press on the band does.
  desk_.queueMouseDown(sky(), desktop::MouseButton::Right, {10, 10});
  ASSERT_TRUE(deliver());
  EXPECT_TRUE(desk_.popupMenus().empty());
  EXPECT_EQ(form1().PersonState[0], "wait") << "a middle click starts no game";
  ASSERT_TRUE(choose({}, 1 | 2 | 4));  // Shift, Ctrl and Alt held
  EXPECT_EQ(desk_.popupMenus().size(), 1u);
  EXPECT_EQ(form1().PersonState[0], "wait") << "a right press starts no game";
}

// The value takes the place of a single character in the expected file, so the key's starting
// value must be one digit.
struct WriteCase {
  const char* name;
  std::vector<std::string> path;
  const char* key;
  const char* value;
};

class MenuWrites : public MenuTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(MenuWrites, EachChoiceIsSavedAtOnceBesideOtherData) {
  const WriteCase& c = GetParam();
  startWith("; kept\r\n[Other]\r\nCOUNT=9\r\n[DATA]\r\nCOUNT=1\r\nFALL=0\r\nCOLOR=0\r\n");
  ASSERT_TRUE(choose(c.path));
  std::string expected = "; kept\r\n[Other]\r\nCOUNT=9\r\n[DATA]\r\nCOUNT=1\r\nFALL=0\r\nCOLOR=0\r\n";
  const std::string line = std::string(c.key) + "=";
  // The search starts at [DATA] because [Other] holds a COUNT of its own. For TenPeople it passes
  // COUNT=9 and turns COUNT=1 into COUNT=2, leaving every other byte, line endings included, as it
  // was.
  const auto at = expected.find(line, expected.find("[DATA]"));
  expected.replace(at + line.size(), 1, c.value);
  EXPECT_EQ(readSettings(), expected);
}

// Each case picks a value other than the starting 1, 0 and 0, so an unsaved choice would show.
INSTANTIATE_TEST_SUITE_P(Choices, MenuWrites,
                         ::testing::Values(WriteCase{"TenPeople", {"何人？", "１０人くらい"}, "COUNT", "2"},
                                           WriteCase{"OnePerson", {"何人？", "独り"}, "COUNT", "0"},
                                           WriteCase{"AtRandom", {"落ちかた", "てきとう"}, "FALL", "1"},
                                           WriteCase{"Red", {"人の色", "赤"}, "COLOR", "2"},
                                           WriteCase{"Grey", {"人の色", "灰"}, "COLOR", "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, NewCountDrawsAJitterAndSetsUpOnce) {
  startWith("[DATA]\nCOUNT=1\n", {0.5f, 0.95f, /* new jitter */ 0.99f, /* dodger */ 0.95f});
  ASSERT_EQ(form1().PeopleCount, 5);
  ASSERT_TRUE(choose({"何人？", "１０人くらい"}));
  // The draw of 0.99 gives a jitter of 1, so the base of 10 becomes 11 people. The two set-ups are
  // the one at the start and the one for this choice.
  EXPECT_EQ(form1().CountJitter, 1);
  EXPECT_EQ(form1().PeopleCount, 11);
  EXPECT_EQ(form1().AppliedCount, 2);
  EXPECT_EQ(setups(), 2u);
  EXPECT_EQ(pixelsOf(window(band()).shape), expectedBand(std::vector<int>(11, 0)));
}

TEST_F(MenuTest, NewFallOrderKeepsTheJitter) {
  startWith("[DATA]\nCOUNT=2\n", {0.0f, 0.95f, /* dodger */ 0.95f});
  // The draw of 0.0 gives a jitter of -1: 10 - 1 = 9. The same 9 after the choice shows that the
  // row was not counted anew.
  ASSERT_EQ(form1().PeopleCount, 9);
  runtime_->scriptRandom({0.95f, 0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
  ASSERT_TRUE(choose({"落ちかた", "てきとう"}));
  EXPECT_EQ(form1().CountJitter, -1);
  EXPECT_EQ(form1().PeopleCount, 9);
  EXPECT_EQ(form1().AppliedFall, 1);
  EXPECT_EQ(setups(), 2u);
  EXPECT_EQ(form1().DropDelay[8], 30 + 7 * 10) << "a new, random drop schedule";
}

TEST_F(MenuTest, ChoosingTheCheckedItemAgainSetsUpNothing) {
  startWith("[DATA]\nCOUNT=1\nFALL=0\n");
  const int jitter = form1().CountJitter;
  ASSERT_TRUE(choose({"何人？", "５人くらい"}));
  ASSERT_TRUE(choose({"落ちかた", "ならんで"}));
  ASSERT_TRUE(choose({"人の色", "黒"}));
  EXPECT_EQ(setups(), 1u);
  EXPECT_EQ(form1().CountJitter, jitter);
  // The colour is written though it was already checked: the file had no COLOR line and gains one.
  // Choosing a checked item skips the set-up, not the save.
  EXPECT_EQ(readSettings(), "[DATA]\nCOUNT=1\nFALL=0\nCOLOR=0\n");
}

TEST_F(MenuTest, DuringAGameOnlyColourVersionAndQuitWork) {
  startWith("[DATA]\nCOUNT=1\n");
  clickPerson(0);
  ASSERT_TRUE(deliver());
  // Forty steps of 50 ms, one tick each, take the game two seconds in.
  for (int k = 0; k < 40; ++k) ASSERT_TRUE(advance(50));
  ASSERT_TRUE(choose({"何人？", "２５人くらい"}));
  const Entries& menu = desk_.popupMenus().back();
  EXPECT_FALSE(entry(menu, "何人？").enabled);
  EXPECT_FALSE(entry(menu, "落ちかた").enabled);
  EXPECT_TRUE(entry(menu, "人の色").enabled);
  EXPECT_TRUE(entry(menu, "バージョン情報").enabled);
  EXPECT_TRUE(entry(menu, "終了").enabled);
  EXPECT_EQ(form1().PeopleCount, 5);

  const int speed = form1().TubSpeed[4];
  const std::size_t frames = setups();
  ASSERT_TRUE(choose({"人の色", "赤"}));
  EXPECT_EQ(form1().BackColor.get(), win32::RGB(128, 0, 0));
  // The mask drops the top byte. Red sits in the high byte of the image's pixels but in the low
  // byte of a COLORREF, hence 0x800000 for RGB(128, 0, 0).
  EXPECT_EQ(window(band()).image.pixels[0] & 0xFFFFFF, 0x800000u) << "every person turns red at once";
  EXPECT_TRUE(form1().Timer1.Enabled) << "the game goes on";
  EXPECT_EQ(setups(), frames) << "nothing is set up";
  ASSERT_TRUE(advance(50));
  EXPECT_EQ(form1().TubSpeed[4], speed + 1);
}

TEST_F(MenuTest, TicksGoOnWhileThePopupIsOpen) {
  startWith("[DATA]\nCOUNT=1\n");
  clickPerson(0);
  ASSERT_TRUE(deliver());
  int before = 0, after = 0;
  // This answer runs while the pop-up is still open, so moving the clock here shows whether ticks
  // arrive meanwhile. At 50 ms a tick, 1000 ms adds 20 to the tub's speed; returning no value
  // closes the menu without a choice.
  desk_.answerPopupMenu([&](const Entries&) -> std::optional<int> {
    before = form1().TubSpeed[4];
    desk_.advance(1000);
    after = form1().TubSpeed[4];
    return std::nullopt;
  });
  desk_.queueMouseDown(band(), desktop::MouseButton::Right, personPoint(0));
  ASSERT_TRUE(deliver());
  EXPECT_EQ(after, before + 20);
}

TEST_F(MenuTest, ChoicesAreEnabledAgainAfterPlayingAgain) {
  startWith("[DATA]\nCOUNT=0\n", {0.5f, 0.95f});
  clickPerson(0);
  ASSERT_TRUE(deliver());
  // Set before the clock moves, as the question comes up inside a tick when the only person's game
  // ends.
  desk_.answerMessageBox(desktop::Answer::Yes);
  while (desk_.messageBoxes().empty()) ASSERT_TRUE(advance(50));
  ASSERT_TRUE(choose({"何人？", "２５人くらい"}));
  EXPECT_TRUE(desk_.popupMenus().back()[1].enabled);
  // No jitter is scripted for this set-up, so the least possible count is 25 - 1 = 24.
  EXPECT_GE(form1().PeopleCount, 24);
}

TEST_F(MenuTest, QuitEndsInsideThePopupKeepingTheSavedChoices) {
  startWith("[DATA]\nCOUNT=1\n");
  ASSERT_TRUE(choose({"人の色", "灰"}));
  desk_.answerPopupMenu(HeadlessDesktop::choose({"終了"}));
  desk_.queueMouseDown(band(), desktop::MouseButton::Right, personPoint(0));
  // Queued behind the press that quits, so it would run only if delivery went on after the end.
  desk_.queueCall([] { ADD_FAILURE() << "an event ran after the end"; });
  EXPECT_FALSE(deliver());
  EXPECT_TRUE(desk_.ended());
  EXPECT_EQ(desk_.exitStatus(), 0);
  EXPECT_TRUE(desk_.windowIds().empty());
  EXPECT_TRUE(desk_.messageBoxes().empty()) << "no question is asked";
  EXPECT_EQ(readSettings(), "[DATA]\nCOUNT=1\nCOLOR=1\n");
}

struct CloseCase {
  const char* name;
  bool band;  // the band window, or (false) the whole session
};

class Closing : public MenuTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(Closing, EndsTheProgramWithEveryWindowGone) {
  startWith("[DATA]\nCOUNT=1\n");
  clickPerson(0);
  ASSERT_TRUE(deliver());
  ASSERT_TRUE(advance(500));
  // A window id of 0 stands for the whole session. Either way a game is under way, and the close
  // must neither wait for it nor touch the settings file.
  desk_.queueClose(GetParam().band ? band() : 0);
  EXPECT_FALSE(deliver());
  EXPECT_TRUE(desk_.ended());
  EXPECT_EQ(desk_.exitStatus(), 0);
  EXPECT_TRUE(desk_.windowIds().empty());
  EXPECT_EQ(readSettings(), "[DATA]\nCOUNT=1\n");
}

INSTANTIATE_TEST_SUITE_P(Ways, Closing,
                         ::testing::Values(CloseCase{"BandWindow", true}, CloseCase{"SessionEnds", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, RightPressDuringASetupIsDropped) {
  startWith("[DATA]\nCOUNT=1\n");
  desk_.answerPopupMenu(HeadlessDesktop::choose({"何人？", "２５人くらい"}));
  desk_.queueMouseDown(band(), desktop::MouseButton::Right, personPoint(0));
  // Called directly with the press already queued, so the press meets a set-up in progress. Were
  // it accepted, the waiting answer would change the count halfway and the sky could be left with
  // a partial frame.
  form1().SetupGame();
  EXPECT_TRUE(desk_.popupMenus().empty());
  EXPECT_EQ(pixelsOf(window(sky()).shape), expectedSky()) << "the sky keeps a whole frame";
  EXPECT_TRUE(window(sky()).shape.has_value());
}

}  // namespace
