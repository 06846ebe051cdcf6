// A display that would show the program's windows whole rather than cut to their shapes, so that
// the sky would cover the desktop: XWayland under a Wayland compositor that draws X windows
// without their shapes (weston). The program says so in one line on stderr and ends with status
// 1, without showing a window. (An X server without the SHAPE extension, the other such display,
// cannot be had here: Xvfb and Xvnc cannot turn it off.)
#include <regex>
#include <sstream>

#include "desktop_fixture.h"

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

TEST(Unshaped, UnderWestonsXWaylandTheProgramSaysSoAndEnds) {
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

}  // namespace
}  // namespace xtest
