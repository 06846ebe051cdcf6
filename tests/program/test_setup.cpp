// Start-up and game set-up on the headless desktop.
#include "program_fixture.h"

#include "platform/win32/system.h"

using namespace qtest;

namespace {

// Returns the index of the checked item, or -1 when none is. With two checked it records a test
// failure and returns the higher index, so a caller's comparison still runs.
int CheckedItem(const forms::MenuArray& group) {
  int checked = -1;
  for (int i = 0; i < group.Count(); ++i)
    if (group(i).Checked) {
      EXPECT_EQ(checked, -1) << "two items checked";
      checked = i;
    }
  return checked;
}

class SetupTest : public ProgramTest {};

// One settings text and the menu indexes start-up should derive from it. A null `settings` writes
// no file at all, which differs from a file whose keys are empty.
struct ChoiceCase {
  const char* name;
  const char* settings;
  int count;
  int fall;
};

class StoredChoices : public ProgramTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Checks the menu marks and the applied values separately, since a set-up could read a choice
// correctly and still leave the wrong item marked.
TEST_P(StoredChoices, RestoreCountAndFall) {
  const ChoiceCase& c = GetParam();
  if (c.settings) writeSettings(c.settings);
  ASSERT_TRUE(start());
  EXPECT_EQ(CheckedItem(frmMenu->mh), c.count);
  EXPECT_EQ(CheckedItem(frmMenu->ff), c.fall);
  EXPECT_EQ(form1().AppliedCount, c.count);
  EXPECT_EQ(form1().AppliedFall, c.fall);
}

// An empty COUNT also discards the FALL after it, while an out-of-range COUNT falls back to 1
// alone and FALL=1 survives. Halves round to the even neighbour, so 2.5 gives 2 and 0.5 gives 0;
// trailing letters are dropped after the number.
INSTANTIATE_TEST_SUITE_P(
    Settings, StoredChoices,
    ::testing::Values(ChoiceCase{"NoFile", nullptr, 1, 0},
                      ChoiceCase{"EmptyCount", "[DATA]\r\nCOUNT=\r\nFALL=1\r\n", 1, 0},
                      ChoiceCase{"CountWithoutFall", "[DATA]\r\nCOUNT=3\r\n", 3, 0},
                      ChoiceCase{"Both", "[data]\ncount = 0\nfall=1\n", 0, 1},
                      ChoiceCase{"RoundedHalfToEven", "[DATA]\nCOUNT=2.5\nFALL=0.5\n", 2, 0},
                      ChoiceCase{"CountOutOfRange", "[DATA]\nCOUNT=7\nFALL=1\n", 1, 1},
                      ChoiceCase{"NegativeCount", "[DATA]\nCOUNT=-1\nFALL=0\n", 1, 0},
                      ChoiceCase{"FallOutOfRange", "[DATA]\nCOUNT=2\nFALL=2\n", 2, 0},
                      ChoiceCase{"TrailingLetters", "[DATA]\nCOUNT=3people\nFALL=1x\n", 3, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// `colour` and `checked` are separate expectations because a fractional value can mark an item
// without selecting that item's colour.
struct ColourCase {
  const char* name;
  const char* value;  // null: no COLOR key
  win32::COLORREF colour;
  int checked;
};

class StoredColour : public ProgramTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(StoredColour, ColoursThePeople) {
  const ColourCase& c = GetParam();
  // A null value leaves the key out, whereas an empty string writes a bare "COLOR=" line.
  writeSettings(std::string("[DATA]\nCOUNT=1\n") + (c.value ? std::string("COLOR=") + c.value + "\n" : ""));
  const std::string before = readSettings();
  ASSERT_TRUE(start());
  EXPECT_EQ(form1().BackColor.get(), c.colour);
  EXPECT_EQ(CheckedItem(frmMenu->mc), c.checked);
  // The band shows its colour through the people's outlines.
  const auto image = window(band()).image;
  ASSERT_NE(image.pixels, nullptr);
  // COLORREF keeps red in its low byte, while the image pixel has red in bits 16 to 23, so the
  // channels are swapped before comparing. RGB(128, 0, 0) is 0x000080 as a COLORREF and 0x800000
  // here. The top byte of the pixel is masked off below.
  const std::uint32_t rgb = (win32::GetRValue(c.colour) << 16) | (win32::GetGValue(c.colour) << 8) |
                            win32::GetBValue(c.colour);
  EXPECT_EQ(image.pixels[0] & 0xFFFFFF, rgb);
  EXPECT_EQ(readSettings(), before) << "start-up must not change the file";
}

// Missing, empty and out-of-range values give the default grey of 40. A fraction within range
// matches no colour and leaves black, while the menu index still rounds half to even: 1.5 marks
// item 2 and 0.5 marks item 0.
INSTANTIATE_TEST_SUITE_P(
    Settings, StoredColour,
    ::testing::Values(ColourCase{"Missing", nullptr, win32::RGB(40, 40, 40), 0},
                      ColourCase{"Empty", "", win32::RGB(40, 40, 40), 0},
                      ColourCase{"Grey", "1", win32::RGB(200, 200, 200), 1},
                      ColourCase{"Red", " 2 ", win32::RGB(128, 0, 0), 2},
                      ColourCase{"OneAndAHalf", "1.5", win32::RGB(0, 0, 0), 2},
                      ColourCase{"OneHalf", "0.5", win32::RGB(0, 0, 0), 0},
                      ColourCase{"OutOfRange", "3", win32::RGB(40, 40, 40), 0},
                      ColourCase{"Negative", "-1", win32::RGB(40, 40, 40), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupTest, DefaultRowIsFiveGiveOrTakeOneInLine) {
  for (const float r : {0.0f, 0.5f, 0.99f}) {
    // The old runtime is destroyed first; assignment alone would build the new one on the same
    // desktop while the old one was still alive.
    runtime_.reset();
    runtime_ = std::make_unique<forms::Runtime>(desk_);
    runtime_->scriptRandom({r, 0.9f});  // the jitter, then the dodger
    ASSERT_TRUE(start());
    // Truncation maps the three draws to -1, 0 and +1: 0.99 * 3 is 2.97, which becomes 2, then 1.
    // The rows are therefore 4, 5 and 6 people long.
    const int jitter = static_cast<int>(r * 3) - 1;
    EXPECT_EQ(form1().CountJitter, jitter);
    ASSERT_EQ(form1().PeopleCount, 5 + jitter);
    // In line, each delay is 10 more than the one before, so the last person has the largest and
    // must be LastDropIndex.
    for (int i = 0; i < form1().PeopleCount; ++i) EXPECT_EQ(form1().DropDelay[i], 30 + 10 * i);
    EXPECT_EQ(form1().LastDropIndex, form1().PeopleCount - 1);
    EXPECT_EQ(form1().PersonState[0], "wait");
    EXPECT_FALSE(form1().Timer1.Enabled);
  }
}

TEST_F(SetupTest, OnePersonIsNeverJitteredAndDodgesOnlyInLine) {
  writeSettings("[DATA]\nCOUNT=0\nFALL=0\n");
  runtime_->scriptRandom({0.99f, 0.1f});  // jitter +1, dodger floor(0.2) = 0
  ASSERT_TRUE(start());
  EXPECT_EQ(form1().PeopleCount, 1);
  EXPECT_EQ(form1().DodgerIndex, 0);

  // SetupGame takes the order from the menu marks, so both items change to keep exactly one
  // checked.
  frmMenu->ff(0).Checked = false;
  frmMenu->ff(1).Checked = true;
  runtime_->scriptRandom({0.1f, 0.0f});  // dodger 0, the one delay
  form1().SetupGame();
  EXPECT_EQ(form1().PeopleCount, 1);
  // The draw picks person 0, who is also the last to drop in a row of one, so the index becomes
  // 999, which matches nobody here.
  EXPECT_EQ(form1().DodgerIndex, 999) << "in random order the last person never dodges";
}

TEST_F(SetupTest, RandomOrderLastDropIsLowestIndexOfLargestDelay) {
  writeSettings("[DATA]\nCOUNT=1\nFALL=1\n");
  // Jitter 0 (5 people), dodger, then delays floor(r * 5) * 10 + 30 for each person.
  runtime_->scriptRandom({0.5f, 0.0f, 0.1f, 0.9f, 0.3f, 0.95f, 0.5f});
  // The five delay draws give steps 0, 4, 1, 4 and 2. Persons 1 and 3 tie at 70 and the lower
  // index wins; person 0 may dodge because he is not the last drop.
  ASSERT_TRUE(start());
  ASSERT_EQ(form1().PeopleCount, 5);
  const std::vector<int> delays(form1().DropDelay.begin(), form1().DropDelay.begin() + 5);
  EXPECT_EQ(delays, (std::vector<int>{30, 70, 40, 70, 50}));
  EXPECT_EQ(form1().LastDropIndex, 1);
  EXPECT_EQ(form1().DodgerIndex, 0);
}

TEST_F(SetupTest, RowIsCentredAsIfPeopleTookThirtyPixels) {
  runtime_->scriptRandom({0.5f, 0.9f});
  ASSERT_TRUE(start());
  ASSERT_EQ(form1().PeopleCount, 5);
  // (800 - 5 * 30) / 2 is 325 pixels, at 15 twips each. The people are drawn 32 pixels apart, so
  // the visible row reaches slightly further right than the centring assumes.
  EXPECT_EQ(form1().RowLeft, 325 * 15);
  EXPECT_EQ(window(band()).geometry, (desktop::Rect{0, 568, 800, 600}));
  EXPECT_EQ(pixelsOf(window(band()).shape), expectedBand({0, 0, 0, 0, 0}));
  EXPECT_EQ(pixelsOf(window(sky()).shape), expectedSky());
  // People at 325, 357, 389, 421 and 453 pixels: the first pixel of each is column 7 of its cell.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(pixelsOf(window(band()).shape).count({325 + 32 * i + 14, 1}));
}

struct RowCase {
  const char* name;
  desktop::Screen screen;
  int twipsLeft;
};

class WideRow : public ::testing::TestWithParam<RowCase> {};

// A row wider than the screen: the negative difference is halved toward zero.
TEST_P(WideRow, NegativeDifferenceHalvesTowardZero) {
  // The screen is a constructor argument of the fixture, so the test builds its own instance for
  // each parameter. TestBody is pure virtual in GoogleTest and needs an empty override before the
  // object can exist.
  struct Test : ProgramTest {
    explicit Test(desktop::Screen s) : ProgramTest(s) {}
    void TestBody() override {}
  } t(GetParam().screen);
  t.writeSettings("[DATA]\nCOUNT=3\n");
  t.runtime_->scriptRandom({0.99f, 0.9f});  // 26 people
  ASSERT_TRUE(t.start());
  ASSERT_EQ(t.form1().PeopleCount, 26);
  EXPECT_EQ(t.form1().RowLeft, GetParam().twipsLeft);
}

// With 26 people, 479 - 780 is -301 and halves to -150; 777 * 15 - 26 * 450 is -45 and halves to
// -22. Rounding down would give -151 and -23.
INSTANTIATE_TEST_SUITE_P(Screens, WideRow,
                         ::testing::Values(RowCase{"OneTwipPerPixel", {479, 600, 1, 1, 20}, -150},
                                           RowCase{"FifteenTwips", {777, 600, 15, 15, 20}, -22}),
                         [](const auto& info) { return std::string(info.param.name); });

// The start height depends on what the previous run left in slot 0, so the order of these
// SetupGame calls matters.
TEST_F(SetupTest, TubStartAlternatesAndFollowsAFinishedGame) {
  ASSERT_TRUE(start());
  EXPECT_EQ(form1().BandTop, 568 * 15);
  EXPECT_EQ(form1().TubStartY, 195);
  for (int i = 0; i < form1().PeopleCount; ++i) {
    EXPECT_EQ(form1().TubFallY[i], 195);
    EXPECT_EQ(form1().TubY[i], 195) << "drawn heights are whole pixels";
  }
  form1().SetupGame();
  EXPECT_EQ(form1().TubStartY, 225);
  EXPECT_EQ(form1().TubY[0], 225);
  EXPECT_EQ(form1().TubFallY[0], 225);
  form1().SetupGame();
  EXPECT_EQ(form1().TubStartY, 195);

  // What a finished game leaves in slot 0: resting 90 twips above BandTop, falling at 85 or more.
  form1().TubFallY[0] = form1().BandTop - 90;
  form1().TubSpeed[0] = 225;
  form1().SetupGame();
  EXPECT_EQ(form1().TubStartY, 90);
}

// With 12 twips to a pixel, a start such as 195 is not a whole pixel and would be drawn at 192,
// while TubFallY keeps 195.
TEST_F(SetupTest, TubHeightIsSnappedWhileFallPositionStaysExact) {
  desk_.setScreen({800, 600, 12, 12, 20});
  ASSERT_TRUE(start());
  const int start = form1().TubStartY;
  EXPECT_EQ(form1().TubFallY[0], start);
  EXPECT_EQ(form1().TubY[0] % 12, 0);
  EXPECT_EQ(form1().TubY[0], start / 12 * 12);
}

TEST_F(SetupTest, WindowsAreShownTopMostWithSkyAboveBand) {
  ASSERT_TRUE(start());
  EXPECT_TRUE(window(band()).visible);
  EXPECT_TRUE(window(sky()).visible);
  EXPECT_EQ(window(sky()).geometry, (desktop::Rect{0, 0, 800, 600}));
  // Guards the size() - 2 index below, which would wrap around on a shorter list. The back of the
  // list is the topmost window.
  ASSERT_GE(desk_.stacking().size(), 2u);
  EXPECT_EQ(desk_.stacking().back(), sky());
  EXPECT_EQ(desk_.stacking()[desk_.stacking().size() - 2], band());
}

TEST_F(SetupTest, ClickDuringSetupDoesNotStartAGame) {
  ASSERT_TRUE(start());
  ASSERT_EQ(form1().PersonState[0], "wait");
  // The click comes through the message processing of the set-up's first hand-over.
  clickPerson(0);
  form1().SetupGame();
  // An empty queue shows that the click was consumed inside SetupGame; if it were still waiting,
  // the checks below would pass without proving anything.
  EXPECT_EQ(desk_.queuedEvents(), 0u) << "the click was delivered during the set-up";
  EXPECT_FALSE(form1().Timer1.Enabled);
  EXPECT_EQ(form1().PersonState[0], "wait");
  EXPECT_TRUE(frmMenu->mp.Enabled);
  // After the set-up the same click starts the game.
  clickPerson(0);
  ASSERT_TRUE(deliver());
  EXPECT_TRUE(form1().Timer1.Enabled);
  EXPECT_EQ(form1().PersonState[0], "fall0");
}

TEST_F(SetupTest, EverySetupLeavesOnlyTheWindowsRegions) {
  auto& system = runtime_->system();
  // Set before start so that the handles made from the first set-up on have the top bit set.
  system.setNextHandle(0x80000000u);  // handles that read as negative numbers
  ASSERT_TRUE(start());
  for (int k = 0; k < 20; ++k) form1().SetupGame();
  // After 21 set-ups two regions remain, one shape for each window; a region leaked per set-up
  // would show up here as a larger count.
  EXPECT_EQ(system.liveObjects(win32::ObjectKind::Region), 2u);
  EXPECT_EQ(system.liveObjects(win32::ObjectKind::Brush), 0u);
  EXPECT_EQ(system.badHandleUses(), 0u);
  EXPECT_EQ(pixelsOf(window(sky()).shape), expectedSky());
}

}  // namespace
