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
  process_.emplace(std::vector<std::string>{"wine", exe.string()}, wineEnvironment(), folder_.path() / "quillomby.log",
                   folder_.path());
}

WineProgram::~WineProgram() {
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
  Display* d = session_.display();
  std::vector<Window> found;
  for (const Window w : TopLevelStack(d))
    if (WindowPid(d, w) == process_->pid() && Viewable(d, w)) found.push_back(w);
  return found;
}

std::optional<WineProgram::Row> WineProgram::waitForRow(std::chrono::milliseconds timeout) const {
  Display* d = session_.display();
  Row row;
  const bool shown = WaitFor(
      [&] {
        const auto ws = windows();
        if (ws.size() != 2 || !BoundingShape(d, ws[0]) || !BoundingShape(d, ws[1])) return false;
        const auto a = Geometry(d, ws[0]), b = Geometry(d, ws[1]);
        if (!a || !b) return false;
        const bool firstIsBand = a->height < b->height;
        row = {firstIsBand ? ws[0] : ws[1], firstIsBand ? ws[1] : ws[0]};
        return true;
      },
      timeout);
  if (!shown) return std::nullopt;
  return row;
}

std::optional<Window> WineProgram::waitForTitled(const std::string& title, std::chrono::milliseconds timeout) const {
  Window found = None;
  WaitFor(
      [&] {
        for (const Window w : windows())
          if (WindowTitle(session_.display(), w) == title) found = w;
        return found != None;
      },
      timeout);
  if (found == None) return std::nullopt;
  return found;
}

std::vector<Window> WineProgram::menus(const Row& row) const {
  std::vector<Window> found;
  for (const Window w : windows())
    if (w != row.band && w != row.sky && WindowTitle(session_.display(), w).empty()) found.push_back(w);
  return found;
}

}  // namespace xtest
