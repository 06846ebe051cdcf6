/*
 * Starts a copy of the program from a folder made for the run, then finds its windows by the
 * child's process id. The constructor must lay out binary, settings and runtime folder before the
 * child starts. Each lookup asks the X server anew, so a returned list is a snapshot; titled()
 * filters windows(), and the waiting calls repeat a lookup until it succeeds or time runs out.
 */
#include "program_run.h"

#include <algorithm>
#include <fstream>

namespace xtest {

ProgramRun::ProgramRun(const XSession& session, const std::string& settings, std::vector<std::string> environment)
    : session_(session) {
  const std::filesystem::path binary = folder_.path() / "quillomby";
  std::filesystem::copy_file(QUILLOMBY_BINARY, binary);
  std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // child can read it.
  if (!settings.empty()) std::ofstream(settingsFile(), std::ios::binary) << settings;
  const std::filesystem::path runtime = folder_.path() / "runtime";
  std::filesystem::create_directory(runtime);
  // The XDG rules want a runtime directory that its owner alone can access.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  environment.insert(environment.begin(), {"QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + runtime.string()});
  process_.emplace(std::vector<std::string>{binary.string()}, session.environment(environment),
                   folder_.path() / "quillomby.log", folder_.path());
}

std::vector<Window> ProgramRun::windows() const {
  Display* d = session_.display();
  std::vector<Window> found = WindowsOf(d, ClientList(d), process_->pid());
  // An owner of WM_S0 means a window manager runs, and then an empty client list is the true
  // answer.
  if (!found.empty() || XGetSelectionOwner(d, AtomOf(d, "WM_S0")) != None) return found;
  // Without a window manager the client windows are the root's own children.
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    // Override-redirect windows are left out here; popups() looks for those.
    if (WindowPid(d, children[i]) == process_->pid() && XGetWindowAttributes(d, children[i], &a) != 0 &&
        !a.override_redirect && Viewable(d, children[i]))
      found.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return found;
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

std::optional<Window> ProgramRun::titled(const std::string& title) const {
  Display* d = session_.display();
  for (const Window w : windows()) {
    const auto types = WindowTypes(d, w);
    const bool dialog = std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DIALOG") != types.end();
    if (dialog && WindowTitle(d, w) == title) return w;
  }
  return std::nullopt;
}

std::optional<Window> ProgramRun::waitForTitled(const std::string& title, std::chrono::milliseconds timeout) const {
  std::optional<Window> found;
  // Each try overwrites `found`, so after a timeout it holds the empty result of the last one.
  WaitFor([&] { return (found = titled(title)).has_value(); }, timeout);
  return found;
}

}  // namespace xtest
