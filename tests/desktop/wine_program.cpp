/*
 * Gives a test its own running copy of the program, laid out in one temporary folder before the
 * first start. The program and the tools get the same environment, built from the session and the
 * prefix, so the tools reach the program's own wineserver. The row, title and menu queries all
 * build on one list: the display's visible windows filtered by the process id.
 */
#include "wine_program.h"

#include <fstream>
#include <mutex>
#include <stdexcept>

#include "wine_prefix.h"

namespace xtest {

namespace {

namespace fs = std::filesystem;

// The Windows build's prefix, made once (by the Windows build's own script) and copied for each
// program.
fs::path TemplatePrefix() {
  static std::once_flag made;
  // A throw leaves the flag unset, so the next program runs the script again.
  std::call_once(made, [] {
    TempFolder logs;
    Child maker({QUILLOMBY_WINE_PREFIX_SCRIPT, QUILLOMBY_WINE_PREFIX}, Environment({}), logs.path() / "prefix.log");
    if (maker.waitForExit(180s) != std::optional<int>(0))
      throw std::runtime_error("no Wine prefix: " + ReadText(logs.path() / "prefix.log"));
  });
  return QUILLOMBY_WINE_PREFIX;
}

}  // namespace

WineProgram::WineProgram(const XSession& session, const std::string& settings) : session_(session) {
  prefix_ = folder_.path() / "prefix";
  CopyWinePrefix(TemplatePrefix(), prefix_);
  const fs::path exe = folder_.path() / "quillomby.exe";
  fs::copy_file(QUILLOMBY_WINDOWS_EXE, exe);
  if (!settings.empty()) std::ofstream(settingsFile(), std::ios::binary) << settings;
  start();
}

void WineProgram::start() {
  process_.emplace(std::vector<std::string>{"wine", (folder_.path() / "quillomby.exe").string()}, wineEnvironment(),
                   folder_.path() / "quillomby.log", folder_.path());
}

WineProgram::~WineProgram() {
  // The program goes first, then -k ends what is left in the prefix and -w waits for the
  // wineserver to leave, all before the folder member is destroyed.
  process_.reset();
  runTool({"wineserver", "-k"}, 10s);
  runTool({"wineserver", "-w"}, 10s);
}

std::vector<std::string> WineProgram::wineEnvironment() const {
  return session_.environment(WineEnvironment(prefix_));
}

void WineProgram::runTool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) const {
  Child tool(argv, wineEnvironment(), folder_.path() / "tools.log");
  tool.waitForExit(timeout);
}

void WineProgram::endSession() { runTool({"wine", "wineboot", "--end-session"}, 30s); }

std::vector<Window> WineProgram::windows() const {
  return WindowsOf(session_.display(), TopLevelStack(session_.display()), process_->pid());
}

std::optional<WineProgram::Row> WineProgram::waitForRow(std::chrono::milliseconds timeout) {
  // About one start in a thousand, Wine finds the fixed address of a process's shared user data
  // taken (address space layout randomisation) and leaves before the program runs: that start
  // is made again.
  for (int attempt = 1; attempt < 3; ++attempt) {
    // An exit ends the wait early, so a failed start does not use up the timeout.
    WaitFor([this] { return !windows().empty() || !process_->running(); }, timeout);
    if (process_->running() || log().find("failed to map the shared user data") == std::string::npos) break;
    // Attempts 1 and 2 may each start again, so there are at most three starts.
    start();
  }
  return WaitForRow(session_.display(), [this] { return windows(); }, timeout);
}

std::optional<Window> WineProgram::waitForTitled(const std::string& title, std::chrono::milliseconds timeout) const {
  return WaitForTitled(session_.display(), [this] { return windows(); }, title, timeout);
}

std::vector<Window> WineProgram::menus(const Row& row) const {
  std::vector<Window> found;
  for (const Window w : windows())
    if (w != row.band && w != row.sky && WindowTitle(session_.display(), w).empty()) found.push_back(w);
  return found;
}

}  // namespace xtest
