// A game, tick by tick on the virtual clock: the drop schedule, the fall, the landing, the
// bounce, the crush and dodge frames, and the end of the game.
#include "program_fixture.h"

using namespace qtest;

namespace {

constexpr int kTick = 50;

// Five people in line on an 800 x 600 screen at 15 twips per pixel: BandTop 8520, landing line 8430.
class TickTest : public ProgramTest {
 public:
  // Starts a game with five people; `dodgerDraw` picks the dodger (floor(r * 10); 0.95 is nobody).
  void startGame(float dodgerDraw) {
    runtime_->scriptRandom({0.5f, dodgerDraw});
    ASSERT_TRUE(start());
    ASSERT_EQ(form1().PeopleCount, 5);
    clickPerson(2);
    ASSERT_TRUE(deliver());
    ASSERT_TRUE(form1().Timer1.Enabled);
  }
  bool tick() { return advance(kTick); }
  // Ticks until person i's state changes from `state`; returns the ticks taken.
  int ticksWhile(int i, const std::string& state) {
    int n = 0;
    while (form1().PersonState[i] == state && n < 10000) {
      if (!tick()) break;
      ++n;
    }
    return n;
  }
  int landingLine() { return form1().BandTop - 90; }
  // The shape person i shows now, read back from the band's region. Frames 1-3 look alike and
  // 4-6 look like the standing person, so they read as 1 and 0.
  int shownShape(int i) {
    const Pixels band = pixelsOf(window(this->band()).shape);
    for (int s = 0; s <= 13; ++s) {
      Pixels expected, actual;
      addShape(expected, s, form1().RowLeft / 15 + 32 * i, 0);
      for (const auto& p : band)
        if (p.first >= form1().RowLeft / 15 + 32 * i && p.first < form1().RowLeft / 15 + 32 * (i + 1)) actual.insert(p);
      if (actual == expected) return s;
    }
    return -1;
  }
};

TEST_F(TickTest, ClickStartsEveryPersonWaitingAndGreysTheChoices) {
  startGame(0.95f);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(form1().PersonState[i], "fall0");
  EXPECT_FALSE(frmMenu->mp.Enabled);
  EXPECT_FALSE(frmMenu->mf.Enabled);
  EXPECT_TRUE(frmMenu->mhcolor.Enabled);
  // Another click during the game changes nothing.
  clickPerson(0);
  ASSERT_TRUE(tick());
  EXPECT_EQ(form1().TubSpeed[0], 1);
}

TEST_F(TickTest, TubWithDelayThirtyDropsOnTheThirtySecondTick) {
  startGame(0.95f);
  ASSERT_EQ(form1().DropDelay[0], 30);
  for (int t = 1; t <= 30; ++t) ASSERT_TRUE(tick());
  EXPECT_EQ(form1().PersonState[0], "fall0");
  EXPECT_EQ(form1().TubSpeed[0], 30);
  ASSERT_TRUE(tick());  // 31st
  EXPECT_EQ(form1().PersonState[0], "fall");
  EXPECT_EQ(form1().TubSpeed[0], 0);
  EXPECT_EQ(form1().TubFallY[0], 195);
  ASSERT_TRUE(tick());  // 32nd
  EXPECT_EQ(form1().TubSpeed[0], 5);
  EXPECT_EQ(form1().TubFallY[0], 200);
  EXPECT_EQ(form1().TubY[0], 195) << "drawn at the whole pixel";
}

TEST_F(TickTest, FallAcceleratesToTheCapThenBouncesAndDrifts) {
  startGame(0.95f);
  ticksWhile(0, "fall0");
  std::vector<int> speeds;
  int lastY = form1().TubFallY[0];
  while (form1().PersonState[0] == "fall") {
    ASSERT_TRUE(tick());
    if (form1().PersonState[0] == "fall") {
      speeds.push_back(form1().TubSpeed[0]);
      EXPECT_EQ(form1().TubFallY[0] - lastY, form1().TubSpeed[0]);
      lastY = form1().TubFallY[0];
    }
  }
  ASSERT_GE(speeds.size(), 46u);
  for (int k = 0; k < 45; ++k) EXPECT_EQ(speeds[k], 5 * (k + 1));
  for (std::size_t k = 45; k < speeds.size(); ++k) EXPECT_EQ(speeds[k], 225);

  // The landing tick: the tub rests on the band and its speed is reversed.
  EXPECT_EQ(form1().TubSpeed[0], -225);
  EXPECT_EQ(form1().TubFallY[0], landingLine());
  EXPECT_EQ(form1().TubY[0], landingLine());
  EXPECT_EQ(shownShape(0), 0);

  const int x0 = form1().TubX[0];
  std::vector<int> bounce;
  for (int k = 0; k < 9; ++k) {
    ASSERT_TRUE(tick());
    bounce.push_back(form1().TubSpeed[0]);
    EXPECT_EQ(form1().TubX[0], x0 + 15 * (k + 1));
    if (k == 6) {
      EXPECT_EQ(form1().TubY[0], landingLine() - 735) << "49 pixels up in 7 ticks";
    }
  }
  EXPECT_EQ(bounce, (std::vector<int>{-195, -165, -135, -105, -75, -45, -15, 15, 45}));
}

TEST_F(TickTest, LandingIsStrict) {
  startGame(0.95f);
  ticksWhile(0, "fall0");
  // One step from exactly the landing line: speed 220 grows to 225 and lands the tub on the line.
  form1().TubSpeed[0] = 220;
  form1().TubFallY[0] = landingLine() - 225;
  ASSERT_TRUE(tick());
  EXPECT_EQ(form1().TubFallY[0], landingLine());
  EXPECT_EQ(form1().PersonState[0], "fall") << "a tub exactly on the line has not landed";
  ASSERT_TRUE(tick());
  EXPECT_EQ(form1().PersonState[0], "hit");
}

TEST_F(TickTest, CrushedAndDodgingPeopleShowTheirFrames) {
  startGame(0.15f);  // floor(0.15 * 10) = 1: person 1 dodges
  ASSERT_EQ(form1().DodgerIndex, 1);
  ticksWhile(1, "fall0");
  ticksWhile(1, "fall");
  ASSERT_EQ(form1().PersonState[0], "hit");
  // Person 0 landed 10 ticks earlier: frames 1 to 10 are behind it.
  EXPECT_EQ(form1().PersonFrame[0], 10);
  EXPECT_EQ(shownShape(0), 10);
  EXPECT_EQ(shownShape(1), 0) << "the landing tick shows the standing person";
  EXPECT_EQ(form1().TubSpeed[1], 225) << "the dodger's tub is not reversed";

  std::vector<int> dodger, crushed, dodgerSpeeds;
  for (int k = 0; k < 14; ++k) {
    ASSERT_TRUE(tick());
    dodger.push_back(shownShape(1));
    crushed.push_back(shownShape(0));
    dodgerSpeeds.push_back(form1().TubSpeed[1]);
  }
  EXPECT_EQ(dodger, (std::vector<int>{13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 0, 0}));
  EXPECT_EQ(crushed, (std::vector<int>{11, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12}));
  EXPECT_EQ(dodgerSpeeds[0], 255);
  EXPECT_EQ(dodgerSpeeds[1], 285);
}

TEST_F(TickTest, CrushFramesRunOnceThroughAllTwelve) {
  startGame(0.95f);
  ticksWhile(2, "fall0");
  ticksWhile(2, "fall");
  std::vector<int> frames, shown;
  for (int k = 0; k < 13; ++k) {
    ASSERT_TRUE(tick());
    frames.push_back(form1().PersonFrame[2]);
    shown.push_back(shownShape(2));
  }
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12}));
  EXPECT_EQ(shown, (std::vector<int>{1, 1, 1, 0, 0, 0, 7, 8, 9, 10, 11, 12, 12}));
}

