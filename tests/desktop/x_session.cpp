#include "x_session.h"

#include "x_observe.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace xtest {

namespace {

// Windows come and go while a test looks at them; an error about one that just went is no
// reason to end the test process, which Xlib's default handler would do.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// The pid in an X server's lock file, or -1.
pid_t LockOwner(int displayNumber) {
  std::ifstream lock("/tmp/.X" + std::to_string(displayNumber) + "-lock");
  long pid = -1;
  lock >> pid;
  return lock ? static_cast<pid_t>(pid) : -1;
}

bool DisplayInUse(int n) {
  return std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
         std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock");
}

}  // namespace

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillomby-desktop-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::filesystem::path& log, const std::filesystem::path& workingDirectory) {
  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  const std::string logPath = log.string(), cwd = workingDirectory.string();
  const int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t parent = getpid();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The child goes with the test process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (nullFd >= 0) dup2(nullFd, 0);
    if (logFd >= 0) {
      dup2(logFd, 1);
      dup2(logFd, 2);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execvpe(args[0], args.data(), env.data());
    _exit(127);
  }
  if (logFd >= 0) close(logFd);
  if (nullFd >= 0) close(nullFd);
}

bool Child::reap(bool block) {
  if (status_ || pid_ <= 0) return true;
  int raw = 0;
  const pid_t r = waitpid(pid_, &raw, block ? 0 : WNOHANG);
  if (r != pid_) return false;
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return true;
}

bool Child::running() { return !reap(false); }

std::optional<int> Child::status() {
  reap(false);
  return status_;
}

std::optional<int> Child::waitForExit(std::chrono::milliseconds timeout) {
  WaitFor([&] { return reap(false); }, timeout);
  return status_;
}

void Child::signal(int sig) {
  if (running()) kill(pid_, sig);
}

void Child::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0 || !running()) return;
  kill(pid_, SIGTERM);
  if (waitForExit(grace)) return;
  kill(pid_, SIGKILL);
  reap(true);
}

std::vector<std::string> Environment(const std::vector<std::string>& changes) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& change : changes) {
    const auto eq = change.find('=');
    if (eq == std::string::npos)
      vars.erase(change);
    else
      vars[change.substr(0, eq)] = change.substr(eq + 1);
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : vars) result.push_back(name + "=" + value);
  return result;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

struct WindowManagerKind {
  std::string name;
  std::vector<std::string> command;
  bool sessionBus;     // it wants a D-Bus session bus
  bool composites;     // it draws the screen itself, and is ready once it owns _NET_WM_CM_S0
  std::string config;  // when not empty, written to a file in the session's folder and passed with -c
  bool wayland;        // a Wayland compositor whose Xwayland is the session's X server
};

const std::vector<WindowManagerKind>& Kinds() {
  static const std::vector<WindowManagerKind> kinds{
      // name, command, a session bus, composites, the config file, Wayland
      {"openbox", {"openbox", "--sm-disable"}, false, false, "", false},
      {"xfwm4", {"xfwm4", "--sm-client-disable"}, false, true, "", false},
      {"metacity", {"metacity", "--sm-disable"}, false, true, "", false},
      {"mutter", {"mutter", "--x11", "--sm-disable"}, true, true, "", false},
      {"kwin", {"kwin_x11"}, true, true, "", false},
      // i3 with no bar and no key bindings: the row's place is the whole screen. The first line
      // says the file is of i3's own kind; i3 takes a file without it for an old one and converts
      // it, which adds a bar.
      {"i3", {"i3"}, false, false, "# i3 config file (v4)\n# quillomby desktop tests\n", false},
      {"icewm", {"icewm"}, false, false, "", false},
      {"marco", {"marco", "--sm-disable"}, false, true, "", false},
      {"fluxbox", {"fluxbox"}, false, false, "", false},
      {"awesome", {"awesome"}, false, false, "", false},
      // openbox, and picom drawing the screen through XRender with its default settings (the
      // session starts picom once openbox runs).
      {"picom", {"openbox", "--sm-disable"}, false, false, "", false},
      // No window manager at all.
      {"none", {}, false, false, "", false},
      // Wayland compositors on no screen of their own, running Xwayland for the program.
      {"kwin-wayland", {"kwin_wayland", "--virtual", "--xwayland", "--no-lockscreen"}, true, true, "", true},
      {"mutter-wayland", {"mutter", "--headless", "--wayland", "--sm-disable"}, true, true, "", true},
  };
  return kinds;
}

