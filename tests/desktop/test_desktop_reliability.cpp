// The real program under load on an X desktop: a storm of random clicks during and between
// games, the ways it is ended while its dialog or a game runs, and a long run of games with its
// memory and the X server's resources for it watched.
//
//   QUILLOMBY_STORM_SEED=n   another storm (the test prints the seed it used)
//   QUILLOMBY_LONG=1         the long run for 30 minutes instead of one
#include <gmock/gmock.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string_view>

#include "desktop_fixture.h"

namespace xtest {
namespace {

constexpr int kPersonFrames = 14;  // shapes 0 to 13 of the table are people
constexpr int kTub = 14;
constexpr const char* kQuestionTitle = "Quillomby";
constexpr const char* kVersionTitle = "バージョン情報";

// A smaller screen than usual: the tubs reach the row sooner, so games are short.
XSession::Options SmallScreen() { return {800, 600}; }

// The band shape is made of people only: in each person's place one of the person frames, and
// nothing anywhere else.
::testing::AssertionResult BandIsPeople(const Mask& band, const RowLayout& layout) {
  Mask rebuilt(band.width(), band.height());
  for (int i = 0; i < layout.people; ++i) {
    int best = -1, bestCount = -1;
    for (int f = 0; f < kPersonFrames; ++f) {
      Mask frame(band.width(), band.height());
      frame.addShape(f, layout.personX(i), 0);
      bool inside = true;
      for (int y = 0; y < frame.height() && inside; ++y)
        for (int x = 0; x < frame.width() && inside; ++x) inside = !frame.at(x, y) || band.at(x, y);
      if (inside && frame.count() > bestCount) best = f, bestCount = frame.count();
    }
    if (best < 0) return ::testing::AssertionFailure() << "no person frame fits in place " << i;
    rebuilt.addShape(best, layout.personX(i), 0);
  }
  if (rebuilt != band)
    return ::testing::AssertionFailure() << band.differences(rebuilt) << " band pixels belong to no person";
  return ::testing::AssertionSuccess();
}

// The sky shape is made of tubs only: every pixel lies in a whole tub (cut at the window's
// edges) that lies wholly in the shape.
::testing::AssertionResult SkyIsTubs(const Mask& sky) {
  Mask tub(64, 64);
  tub.addShape(kTub, 0, 0);
  std::vector<std::pair<int, int>> pixels;
  for (int y = 0; y < tub.height(); ++y)
    for (int x = 0; x < tub.width(); ++x)
      if (tub.at(x, y)) pixels.emplace_back(x, y);
  if (pixels.empty()) return ::testing::AssertionFailure() << "no tub shape";
  const auto inWindow = [&](int x, int y) { return x >= 0 && y >= 0 && x < sky.width() && y < sky.height(); };
  const auto fits = [&](int px, int py) {
    for (const auto& [x, y] : pixels)
      if (inWindow(px + x, py + y) && !sky.at(px + x, py + y)) return false;
    return true;
  };
  // A tub that shows at all shows its first or its last pixel, whichever edge cuts it: the
  // places to try are those that put one of them on a pixel of the shape.
  Mask covered(sky.width(), sky.height());
  std::set<std::pair<int, int>> tried;
  for (int y = 0; y < sky.height(); ++y)
    for (int x = 0; x < sky.width(); ++x) {
      if (!sky.at(x, y)) continue;
      for (const auto& anchor : {pixels.front(), pixels.back()}) {
        const std::pair<int, int> place{x - anchor.first, y - anchor.second};
        if (!tried.insert(place).second || !fits(place.first, place.second)) continue;
        for (const auto& [tx, ty] : pixels) covered.set(place.first + tx, place.second + ty);
      }
    }
  if (covered != sky) return ::testing::AssertionFailure() << sky.differences(covered) << " sky pixels lie in no tub";
  return ::testing::AssertionSuccess();
}

std::optional<long> ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return std::nullopt;
}

// The program of a test, and what the test does to it from outside.
class Player {
 public:
  Player(const XSession& session, const std::string& settings, std::vector<std::string> environment = {})
      : session_(session), program_(session, settings, std::move(environment)) {}

