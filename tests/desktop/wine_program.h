// The Windows build's program under Wine in a test's X session: a copy of quillomby.exe in a
// folder of its own with the settings file beside it, started with wine in a Wine prefix of its
// own (one wineserver per test, so that tests run side by side), and found again through its
// windows. Wine hands no window of the program to the window manager (the prefix sets
// Managed=N): they are all override-redirect, found among the root's children by their process.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "program_windows.h"
#include "x_observe.h"
#include "x_session.h"

namespace xtest {

class WineProgram {
 public:
  // Copies the exe and writes `settings` as quillomby.ini beside it (none when empty), then
  // starts it under Wine with the session's display.
  WineProgram(const XSession& session, const std::string& settings);
  // Stops the program and every process of its Wine prefix (its wineserver's).
  ~WineProgram();
  WineProgram(const WineProgram&) = delete;
  WineProgram& operator=(const WineProgram&) = delete;

  Child& process() { return *process_; }
  std::filesystem::path settingsFile() const { return folder_.path() / "quillomby.ini"; }
  std::string log() const { return ReadText(folder_.path() / "quillomby.log"); }

  // The program's top-level windows that can be seen now, from the bottom of the stack to its top.
  std::vector<Window> windows() const;
  using Row = RowWindows;
  // Waits until the program shows exactly two windows, both shaped: the band (the lower one)
  // and the sky.
  std::optional<Row> waitForRow(std::chrono::milliseconds timeout = 30s);
  // Waits for a window of the program with this title.
  std::optional<Window> waitForTitled(const std::string& title, std::chrono::milliseconds timeout) const;
  // The windows shown now that are neither the row's nor titled: its pop-up menus, the first
  // opened first.
  std::vector<Window> menus(const Row& row) const;
  // Ends the Windows session in the program's prefix (wineboot --end-session), as a logout does.
  void endSession();

 private:
  void start();
  std::vector<std::string> wineEnvironment() const;
  // Runs a Wine tool in the prefix to its end.
  void runTool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) const;

  const XSession& session_;
  TempFolder folder_;
  std::filesystem::path prefix_;
  std::optional<Child> process_;
};

}  // namespace xtest