const WindowManagerKind& KindOf(const std::string& name) {
  for (const auto& kind : Kinds())
    if (kind.name == name) return kind;
  std::string known;
  for (const auto& kind : Kinds()) known += " " + kind.name;
  throw std::runtime_error("no window manager named \"" + name + "\" (known:" + known + ")");
}

}  // namespace

std::string TestWindowManager() {
  const char* name = std::getenv("QUILLOMBY_TEST_WM");
  return name != nullptr && *name != '\0' ? name : "openbox";
}

XSession::XSession(Options options) : options_(options) {
  XSetErrorHandler(IgnoreXErrors);
  const WindowManagerKind& kind = KindOf(options_.windowManager);
  if (kind.name == "picom") options_.compositor = true;
  wayland_ = kind.wayland;
  if (wayland_) {
    startSessionBus();
    startWaylandCompositor();
  } else {
    startServer();
    if (kind.sessionBus) startSessionBus();
  }
  startWindowManager();
  if (options_.compositor) startCompositor();
}

XSession::~XSession() {
  // Xwayland goes with its compositor.
  const bool serverUp = wayland_ ? windowManager_ && windowManager_->running() : server_ && server_->running();
  if (display_ != nullptr && serverUp) XCloseDisplay(display_);
  display_ = nullptr;
  compositor_.reset();
  windowManager_.reset();
  bus_.reset();
  stopServer();
}

// A server that was killed leaves its lock file and socket behind; they go with it, but only
// while the lock still names it.
void XSession::stopServer() {
  if (!server_) return;
  const pid_t pid = server_->pid();
  server_.reset();
  if (number_ >= 0 && LockOwner(number_) == pid) {
    std::error_code ignored;
    std::filesystem::remove("/tmp/.X11-unix/X" + std::to_string(number_), ignored);
    std::filesystem::remove("/tmp/.X" + std::to_string(number_) + "-lock", ignored);
  }
}

std::vector<std::string> XSession::environment(std::vector<std::string> changes) const {
  // The caller's own session manager stays out: a program under test would register with it.
  changes.insert(changes.begin(), {"DISPLAY=" + name_, "WAYLAND_DISPLAY", "SESSION_MANAGER",
                                   "XDG_CONFIG_HOME=" + folder().string()});
  // A client of a Wayland session sees it as a desktop's session shows it, and asks for X11
  // through Xwayland as scripts/run does.
  if (wayland_)
    changes.insert(changes.begin() + 1, {"WAYLAND_DISPLAY=" + waylandName_, "XDG_RUNTIME_DIR=" + runtime().string(),
                                         "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM=xcb", "XAUTHORITY=" + xauthority_});
  // Clients of a session with a bus of its own talk to the desktop there.
  if (!busAddress_.empty()) changes.insert(changes.begin(), "DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
  return Environment(changes);
}

// Tries display numbers from one that depends on the pid, so tests running side by side rarely
// meet, and takes the first whose server comes up and is ours (its lock file holds our pid).
void XSession::startServer() {
  const int first = 100 + static_cast<int>(getpid() % 800);
  const std::string screen = std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24";
  for (int n = first; n < first + 40; ++n) {
    if (DisplayInUse(n)) continue;
    const std::string name = ":" + std::to_string(n);
    std::vector<std::string> command =
        options_.resizable
            ? std::vector<std::string>{"Xvnc", name, "-nolisten", "tcp", "-noreset", "-geometry",
                                       std::to_string(options_.width) + "x" + std::to_string(options_.height),
                                       "-depth", "24", "-SecurityTypes", "None", "-rfbport", "-1"}
            : std::vector<std::string>{"Xvfb", name, "-nolisten", "tcp", "-noreset", "-screen", "0", screen};
    if (!options_.composite) command.insert(command.end(), {"-extension", "Composite"});
    server_.emplace(command, Environment({}), folder() / "xvfb.log");
    Display* d = nullptr;
    WaitFor([&] {
      if (!server_->running()) return true;
      d = XOpenDisplay(name.c_str());
      return d != nullptr;
    });
    if (d != nullptr && server_->running() && LockOwner(n) == server_->pid()) {
      display_ = d;
      name_ = name;
      number_ = n;
      return;
    }
    if (d != nullptr) XCloseDisplay(d);
    server_.reset();
  }
  throw std::runtime_error("no Xvfb could be started:\n" + logs());
}

// A bus of the session's own, for the window managers that talk to their desktop through it; it
// is ready once its socket exists.
void XSession::startSessionBus() {
  const auto socket = folder() / "bus";
  bus_.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket.string()},
               environment(), folder() / "dbus.log");
  if (!WaitFor([&] { return !bus_->running() || std::filesystem::exists(socket); }) || !bus_->running())
    throw std::runtime_error("no D-Bus session bus came up:\n" + logs());
  busAddress_ = "unix:path=" + socket.string();
}