  Display* d() const { return session_.display(); }
  ProgramRun& program() { return program_; }
  const ShownRow& row() const { return row_; }
  RowLayout layout() const { return RowLayout(row_.people, row_.sky.width, row_.sky.height); }

  ::testing::AssertionResult findRow() { return FindRow(d(), program_, 1, row_); }

  std::pair<int, int> person(int i) const { return PersonPoint(row_, i); }

  // The program's window with that title, if it shows one.
  std::optional<Window> titled(const std::string& title) const { return program_.titled(title); }
  std::optional<Window> question() const { return titled(kQuestionTitle); }

  // Closes open menus with Escape, one at a time (a key that comes before a menu holds the
  // keyboard goes elsewhere, and is pressed again); true when none is left.
  bool closeMenus() {
    for (int tries = 0; tries < 10; ++tries) {
      const std::size_t open = program_.popups().size();
      if (open == 0) return true;
      PressKey(d(), "Escape");
      WaitFor([&] { return program_.popups().size() < open; }, 500ms);
    }
    return program_.popups().empty();
  }

  // Presses Enter in the window (Yes for "もう一回する？", OK for the version dialog) once it has
  // the focus; true when it went. The window manager keeps a new window from taking the focus
  // when the user clicked another window after the program's last input (here a click beside
  // the people): then the test gives it the focus.
  bool enterIn(Window box) {
    if (!WaitFor([&] { return FocusWindow(d()) == box; }, 1s)) {
      XSetInputFocus(d(), box, RevertToParent, CurrentTime);
      if (!WaitFor([&] { return FocusWindow(d()) == box; }, 5s)) return false;
    }
    PressKey(d(), "Return");
    return WaitFor([&] {
      const std::vector<Window> shown = program_.windows();
      return std::find(shown.begin(), shown.end(), box) == shown.end();
    }, 5s);
  }

