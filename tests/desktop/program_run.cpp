#include "program_run.h"

#include <fstream>

namespace xtest {

ProgramRun::ProgramRun(const XSession& session, const std::string& settings, std::vector<std::string> environment)
    : session_(session) {
  const std::filesystem::path binary = folder_.path() / "quillomby";
  std::filesystem::copy_file(QUILLOMBY_BINARY, binary);
  std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
  if (!settings.empty()) std::ofstream(settingsFile(), std::ios::binary) << settings;
  const std::filesystem::path runtime = folder_.path() / "runtime";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  environment.insert(environment.begin(), {"QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + runtime.string()});
  process_.emplace(std::vector<std::string>{binary.string()}, session.environment(environment),
                   folder_.path() / "quillomby.log", folder_.path());
}

std::vector<Window> ProgramRun::windows() const {
  return WindowsOf(session_.display(), ClientList(session_.display()), process_->pid());
}

std::vector<Window> ProgramRun::popups() const {
  std::vector<Window> found;
  for (const Window w : MappedOverrideRedirect(session_.display()))
    if (WindowPid(session_.display(), w) == process_->pid()) found.push_back(w);
  return found;
}

std::optional<ProgramRun::Row> ProgramRun::waitForRow(std::chrono::milliseconds timeout) const {
  return WaitForRow(session_.display(), [this] { return windows(); }, timeout);
}

std::optional<Window> ProgramRun::waitForTitled(const std::string& title, std::chrono::milliseconds timeout) const {
  return WaitForTitled(session_.display(), [this] { return windows(); }, title, timeout);
}

}  // namespace xtest