std::filesystem::path XSession::runtime() const {
  const auto folder = this->folder() / "runtime";
  if (!std::filesystem::exists(folder)) {
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
  return folder;
}

// Whatever a window manager writes of its own settings stays in the session's folder.
std::vector<std::string> XSession::managerEnvironment(std::vector<std::string> changes) const {
  changes.insert(changes.begin(), {"HOME=" + folder().string(), "XDG_RUNTIME_DIR=" + runtime().string(),
                                   "GSETTINGS_BACKEND=memory", "TMPDIR=" + folder().string()});
  return environment(changes);
}

// The compositor starts its Xwayland at once, on a display number it picks: kwin tells it to the
// program it starts when ready, mutter writes it in its log (and ends when a program it starts
// ends, so it is given none). Its sockets live in the session's runtime folder.
void XSession::startWaylandCompositor() {
  const WindowManagerKind& kind = KindOf(options_.windowManager);
  waylandName_ = "wayland-quillomby";
  std::vector<std::string> command = kind.command;
  const auto told = folder() / "xwayland-display";
  // The compositor is no client of the session: it has a display of its own, and Qt finds its
  // own platform. Its screenshots are open to any caller.
  const std::vector<std::string> base{"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM",
                                      "XDG_SESSION_TYPE", "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1"};
  if (kind.name == "kwin-wayland") {
    // A copy of kwin_wayland carries none of the file capabilities that a sandbox may refuse to
    // execute.
    const auto copy = folder() / "kwin_wayland";
    const char* path = std::getenv("PATH");
    std::string found;
    std::istringstream dirs(path != nullptr ? path : "/usr/bin");
    for (std::string dir; std::getline(dirs, dir, ':') && found.empty();)
      if (std::filesystem::exists(std::filesystem::path(dir) / "kwin_wayland")) found = dir + "/kwin_wayland";
    if (found.empty()) throw std::runtime_error("no kwin_wayland (scripts/deps-desktops kwin-wayland installs it)");
    std::filesystem::copy_file(found, copy);
    command[0] = copy.string();
    // The program kwin starts is a script that writes down the display it was given.
    const auto script = folder() / "tell-display";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > " << told.string() << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    command.insert(command.end(), {"--width", std::to_string(options_.width), "--height",
                                   std::to_string(options_.height), "--socket", waylandName_, script.string()});
  } else {
    command.insert(command.end(), {"--virtual-monitor", std::to_string(options_.width) + "x" + std::to_string(options_.height),
                                   "--wayland-display", waylandName_});
  }
  std::vector<std::string> environment = managerEnvironment(base);
  windowManager_.emplace(command, environment, folder() / "wm.log");
  std::string display, authority;
  const bool named = WaitFor([&] {
    if (!windowManager_->running()) return true;
    if (kind.name == "kwin-wayland") {
      std::istringstream lines(ReadText(told));
      std::getline(lines, display);
      std::getline(lines, authority);
    } else {
      // "Using public X11 display :2, (using :3 for managed services)"
      const std::string log = ReadText(folder() / "wm.log");
      const auto at = log.find("Using public X11 display ");
      if (at != std::string::npos) {
        const auto start = at + std::string("Using public X11 display ").size();
        display = log.substr(start, log.find(',', start) - start);
        for (const auto& entry : std::filesystem::directory_iterator(runtime()))
          if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0) authority = entry.path().string();
      }
    }
    return !display.empty();
  }, 30s);
  if (!named || !windowManager_->running()) throw std::runtime_error(kind.name + " started no Xwayland:\n" + logs());
  xauthority_ = authority;
  // This process is a client too.
  if (!authority.empty()) setenv("XAUTHORITY", authority.c_str(), 1);
  if (!WaitFor([&] { return (display_ = XOpenDisplay(display.c_str())) != nullptr || !windowManager_->running(); }, 30s) ||
      display_ == nullptr)
    throw std::runtime_error("Xwayland " + display + " of " + kind.name + " takes no client:\n" + logs());
  name_ = display;
}

