// The program through XWayland on Wayland compositors. Under one that draws X windows without
// their shapes (weston) the sky would cover the desktop: the program says so in one line on
// stderr and ends with status 1, without showing a window. So it does on an X server without the
// SHAPE extension (which Xvfb cannot turn off: a relay hides it). Under mutter (GNOME), which
// draws them cut to shape, the row stands as on X11.
#include <glob.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "desktop_fixture.h"
#include "x_relay.h"

namespace xtest {
namespace {

// The lines of the program's output that are its own.
std::vector<std::string> ProgramLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("quillomby:", 0) == 0) lines.push_back(line);
  return lines;
}

// Counts the windows mapped on a display's root from now on.
class MapWatch {
 public:
  explicit MapWatch(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) throw std::runtime_error("cannot open " + display);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~MapWatch() { XCloseDisplay(display_); }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;
  int mapped() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapNotify) ++mapped_;
    }
    return mapped_;
  }

 private:
  Display* display_;
  int mapped_ = 0;
};

// weston with its headless backend and XWayland, in a runtime folder of its own.
class Weston {
 public:
  Weston() {
    std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all);
    log_ = runtime_.path() / "weston.log";
    process_.emplace(std::vector<std::string>{"weston", "--backend=headless-backend.so", "--xwayland",
                                              "--socket=quillomby-test", "--idle-time=0"},
                     Environment({"XDG_RUNTIME_DIR=" + runtime_.path().string(), "WAYLAND_DISPLAY", "DISPLAY"}), log_);
    // weston says on which display XWayland listens once it is ready for X clients.
    const std::regex listening("xserver listening on display (:[0-9]+)");
    WaitFor([&] {
      std::smatch found;
      const std::string text = ReadText(log_);
      if (std::regex_search(text, found, listening)) display_ = found[1];
      return !display_.empty() || !process_->running();
    });
  }
  const std::string& display() const { return display_; }
  std::string runtime() const { return runtime_.path().string(); }
  std::string log() const { return ReadText(log_); }

 private:
  TempFolder runtime_;
  std::filesystem::path log_;
  std::optional<Child> process_;
  std::string display_;
};

TEST(XWayland, UnderWestonTheProgramSaysSoAndEnds) {
  Weston weston;
  ASSERT_FALSE(weston.display().empty()) << "weston did not start XWayland:\n" << weston.log();
  MapWatch watch(weston.display());
  TempFolder folder;
  const std::filesystem::path output = folder.path() / "quillomby.log";
  Child program({QUILLOMBY_BINARY},
                Environment({"DISPLAY=" + weston.display(), "WAYLAND_DISPLAY=quillomby-test",
                             "XDG_RUNTIME_DIR=" + weston.runtime(), "QT_QPA_PLATFORM", "SESSION_MANAGER"}),
                output, folder.path());
  EXPECT_EQ(program.waitForExit(30s), std::optional<int>(1)) << ReadText(output) << weston.log();
  const auto lines = ProgramLines(ReadText(output));
  ASSERT_EQ(lines.size(), 1u) << ReadText(output);
  EXPECT_NE(lines[0].find("\"Weston WM\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("cover the desktop"), std::string::npos) << lines[0];
  EXPECT_EQ(watch.mapped(), 0) << "the program showed a window";
}

TEST(NoShapes, OnAServerWithoutTheShapeExtensionTheProgramSaysSoAndEnds) {
  XSession session(XSession::Options{.windowManager = "none"});
  XRelay relay(std::stoi(session.name().substr(1)), -1, "SHAPE");
  MapWatch watch(session.name());
  TempFolder folder;
  const std::filesystem::path output = folder.path() / "quillomby.log";
  Child program({QUILLOMBY_BINARY}, Environment({"DISPLAY=" + relay.name(), "QT_QPA_PLATFORM", "SESSION_MANAGER"}),
                output, folder.path());
  EXPECT_EQ(program.waitForExit(30s), std::optional<int>(1)) << ReadText(output);
  const auto lines = ProgramLines(ReadText(output));
  ASSERT_EQ(lines.size(), 1u) << ReadText(output);
  EXPECT_NE(lines[0].find("no SHAPE extension"), std::string::npos) << lines[0];
  EXPECT_EQ(watch.mapped(), 0) << "the program showed a window";
}

// mutter as a headless Wayland compositor with XWayland, on a session bus of its own, in a runtime
// folder of its own.
class Mutter {
 public:
  Mutter() {
    std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all);
    const std::filesystem::path bus = runtime_.path() / "bus";
    bus_.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus.string()},
                 Environment({}), runtime_.path() / "dbus.log");
    if (!WaitFor([&] { return std::filesystem::exists(bus); })) return;
    log_ = runtime_.path() / "mutter.log";
    environment_ = {"XDG_RUNTIME_DIR=" + runtime_.path().string(), "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus.string(),
                    "WAYLAND_DISPLAY=quillomby-test"};
    std::vector<std::string> own = environment_;
    own.insert(own.end(), {"DISPLAY", "XAUTHORITY"});
    process_.emplace(std::vector<std::string>{"mutter", "--wayland", "--headless", "--virtual-monitor", "1920x1080",
                                              "--wayland-display=quillomby-test"},
                     Environment(own), log_);
    // mutter names XWayland's display, and XWayland's authority file appears in the runtime
    // folder, before X clients can come.
    const std::regex display("Using public X11 display (:[0-9]+)");
    WaitFor([&] {
      std::smatch found;
      const std::string text = ReadText(log_);
      if (display_.empty() && std::regex_search(text, found, display)) display_ = found[1];
      glob_t matches{};
      const std::string pattern = (runtime_.path() / ".mutter-Xwaylandauth.*").string();
      if (glob(pattern.c_str(), 0, nullptr, &matches) == 0 && matches.gl_pathc > 0) authority_ = matches.gl_pathv[0];
      globfree(&matches);
      return (!display_.empty() && !authority_.empty()) || !process_->running();
    });
    environment_.insert(environment_.end(), {"DISPLAY=" + display_, "XAUTHORITY=" + authority_});
  }
  ~Mutter() {
    process_.reset();  // before its bus
  }
  Mutter(const Mutter&) = delete;
  Mutter& operator=(const Mutter&) = delete;

  bool ready() const { return !display_.empty() && !authority_.empty(); }
  // The environment of a client of this session.
  const std::vector<std::string>& environment() const { return environment_; }
  std::string log() const { return ReadText(log_); }

 private:
  TempFolder runtime_;
  std::optional<Child> bus_;
  std::filesystem::path log_;
  std::optional<Child> process_;
  std::string display_, authority_;
  std::vector<std::string> environment_;
};