 private:
  const XSession& session_;
  ProgramRun program_;
  ShownRow row_;
};

// --- A storm of clicks ---------------------------------------------------------------------

unsigned StormSeed() {
  if (const char* seed = std::getenv("QUILLOMBY_STORM_SEED")) return static_cast<unsigned>(std::strtoul(seed, nullptr, 10));
  return std::random_device{}();
}

// A random pixel of the mask, in root coordinates; none when the mask is empty.
std::optional<std::pair<int, int>> RandomPixel(const Mask& mask, const Box& window, std::mt19937& random) {
  std::vector<std::pair<int, int>> pixels;
  for (int y = 0; y < mask.height(); ++y)
    for (int x = 0; x < mask.width(); ++x)
      if (mask.at(x, y)) pixels.emplace_back(x, y);
  if (pixels.empty()) return std::nullopt;
  const auto [x, y] = pixels[std::uniform_int_distribution<std::size_t>(0, pixels.size() - 1)(random)];
  return std::pair<int, int>{window.x + x, window.y + y};
}

// Left and right clicks on the people, the tubs and beside them, during games and between them:
// 300 of them, and more until a game has come to its end; each menu is closed with Escape
// and each question answered with Enter. The program never dies, its windows keep shapes of
// people and tubs alone, and afterwards the row is back at rest and a right press still opens
// the menu.
TEST(DesktopStorm, RandomClicksLeaveTheProgramWholeAndAnswering) {
  const unsigned seed = StormSeed();
  std::printf("storm seed %u (QUILLOMBY_STORM_SEED chooses another)\n", seed);
  std::mt19937 random(seed);
  XSession session(SmallScreen());
  Display* d = session.display();
  Player player(session, Settings(1, 0, 2));  // about five people, lined up
  ASSERT_TRUE(player.findRow());
  const RowLayout layout = player.layout();
  const Box band = player.row().band, sky = player.row().sky;
  // Clicks beside the people land in a window beneath, as on a desktop with work on it, not on
  // the root window, whose menu is the window manager's. (A window as large as the screen would
  // be taken for a full-screen one, which goes above the others when active.)
  PlainWindow beneath(d, {0, 0, session.width(), session.height() - 1}, 0x202020);
  ASSERT_TRUE(beneath.waitUntilManaged());

  int menus = 0, questions = 0, checks = 0, click = 0;
  // The last few things the test did, for a failure's report.
  std::deque<std::string> recent;
  const auto did = [&](std::string what) {
    recent.push_back(std::to_string(click) + ": " + std::move(what));
    if (recent.size() > 12) recent.pop_front();
  };
  const auto history = [&] {
    std::string out = "\nlast steps:\n";
    for (const std::string& step : recent) out += "  " + step + "\n";
    return out;
  };
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  for (; click < 300 || questions < 1; ++click) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no game ended in " << click << " clicks" << history();
    ASSERT_TRUE(player.program().process().running())
        << "the program ended with status " << player.program().process().status().value_or(-1) << " at click "
        << click << ":\n" << player.program().log() << history();
    const std::size_t menusOpen = player.program().popups().size();
    if (menusOpen > 0) did("Escape for " + std::to_string(menusOpen) + " menus");
    ASSERT_TRUE(player.closeMenus()) << "a menu stayed open at click " << click << history();
    beneath.takePresses();  // only so that they do not pile up
    if (const auto box = player.question()) {
      did("Enter for the question");
      ASSERT_TRUE(player.enterIn(*box)) << "the question stayed at click " << click << history();
      ++questions;
      continue;
    }
    // A click on a menu's item may have opened the version dialog, which holds every other
    // window of the program: OK closes it.
    if (const auto dialog = player.titled(kVersionTitle)) {
      did("Enter for the version dialog");
      ASSERT_TRUE(player.enterIn(*dialog)) << "the version dialog stayed at click " << click << history();
      continue;
    }
    if (click % 20 == 0) {  // the shapes as they are in the middle of it all
      EXPECT_TRUE(BandIsPeople(WindowShapeMask(d, player.row().windows.band), layout)) << "at click " << click;
      EXPECT_TRUE(SkyIsTubs(WindowShapeMask(d, player.row().windows.sky))) << "at click " << click;
      ++checks;
    }

    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    const unsigned button = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 3 : 1;
    std::optional<std::pair<int, int>> at;
    const char* target = "beside";
    if (kind < 5) {
      at = RandomPixel(WindowShapeMask(d, player.row().windows.band), band, random);
      target = "person";
    } else if (kind < 7) {
      at = RandomPixel(WindowShapeMask(d, player.row().windows.sky), sky, random);
      target = "tub";
    }
    if (!at) {
      target = "beside";  // beside them: in the band's strip or the top of the sky, where the tubs wait
      const bool inBand = std::uniform_int_distribution<int>(0, 1)(random) == 0;
      // Not on the screen's last row, which the window beneath leaves to the root window.
      at = {std::uniform_int_distribution<int>(band.x, band.right() - 1)(random),
            inBand ? std::uniform_int_distribution<int>(band.y, band.bottom() - 2)(random)
                   : std::uniform_int_distribution<int>(sky.y, sky.y + 60)(random)};
    }
    Click(d, at->first, at->second, button);
    did((button == 3 ? "right click at " : "left click at ") + std::to_string(at->first) + "," +
        std::to_string(at->second) + " (" + target + ")");
    // A right press on a person opens the menu (a click beside the people may meet one too),
    // unless a question holds the program. Once the program has handled the press, a menu it
    // opened is on the screen, and it is closed before the next click could land in it.
    if (button == 3) {
      ASSERT_TRUE(Answers(d, player.row().windows.band))
          << "the program stopped answering at click " << click << history();
      // The answer can come before the press has reached the program (Qt answers at once and
      // hands input on after), and the menu it opens must be closed before the next click could
      // land on one of its items. A press on a person opens one unless a set-up or a question
      // holds the program, which the wait for it allows for.
      if (std::string_view(target) == "person") WaitFor([&] { return !player.program().popups().empty(); }, 1s);
      menus += !player.program().popups().empty();
    }
  }
  std::printf("storm: %d clicks, %d menus closed, %d questions answered, %d shape checks\n", click, menus, questions,
              checks);