TEST_F(TickTest, EveryFrameHandsBothWindowsTheWholePicture) {
  startGame(0.95f);
  for (int k = 0; k < 150; ++k) {
    ASSERT_TRUE(tick());
    EXPECT_EQ(pixelsOf(window(sky()).shape), expectedSky()) << "tick " << k;
  }
  EXPECT_EQ(runtime_->system().liveObjects(win32::ObjectKind::Region), 2u);
  EXPECT_EQ(runtime_->system().badHandleUses(), 0u);
}

TEST_F(TickTest, DueTickInsideTheFramesMessageProcessingDoesNotNest) {
  startGame(0.95f);
  for (int k = 0; k < 60; ++k) {  // person 4 waits 70 ticks, counting them in TubSpeed
    // A due tick arrives through the first hand-over of the coming frame.
    desk_.queueInsideHandler([this] { desk_.queueTimerTick(form1().Timer1.id()); });
    const int before = form1().TubSpeed[4];
    ASSERT_TRUE(tick());
    EXPECT_EQ(form1().TubSpeed[4], before + 1) << "exactly one tick ran";
    EXPECT_EQ(desk_.queuedEvents(), 0u) << "the due tick was delivered inside the frame";
    EXPECT_EQ(pixelsOf(window(sky()).shape), expectedSky());
  }
  EXPECT_EQ(runtime_->system().badHandleUses(), 0u);
}

