// The program as a client of the session manager: a save that does not end the session leaves the
// program running with its row shown - a checkpoint, which saves a session that goes on, and the
// save before a logout, which may still be cancelled until the manager says the session is over.
#include <X11/SM/SM.h>

#include "desktop_fixture.h"
#include "session_manager.h"

namespace xtest {
namespace {

struct SaveCase {
  const char* name;
  int saveType;
  int interactStyle;
  bool shutdown = false;  // the save before a logout
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

class SessionSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SessionSave, LeavesTheProgramRunning) {
  const SaveCase c = GetParam();
  XSession session;
  // Die is held back: for a logout the session is not over yet, as while other clients still save.
  SessionManager manager(SessionManager::Options{.holdDie = true});
  ProgramRun program(session, Settings(2, 0, 2),
                     {"SESSION_MANAGER=" + manager.networkIds(),
                      "ICEAUTHORITY=" + (session.folder() / "iceauthority").string()});
  ShownRow row;
  ASSERT_TRUE(FindRow(session.display(), program, 1, row)) << manager.transcript();
  ASSERT_TRUE(WaitFor([&] { return manager.seen().saveDone == 1; })) << program.log() << manager.transcript();
  const std::string settings = ReadText(program.settingsFile());

  manager.saveYourself(c.saveType, c.shutdown, c.interactStyle, false);
  EXPECT_TRUE(WaitFor([&] { return manager.seen().saveDone == 2 || !program.process().running(); }))
      << manager.transcript();
  EXPECT_TRUE(program.process().running()) << "the program ended; the session manager saw:\n"
                                           << manager.transcript();
  EXPECT_EQ(program.windows().size(), 2u);
  EXPECT_EQ(ReadText(program.settingsFile()), settings);
}

INSTANTIATE_TEST_SUITE_P(Desktop, SessionSave,
                         ::testing::Values(SaveCase{"local", SmSaveLocal, SmInteractStyleAny},
                                           SaveCase{"global", SmSaveGlobal, SmInteractStyleAny},
                                           SaveCase{"both", SmSaveBoth, SmInteractStyleAny},
                                           SaveCase{"both_without_interaction", SmSaveBoth,
                                                          SmInteractStyleNone},
                                           SaveCase{"logout_not_over_yet", SmSaveBoth, SmInteractStyleAny, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xtest
