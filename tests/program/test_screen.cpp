// The usable screen changes under the program: a panel comes, goes or grows, or the display is
// resized. A waiting row is set up again for the new screen; a game goes on on it and ends on its
// new height; a change inside a set-up or inside the end-of-game box is not lost.
#include "program_fixture.h"

using namespace qtest;

namespace {

constexpr int kTick = 50;
constexpr desktop::Screen kStart{800, 600, 15, 15, 20};

desktop::Screen Sized(int width, int height) { return {width, height, 15, 15, 20}; }

struct ScreenCase {
  const char* name;
  desktop::Screen screen;
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

const ScreenCase kChanges[] = {
    {"panel_takes_40_rows", Sized(800, 560)},
    {"panel_takes_60_columns", Sized(740, 600)},
    {"display_shrinks", Sized(640, 480)},
    {"display_grows", Sized(1920, 1080)},
};

class ScreenChange : public ProgramTest {
 public:
  // Five people in line, nobody dodging.
  void startFive() {
    runtime_->scriptRandom({0.5f, 0.95f});
    ASSERT_TRUE(start());
    ASSERT_EQ(form1().PeopleCount, 5);
  }
  void startGame() {
    startFive();
    clickPerson(2);
    ASSERT_TRUE(deliver());
    ASSERT_TRUE(form1().Timer1.Enabled);
  }

