// The Windows build on Wine, on a real X desktop, driven and observed from outside as the Linux
// build is: the row on the work area with its shapes, clicks beside the sprites reaching the
// window beneath, a game to its question, the pop-up menu (by mouse: Wine lets no key reach a
// menu whose owner is hidden), the version dialog, the game going on while they are open and
// taking no input of theirs, the settings file, and the program's end.
#include <gmock/gmock.h>

#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <poll.h>

#include <algorithm>

#include "desktop_fixture.h"
#include "wine_program.h"

namespace xtest {
namespace {

using ::testing::AnyOf;
using ::testing::Eq;

constexpr std::uint32_t kGrey = 0xC8C8C8;  // colour choice 1
constexpr std::uint32_t kRed = 0x800000;   // colour choice 2
constexpr int kTub = 14;                   // the tub's shape in the program's table

bool Dark(std::uint32_t c) { return ((c >> 16) & 0xFF) < 0x50 && ((c >> 8) & 0xFF) < 0x50 && (c & 0xFF) < 0x50; }

// The text lines of a menu, top to bottom, as the rows where its captions have dark pixels (the
// check column at the left and the submenu arrows at the right left out; separators are not
// dark): each line's middle in root coordinates.
std::vector<std::pair<int, int>> MenuLines(Display* d, Window menu) {
  std::vector<std::pair<int, int>> lines;
  const auto box = Geometry(d, menu);
  if (!box || box->width < 60) return lines;
  const Picture shot = Screenshot(d);
  int first = -1, last = -1;
  const auto close = [&] {
    if (first >= 0) lines.emplace_back(box->x + box->width / 2, box->y + (first + last) / 2);
    first = last = -1;
  };
  for (int y = 0; y < box->height; ++y) {
    bool dark = false;
    for (int x = 24; x < box->width - 24 && !dark; ++x) dark = Dark(shot.at(box->x + x, box->y + y));
    if (!dark) {
      // A caption's glyphs may leave a row or two blank.
      if (first >= 0 && y - last > 3) close();
      continue;
    }
    if (first < 0) first = y;
    last = y;
  }
  close();
  return lines;
}

// Which of a menu's text lines shows a check mark: the captions all start at one column, and a
// check mark stands left of it. -1 when no line or more than one has dark pixels there.
int CheckedLine(Display* d, Window menu, const std::vector<std::pair<int, int>>& lines) {
  const auto box = Geometry(d, menu);
  if (!box || lines.empty()) return -1;
  const Picture shot = Screenshot(d);
  std::vector<int> leftmost;
  for (const auto& [x, y] : lines) {
    int left = box->width;
    for (int row = y - 6; row <= y + 6; ++row)
      for (int column = 2; column < left; ++column)
        if (Dark(shot.at(box->x + column, row))) left = column;
    leftmost.push_back(left);
  }
  const int captions = *std::max_element(leftmost.begin(), leftmost.end());
  int checked = -1;
  for (std::size_t i = 0; i < leftmost.size(); ++i)
    if (leftmost[i] < captions - 4) {
      if (checked >= 0) return -1;
      checked = static_cast<int>(i);
    }
  return checked;
}

// Waits for the window's shape to change and at once gives the input that `give` sends, while
// the program that changed the shape is still at its work. False when no change came.
template <class F>
bool AsTheShapeChanges(Display* d, Window w, F&& give) {
  int shapeEvent = 0, shapeError = 0;
  if (!XShapeQueryExtension(d, &shapeEvent, &shapeError)) return false;
  XShapeSelectInput(d, w, ShapeNotifyMask);
  XSync(d, False);
  bool changed = false;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!changed && std::chrono::steady_clock::now() < deadline) {
    while (!changed && XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      changed = event.type == shapeEvent + ShapeNotify && event.xany.window == w;
    }
    if (changed) break;
    pollfd server = {ConnectionNumber(d), POLLIN, 0};
    poll(&server, 1, 10);
  }
  if (changed) give();
  XShapeSelectInput(d, w, 0);
  XSync(d, False);
  return changed;
}

// A click at (x, y) as the window's shape changes: the pointer rests there first.
bool ClickAsTheShapeChanges(Display* d, Window w, int x, int y, unsigned button) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  return AsTheShapeChanges(d, w, [&] { Click(d, x, y, button); });
}

