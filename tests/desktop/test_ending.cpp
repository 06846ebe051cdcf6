// The ways the program is told to end on a real X desktop: terminating signals (also while a
// pop-up menu runs its own loop), the window manager's close command (also while the question at
// the end of a game is open), the display going away, and the end of the session at logout. Each
// time the process leaves at once with status 0, its windows go with it and its settings file
// stays as it was.
#include "desktop_fixture.h"
#include "session_manager.h"

#include <X11/SM/SM.h>

#include <csignal>

namespace xtest {
namespace {

enum class How { Signal, CloseCommand, CloseSkyCommand, DisplayGone, SessionEnds };

struct EndCase {
  const char* name;
  How how;
  int signal = 0;
  bool menuOpen = false;      // the request comes while the pop-up menu is open
  bool questionOpen = false;  // the request comes while "もう一回する？" is open
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class Ending : public ::testing::TestWithParam<EndCase> {};

TEST_P(Ending, TheProcessLeavesWithStatusZero) {
  const EndCase c = GetParam();
  XSession session;
  Display* d = session.display();
  // At logout the program is a client of the session manager, which asks every client to save
  // and then tells them all that the session is over.
  std::optional<SessionManager> manager;
  std::vector<std::string> environment;
  if (c.how == How::SessionEnds) {
    manager.emplace();
    // No cookie file: the manager lets the local connection in without one.
    environment = {"SESSION_MANAGER=" + manager->networkIds(),
                   "ICEAUTHORITY=" + (session.folder() / "iceauthority").string()};
  }
  const auto seen = [&] { return manager ? "\nthe session manager saw:\n" + manager->transcript() : std::string(); };
  // One person plays the shortest game.
  ProgramRun program(session, Settings(c.questionOpen ? 0 : 2, 0, 2), environment);
  ShownRow row;
  ASSERT_TRUE(FindRow(d, program, 1, row)) << seen();
  if (manager) {
    // The program registered and answered the checkpoint every new client gets, which must not
    // end it.
    ASSERT_TRUE(WaitFor([&] { return manager->seen().registered == 1 && manager->seen().saveDone == 1; }))
        << program.log() << seen();
    ASSERT_TRUE(program.process().running()) << program.log() << seen();
    ASSERT_EQ(program.windows().size(), 2u) << seen();
  }
  if (c.menuOpen) {
    const Mask band = RowLayout(row.people, row.sky.width, row.sky.height).band(1);
    const auto [x, y] = band.pointInRow(16);
    ClickAtRest(d, row.band.x + x, row.band.y + y, 3);
    ASSERT_TRUE(WaitFor([&] { return program.popups().size() == 1; })) << program.log();
  }
  if (c.questionOpen) {
    ASSERT_TRUE(PlayToTheQuestion(d, program, row)) << "no question at the end of the game:\n" << program.log();
  }
  const std::string settings = ReadText(program.settingsFile());

  switch (c.how) {
    case How::Signal: program.process().signal(c.signal); break;
    case How::CloseCommand: RequestClose(d, row.windows.band); break;
    case How::CloseSkyCommand: RequestClose(d, row.windows.sky); break;
    case How::DisplayGone: session.killServer(); break;
    case How::SessionEnds: manager->saveYourself(SmSaveBoth, true, SmInteractStyleAny, false); break;
  }
  EXPECT_EQ(program.process().waitForExit(10s), std::optional<int>(0)) << program.log() << seen();
  if (c.how != How::DisplayGone) {
    EXPECT_TRUE(WaitFor([&] { return program.windows().empty() && program.popups().empty(); }, 2s)) << seen();
  }
  EXPECT_EQ(ReadText(program.settingsFile()), settings);
}

INSTANTIATE_TEST_SUITE_P(Desktop, Ending,
                         ::testing::Values(EndCase{"sigterm", How::Signal, SIGTERM},
                                           EndCase{"sigint", How::Signal, SIGINT},
                                           EndCase{"sighup", How::Signal, SIGHUP},
                                           EndCase{"sigterm_with_menu_open", How::Signal, SIGTERM, true},
                                           EndCase{"close_command", How::CloseCommand},
                                           EndCase{"close_command_on_the_sky", How::CloseSkyCommand},
                                           EndCase{"close_command_with_question_open", How::CloseCommand, 0, false,
                                                   true},
                                           EndCase{"close_command_on_the_sky_with_question_open",
                                                   How::CloseSkyCommand, 0, false, true},
                                           EndCase{"display_gone", How::DisplayGone},
                                           EndCase{"display_gone_with_menu_open", How::DisplayGone, 0, true},
                                           EndCase{"session_ends", How::SessionEnds},
                                           EndCase{"session_ends_with_menu_open", How::SessionEnds, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xtest