// The window manager is ready once it owns the WM_S0 selection or names its check window, and
// manages windows.
void XSession::startWindowManager() {
  const WindowManagerKind& kind = KindOf(options_.windowManager);
  if (kind.command.empty()) return;
  if (!wayland_) {
    std::vector<std::string> command = kind.command;
    // openbox runs as it always did, with the clients' environment.
    const std::vector<std::string> environment = kind.name == "openbox" ? this->environment() : managerEnvironment({});
    // fluxbox's first start sets its style's wallpaper through fbsetbg, which finds no image viewer
    // here and says so in a message window above everything: the user's own style overlay keeps
    // the style off the background.
    if (kind.name == "fluxbox") {
      std::filesystem::create_directory(folder() / ".fluxbox");
      std::ofstream(folder() / ".fluxbox" / "overlay") << "background: none\n";
    }
    if (!kind.config.empty()) {
      const auto file = folder() / (kind.name + ".config");
      std::ofstream(file) << kind.config;
      command.insert(command.end(), {"-c", file.string()});
    }
    windowManager_.emplace(command, environment, folder() / "wm.log");
  }
  const Atom selection = XInternAtom(display_, "WM_S0", False);
  const Window root = DefaultRootWindow(display_);
  const bool ready = WaitFor([&] {
    if (!windowManager_->running()) return true;
    return XGetSelectionOwner(display_, selection) != None || SupportingWindowManager(display_) != None;
  });
  if (!ready || !windowManager_->running())
    throw std::runtime_error(kind.name + " did not come up:\n" + logs());
  // openbox drops the map requests that come while it is still starting, and no property says
  // when it is done: a probe window is mapped again and again until the manager manages it.
  const Window probe = XCreateSimpleWindow(display_, root, 0, 0, 10, 10, 0, 0, 0);
  const bool managed = WaitFor([&] {
    XMapWindow(display_, probe);
    XSync(display_, False);
    return WaitFor([&] { return Managed(display_, probe); }, 100ms);
  });
  XDestroyWindow(display_, probe);
  XSync(display_, False);
  if (!managed) throw std::runtime_error(kind.name + " manages no window:\n" + logs());
  // Some managers publish their work area only a moment after they manage windows, kwin only
  // once a window reserves a strip of the screen; a test starts once it is there, or after a
  // while without.
  const auto supported = AtomNames(display_, root, "_NET_SUPPORTED");
  if (std::find(supported.begin(), supported.end(), "_NET_WORKAREA") != supported.end())
    WaitFor([&] { return WorkArea(display_).has_value(); }, 3s);
  if (kind.composites) {
    const Atom compositing = XInternAtom(display_, "_NET_WM_CM_S0", False);
    const bool drawing = WaitFor([&] {
      return XGetSelectionOwner(display_, compositing) != None ||
             !windowManager_->running() || (compositor_ && !compositor_->running());
    });
    if (!drawing || !windowManager_->running() || (compositor_ && !compositor_->running()))
      throw std::runtime_error(kind.name + " does not composite:\n" + logs());
  }
}