// The row stands on the bottom of the screen with the 32-bit visual, cut to its people and tubs.
TEST(XWayland, UnderMutterTheRowStandsAsOnX11) {
  Mutter mutter;
  ASSERT_TRUE(mutter.ready()) << "mutter did not start XWayland:\n" << mutter.log();
  TempFolder folder;
  std::filesystem::copy_file(QUILLOMBY_BINARY, folder.path() / "quillomby");
  std::ofstream(folder.path() / "quillomby.ini", std::ios::binary) << Settings(2, 0, 2);
  std::vector<std::string> environment = mutter.environment();
  environment.insert(environment.end(), {"QT_QPA_PLATFORM", "SESSION_MANAGER"});
  const std::filesystem::path output = folder.path() / "quillomby.log";
  Child program({(folder.path() / "quillomby").string()}, Environment(environment), output, folder.path());

  for (const std::string& variable : mutter.environment())
    if (variable.rfind("XAUTHORITY=", 0) == 0) setenv("XAUTHORITY", variable.substr(11).c_str(), 1);
  std::string display;
  for (const std::string& variable : mutter.environment())
    if (variable.rfind("DISPLAY=", 0) == 0) display = variable.substr(8);
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr) << "cannot open XWayland's display " << display;
  std::vector<Window> windows;
  const bool shown = WaitFor([&] {
    windows.clear();
    for (const Window w : ClientList(d))
      if (WindowPid(d, w) == program.pid() && Viewable(d, w) && BoundingShape(d, w)) windows.push_back(w);
    return windows.size() == 2 || !program.running();
  });
  ASSERT_TRUE(shown && windows.size() == 2) << ReadText(output) << mutter.log();
  const auto a = Geometry(d, windows[0]), b = Geometry(d, windows[1]);
  ASSERT_TRUE(a && b);
  const Window band = a->height < b->height ? windows[0] : windows[1];
  const Window sky = band == windows[0] ? windows[1] : windows[0];
  const Box bandBox = *Geometry(d, band), skyBox = *Geometry(d, sky);
  EXPECT_EQ(skyBox, (Box{0, 0, 1920, 1080}));
  EXPECT_EQ(bandBox, (Box{0, 1048, 1920, 32}));
  for (const Window w : {band, sky}) {
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(d, w, &attributes), 0);
    EXPECT_EQ(attributes.depth, 32);
  }
  WaitFor([&] { return PeopleInBand(WindowShapeMask(d, band), 1) > 0; }, 5s);
  const int people = PeopleInBand(WindowShapeMask(d, band), 1);
  EXPECT_GE(people, 9);
  const RowLayout layout(people, skyBox.width, skyBox.height);
  EXPECT_TRUE(ShapeBecomes(d, band, layout.band(1)));
  EXPECT_TRUE(ShapeBecomes(d, sky, layout.sky(1)));
  EXPECT_TRUE(ProgramLines(ReadText(output)).empty()) << ReadText(output);
  EXPECT_TRUE(program.running());
  XCloseDisplay(d);
}

}  // namespace
}  // namespace xtest