// Where a window is among the top-level windows, bottom 0; -1 when it is not shown.
int StackPlace(Display* d, Window w) {
  const auto order = TopLevelStack(d);
  const auto it = std::find(order.begin(), order.end(), w);
  return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

class WineDesktop : public ::testing::Test {
 protected:
  Display* d() const { return session_.display(); }

  void start(const std::string& settings) {
    program_.emplace(session_, settings);
    ASSERT_TRUE(FindRow(d(), *program_, 1, row_));
  }

  // Right-clicks person i and waits for the menu with its five entries: 人の色, 何人？, 落ちかた,
  // バージョン情報, 終了. Its text lines.
  std::vector<std::pair<int, int>> openMenu(int person = 0) {
    const auto [x, y] = PersonPoint(row_, person);
    Click(d(), x, y, 3);
    return waitForMenus(1, 5);
  }

  // Waits until `count` menus are open and the last one shows `lines` text lines (it may be
  // drawn a part at a time); the last one's text lines as they are then.
  std::vector<std::pair<int, int>> waitForMenus(std::size_t count, std::size_t lines) {
    std::vector<std::pair<int, int>> seen;
    WaitFor([&] {
      const auto menus = program_->menus(row_.windows);
      if (menus.size() != count) return false;
      seen = MenuLines(d(), menus.back());
      return seen.size() == lines;
    });
    return seen;
  }

  XSession session_;
  std::optional<WineProgram> program_;
  ShownRow row_;
};

// The band stands on the bottom edge of the work area and the sky covers it; their shapes are
// the program's sprites (people along the band, tubs at their start in the sky), and the people
// show in the saved colour.
TEST_F(WineDesktop, TheRowStandsOnTheWorkAreaWithItsShapes) {
  ASSERT_NO_FATAL_FAILURE(start(Settings(2, 0, 2)));
  const auto area = WorkArea(d());
  ASSERT_TRUE(area);
  EXPECT_EQ(row_.band, (Box{area->x, area->bottom() - 32, area->width, 32}));
  EXPECT_EQ(row_.sky, *area);
  EXPECT_THAT(row_.people, AnyOf(Eq(9), Eq(10), Eq(11)));
  const RowLayout layout(row_.people, row_.sky.width, row_.sky.height);
  EXPECT_TRUE(ShapeBecomes(d(), row_.windows.band, layout.band(1)));
  EXPECT_TRUE(ShapeBecomes(d(), row_.windows.sky, layout.sky(1)));
  EXPECT_TRUE(PeopleTurn(d(), row_, layout.band(1), kRed));
  WritePng(Screenshot(d()), ArtifactPath("wine-row.png"));
}

// With a dock along the bottom edge the band stands on the dock, at the bottom of the work area
// the system reports, and the sky covers that work area.
TEST_F(WineDesktop, TheRowStandsAboveADock) {
  Dock dock(d(), session_.width(), session_.height(), Dock::Edge::Bottom, 40);
  ASSERT_TRUE(WaitFor([&] {
    const auto area = WorkArea(d());
    return area && area->height == session_.height() - 40;
  })) << "openbox did not shrink the work area for the dock";
  ASSERT_NO_FATAL_FAILURE(start(Settings(2, 0, 2)));
  const auto area = WorkArea(d());
  ASSERT_TRUE(area);
  EXPECT_EQ(row_.band, (Box{area->x, area->bottom() - 32, area->width, 32}));
  EXPECT_EQ(row_.sky, *area);
  const RowLayout layout(row_.people, row_.sky.width, row_.sky.height);
  EXPECT_TRUE(ShapeBecomes(d(), row_.windows.band, layout.band(1)));
  EXPECT_TRUE(ShapeBecomes(d(), row_.windows.sky, layout.sky(1)));
}

// A click outside every sprite reaches the window beneath, in the sky and in the gaps of the
// band alike; a click on a tub does not.
TEST_F(WineDesktop, ClicksBesideTheSpritesReachTheWindowBeneath) {
  ASSERT_NO_FATAL_FAILURE(start(Settings(2, 0, 2)));
  PlainWindow beneath(d(), {0, 0, session_.width(), session_.height() - 1}, 0x303030);
  ASSERT_TRUE(beneath.waitUntilManaged());
  ASSERT_GT(StackPlace(d(), row_.windows.band), StackPlace(d(), beneath.id()));
  ASSERT_GT(StackPlace(d(), row_.windows.sky), StackPlace(d(), beneath.id()));

  ExpectClicksBesideTheSpritesReach(d(), row_, beneath);
}

// A left click on the person starts the game while another window keeps the focus; the tub
// falls frame by frame, each frame the tub at one height; at the end "もう一回する？" stands above
// the row with the focus and the tub gone from the sky, and Enter (Yes) sets up the next game.
TEST_F(WineDesktop, AGameFallsFrameByFrameToTheQuestion) {
  ASSERT_NO_FATAL_FAILURE(start(Settings(0, 0, 2)));  // count choice 0: one person
  ASSERT_EQ(row_.people, 1);
  PlainWindow focused(d(), {40, 40, 300, 200}, 0x404040);
  ASSERT_TRUE(focused.waitUntilManaged());
  focused.focus();
  ASSERT_TRUE(WaitFor([&] { return FocusWindow(d()) == focused.id(); }));

  const RowLayout layout(row_.people, row_.sky.width, row_.sky.height);
  const Mask atRest = layout.sky(1);
  const auto [x, y] = PersonPoint(row_, 0);
  Click(d(), x, y);
  // Every frame the sky shows above the band is the whole tub at one height (it may sway a pixel
  // or two sideways and bounce; at the band it lands, and its picture changes), and it ends
  // lower than it began.
  const int bandTop = row_.band.y - row_.sky.y;
  const int restLeft = atRest.bounds().x;
  std::vector<int> heights;
  std::optional<Window> question, focusInTheFall;
  int strays = 0;
  WaitFor(
      [&] {
        const Mask sky = WindowShapeMask(d(), row_.windows.sky);
        const Box seen = sky.bounds();
        if (sky.count() > 0 && sky != atRest && seen.y < bandTop) {
          if (!focusInTheFall) focusInTheFall = FocusWindow(d());
          Mask tub(sky.width(), sky.height());
          tub.addShape(kTub, layout.personX(0) + seen.x - restLeft, seen.y);
          if (sky == tub) {
            if (heights.empty() || heights.back() != seen.y) heights.push_back(seen.y);
          } else {
            ++strays;
          }
        }
        question = program_->waitForTitled("Quillomby", 0ms);
        return question.has_value();
      },
      60s);
  ASSERT_TRUE(question) << "no question at the end of the game:\n" << program_->log();
  EXPECT_GE(heights.size(), 5u) << "the fall showed too few frames";
  ASSERT_FALSE(heights.empty());
  EXPECT_GT(heights.back(), heights.front() + 100) << "the tub did not come down";
  EXPECT_EQ(strays, 0) << "frames whose shape was no tub at one height";
  EXPECT_EQ(focusInTheFall, std::optional<Window>(focused.id())) << "the click took the focus";
  EXPECT_GT(StackPlace(d(), *question), StackPlace(d(), row_.windows.band));
  EXPECT_GT(StackPlace(d(), *question), StackPlace(d(), row_.windows.sky));
  // The tub has left the screen: the sky is shaped to nothing, not shown whole.
  const auto sky = BoundingShape(d(), row_.windows.sky);
  ASSERT_TRUE(sky);
  EXPECT_TRUE(sky->empty());
  WritePng(Screenshot(d()), ArtifactPath("wine-ask-again.png"));

  ASSERT_TRUE(WaitFor([&] { return FocusWindow(d()) == *question; })) << "the question has no focus";
  PressKey(d(), "Return");
  EXPECT_TRUE(WaitFor([&] { return !program_->waitForTitled("Quillomby", 0ms); })) << "the question stayed";
  EXPECT_TRUE(ShapeBecomes(d(), row_.windows.sky, layout.skyWithTubsAt(6, 1)));
  EXPECT_TRUE(program_->process().running());
}

// "１０人くらい" under "何人？", chosen with the mouse, turns a row of one into a row of ten, give
// or take one, and the settings file becomes exactly what the program writes; the menu opened
// again shows the check mark on it.
TEST_F(WineDesktop, ACountChosenInTheMenuSetsUpANewRowAndIsSaved) {
  ASSERT_NO_FATAL_FAILURE(start(Settings(0, 0, 1)));
  ASSERT_EQ(row_.people, 1);
  auto lines = openMenu();
  ASSERT_EQ(lines.size(), 5u) << "the menu is not 人の色, 何人？, 落ちかた, バージョン情報, 終了:\n" << program_->log();
  WritePng(Screenshot(d()), ArtifactPath("wine-menu.png"));
  Click(d(), lines[1].first, lines[1].second);  // 何人？
  auto count = waitForMenus(2, 4);
  ASSERT_EQ(count.size(), 4u) << "何人？ did not open with its four entries";
  Click(d(), count[2].first, count[2].second);  // １０人くらい
  EXPECT_TRUE(WaitFor([&] { return program_->menus(row_.windows).empty(); })) << "the menus stayed";
  EXPECT_TRUE(WaitFor([&] { return ReadText(program_->settingsFile()) == Settings(2, 0, 1); }))
      << ReadText(program_->settingsFile());

  int people = 0;
  EXPECT_TRUE(WaitFor([&] {
    people = PeopleInBand(WindowShapeMask(d(), row_.windows.band), 1);
    return people >= 9 && people <= 11;
  })) << people << " people after the choice";
  const RowLayout layout(people, row_.sky.width, row_.sky.height);
  EXPECT_TRUE(ShapeBecomes(d(), row_.windows.band, layout.band(1)));
  row_.people = people;
  EXPECT_TRUE(PeopleTurn(d(), row_, layout.band(1), kGrey));

  lines = openMenu();
  ASSERT_EQ(lines.size(), 5u);
  Click(d(), lines[1].first, lines[1].second);
  count = waitForMenus(2, 4);
  ASSERT_EQ(count.size(), 4u);
  const Window submenu = program_->menus(row_.windows).back();
  int checked = -1;
  EXPECT_TRUE(WaitFor([&] { return (checked = CheckedLine(d(), submenu, count)) == 2; }))
      << "the check mark is on entry " << checked << " of 何人？";
  WritePng(Screenshot(d()), ArtifactPath("wine-menu-count-checked.png"));
  // A click beside the menus closes them and chooses nothing.
  Click(d(), row_.sky.x + row_.sky.width / 2, row_.sky.y + row_.sky.height / 2);
  EXPECT_TRUE(WaitFor([&] { return program_->menus(row_.windows).empty(); })) << "the menus stayed";
  EXPECT_EQ(ReadText(program_->settingsFile()), Settings(2, 0, 1));
  EXPECT_TRUE(program_->process().running()) << program_->log();
}

// "バージョン情報" opens the version dialog centred on the work area, above the row, with the
// focus, its texts drawn; Enter closes it, and so does its close box the next time, and the
// program goes on.
TEST_F(WineDesktop, TheVersionDialogStandsAboveTheRow) {
  ASSERT_NO_FATAL_FAILURE(start(Settings(2, 0, 2)));
  const auto lines = openMenu(row_.people / 2);
  ASSERT_EQ(lines.size(), 5u) << program_->log();
  Click(d(), lines[3].first, lines[3].second);
  const auto dialog = program_->waitForTitled("バージョン情報", 10s);
  ASSERT_TRUE(dialog) << "no version dialog:\n" << program_->log();
  const auto area = WorkArea(d());
  ASSERT_TRUE(area);
  std::optional<Box> box;
  EXPECT_TRUE(WaitFor([&] {
    box = Geometry(d(), *dialog);
    return box && std::abs(2 * box->x + box->width - 2 * area->x - area->width) <= 2 &&
           std::abs(2 * box->y + box->height - 2 * area->y - area->height) <= 2;
  })) << (box ? ToString(*box) : "no window") << " is not centred on " << ToString(*area);
  EXPECT_GT(StackPlace(d(), *dialog), StackPlace(d(), row_.windows.band));
  EXPECT_GT(StackPlace(d(), *dialog), StackPlace(d(), row_.windows.sky));
  EXPECT_TRUE(WaitFor([&] { return FocusWindow(d()) == *dialog; })) << "the dialog has no focus";
  // The client area (the window less Wine's frame and caption) is 263 x 75 pixels; its texts
  // are dark pixels in the right places: "Quillomby" right of the icon, the line below it.
  ASSERT_TRUE(box);
  EXPECT_GE(box->width, 263);
  EXPECT_GE(box->height, 75);
  const Picture shot = Screenshot(d());
  const int left = box->x + (box->width - 263) / 2, top = box->bottom() - 75 - (box->width - 263) / 2;
  int title = 0;
  for (int y = top + 16; y < top + 35; ++y)
    for (int x = left + 56; x < left + 200; ++x) title += Dark(shot.at(x, y));
  EXPECT_GT(title, 40) << "no \"Quillomby\" in the dialog";
  WritePng(shot, ArtifactPath("wine-version.png"));

  PressKey(d(), "Return");
  EXPECT_TRUE(WaitFor([&] { return !program_->waitForTitled("バージョン情報", 0ms); })) << "the dialog stayed";

  // Opened again, it closes with the close box at the right end of its caption.
  const auto again = openMenu(row_.people / 2);
  ASSERT_EQ(again.size(), 5u);
  Click(d(), again[3].first, again[3].second);
  const auto second = program_->waitForTitled("バージョン情報", 10s);
  ASSERT_TRUE(second) << "no version dialog the second time";
  const int border = (box->width - 263) / 2, caption = box->height - 75 - 2 * border;
  ASSERT_GT(caption, 10);
  Click(d(), box->right() - border - caption / 2, box->y + border + caption / 2);
  EXPECT_TRUE(WaitFor([&] { return !program_->waitForTitled("バージョン情報", 0ms); })) << "the close box did nothing";
  EXPECT_TRUE(program_->process().running()) << program_->log();
  EXPECT_EQ(program_->windows().size(), 2u);
}

// The game's timer goes on while the menu is open and then the version dialog opened from it:
// the falling tubs change the sky's shape. The menu's click comes as a tick sets the sky's shape,
// before that tick is done: a click taken inside the tick opened the menu there and held it.
TEST_F(WineDesktop, TheGameGoesOnWhileTheMenuAndTheDialogAreOpen) {
  // About 25 people, lined up: the last tub starts falling more than ten seconds in.
  ASSERT_NO_FATAL_FAILURE(start(Settings(3, 0, 2)));
  const auto [x, y] = PersonPoint(row_, row_.people / 2);
  Click(d(), x, y);
  ASSERT_TRUE(ClickAsTheShapeChanges(d(), row_.windows.sky, x, y, 3)) << "the game did not start";
  // As the game goes, 何人？ and 落ちかた are greyed: the dark lines are 人の色, バージョン情報, 終了.
  const auto lines = waitForMenus(1, 3);
  ASSERT_EQ(lines.size(), 3u) << "no menu:\n" << program_->log();
  const auto expectTheSkyMoves = [&](const char* open) {
    for (int change = 0; change < 2; ++change) {
      const Mask before = WindowShapeMask(d(), row_.windows.sky);
      EXPECT_TRUE(WaitFor([&] { return WindowShapeMask(d(), row_.windows.sky) != before; }))
          << "the sky stood still while " << open << " was open";
    }
  };
  expectTheSkyMoves("the menu");
  // バージョン情報, clicked as a tick goes too: a tick's own message processing took the click
  // from the menu, which never saw it.
  ASSERT_TRUE(ClickAsTheShapeChanges(d(), row_.windows.sky, lines[1].first, lines[1].second, 1))
      << "the sky stood still while the menu was open";
  const auto dialog = program_->waitForTitled("バージョン情報", 10s);
  ASSERT_TRUE(dialog) << "no version dialog:\n" << program_->log();
  expectTheSkyMoves("the version dialog");
  // Enter as a tick goes closes it: the dialog's loop reads the key.
  ASSERT_TRUE(WaitFor([&] { return FocusWindow(d()) == *dialog; })) << "the dialog has no focus";
  ASSERT_TRUE(AsTheShapeChanges(d(), row_.windows.sky, [&] { PressKey(d(), "Return"); }))
      << "the sky stood still while the version dialog was open";
  EXPECT_TRUE(WaitFor([&] { return !program_->waitForTitled("バージョン情報", 0ms); })) << "the dialog stayed";
  EXPECT_TRUE(program_->process().running()) << program_->log();
}

enum class How { QuitItem, SessionEnds };

struct EndCase {
  const char* name;
  How how;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class WineEnding : public WineDesktop, public ::testing::WithParamInterface<EndCase> {};

// "終了" in the menu and the end of the Windows session each end the process with status 0 and
// every window of it gone, the settings file as it was. (At the end of the session wineboot
// ends every process that is left with status 0 too, so the status alone does not tell whether
// the program ended itself.)
TEST_P(WineEnding, TheProcessLeavesWithStatusZero) {
  const EndCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(Settings(2, 0, 2)));
  const std::string settings = ReadText(program_->settingsFile());
  switch (c.how) {
    case How::QuitItem: {
      const auto lines = openMenu();
      ASSERT_EQ(lines.size(), 5u) << program_->log();
      Click(d(), lines[4].first, lines[4].second);
      break;
    }
    case How::SessionEnds: program_->endSession(); break;
  }
  EXPECT_EQ(program_->process().waitForExit(20s), std::optional<int>(0)) << program_->log();
  EXPECT_TRUE(WaitFor([&] { return program_->windows().empty(); }, 2s));
  EXPECT_EQ(ReadText(program_->settingsFile()), settings);
}

INSTANTIATE_TEST_SUITE_P(Wine, WineEnding,
                         ::testing::Values(EndCase{"quit_item", How::QuitItem},
                                           EndCase{"session_ends", How::SessionEnds}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xtest
