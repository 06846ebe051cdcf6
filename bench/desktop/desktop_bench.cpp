// What the real program costs the machine on an X11 desktop: the binary in a private Xvfb
// (1920 x 1080 x 24) with openbox, a game started with a click on a person and the question at
// its end answered, measured from outside through /proc and the X server. Prints one Markdown
// table; what it is doing goes to stderr.
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "game_observer.h"
#include "proc_stats.h"
#include "request_recorder.h"
#include "results_table.h"
#include "shape_tracker.h"
#include "sprite_masks.h"
#include "started_program.h"
#include "tick_analysis.h"
#include "x_observe.h"
#include "x_session.h"

namespace bench {
namespace {

using namespace std::chrono_literals;
using xtest::Box;

constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
// Height of the strip at the bottom of the screen that gets a window beneath of its own. With 1080
// rows the strip starts at 1080 - 32 = 1048, so the other window beneath covers 1920 x 1048.
constexpr int kBandHeight = 32;

struct Options {
  std::string binary = QUILLOMBY_BINARY;
  std::string hundred = QUILLOMBY_HUNDRED_BINARY;  // empty: no such build
  // The Windows build's quillomby.exe and quillomby_hundred.exe, run under Wine (empty: none).
  std::string windows, windowsHundred;
  int idleSeconds = 10;
  int maxStarts = 12;
  int timedStarts = 3;  // starts without the relay, timed to the first frame
  std::vector<std::string> games = {"lined-26", "random-26", "lined-100"};
  // How the program's requests are seen: through a relay that the program connects to, through
  // the server's RECORD extension (which adds to the server's time), or not at all.
  std::string requests = "relay";
  std::string ticksCsv;     // where each game's ticks are written, one line each
  std::string requestsCsv;  // where each game's requests are written, one line each
  bool argbVisual = true;   // the server offers a 32-bit visual (its Composite extension)
};

void Say(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

std::string Ms(double ms) { return std::to_string(static_cast<int>(ms)) + " ms"; }

// Holds one desktop session for all games. The constructor sets up the server, the window manager
// and the two windows beneath; measure() then starts the program for one kind of game and fills a
// Column, with play() doing the part from the click to the question. display_ serves this thread,
// while beneath_ is read by the observer's thread during a game.
class Bench {
 public:
  explicit Bench(Options options)
      : options_(std::move(options)),
        session_(xtest::XSession::Options{
            .width = kScreenWidth, .height = kScreenHeight, .composite = options_.argbVisual}) {
    display_ = session_.display();
    // Both are looked up as direct children of this process, so an Xvfb or openbox that belongs to
    // another session on the machine is not measured by mistake.
    server_ = ChildByName("Xvfb");
    windowManager_ = ChildByName("openbox");
    if (server_ < 0 || windowManager_ < 0) throw std::runtime_error("cannot find the pids of Xvfb and openbox");
    int event = 0, error = 0;
    if (!XQueryExtension(display_, "SHAPE", &shapeMajor_, &event, &error))
      throw std::runtime_error("the X server has no SHAPE extension");

    // Ordinary windows beneath the program's: one where the sky alone covers the screen, one
    // under the band. Neither is the size of the screen, which openbox would take for a
    // full-screen window and lift above the program's.
    beneath_ = XOpenDisplay(session_.name().c_str());
    // A connection apart from display_, since the observer's thread reads its events while this
    // thread goes on using display_ for clicks and window queries.
    if (beneath_ == nullptr) throw std::runtime_error("cannot open the display");
    const int bandTop = kScreenHeight - kBandHeight;
    const Box skyPart{0, 0, kScreenWidth, bandTop}, bandPart{0, bandTop, kScreenWidth, kBandHeight};
    underSky_.emplace(beneath_, skyPart, 0x3060A0);
    underBand_.emplace(beneath_, bandPart, 0x30A060);
    if (!underSky_->waitUntilManaged() || !underBand_->waitUntilManaged())
      throw std::runtime_error("openbox did not manage the windows beneath");
    XSelectInput(beneath_, underSky_->id(), ExposureMask);
    XSelectInput(beneath_, underBand_->id(), ExposureMask);
    XSync(beneath_, False);
    for (const auto& [w, want] : {std::pair{underSky_->id(), skyPart}, std::pair{underBand_->id(), bandPart}}) {
      const auto at = xtest::Geometry(beneath_, w);
      if (!at || !(*at == want))
        Say("note: a window beneath stands at " + (at ? xtest::ToString(*at) : "nowhere") + ", not " +
            xtest::ToString(want));
    }
  }

  // The windows go before the connection they were made on, and that connection goes before
  // session_, which as a member outlives this body.
  ~Bench() {
    underBand_.reset();
    underSky_.reset();
    if (beneath_ != nullptr) XCloseDisplay(beneath_);
  }

  // Measures one kind of game in this order: starts timed to the first frame, starts until the row
  // has the right number, wake-ups while the row waits, then the game. A missing binary is no
  // error: the column comes back with ran still false and the reason in missing. A program that
  // shows no row throws, which ends the whole run.
  Column measure(const GameKind& kind) {
    Column column;
    column.kind = kind;
    const std::string binary = kind.windows ? (kind.hundred ? options_.windowsHundred : options_.windows)
                                            : (kind.hundred ? options_.hundred : options_.binary);
    if (binary.empty() || !std::filesystem::exists(binary)) {
      column.missing = kind.hundred ? "no build with a hundred people" : "no binary at " + binary;
      return column;
    }

    // The relay answers more slowly than the server, and a start waits for many answers: the
    // first frame is timed on starts of their own, straight to the server.
    const bool relay = options_.requests == "relay";
    // Runs only in relay mode. In the other modes the starts below already go straight to the
    // server, and their times are taken instead.
    for (int start = 1; relay && start <= options_.timedStarts; ++start) {
      StartedProgram timed(session_, binary, kind.fall, false, shapeMajor_);
      const auto firstFrame = timed.waitForFirstFrame();
      if (!firstFrame) throw std::runtime_error("the program showed no row:\n" + timed.log());
      column.firstFrameMs.push_back(*firstFrame);
      Say(kind.title + ": timed start " + std::to_string(start) + ", first frame after " + Ms(*firstFrame));
    }

    // The count has a jitter of one either way: start again until the row has the people wanted.
    std::unique_ptr<StartedProgram> program;
    for (int start = 1; start <= options_.maxStarts; ++start) {
      // Without the reset the old program would still exist while the new one starts, because
      // make_unique runs before the assignment drops the old one.
      program.reset();
      program = std::make_unique<StartedProgram>(session_, binary, kind.fall, relay, shapeMajor_);
      const auto firstFrame = program->waitForFirstFrame();
      if (!firstFrame) throw std::runtime_error("the program showed no row:\n" + program->log());
      if (!relay) column.firstFrameMs.push_back(*firstFrame);
      column.people = program->people(kind.people);
      Say(kind.title + ": start " + std::to_string(start) + ", " + std::to_string(column.people) +
          " people, first frame after " + Ms(*firstFrame) + (relay ? " through the relay" : ""));
      // With 26 wanted and starts that give 25, 27 and 26, the third is kept. If no start fits,
      // the last one is played all the same, and the table shows the number it really had.
      if (column.people == kind.people) break;
    }

    // The row waits for a click.
    WaitUntilQuiet(program->pid(), 300ms, 5s);
    if (options_.idleSeconds > 0) {
      const std::uint64_t before = ContextSwitches(program->pid());
      const auto from = Clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(options_.idleSeconds));  // the span measured
      const std::uint64_t after = ContextSwitches(program->pid());
      // Divided by the time that really passed, since a sleep may overrun: 5 switches in 10.0 s
      // give 0.5.
      column.wakeupsPerSecond =
          static_cast<double>(after - before) / std::chrono::duration<double>(Clock::now() - from).count();
    }

    play(*program, column);
    column.ran = true;
    return column;
  }

 private:
  // Plays one game in a program whose row is already waiting, and fills the column's ticks and
  // peak memory. Recorder, observer and starting shapes have to be in place before the click, or
  // the first ticks would lack their data. Everything is stopped before AnalyseGame() puts the
  // records together.
  void play(StartedProgram& program, Column& column) {
    const auto skyBox = xtest::Geometry(display_, program.sky());
    const auto bandBox = xtest::Geometry(display_, program.band());
    if (!skyBox || !bandBox) throw std::runtime_error("the program's windows went away");

    GameRecord game;
    game.shapeMajor = shapeMajor_;
    std::optional<RequestRecorder> recorder;
    if (options_.requests == "record") recorder.emplace(session_.name(), program.band(), shapeMajor_);
    // Samples from before the click on, and owns beneath_ until its stop(); nothing here may use
    // that connection in between.
    GameObserver observer(program.pid(), server_, windowManager_, program.wineserver(), beneath_,
                          {underSky_->id(), underBand_->id()});
    WaitUntilQuiet(program.pid(), 200ms, 5s);
    // Marks the moment that the two trackers' starting shapes belong to. The program has to be
    // still here: a shape change between this line and the two reads would be in the starting
    // shape and in the recorded requests as well.
    game.shapes = Clock::now();
    ShapeTracker sky(program.sky(), skyBox->width, skyBox->height, xtest::BoundingShape(display_, program.sky()));
    ShapeTracker band(program.band(), bandBox->width, bandBox->height,
                      xtest::BoundingShape(display_, program.band()));

    // A person's chest: row 14 of the band, in the middle of the row.
    const auto [x, y] = xtest::RowLayout(column.people, skyBox->width, skyBox->height).band(1).pointInRow(14);
    if (x < 0) throw std::runtime_error("no person to click");
    Say(column.kind.title + ": playing");
    game.click = Clock::now();
    // The point is relative to the band's window. For a band at (0, 1048) and a point (960, 14),
    // the click lands at (960, 1062).
    xtest::Click(display_, bandBox->x + x, bandBox->y + y);

    const auto question = WaitForTitled(display_, program, "Quillomby", 240s);
    game.end = Clock::now();
    if (!question) throw std::runtime_error("no question at the end of the game:\n" + program.log());
    // Read while the program still runs with its question up. VmHWM is a high-water mark, so it
    // also covers peaks during the game.
    column.peakKb = StatusKilobytes(program.pid(), "VmHWM").value_or(0);
    auto observed = observer.stop();
    game.samples = std::move(observed.samples);
    game.exposures = std::move(observed.exposures);
    game.requests = recorder ? recorder->stop() : program.relayed();

    // Enter answers yes: the next game's row comes.
    xtest::WaitFor([&] { return xtest::FocusWindow(display_) == *question; }, 5s);
    xtest::PressKey(display_, "Return");
    // Two windows, the sky and the band, mean that the question has closed. The measuring is over
    // by now, so a question that stays is only noted.
    if (!xtest::WaitFor([&] { return program.windows().size() == 2; }, 10s))
      Say("note: the question stayed after Enter");

    if (!options_.requestsCsv.empty()) AppendRequestsCsv(column.kind.title, game, options_.requestsCsv);
    column.ticks = AnalyseGame(game, sky, band);
    column.ticks.recorded = options_.requests != "none";
    Say(column.kind.title + ": " + std::to_string(column.ticks.size()) + " ticks in " +
        std::to_string(column.ticks.seconds) + " s");
  }

  Options options_;
  xtest::XSession session_;
  Display* display_ = nullptr;
  Display* beneath_ = nullptr;  // the windows beneath; the observer reads it during a game
  std::optional<xtest::PlainWindow> underSky_, underBand_;
  pid_t server_ = -1, windowManager_ = -1;
  int shapeMajor_ = 0;
};

constexpr const char* kUsage =
    "usage: desktop_bench [--binary PATH] [--hundred PATH] [--games LIST | --all] [--idle-seconds N]\n"
    "                     [--max-starts N] [--timed-starts N] [--requests HOW] [--ticks-csv FILE]\n"
    "                     [--requests-csv FILE] [--windows EXE] [--windows-hundred EXE]\n"
    "                     [--no-32-bit-visual]\n"
    "  --binary        the program (default: the build's)\n"
    "  --hundred       the build whose largest count is a hundred people (\"\" for none)\n"
    "  --games         which games, of lined-26,random-26,lined-100,random-100 (default: the first three)\n"
    "                  and of windows-lined-26,windows-lined-100 (the Windows build under Wine; default\n"
    "                  with --windows)\n"
    "  --all           all four games (a minute more)\n"
    "  --idle-seconds  how long the wake-ups are counted while the row waits (default 10)\n"
    "  --max-starts    starts per game until the count's jitter gives the row wanted (default 12)\n"
    "  --timed-starts  starts per game timed to the first frame, straight to the server (default 3)\n"
    "  --requests      how the program's requests are counted: relay (default: the program connects\n"
    "                  through a relay in this process), record (the server's RECORD extension, which\n"
    "                  adds to the server's time) or none\n"
    "  --ticks-csv     writes every tick of every game to this file\n"
    "  --requests-csv  writes every request the program sent during the games to this file\n"
    "  --windows       the Windows build's quillomby.exe, with its Wine prefix beside it\n"
    "  --windows-hundred  its build whose largest count is a hundred people\n"
    "  --no-32-bit-visual  a server without the Composite extension, which has no 32-bit visual\n"
    "                  (either way no compositor runs, so the windows take the screen's 24-bit one)\n";

// Fills the options from left to right, so a later option wins over an earlier one. That matters
// for the list of games: --games and --all replace it, while --windows adds to it. Bad input
// throws, and main() turns that into a message and exit code 1.
Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i on, so the loop skips the value. The next argument is taken as it stands, even when
    // it begins with dashes.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--binary") {
      o.binary = value();
    } else if (a == "--hundred") {
      o.hundred = value();
    } else if (a == "--games") {
      o.games.clear();
      std::stringstream list(value());
      for (std::string game; std::getline(list, game, ',');) o.games.push_back(game);
    } else if (a == "--all") {
      o.games = {"lined-26", "random-26", "lined-100", "random-100"};
    } else if (a == "--idle-seconds") {
      o.idleSeconds = std::max(0, std::stoi(value()));
    } else if (a == "--max-starts") {
      // At least one, since measure() uses the program of the last start after its loop and would
      // have none with zero starts.
      o.maxStarts = std::max(1, std::stoi(value()));
    } else if (a == "--timed-starts") {
      o.timedStarts = std::max(0, std::stoi(value()));
    } else if (a == "--requests") {
      o.requests = value();
      if (o.requests != "relay" && o.requests != "record" && o.requests != "none")
        throw std::runtime_error("--requests takes relay, record or none");
    } else if (a == "--ticks-csv") {
      o.ticksCsv = value();
    } else if (a == "--requests-csv") {
      o.requestsCsv = value();
    } else if (a == "--windows") {
      o.windows = value();
      // Only names not yet in the list are added, so a game chosen with --games before is not
      // played twice.
      for (const char* game : {"windows-lined-26", "windows-lined-100"})
        if (std::find(o.games.begin(), o.games.end(), game) == o.games.end()) o.games.push_back(game);
    } else if (a == "--windows-hundred") {
      o.windowsHundred = value();
    } else if (a == "--no-32-bit-visual") {
      o.argbVisual = false;
    } else {
      throw std::runtime_error("unknown option " + a + "\n" + kUsage);
    }
  }
  return o;
}

}  // namespace
}  // namespace bench

