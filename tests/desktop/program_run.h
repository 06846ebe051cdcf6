// The real program in a test's X session: a copy of the binary in a folder of its own with the
// settings file beside it, started there, and found again through its windows.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "program_windows.h"
#include "x_observe.h"
#include "x_session.h"

namespace xtest {

class ProgramRun {
 public:
  // Copies the binary and writes `settings` as quillomby.ini beside it (none when empty), then
  // starts it with the session's environment and the given changes.
  ProgramRun(const XSession& session, const std::string& settings, std::vector<std::string> environment = {});

  Child& process() { return *process_; }
  std::filesystem::path settingsFile() const { return folder_.path() / "quillomby.ini"; }
  std::string log() const { return ReadText(folder_.path() / "quillomby.log"); }

  // The program's client windows that can be seen now.
  std::vector<Window> windows() const;
  // The program's pop-up menus that are open now.
  std::vector<Window> popups() const;
  using Row = RowWindows;
  // Waits until the program shows exactly two windows, both shaped: the band (the lower one)
  // and the sky.
  std::optional<Row> waitForRow(std::chrono::milliseconds timeout = 10s) const;
  // The program's dialog or message box with this title, if it shows one (the band and the sky
  // carry the program's name as their title too).
  std::optional<Window> titled(const std::string& title) const;
  // Waits for one.
  std::optional<Window> waitForTitled(const std::string& title, std::chrono::milliseconds timeout) const;

 private:
  const XSession& session_;
  TempFolder folder_;
  std::optional<Child> process_;
};

}  // namespace xtest