// kwin draws its own screenshot on request (the ScreenShot D-Bus interface, open to any caller
// here); mutter without gnome-shell offers none.
std::optional<Picture> XSession::screenshot() const {
  if (!wayland_) return Screenshot(display_);
  if (options_.windowManager != "kwin-wayland") return std::nullopt;
  const auto reply = folder() / "screenshot-reply";
  std::filesystem::remove(reply);
  Child ask({"dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin", "/Screenshot",
             "org.kde.kwin.Screenshot.screenshotFullscreen", "boolean:false"},
            Environment({"DBUS_SESSION_BUS_ADDRESS=" + busAddress_}), reply);
  if (ask.waitForExit(10s) != 0) return std::nullopt;
  // The reply names the PNG file kwin wrote: string "/.../kwin_screenshot_XXXXXX.png".
  const std::string text = ReadText(reply);
  const auto open = text.find("string \""), close = text.rfind('"');
  if (open == std::string::npos || close <= open + 8) return std::nullopt;
  const std::string png = text.substr(open + 8, close - open - 8);
  const auto raw = folder() / "screenshot.rgb";
  Child convert({"convert", png, "-depth", "8", "rgb:" + raw.string()}, Environment({}), folder() / "convert.log");
  const bool converted = convert.waitForExit(30s) == 0;
  std::filesystem::remove(png);
  if (!converted) return std::nullopt;
  const std::string bytes = ReadText(raw);
  std::filesystem::remove(raw);
  const auto size = static_cast<std::size_t>(options_.width) * options_.height;
  if (bytes.size() != 3 * size) return std::nullopt;
  Picture picture{options_.width, options_.height, std::vector<std::uint32_t>(size)};
  for (std::size_t i = 0; i < size; ++i)
    picture.pixels[i] = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3 * i])) << 16 |
                        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3 * i + 1])) << 8 |
                        static_cast<unsigned char>(bytes[3 * i + 2]);
  return picture;
}

bool DesktopComposites(const std::string& windowManager) {
  return windowManager == "picom" || KindOf(windowManager).composites;
}

bool XSession::composites() const { return options_.compositor || DesktopComposites(options_.windowManager); }

Box XSession::workArea() const {
  return WorkArea(display_).value_or(Box{0, 0, options_.width, options_.height});
}

bool XSession::resize(int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  Child xrandr({"xrandr", "-s", size}, environment(), folder() / "xrandr.log");
  if (xrandr.waitForExit(10s) != 0) return false;
  // Xlib's DisplayWidth keeps the size the connection started with; the root's geometry is read
  // from the server.
  return WaitFor([&] {
    Window root = None;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    return XGetGeometry(display_, DefaultRootWindow(display_), &root, &x, &y, &w, &h, &border, &depth) != 0 &&
           static_cast<int>(w) == width && static_cast<int>(h) == height;
  });
}

// The compositor is ready once it owns the _NET_WM_CM_S selection of the screen.
void XSession::startCompositor() {
  compositor_.emplace(std::vector<std::string>{"picom", "--backend", "xrender", "--no-fading-openclose"},
                      environment({"HOME=" + folder().string()}), folder() / "compositor.log");
  const Atom selection = XInternAtom(display_, "_NET_WM_CM_S0", False);
  const bool ready = WaitFor([&] {
    if (!compositor_->running()) return true;
    return XGetSelectionOwner(display_, selection) != None;
  });
  if (!ready || !compositor_->running())
    throw std::runtime_error("picom did not come up:\n" + logs());
}

void XSession::killServer() {
  // Xwayland ends with its compositor.
  if (wayland_ && windowManager_) windowManager_->signal(SIGKILL);
  if (!server_) return;
  server_->signal(SIGKILL);
  server_->waitForExit(5s);
  stopServer();
}

std::string XSession::logs() const {
  std::string text = wayland_ ? "" : "--- X server ---\n" + ReadText(folder() / "xvfb.log");
  text += "--- " + options_.windowManager + " ---\n" + ReadText(folder() / "wm.log");
  if (compositor_) text += "--- picom ---\n" + ReadText(folder() / "compositor.log");
  if (bus_) text += "--- dbus-daemon ---\n" + ReadText(folder() / "dbus.log");
  return text;
}

}  // namespace xtest
