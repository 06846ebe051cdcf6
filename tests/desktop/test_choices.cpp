// Choices made in the real program's pop-up menu on an X desktop: a count chosen with the keyboard
// sets up a new row at once and is saved, and after a restart the row, the colour and the menu's
// check marks come back from the settings file.
#include <gmock/gmock.h>

#include <csignal>

#include "desktop_fixture.h"

namespace xtest {
namespace {

using ::testing::AnyOf;
using ::testing::Eq;

constexpr std::uint32_t kGrey = 0xC8C8C8;  // colour choice 1

bool Dark(std::uint32_t c) { return ((c >> 16) & 0xFF) < 0x50 && ((c >> 8) & 0xFF) < 0x50 && (c & 0xFF) < 0x50; }

// Which of a menu's `items` entries shows a check mark: the one whose part of the menu has dark
// pixels in the check column at its left edge (the captions start right of it). -1 when no entry
// or more than one has them.
int CheckedEntry(Display* d, Window menu, int items) {
  const auto box = Geometry(d, menu);
  if (!box) return -1;
  const Picture shot = Screenshot(d);
  std::vector<int> dark(static_cast<std::size_t>(items), 0);
  for (int y = 0; y < box->height; ++y)
    for (int x = 2; x < 22; ++x)
      if (Dark(shot.at(box->x + x, box->y + y))) ++dark[static_cast<std::size_t>(y * items / box->height)];
  int checked = -1;
  for (int i = 0; i < items; ++i)
    if (dark[static_cast<std::size_t>(i)] > 4) {
      if (checked >= 0) return -1;
      checked = i;
    }
  return checked;
}

class MenuChoices : public ProgramWithFocusTest {
 protected:
  // Right-clicks the first person and waits until the menu holds the keyboard.
  void openMenu() {
    focused_->focus();
    const auto [x, y] = PersonPoint(row_, 0);
    ClickAtRest(d(), x, y, 3);
    ASSERT_TRUE(WaitFor([&] { return program_->popups().size() == 1 && focused_->keyboardTaken(); }))
        << "no menu took the keyboard:\n" << program_->log();
  }

  // Moves to an entry with the keys, opens its submenu with Right and returns the submenu's
  // window.
  std::optional<Window> openSubmenu(const std::vector<const char*>& keys) {
    const std::vector<Window> before = program_->popups();
    for (const char* key : keys) PressKey(d(), key);
    PressKey(d(), "Right");
    Window found = None;
    WaitFor([&] {
      for (const Window w : program_->popups())
        if (std::find(before.begin(), before.end(), w) == before.end()) found = w;
      return found != None;
    });
    if (found == None) return std::nullopt;
    return found;
  }
};

// "１０人くらい" under "何人？", chosen with the keys, turns a row of one into a row of ten, give
// or take one, with its tubs, and saves count choice 2. A new process reads it back: the same
// number of people, the saved grey, and check marks on "１０人くらい" and "灰".
TEST_F(MenuChoices, ACountChosenWithKeysSetsUpANewRowThatComesBackAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(start(Settings(0, 0, 1)));
  ASSERT_EQ(row_.people, 1);
  ASSERT_NO_FATAL_FAILURE(openMenu());
  ASSERT_TRUE(openSubmenu({"Down", "Down"})) << "何人？ did not open";  // 人の色, 何人？; it opens on 独り
  PressKey(d(), "Down");  // ５人くらい
  PressKey(d(), "Down");  // １０人くらい
  PressKey(d(), "Return");
  EXPECT_TRUE(WaitFor([&] { return program_->popups().empty(); }));
  EXPECT_TRUE(WaitFor([&] { return ReadText(program_->settingsFile()).find("COUNT=2\r\n") != std::string::npos; }))
      << ReadText(program_->settingsFile());

  int people = 0;
  EXPECT_TRUE(WaitFor([&] {
    people = PeopleInBand(WindowShapeMask(d(), row_.windows.band), 1);
    return people >= 9 && people <= 11;
  })) << people << " people after the choice";
  const RowLayout layout(people, row_.sky.width, row_.sky.height);
  EXPECT_TRUE(ShapeBecomes(d(), row_.windows.band, layout.band(1)));
  // The new row's tubs start at one height, above their people.
  Mask sky(0, 0);
  EXPECT_TRUE(WaitFor([&] {
    sky = WindowShapeMask(d(), row_.windows.sky);
    return sky == layout.skyWithTubsAt(sky.bounds().y, 1);
  })) << "the sky is not one tub above each person: " << sky.differences(layout.skyWithTubsAt(sky.bounds().y, 1))
      << " pixels differ";

  const std::string saved = ReadText(program_->settingsFile());
  program_->process().signal(SIGTERM);
  ASSERT_EQ(program_->process().waitForExit(10s), std::optional<int>(0));
  focused_.reset();
  program_.reset();

  ASSERT_NO_FATAL_FAILURE(start(saved));
  EXPECT_THAT(row_.people, AnyOf(Eq(9), Eq(10), Eq(11)));
  const RowLayout again(row_.people, row_.sky.width, row_.sky.height);
  EXPECT_TRUE(ShapeBecomes(d(), row_.windows.band, again.band(1)));
  const Mask band = again.band(1);
  EXPECT_TRUE(PeopleTurn(d(), row_, band, kGrey));

  ASSERT_NO_FATAL_FAILURE(openMenu());
  const auto count = openSubmenu({"Down", "Down"});
  ASSERT_TRUE(count) << "何人？ did not open";
  int checked = -1;
  EXPECT_TRUE(WaitFor([&] { return (checked = CheckedEntry(d(), *count, 4)) == 2; }))
      << "the check mark is on entry " << checked << " of 何人？";
  WritePng(Screenshot(d()), ArtifactPath("menu-count-checked.png"));
  PressKey(d(), "Left");  // back to 何人？
  ASSERT_TRUE(WaitFor([&] { return program_->popups().size() == 1; })) << "何人？ stayed open";
  const auto colour = openSubmenu({"Up"});  // 人の色
  ASSERT_TRUE(colour) << "人の色 did not open";
  EXPECT_TRUE(WaitFor([&] { return (checked = CheckedEntry(d(), *colour, 3)) == 1; }))
      << "the check mark is on entry " << checked << " of 人の色";
  PressKey(d(), "Escape");
  PressKey(d(), "Escape");
  EXPECT_TRUE(WaitFor([&] { return program_->popups().empty(); }));
  EXPECT_TRUE(program_->process().running()) << program_->log();
}

}  // namespace
}  // namespace xtest
