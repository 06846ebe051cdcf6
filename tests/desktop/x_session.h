// A private X session for one desktop test: its own Xvfb on a free display number and a window
// manager on it (openbox, or the one QUILLOMBY_TEST_WM names), and the child processes a test
// starts, each stopped by its pid when the test ends (also when it fails).
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace xtest {

struct Box;
struct Picture;
using namespace std::chrono_literals;

// Polls `ready` until it returns true or `timeout` has passed; true when it became ready. Each
// poll is a few milliseconds apart, so no wait is longer than the condition needs.
template <class F>
bool WaitFor(F&& ready, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// A folder under the temporary directory, removed with everything in it when it goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A process started by the test. It dies with the test process, and is stopped by its pid
// (SIGTERM, then SIGKILL after a bounded wait) when the object goes.
class Child {
 public:
  // Starts argv[0] (searched in PATH) with the environment, stdout and stderr appended to `log`.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
        const std::filesystem::path& log, const std::filesystem::path& workingDirectory = {});
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // The exit status once it has ended: the exit code, or 128 + the signal that ended it.
  std::optional<int> status();
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  void signal(int sig);
  void stop(std::chrono::milliseconds grace = 3s);

 private:
  bool reap(bool block);
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The environment of this process with the given variables set (NAME=value) or, for a bare
// NAME, removed.
std::vector<std::string> Environment(const std::vector<std::string>& changes);

std::string ReadText(const std::filesystem::path& path);

// The window manager the tests run under: QUILLOMBY_TEST_WM, openbox when it is unset or empty.
// A session can run openbox, xfwm4, metacity, mutter (X11), kwin (X11), i3, icewm, marco,
// fluxbox, awesome, picom (openbox with picom compositing through XRender), and the Wayland
// compositors kwin-wayland and mutter-wayland with Xwayland; "none" runs no window manager.
std::string TestWindowManager();
// True when that desktop of the matrix draws the screen through a compositing manager, which
// needs the X server's Composite extension.
bool DesktopComposites(const std::string& windowManager);

class XSession {
 public:
  struct Options {
    int width = 1920;
    int height = 1080;
    // A server whose screen can be resized (`resize`): Xvnc, as Xvfb's RandR knows one size only.
    bool resizable = false;
    // The Composite extension, which brings the 32-bit visual; Xvfb without it has none.
    bool composite = true;
    // The window manager of the matrix, or "none": the program's windows are then top-level
    // windows of their own.
    std::string windowManager = TestWindowManager();
    // A compositing manager (picom with its xrender backend) beside the window manager, as the
    // "picom" kind runs it beside openbox.
    bool compositor = false;
  };
  // Starts the X server (Xvfb, or Xvnc for a resizable screen) and the window manager (and the
  // D-Bus session bus or the compositor it needs) and waits until all are ready; throws when one
  // does not come up.
  explicit XSession(Options options);
  XSession() : XSession(Options{}) {}
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  Display* display() const { return display_; }
  const std::string& name() const { return name_; }
  int width() const { return options_.width; }
  int height() const { return options_.height; }
  const std::string& windowManager() const { return options_.windowManager; }
  // True when the screen is drawn by a compositing manager (the window manager or picom).
  bool composites() const;
  // True when the session is a Wayland compositor's and its X server is Xwayland.
  bool wayland() const { return wayland_; }
  // What the screen shows: the X server's picture of its root, or under Wayland the
  // compositor's own screenshot (no value where the compositor offers none).
  std::optional<Picture> screenshot() const;
  // The work area as the window manager publishes it (_NET_WORKAREA), or the whole screen where
  // it publishes none, as every client then takes it.
  Box workArea() const;
  const std::filesystem::path& folder() const { return folder_.path(); }
  // The environment for a client of this session.
  std::vector<std::string> environment(std::vector<std::string> changes = {}) const;
  // Resizes the screen with xrandr, as a user changing the display's resolution does (a
  // resizable session only, to one of the server's modes); true once the root window has the new
  // size.
  bool resize(int width, int height);
  // Ends the X server at once, as a crash of the display would.
  void killServer();
  // What the server, the window manager and the compositor wrote, for a failure's report.
  std::string logs() const;

 private:
  void startServer();
  void startSessionBus();
  void startWaylandCompositor();
  std::filesystem::path runtime() const;
  std::vector<std::string> managerEnvironment(std::vector<std::string> changes) const;
  void startWindowManager();
  void startCompositor();
  void stopServer();

  Options options_;
  TempFolder folder_;
  std::string name_;
  int number_ = -1;
  std::optional<Child> server_;
  std::optional<Child> bus_;
  std::string busAddress_;  // empty without a bus of the session's own
  bool wayland_ = false;
  std::string waylandName_, xauthority_;
  std::optional<Child> windowManager_;
  std::optional<Child> compositor_;
  Display* display_ = nullptr;
};

}  // namespace xtest
