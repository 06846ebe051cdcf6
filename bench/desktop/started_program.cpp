#include "started_program.h"

#include <poll.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "proc_stats.h"
#include "sprite_masks.h"
#include "wine_prefix.h"
#include "x_observe.h"

namespace bench {

namespace {

using namespace std::chrono_literals;

constexpr int kMostPeople = 200;  // more than any build of the program lines up

// Settings as the program writes them (Windows line ends).
std::string Settings(int fall) { return "[DATA]\r\nCOUNT=3\r\nFALL=" + std::to_string(fall) + "\r\nCOLOR=2\r\n"; }

// Polls more often than xtest::WaitFor: it times the program's start.
template <class F>
bool PollFor(F&& ready, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (ready()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
}

}  // namespace

StartedProgram::StartedProgram(const xtest::XSession& session, const std::string& binary, int fall, bool relay,
                               int shapeMajor)
    : session_(session) {
  const bool wine = binary.ends_with(".exe");
  std::vector<std::string> environment{"QT_QPA_PLATFORM=xcb"};
  if (relay) {
    relay_.emplace(std::stoi(session.name().substr(1)), shapeMajor);
    environment.push_back("DISPLAY=" + relay_->name());
  }
  const auto copy = folder_.path() / (wine ? "quillomby.exe" : "quillomby");
  std::filesystem::copy_file(binary, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  std::ofstream(folder_.path() / "quillomby.ini", std::ios::binary) << Settings(fall);
  const auto runtime = folder_.path() / "runtime";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  std::vector<std::string> argv{copy.string()};
  if (wine) {
    prefix_ = folder_.path() / "prefix";
    xtest::CopyWinePrefix(std::filesystem::path(binary).parent_path() / "wineprefix", prefix_);
    for (std::string& change : xtest::WineEnvironment(prefix_)) environment.push_back(std::move(change));
    argv.insert(argv.begin(), "wine");
  }
  started_ = Clock::now();
  process_.emplace(argv, session.environment(environment), folder_.path() / "quillomby.log", folder_.path());
}

StartedProgram::~StartedProgram() {
  process_.reset();
  if (prefix_.empty()) return;
  for (const char* how : {"-k", "-w"}) {
    xtest::Child tool({"wineserver", how}, session_.environment(xtest::WineEnvironment(prefix_)),
                      folder_.path() / "tools.log");
    tool.waitForExit(10s);
  }
}

pid_t StartedProgram::wineserver() const {
  if (prefix_.empty()) return -1;
  // The wineserver the program started: it has the program's WINEPREFIX in its environment.
  const std::string wanted = "WINEPREFIX=" + prefix_.string();
  return FindProcess([&](pid_t pid, const std::string& command, pid_t) {
    return command.rfind("wineserver", 0) == 0 && HasEnvironment(pid, wanted);
  });
}

std::string StartedProgram::log() const { return xtest::ReadText(folder_.path() / "quillomby.log"); }

std::vector<Window> StartedProgram::windows() const {
  Display* d = session_.display();
  std::vector<Window> found;
  for (const Window w : prefix_.empty() ? xtest::ClientList(d) : xtest::TopLevelStack(d))
    if (xtest::WindowPid(d, w) == pid() && xtest::Viewable(d, w)) found.push_back(w);
  return found;
}

std::optional<Window> StartedProgram::titled(const std::string& title) const {
  // The sprite windows carry the program's name as their title too; they alone have a shape.
  for (const Window w : windows())
    if (xtest::WindowTitle(session_.display(), w) == title && !xtest::BoundingShape(session_.display(), w)) return w;
  return std::nullopt;
}

std::optional<double> StartedProgram::waitForFirstFrame() {
  Display* d = session_.display();
  const bool shown = PollFor(
      [&] {
        const auto ws = windows();
        if (ws.size() != 2) return false;
        for (const Window w : ws) {
          const auto shape = xtest::BoundingShape(d, w);
          if (!shape || shape->empty()) return false;
        }
        const auto a = xtest::Geometry(d, ws[0]), b = xtest::Geometry(d, ws[1]);
        if (!a || !b) return false;
        band_ = a->height < b->height ? ws[0] : ws[1];
        sky_ = a->height < b->height ? ws[1] : ws[0];
        return true;
      },
      10s);
  if (!shown) return std::nullopt;
  return std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
}

// The count whose row, laid out as the program lays it out, is the band's shape. A row wider
// than the screen is cut at both ends, and then rows 32 people apart look alike (each person
// stands 32 pixels from the next, the row moves 15 pixels per person): of the counts that fit,
// the one nearest `wanted` is taken.
int StartedProgram::people(int wanted) const {
  Display* d = session_.display();
  const auto sky = xtest::Geometry(d, sky_);
  xtest::Mask shape(0, 0);
  xtest::WaitFor([&] { return (shape = xtest::WindowShapeMask(d, band_)).count() > 0; }, 5s);
  if (!sky) return 0;
  for (int distance = 0; distance <= kMostPeople; ++distance)
    for (const int n : {wanted - distance, wanted + distance})
      if (n >= 1 && n <= kMostPeople && xtest::RowLayout(n, sky->width, sky->height).band(1) == shape) return n;
  return 0;
}

std::vector<RecordedRequest> StartedProgram::relayed() {
  return relay_ ? relay_->take() : std::vector<RecordedRequest>{};
}

bool WaitUntilQuiet(pid_t pid, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  ProcessClock clock(pid);
  std::uint64_t last = clock.nanoseconds();
  auto since = Clock::now();
  return xtest::WaitFor(
      [&] {
        clock.rescan();
        const std::uint64_t now = clock.nanoseconds();
        if (now != last) {
          last = now;
          since = Clock::now();
        }
        return Clock::now() - since >= quiet;
      },
      timeout);
}

std::optional<Window> WaitForTitled(Display* d, const StartedProgram& program, const std::string& title,
                                    std::chrono::seconds timeout) {
  const Window root = DefaultRootWindow(d);
  const Atom clientList = xtest::AtomOf(d, "_NET_CLIENT_LIST");
  // Wine's windows never reach the client list: for its program a map of one of the root's
  // children tells instead.
  XSelectInput(d, root, program.underWine() ? SubstructureNotifyMask : PropertyChangeMask);
  XSync(d, False);
  const auto deadline = Clock::now() + timeout;
  auto nextLook = Clock::now() + 5s;  // in case a change was missed
  std::optional<Window> found;
  while (!found && Clock::now() < deadline) {
    bool listChanged = false;
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if ((event.type == PropertyNotify && event.xproperty.atom == clientList) || event.type == MapNotify)
        listChanged = true;
    }
    if (listChanged || Clock::now() >= nextLook) {
      // A new window may need a moment to be mapped and titled.
      xtest::WaitFor([&] { return (found = program.titled(title)).has_value(); }, listChanged ? 1000ms : 0ms);
      nextLook = Clock::now() + 5s;
      continue;
    }
    pollfd events{ConnectionNumber(d), POLLIN, 0};
    poll(&events, 1, 200);
  }
  XSelectInput(d, root, NoEventMask);
  XSync(d, False);
  return found;
}

}  // namespace bench