  // Both windows stand on the screen `s`: the band along its bottom, the sky over all of it.
  ::testing::AssertionResult rowStandsOn(const desktop::Screen& s) {
    const desktop::Rect band = window(this->band()).geometry, sky = window(this->sky()).geometry;
    const desktop::Rect bandWanted{0, s.height - 32, s.width, s.height}, skyWanted{0, 0, s.width, s.height};
    if (band == bandWanted && sky == skyWanted) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "band " << band.left << "," << band.top << "-" << band.right << ","
                                         << band.bottom << " and sky " << sky.right << "x" << sky.bottom
                                         << " on a screen of " << s.width << "x" << s.height;
  }
  // The row drawn as a fresh set-up draws it on the screen `s`: standing people centred along
  // the band, every tub at its start height.
  void expectFreshRowOn(const desktop::Screen& s) {
    EXPECT_TRUE(rowStandsOn(s));
    EXPECT_EQ(form1().PersonState[0], "wait");
    EXPECT_EQ(form1().BandTop, (s.height - 32) * 15);
    EXPECT_EQ(form1().RowLeft, (s.width * 15 - form1().PeopleCount * 450) / 2);
    EXPECT_EQ(pixelsOf(window(band()).shape), expectedBand(std::vector<int>(form1().PeopleCount, 0)));
    EXPECT_EQ(pixelsOf(window(sky()).shape), expectedSky());
    for (int i = 0; i < form1().PeopleCount; ++i) EXPECT_EQ(form1().TubFallY[i], form1().TubStartY);
  }
};

class WaitingRow : public ScreenChange, public ::testing::WithParamInterface<ScreenCase> {};

// The row is set up again for the new screen with the same choices: the same number of people
// (no new jitter), the same colour, and a click starts a game on it.
TEST_P(WaitingRow, IsSetUpAgainForTheNewScreen) {
  const desktop::Screen s = GetParam().screen;
  startFive();
  const std::int32_t jitter = form1().CountJitter;
  const auto colour = form1().BackColor.get();
  desk_.queueScreenChange(s);
  ASSERT_TRUE(deliver());
  expectFreshRowOn(s);
  EXPECT_EQ(form1().PeopleCount, 5);
  EXPECT_EQ(form1().CountJitter, jitter);
  EXPECT_EQ(form1().BackColor.get(), colour);
  EXPECT_TRUE(frmMenu->mp.Enabled);
  EXPECT_EQ(runtime_->system().liveObjects(win32::ObjectKind::Region), 2u);

  clickPerson(0);
  ASSERT_TRUE(deliver());
  EXPECT_TRUE(form1().Timer1.Enabled);
}

class RunningGame : public ScreenChange, public ::testing::WithParamInterface<ScreenCase> {};

// The next tick puts both windows on the new screen and every tick after it keeps them there;
// the tubs land on the band's new top, and the game ends when the last tub has left the new
// bottom, with the usual question.
TEST_P(RunningGame, GoesOnOnTheNewScreenToItsEnd) {
  const desktop::Screen s = GetParam().screen;
  startGame();
  for (int t = 0; t < 40; ++t) ASSERT_TRUE(advance(kTick));  // the first tub falls
  ASSERT_EQ(form1().PersonState[0], "fall");
  desk_.queueScreenChange(s);
  ASSERT_TRUE(deliver());
  EXPECT_TRUE(form1().Timer1.Enabled) << "the game goes on";

  const int landing = (s.height - 32 - 6) * 15;
  std::vector<int> landedAt(5, -1);
  bool asked = false;
  desk_.answerMessageBox([&](const desktop::headless::MessageBoxRecord& box) {
    asked = box.text == "もう一回する？";
    // The end comes when the last tub has left the new screen's bottom.
    EXPECT_GT(form1().TubY[form1().LastDropIndex], s.height * 15);
    return desktop::Answer::No;
  });
  int ticks = 0;
  while (advance(kTick) && ++ticks < 2000) {
    ASSERT_TRUE(rowStandsOn(s)) << "after tick " << ticks;
    ASSERT_EQ(form1().BandTop, (s.height - 32) * 15);
    for (int i = 0; i < 5; ++i)
      if (landedAt[i] < 0 && form1().PersonState[i] == "hit") landedAt[i] = form1().TubFallY[i];
    EXPECT_EQ(pixelsOf(window(sky()).shape), expectedSky()) << "after tick " << ticks;
  }
  EXPECT_TRUE(asked);
  EXPECT_TRUE(desk_.ended());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(landedAt[i], landing) << "tub " << i;
}

INSTANTIATE_TEST_SUITE_P(Screens, WaitingRow, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Screens, RunningGame, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// The people move with the band's new centre: on a narrower screen the row stays on it.
TEST_F(ScreenChange, GameRecentresThePeopleOnTheNewWidth) {
  startGame();
  const desktop::Screen s = Sized(300, 600);
  desk_.queueScreenChange(s);
  ASSERT_TRUE(deliver());
  ASSERT_TRUE(advance(kTick));
  const int left = (300 * 15 - 5 * 450) / 2;
  EXPECT_EQ(form1().RowLeft, left);
  EXPECT_EQ(pixelsOf(window(band()).shape), expectedBand(std::vector<int>(5, 0)));
}

// A change that comes through the set-up's own message processing, after the set-up has read
// the screen, sets the row up once more when that set-up is done.
TEST_F(ScreenChange, DuringTheFirstSetUpIsFollowedWhenItEnds) {
  const desktop::Screen s = Sized(1024, 700);
  desk_.queueInsideHandler([&] { desk_.changeScreenNow(s); });
  runtime_->scriptRandom({0.5f, 0.95f, 0.95f});
  ASSERT_TRUE(start());
  ASSERT_EQ(desk_.queuedEvents(), 0u);
  expectFreshRowOn(s);
  EXPECT_FALSE(form1().SettingUp());
  EXPECT_EQ(runtime_->system().liveObjects(win32::ObjectKind::Region), 2u);
}

// A change inside a tick's message processing: that tick's frame is for the old screen, and the
// next tick follows the new one.
TEST_F(ScreenChange, InsideATickIsFollowedByTheNextTick) {
  startGame();
  ASSERT_TRUE(advance(kTick));
  const desktop::Screen s = Sized(700, 500);
  desk_.queueInsideHandler([&] { desk_.changeScreenNow(s); });
  ASSERT_TRUE(advance(kTick));  // the change arrives inside this tick
  EXPECT_TRUE(rowStandsOn(kStart)) << "this tick's frame was drawn for the old screen";
  ASSERT_TRUE(advance(kTick));
  EXPECT_TRUE(rowStandsOn(s));
}

// The same as during the first set-up, for the set-up after a Yes.
TEST_F(ScreenChange, DuringTheSetUpAfterYesIsFollowedWhenItEnds) {
  startGame();
  const desktop::Screen s = Sized(900, 650);
  desk_.answerMessageBox([&](const auto&) {
    desk_.queueInsideHandler([&] { desk_.changeScreenNow(s); });  // reaches the set-up that follows
    return desktop::Answer::Yes;
  });
  for (int k = 0; k < 2000 && desk_.messageBoxes().empty(); ++k) ASSERT_TRUE(advance(kTick));
  ASSERT_EQ(desk_.messageBoxes().size(), 1u);
  expectFreshRowOn(s);
  EXPECT_FALSE(form1().Timer1.Enabled);
}

// While "もう一回する？" is open no game runs: the row is set up for the new screen at once, and
// the answer Yes sets it up once more, No ends the program as before.
class EndQuestion : public ScreenChange, public ::testing::WithParamInterface<desktop::Answer> {};

TEST_P(EndQuestion, ScreenChangeSetsTheRowUpAtOnce) {
  const desktop::Answer answer = GetParam();
  startGame();
  const desktop::Screen s = Sized(1280, 720);
  bool placedInside = false;
  desk_.answerMessageBox([&](const auto&) {
    desk_.changeScreenNow(s);
    placedInside = rowStandsOn(s) && form1().PersonState[0] == "wait" && !form1().Timer1.Enabled;
    return answer;
  });
  bool running = true;
  for (int k = 0; k < 2000 && running && desk_.messageBoxes().empty(); ++k) running = advance(kTick);
  EXPECT_TRUE(placedInside);
  if (answer == desktop::Answer::Yes) {
    ASSERT_TRUE(running);
    expectFreshRowOn(s);
  } else {
    EXPECT_TRUE(desk_.ended());
    ASSERT_EQ(desk_.messageBoxes().size(), 2u);
    EXPECT_EQ(desk_.messageBoxes().back().text, "おしまい！！");
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, EndQuestion, ::testing::Values(desktop::Answer::Yes, desktop::Answer::No),
                         [](const auto& info) { return std::string(info.param == desktop::Answer::Yes ? "Yes" : "No"); });

}  // namespace