// Parses the options, measures the games one after the other, and prints the table only when all
// of them are done; an exception on the way gives exit code 1 and no table.
int main(int argc, char** argv) {
  using namespace bench;
  try {
    const Options options = Parse(argc, argv);
    // Per entry: the title in the table, whether it needs the build for a hundred people, the
    // value passed to the program as fall, the people wanted, and whether it is the Windows build.
    const std::map<std::string, GameKind> known = {{"lined-26", {"26 lined up", false, 0, 26}},
                                                   {"random-26", {"26 random", false, 1, 26}},
                                                   {"lined-100", {"100 lined up", true, 0, 100}},
                                                   {"random-100", {"100 random", true, 1, 100}},
                                                   {"windows-lined-26", {"Windows 26 lined up", false, 0, 26, true}},
                                                   {"windows-lined-100", {"Windows 100 lined up", true, 0, 100, true}}};
    std::vector<GameKind> kinds;
    // Names are resolved before Bench starts the session, so a misspelt game fails at once.
    for (const auto& name : options.games) {
      const auto it = known.find(name);
      if (it == known.end()) throw std::runtime_error("unknown game " + name);
      kinds.push_back(it->second);
    }
    // Emptied once here, because AppendRequestsCsv() adds to the file game by game.
    if (!options.requestsCsv.empty()) std::ofstream(options.requestsCsv, std::ios::trunc);

    std::vector<Column> columns;
    {
      Bench bench(options);
      for (const auto& kind : kinds) {
        columns.push_back(bench.measure(kind));
        if (!columns.back().ran) Say(kind.title + ": not run, " + columns.back().missing);
      }
    }
    std::printf("Quillomby on Xvfb %d x %d x 24 with openbox, %u CPUs, %s\n\n", kScreenWidth, kScreenHeight,
                std::thread::hardware_concurrency(),
                options.argbVisual ? "24-bit windows (no compositor runs)" : "24-bit windows (no Composite extension)");
    PrintTable(columns);
    PrintNotes(columns, options.requests);
    if (!options.ticksCsv.empty()) WriteTicksCsv(columns, options.ticksCsv);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "desktop_bench: %s\n", e.what());
    return 1;
  }
}
