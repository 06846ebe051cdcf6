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

XSession::XSession(Options options) : options_(options) {
  XSetErrorHandler(IgnoreXErrors);
  startServer();
  if (options_.windowManager) startWindowManager();
  if (options_.compositor) startCompositor();
}

XSession::~XSession() {
  if (display_ != nullptr && server_ && server_->running()) XCloseDisplay(display_);
  display_ = nullptr;
  compositor_.reset();
  windowManager_.reset();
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

// openbox is ready once it owns the WM_S0 selection and manages windows.
void XSession::startWindowManager() {
  windowManager_.emplace(std::vector<std::string>{"openbox", "--sm-disable"}, environment(),
                         folder() / "openbox.log");
  const Atom selection = XInternAtom(display_, "WM_S0", False);
  const Window root = DefaultRootWindow(display_);
  const bool ready = WaitFor([&] {
    if (!windowManager_->running()) return true;
    return XGetSelectionOwner(display_, selection) != None;
  });
  if (!ready || !windowManager_->running()) throw std::runtime_error("openbox did not come up:\n" + logs());
  // openbox drops the map requests that come while it is still starting, and no property says
  // when it is done: a probe window is mapped again and again until openbox manages it.
  const Window probe = XCreateSimpleWindow(display_, root, 0, 0, 10, 10, 0, 0, 0);
  const auto listed = [&] {
    const auto clients = ClientList(display_);
    return std::find(clients.begin(), clients.end(), probe) != clients.end();
  };
  const bool managed = WaitFor([&] {
    XMapWindow(display_, probe);
    XSync(display_, False);
    return WaitFor(listed, 100ms);
  });
  XDestroyWindow(display_, probe);
  XSync(display_, False);
  if (!managed) throw std::runtime_error("openbox manages no window:\n" + logs());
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
                      environment(), folder() / "picom.log");
  const Atom selection = XInternAtom(display_, "_NET_WM_CM_S0", False);
  const bool ready = WaitFor([&] {
    if (!compositor_->running()) return true;
    return XGetSelectionOwner(display_, selection) != None;
  });
  if (!ready || !compositor_->running())
    throw std::runtime_error("picom did not come up:\n" + ReadText(folder() / "picom.log"));
}

void XSession::killServer() {
  if (!server_) return;
  server_->signal(SIGKILL);
  server_->waitForExit(5s);
  stopServer();
}

std::string XSession::logs() const {
  return "--- X server ---\n" + ReadText(folder() / "xvfb.log") + "--- openbox ---\n" + ReadText(folder() / "openbox.log");
}

}  // namespace xtest