TEST_F(TickTest, GameEndsWhenTheLastScheduledTubLeavesTheScreen) {
  startGame(0.95f);
  desk_.answerMessageBox(desktop::Answer::Yes);
  int ticks = 0;
  std::vector<int> frozen;
  while (desk_.messageBoxes().empty() && ticks < 2000) {
    ASSERT_TRUE(tick());
    ++ticks;
  }
  ASSERT_EQ(desk_.messageBoxes().size(), 1u);
  const auto& box = desk_.messageBoxes()[0];
  EXPECT_EQ(box.text, "もう一回する？");
  EXPECT_EQ(box.title, "Quillomby");
  EXPECT_EQ(box.buttons, desktop::Buttons::YesNo);
  // Yes: a fresh row with the same number of people, the gate open, the choices enabled.
  EXPECT_EQ(form1().PeopleCount, 5);
  EXPECT_EQ(form1().PersonState[0], "wait");
  EXPECT_FALSE(form1().Timer1.Enabled);
  EXPECT_TRUE(desk_.runningTimers().empty()) << "no timer runs between games";
  EXPECT_TRUE(frmMenu->mp.Enabled);
  EXPECT_TRUE(frmMenu->mf.Enabled);
  EXPECT_EQ(form1().TubStartY, 90) << "the set-up starts from what the game left in slot 0";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(form1().TubY[i], 90);

  // The second game, answered No: the closing message, then the end.
  clickPerson(0);
  ASSERT_TRUE(deliver());
  desk_.answerMessageBox(desktop::Answer::No);
  bool running = true;
  for (int k = 0; k < 2000 && running; ++k) running = tick();
  EXPECT_FALSE(running);
  ASSERT_EQ(desk_.messageBoxes().size(), 3u);
  EXPECT_EQ(desk_.messageBoxes()[2].text, "おしまい！！");
  EXPECT_EQ(desk_.messageBoxes()[2].buttons, desktop::Buttons::Ok);
  EXPECT_TRUE(desk_.ended());
  EXPECT_EQ(desk_.exitStatus(), 0);
  EXPECT_TRUE(desk_.windowIds().empty()) << "no window is left";
}

TEST_F(TickTest, EndWaitsOnlyForTheLastScheduledTubAndFreezesTheOthers) {
  startGame(0.45f);  // floor(0.45 * 10) = 4: the last of the row, scheduled last, dodges
  ASSERT_EQ(form1().LastDropIndex, 4);
  ASSERT_EQ(form1().DodgerIndex, 4);
  std::vector<int> atEnd, afterWaiting;
  desk_.answerMessageBox([&](const auto&) {
    atEnd.assign(form1().TubY.begin(), form1().TubY.begin() + 5);
    desk_.advance(2000);  // the dialog stays open for 40 ticks' time
    afterWaiting.assign(form1().TubY.begin(), form1().TubY.begin() + 5);
    return desktop::Answer::No;
  });
  bool running = true;
  for (int k = 0; k < 2000 && running; ++k) running = tick();
  ASSERT_FALSE(running);
  ASSERT_FALSE(atEnd.empty());
  const int screenHeight = 600 * 15;
  EXPECT_GT(atEnd[4], screenHeight);
  // The dodged tub fell straight through and left first; person 3's tub bounced and is still on screen.
  EXPECT_LE(atEnd[3], screenHeight);
  EXPECT_EQ(afterWaiting, atEnd) << "the other tubs stay frozen while the question is open";
}

}  // namespace