  // Games still running come to their end; then the row is at rest.
  const Mask restingBand = layout.band(1);
  const Mask freshSky = layout.sky(1), skyAfterAGame = layout.skyWithTubsAt(6, 1);
  Mask seenBand(0, 0), seenSky(0, 0);
  const bool resting = WaitFor([&] {
    if (!player.closeMenus()) return false;
    if (const auto box = player.question()) {
      player.enterIn(*box);
      return false;
    }
    seenBand = WindowShapeMask(d, player.row().windows.band);
    seenSky = WindowShapeMask(d, player.row().windows.sky);
    return seenBand == restingBand && (seenSky == freshSky || seenSky == skyAfterAGame);
  }, 60s);
  EXPECT_TRUE(resting) << "the row did not come to rest: " << seenBand.differences(restingBand)
                       << " band pixels and " << std::min(seenSky.differences(freshSky), seenSky.differences(skyAfterAGame))
                       << " sky pixels differ";
  ASSERT_TRUE(player.program().process().running()) << player.program().log();
  EXPECT_THAT(player.program().windows(),
              ::testing::UnorderedElementsAre(player.row().windows.band, player.row().windows.sky));

  const auto [x, y] = player.person(0);
  ClickAtRest(d, x, y, 3);
  EXPECT_TRUE(WaitFor([&] { return !player.program().popups().empty(); })) << "no menu after the storm";
  EXPECT_TRUE(player.closeMenus());
  EXPECT_TRUE(Answers(d, player.row().windows.band));
}

// --- Ending ------------------------------------------------------------------------------------

enum class While { DialogOpen, GameRunning };
enum class How { Signal, DisplayGone };

