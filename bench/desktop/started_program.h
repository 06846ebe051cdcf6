// One start of the real program in the benchmark's X session: a copy of the binary in a folder
// of its own with the settings beside it, started there (straight to the server or through a
// request relay), and found again through its windows. A Windows build's .exe runs under Wine,
// in a copy of the Wine prefix beside it (a wineserver of its own); Wine hands none of its
// windows to the window manager, so they are found among the root's children.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "request_recorder.h"
#include "x_relay.h"
#include "x_session.h"

namespace bench {

class StartedProgram {
 public:
  // Settings: count choice 3 (about 25 people) and the order the tubs fall in (0 lined up, 1
  // random). With `relay` the program talks to the server through a request relay.
  StartedProgram(const xtest::XSession& session, const std::string& binary, int fall, bool relay, int shapeMajor);
  // Stops the program and, under Wine, every process of its prefix.
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  pid_t pid() const { return process_->pid(); }
  bool underWine() const { return !prefix_.empty(); }
  // Under Wine: the prefix's wineserver, which does part of the program's work; -1 elsewhere.
  pid_t wineserver() const;
  std::string log() const;

  // The program's top-level windows that can be seen now.
  std::vector<Window> windows() const;
  std::optional<Window> titled(const std::string& title) const;

  // Waits until both windows are mapped with a shape that is not empty; the milliseconds from
  // just before the program was started.
  std::optional<double> waitForFirstFrame();
  Window band() const { return band_; }
  Window sky() const { return sky_; }

  // The people in the row, the count nearest `wanted` whose row matches the band's shape.
  int people(int wanted) const;

  // What the program sent through the relay since it started; nothing without a relay.
  std::vector<RecordedRequest> relayed();

 private:
  const xtest::XSession& session_;
  std::optional<xtest::XRelay> relay_;  // goes after the program
  xtest::TempFolder folder_;
  std::filesystem::path prefix_;  // under Wine
  Clock::time_point started_;
  std::optional<xtest::Child> process_;
  Window band_ = None, sky_ = None;
};

// Waits until the process has used no CPU for `quiet`.
bool WaitUntilQuiet(pid_t pid, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);

// Waits for the program's window with this title (the question at the end of a game). Only a
// change of the window manager's client list (under Wine: a window mapped) makes it look, so
// that looking costs the X server nothing while the game runs.
std::optional<Window> WaitForTitled(Display*, const StartedProgram&, const std::string& title,
                                    std::chrono::seconds timeout);

}  // namespace bench
