// The ways the program is told to end on a real X desktop: terminating signals (also while a
// pop-up menu runs its own loop), the window manager's close command, and the display going
// away. Each time the process leaves at once with status 0.
#include "desktop_fixture.h"

#include <csignal>

namespace xtest {
namespace {

enum class How { Signal, CloseCommand, DisplayGone };

struct EndCase {
  const char* name;
  How how;
  int signal = 0;
  bool menuOpen = false;  // the request comes while the pop-up menu is open
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class Ending : public ::testing::TestWithParam<EndCase> {};

TEST_P(Ending, TheProcessLeavesWithStatusZero) {
  const EndCase c = GetParam();
  XSession session;
  Display* d = session.display();
  ProgramRun program(session, Settings(2, 0, 2));
  ShownRow row;
  ASSERT_TRUE(FindRow(d, program, 1, row));
  if (c.menuOpen) {
    const Mask band = RowLayout(row.people, row.sky.width, row.sky.height).band(1);
    const auto [x, y] = band.pointInRow(16);
    Click(d, row.band.x + x, row.band.y + y, 3);
    ASSERT_TRUE(WaitFor([&] { return program.popups().size() == 1; })) << program.log();
  }

  switch (c.how) {
    case How::Signal: program.process().signal(c.signal); break;
    case How::CloseCommand: RequestClose(d, row.windows.band); break;
    case How::DisplayGone: session.killServer(); break;
  }
  EXPECT_EQ(program.process().waitForExit(10s), std::optional<int>(0)) << program.log();
}

INSTANTIATE_TEST_SUITE_P(Desktop, Ending,
                         ::testing::Values(EndCase{"sigterm", How::Signal, SIGTERM},
                                           EndCase{"sigint", How::Signal, SIGINT},
                                           EndCase{"sighup", How::Signal, SIGHUP},
                                           EndCase{"sigterm_with_menu_open", How::Signal, SIGTERM, true},
                                           EndCase{"close_command", How::CloseCommand},
                                           EndCase{"display_gone", How::DisplayGone},
                                           EndCase{"display_gone_with_menu_open", How::DisplayGone, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xtest