struct EndCase {
  const char* name;
  While state;
  How how;
  int signal = 0;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class EndWithin : public ::testing::TestWithParam<EndCase> {};

// Told to end while its dialog's loop runs or a game plays, the program leaves within a second
// with status 0, its windows gone and the settings file as it was.
TEST_P(EndWithin, ASecondWithStatusZero) {
  const EndCase c = GetParam();
  XSession session(SmallScreen());
  Display* d = session.display();
  const std::string settings = Settings(1, 0, 2);
  Player player(session, settings);
  ASSERT_TRUE(player.findRow());
  const pid_t pid = player.program().process().pid();
  const auto [x, y] = player.person(0);
  if (c.state == While::GameRunning) {
    const Mask atRest = WindowShapeMask(d, player.row().windows.sky);
    Click(d, x, y);
    ASSERT_TRUE(WaitFor([&] { return WindowShapeMask(d, player.row().windows.sky) != atRest; }))
        << "the game did not start";
  } else {
    PlainWindow focused(d, {40, 40, 100, 60}, 0x404040);
    ASSERT_TRUE(focused.waitUntilManaged());
    focused.focus();
    ClickAtRest(d, x, y, 3);
    ASSERT_TRUE(WaitFor([&] { return player.program().popups().size() == 1 && focused.keyboardTaken(); }));
    PressKey(d, "Up");  // 終了
    PressKey(d, "Up");  // バージョン情報
    PressKey(d, "Return");
    ASSERT_TRUE(player.program().waitForTitled("バージョン情報", 10s)) << player.program().log();
  }

  const auto asked = std::chrono::steady_clock::now();
  if (c.how == How::Signal)
    player.program().process().signal(c.signal);
  else
    session.killServer();
  const auto status = player.program().process().waitForExit(1s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  std::printf("%s: ended after %lld ms\n", c.name, static_cast<long long>(took.count()));
  EXPECT_EQ(status, std::optional<int>(0)) << "not ended with status 0 within a second:\n" << player.program().log();
  EXPECT_EQ(ReadText(player.program().settingsFile()), settings);
  if (c.how == How::Signal) {
    EXPECT_TRUE(WaitFor([&] {
      const auto clients = ClientList(d);
      return std::none_of(clients.begin(), clients.end(), [&](Window w) { return WindowPid(d, w) == pid; });
    }, 3s)) << "a window of the program stayed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, EndWithin,
    ::testing::Values(EndCase{"sigterm_dialog_open", While::DialogOpen, How::Signal, SIGTERM},
                      EndCase{"sigint_dialog_open", While::DialogOpen, How::Signal, SIGINT},
                      EndCase{"sighup_dialog_open", While::DialogOpen, How::Signal, SIGHUP},
                      EndCase{"display_gone_dialog_open", While::DialogOpen, How::DisplayGone},
                      EndCase{"sigterm_game_running", While::GameRunning, How::Signal, SIGTERM},
                      EndCase{"sighup_game_running", While::GameRunning, How::Signal, SIGHUP},
                      EndCase{"display_gone_game_running", While::GameRunning, How::DisplayGone}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A long run ----------------------------------------------------------------------------------

struct Sample {
  double seconds;
  long residentKb;
  ClientResources server;
};

std::string Describe(const ClientResources& r) {
  std::ostringstream out;
  for (const auto& [type, count] : r.counts) out << type << " " << count << ", ";
  out << r.pixmapBytes << " pixmap bytes";
  return out.str();
}

// Games one after the other, each started by a click on the person and answered Yes with Enter.
// After every game, with the new row at rest, the program's resident memory and what the X
// server holds for it are sampled: after the first part of the run the memory grows by less
// than a megabyte, and the server's resources stay as they were. The sky stays above the band
// after every game.
TEST(DesktopLongRun, GamesOneAfterAnotherKeepMemoryAndServerResourcesFlat) {
  const bool full = std::getenv("QUILLOMBY_LONG") != nullptr;
  const std::chrono::seconds length = full ? 30min : 60s;
  const double warmUp = full ? 60.0 : 20.0;
  XSession session(SmallScreen());
  Display* d = session.display();
  // One person: the shortest game. In a build with AddressSanitizer, freed memory would wait in
  // its quarantine and count as resident; the option is ignored by any other build.
  Player player(session, Settings(0, 0, 2), {"ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0"});
  ASSERT_TRUE(player.findRow());
  const pid_t pid = player.program().process().pid();
  const Window band = player.row().windows.band;
  const auto [x, y] = player.person(0);

  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  std::vector<Sample> samples;
  while (std::chrono::steady_clock::now() - start < length) {
    // A click that comes while the new row is still being set up waits for no game: then the
    // next one starts it. The first tub falls a second and a half after the start.
    const Mask atRest = WindowShapeMask(d, player.row().windows.sky);
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
      Click(d, x, y);
      started = WaitFor([&] { return WindowShapeMask(d, player.row().windows.sky) != atRest; }, 5s);
    }
    ASSERT_TRUE(started) << "game " << samples.size() + 1 << " did not start:\n" << player.program().log();
    std::optional<Window> box;
    ASSERT_TRUE(WaitFor([&] { return (box = player.question()).has_value(); }, 60s))
        << "game " << samples.size() + 1 << " did not end:\n" << player.program().log();
    ASSERT_TRUE(player.enterIn(*box)) << "the question stayed";
    // The samples are taken once the new row is set up and at rest, the question gone.
    ASSERT_TRUE(WaitFor([&] { return WindowShapeMask(d, player.row().windows.sky) == player.layout().skyWithTubsAt(6, 1); }))
        << "the row was not set up again";
    ASSERT_TRUE(Answers(d, band));
    // The tubs stay above the people, whatever the window manager did with the windows as the
    // question came and went.
    EXPECT_TRUE(WaitFor([&] { return StackIndex(d, player.row().windows.sky) > StackIndex(d, band); }, 2s))
        << "after game " << samples.size() + 1 << " the band is above the sky";
    const auto resident = ResidentKilobytes(pid);
    const auto server = ResourcesOf(d, band);
    ASSERT_TRUE(resident && server) << "the program or its client went away";
    samples.push_back({elapsed(), *resident, *server});
  }

  for (const Sample& s : samples)
    std::printf("%7.1f s  VmRSS %ld kB  %s\n", s.seconds, s.residentKb, Describe(s.server).c_str());
  const auto first = std::find_if(samples.begin(), samples.end(), [&](const Sample& s) { return s.seconds >= warmUp; });
  ASSERT_TRUE(first != samples.end() && first + 1 < samples.end()) << "too few games after the warm-up";
  const Sample& last = samples.back();
  EXPECT_LT(last.residentKb - first->residentKb, 1024) << "resident memory grew from " << first->residentKb << " kB at "
                                                      << first->seconds << " s to " << last.residentKb << " kB";
  EXPECT_EQ(last.server.counts, first->server.counts) << Describe(first->server) << " became " << Describe(last.server);
  EXPECT_EQ(last.server.pixmapBytes, first->server.pixmapBytes);
}

}  // namespace
}  // namespace xtest
