// The program under bad input, faults and load: settings files in every bad shape, settings
// writes killed at random moments, a storm of random input, and a long run of games.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "program_fixture.h"
#include "unit/utf16_bytes.h"

using namespace qtest;
using namespace std::string_view_literals;
namespace fs = std::filesystem;

namespace {

// The checked index of a choice group; -1 unless exactly one item is checked.
int CheckedItem(const forms::MenuArray& group) {
  int checked = -1;
  for (int i = 0; i < group.Count(); ++i) {
    if (!group(i).Checked) continue;
    if (checked != -1) return -1;
    checked = i;
  }
  return checked;
}

// --- Bad settings files ----------------------------------------------------------------------

enum class Place { Bytes, Missing, Directory, Fifo, DanglingLink, Unreadable };

struct BadFile {
  const char* name;
  Place place;
  std::string (*bytes)();             // the file's bytes (for Bytes and Unreadable)
  int count, fall, colour;            // the choices the program starts with
  win32::COLORREF people;             // the people's colour
  std::vector<std::string> menu;      // a choice made afterwards
  std::string (*after)(std::string);  // the file's bytes after it, from those before
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

std::string Replace(std::string bytes, std::string_view find, std::string_view by) {
  const std::size_t at = bytes.find(find);
  if (at == std::string::npos) return "(not found: " + std::string(find) + ")";
  return bytes.replace(at, find.size(), by);
}

// Ten megabytes of random bytes with line feeds but no carriage return and no '[', so that they
// hold no section; the last byte ends a line.
std::string TenMegabytes() {
  std::mt19937 random(20240611);
  std::string bytes(10 << 20, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random() & 0xFF);
    if (c == '\r' || c == '[') c = '\n';
  }
  bytes.back() = '\n';
  return bytes;
}

constexpr win32::COLORREF kDark = win32::RGB(40, 40, 40);
constexpr win32::COLORREF kGrey = win32::RGB(200, 200, 200);
constexpr win32::COLORREF kRed = win32::RGB(128, 0, 0);
constexpr win32::COLORREF kBlack = win32::RGB(0, 0, 0);
const std::vector<std::string> kPickRed{"人の色", "赤"};

std::string NewFileWithRed(std::string) { return "[DATA]\r\nCOLOR=2\r\n"; }

// Literal bytes, NULs included.
#define BYTES(literal) [] { return std::string(literal, sizeof(literal) - 1); }
#define REPLACE(find, by) [](std::string b) { return Replace(std::move(b), find##sv, by##sv); }

const BadFile kBadFiles[] = {
    {"Missing", Place::Missing, BYTES(""), 1, 0, 0, kDark, kPickRed, NewFileWithRed},
    {"Empty", Place::Bytes, BYTES(""), 1, 0, 0, kDark, kPickRed, NewFileWithRed},
    {"Directory", Place::Directory, BYTES(""), 1, 0, 0, kDark, kPickRed, nullptr},
    {"Fifo", Place::Fifo, BYTES(""), 1, 0, 0, kDark, kPickRed, nullptr},
    {"DanglingLink", Place::DanglingLink, BYTES(""), 1, 0, 0, kDark, kPickRed, NewFileWithRed},
    {"Unreadable", Place::Unreadable, BYTES("[DATA]\nCOUNT=3\n"), 1, 0, 0, kDark, kPickRed, nullptr},
    {"TenMegabytesOfBinary", Place::Bytes, TenMegabytes, 1, 0, 0, kDark, kPickRed,
     [](std::string b) { return b + "[DATA]\nCOLOR=2\n"; }},
    {"NulBytes", Place::Bytes, BYTES("[DATA]\nCOUNT=2\0 9\nFALL=1\0\0\nCOLOR=\0 2\n"), 2, 1, 0, kDark, kPickRed,
     REPLACE("COLOR=\0 2", "COLOR=2")},
    {"Utf8ByteOrderMark", Place::Bytes, BYTES("\xEF\xBB\xBF[DATA]\r\nCOUNT=3\r\nFALL=1\r\nCOLOR=1\r\n"), 3, 1, 1,
     kGrey, {"人の色", "黒"}, REPLACE("COLOR=1", "COLOR=0")},
    {"CarriageReturnsOnly", Place::Bytes, BYTES("[DATA]\rCOUNT=0\rFALL=1\r"), 0, 1, 0, kDark, kPickRed,
     REPLACE("FALL=1\r", "FALL=1\rCOLOR=2\r")},
    {"MixedLineEndings", Place::Bytes, BYTES("[DATA]\r\nCOUNT=2\nFALL=1\rCOLOR=1\r\n; end"), 2, 1, 1, kGrey,
     {"落ちかた", "ならんで"}, REPLACE("FALL=1", "FALL=0")},
    {"NoFinalNewline", Place::Bytes, BYTES("[DATA]\nCOUNT=2\nFALL=1"), 2, 1, 0, kDark, kPickRed,
     [](std::string b) { return b + "\nCOLOR=2\n"; }},
    {"SectionsAndKeysInAnyCase", Place::Bytes, BYTES("[data]\ncount=3\nFaLL=1\n[Data]\nCOLOR=1\n"), 3, 1, 0, kDark,
     {"何人？", "独り"}, REPLACE("count=3", "count=0")},
    {"DuplicateKeysAndSections", Place::Bytes, BYTES("[DATA]\nCOUNT=3\nCOUNT=0\n[DATA]\nFALL=1\nCOLOR=2\n"), 3, 0, 0,
     kDark, {"落ちかた", "てきとう"}, REPLACE("COUNT=0\n", "COUNT=0\nFALL=1\n")},
    {"ValuesOf600Bytes", Place::Bytes,
     [] { return "[DATA]\nCOUNT=2" + std::string(599, 'x') + "\nCOLOR=1" + std::string(599, '0') + "\n"; }, 2, 0, 0,
     kDark, kPickRed, [](std::string b) { return Replace(std::move(b), "COLOR=1" + std::string(599, '0'), "COLOR=2"); }},
    {"Signs", Place::Bytes, BYTES("[DATA]\nCOUNT=+2\nFALL=-0\nCOLOR=+1\n"), 2, 0, 1, kGrey, kPickRed,
     REPLACE("COLOR=+1", "COLOR=2")},
    {"Fractions", Place::Bytes, BYTES("[DATA]\nCOUNT=2.5\nFALL=0.5\nCOLOR=1.5\n"), 2, 0, 2, kBlack,
     {"人の色", "灰"}, REPLACE("COLOR=1.5", "COLOR=1")},
    {"TinyFraction", Place::Bytes, [] { return "[DATA]\nCOUNT=0." + std::string(400, '0') + "1\n"; }, 0, 0, 0, kDark,
     kPickRed, [](std::string b) { return b + "COLOR=2\n"; }},
    {"SpacesAndQuotes", Place::Bytes, BYTES("[ DATA ]\n  COUNT =  3  \nFALL\t=\t1\t\nCOLOR= \"2\" \n"), 3, 1, 2,
     kRed, {"何人？", "５人くらい"}, REPLACE("  COUNT =  3  ", "  COUNT =  1")},
    {"TrailingLetters", Place::Bytes, BYTES("[DATA]\nCOUNT=2abc\nFALL=1x\nCOLOR=2red\n"), 2, 1, 2, kRed,
     {"人の色", "黒"}, REPLACE("COLOR=2red", "COLOR=0")},
    {"NotNumbers", Place::Bytes, BYTES("[DATA]\nCOUNT=abc\nFALL=x1\nCOLOR=-\n"), 0, 0, 0, kDark, kPickRed,
     REPLACE("COLOR=-", "COLOR=2")},
    {"OutOfRange", Place::Bytes, BYTES("[DATA]\nCOUNT=7\nFALL=-1\nCOLOR=3\n"), 1, 0, 0, kDark, kPickRed,
     REPLACE("COLOR=3", "COLOR=2")},
    {"HugeNumbers", Place::Bytes, BYTES("[DATA]\nCOUNT=99999999999999999999\nFALL=-1e300\nCOLOR=1e999\n"), 1, 0, 0,
     kDark, {"何人？", "２５人くらい"}, REPLACE("COUNT=99999999999999999999", "COUNT=3")},
    {"Utf16LittleEndian", Place::Bytes,
     [] { return Le(u"\uFEFF; 設定\r\n[Data]\r\nCount=3\r\nFALL=1\r\ncolor=1\r\n"); }, 3, 1, 1, kGrey, {"人の色", "黒"},
     [](std::string) { return Le(u"\uFEFF; 設定\r\n[Data]\r\nCount=3\r\nFALL=1\r\ncolor=0\r\n"); }},
    {"Utf16BigEndian", Place::Bytes, [] { return Be(u"\uFEFF[DATA]\nCOUNT=0\nFALL=1\n"); }, 0, 1, 0, kDark, kPickRed,
     [](std::string) { return Be(u"\uFEFF[DATA]\nCOUNT=0\nFALL=1\nCOLOR=2\n"); }},
    {"EmptyCount", Place::Bytes, BYTES("[DATA]\nCOUNT=\nFALL=1\nCOLOR=2\n"), 1, 0, 2, kRed,
     {"何人？", "独り"}, REPLACE("COUNT=", "COUNT=0")},
};

class BadSettings : public ProgramTest, public ::testing::WithParamInterface<BadFile> {
 public:
  std::vector<std::string> folderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A right press on person 0 that picks the entry the captions lead to.
  bool choose(const std::vector<std::string>& captions) {
    desk_.answerPopupMenu(HeadlessDesktop::choose(captions));
    desk_.queueMouseDown(band(), desktop::MouseButton::Right, personPoint(0));
    desk_.queueMouseUp(band(), desktop::MouseButton::Right, personPoint(0));
    return deliver();
  }
};

TEST_P(BadSettings, ProgramStartsAndAChoiceKeepsEveryOtherByte) {
  const BadFile& c = GetParam();
#ifdef _WIN32
  if (c.place == Place::Fifo) GTEST_SKIP() << "Windows has no FIFO in the file system";
  if (c.place == Place::DanglingLink)
    GTEST_SKIP() << "symbolic links need a privilege on Windows that ordinary users lack";
  if (c.place == Place::Unreadable) GTEST_SKIP() << "permission bits cannot make a file unreadable on Windows";
#else
  if (c.place == Place::Unreadable && ::geteuid() == 0) GTEST_SKIP() << "root reads any file";
#endif
  const fs::path path = settingsPath();
  const std::string before = c.bytes();
  switch (c.place) {
    case Place::Missing: break;
    case Place::Bytes: writeSettings(before); break;
    case Place::Directory: fs::create_directory(path); break;
    case Place::Fifo:
#ifndef _WIN32  // skipped above on Windows
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
#endif
      break;
    case Place::DanglingLink: fs::create_symlink("elsewhere.ini", path); break;
    case Place::Unreadable:
      writeSettings(before);
      fs::permissions(path, fs::perms::none);
      break;
  }

  ASSERT_TRUE(start());
  EXPECT_EQ(CheckedItem(frmMenu->mh), c.count);
  EXPECT_EQ(CheckedItem(frmMenu->ff), c.fall);
  EXPECT_EQ(CheckedItem(frmMenu->mc), c.colour);
  EXPECT_EQ(form1().BackColor.get(), c.people);
  const int base[] = {1, 5, 10, 25};
  EXPECT_LE(std::abs(form1().PeopleCount - base[c.count]), c.count == 0 ? 0 : 1);

  ASSERT_TRUE(choose(c.menu));
  if (c.after) {
    const fs::path written = c.place == Place::DanglingLink ? folder_ / "elsewhere.ini" : path;
    std::ifstream in(written, std::ios::binary);
    const std::string after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string expected = c.after(before);
    // Compared as one truth value: a failure must not print ten megabytes.
    EXPECT_TRUE(after == expected) << "the files differ from byte "
                                   << std::mismatch(after.begin(), after.end(), expected.begin(), expected.end())
                                              .first - after.begin()
                                   << " on; sizes " << after.size() << " and " << expected.size();
  }
  switch (c.place) {
    case Place::Directory: EXPECT_TRUE(fs::is_directory(path)); break;
    case Place::Fifo: EXPECT_TRUE(fs::is_fifo(path)); break;
    case Place::DanglingLink: EXPECT_TRUE(fs::is_symlink(path)) << "the link stays a link"; break;
    case Place::Unreadable:
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(readSettings(), before);
      break;
    default: break;
  }
  std::vector<std::string> names{"quillomby.ini"};
  if (c.place == Place::DanglingLink) names.insert(names.begin(), "elsewhere.ini");
  EXPECT_EQ(folderNames(), names) << "no temporary file is left behind";
}

INSTANTIATE_TEST_SUITE_P(Files, BadSettings, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Settings writes killed at random moments ------------------------------------------------

// The settings file as the writer can leave it: a long section of other data before the
// program's own, and one after, so that every write has some bytes to copy.
class KilledWrites {
 public:
  KilledWrites() {
    for (int i = 0; i < 2000; ++i) head_ += "entry" + std::to_string(i) + "=some value to keep\r\n";
    head_ = "; Quillomby\r\n[Other]\r\n" + head_ + "[DATA]\r\n";
  }
  std::string contents(int count, int fall, int colour) const {
    return head_ + "COUNT=" + std::to_string(count) + "\r\nFALL=" + std::to_string(fall) + "\r\nCOLOR=" +
           std::to_string(colour) + "\r\n" + tail_;
  }
  // True when the bytes are one of the contents a write can leave: every choice in its range.
  bool complete(const std::string& bytes) const {
    for (int count = 0; count < 4; ++count)
      for (int fall = 0; fall < 2; ++fall)
        for (int colour = 0; colour < 3; ++colour)
          if (bytes == contents(count, fall, colour)) return true;
    return false;
  }

 private:
  std::string head_;
  std::string tail_ = "[More]\r\nlast=1\r\n";
};

#ifdef QB_SETTINGS_WRITER
// A temporary file of the writer: its dot, the settings file's name, a dot and six characters.
bool IsWritersTemporary(const std::string& name) {
  const std::string stem = ".quillomby.ini.";
  return name.size() == stem.size() + 6 && name.compare(0, stem.size(), stem) == 0;
}

// The names in a writer's folder other than the settings file, sorted.
std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != "quillomby.ini") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One writer of the settings file in a folder of its own: started, killed when its moment has
// come, and its folder checked afterwards.
struct Writer {
  using Clock = std::chrono::steady_clock;
  fs::path folder;
  std::string last;  // the file as the previous kill left it
  pid_t pid = 0;
  int ready = -1;  // the pipe on which it says that it starts writing; -1 once it has
  Clock::time_point due{};
  bool killed = false;

  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // A test that stops half-way must not leave a writer running, nor its folder.
  ~Writer() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (ready >= 0) ::close(ready);
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }

  // Starts the writer: endless, or for that many writes.
  void start(std::string writes = {}) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // posix_spawn rather than fork: it does not copy this process's memory map, which under
    // AddressSanitizer is large enough to make a fork take tens of milliseconds.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::string program = QB_SETTINGS_WRITER, argument = folder.string();
    char* argv[] = {program.data(), argument.data(), writes.empty() ? nullptr : writes.data(), nullptr};
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    ready = pipeEnds[0];
    killed = false;
    ASSERT_EQ(spawned, 0) << "the writer cannot be started: " << QB_SETTINGS_WRITER;
  }
};
#endif

TEST(AtomicWrites, AKilledWriterLeavesTheOldOrTheNewFileNeverAMix) {
#if defined(_WIN32)
  GTEST_SKIP() << "its writers are started and killed with POSIX calls (posix_spawn, SIGKILL, ppoll)";
#elif !defined(QB_SETTINGS_WRITER)
  GTEST_SKIP() << "built without the settings_writer tool";
#else
  using Clock = Writer::Clock;
  const KilledWrites writes;
  // Four writers at once, each in its own folder, so that their start-up (most of the time of a
  // round) overlaps. The folders are in memory where the system offers it: a kill is about the
  // process, not the disk, and fsync on a disk would make every round wait for it.
  constexpr int kWriters = 4, kKills = 1000;
  std::vector<Writer> writers(kWriters);
  for (Writer& w : writers) {
    std::string inMemory = "/dev/shm/quillomby-kill-XXXXXX";
    w.folder = ::mkdtemp(inMemory.data()) ? fs::path(inMemory) : MakeTempFolder("quillomby-test");
    w.last = writes.contents(1, 0, 0);
    std::ofstream(w.folder / "quillomby.ini", std::ios::binary) << w.last;
  }

  const std::uint32_t seed = 0x5EED'0001;
  std::printf("kill seed %u\n", seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayUs(0, 3000);
  int changed = 0, leftovers = 0;
  for (int round = 0; round < kKills / kWriters; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
    for (Writer& w : writers) ASSERT_NO_FATAL_FAILURE(w.start());
    // Each writer is killed 0 to 3 ms after it says that it starts writing.
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
    for (int alive = kWriters; alive > 0;) {
      ASSERT_LT(Clock::now(), giveUp) << "a writer did not start";
      std::vector<pollfd> waiting;
      Clock::time_point next = giveUp;
      for (const Writer& w : writers) {
        if (w.ready >= 0) waiting.push_back({w.ready, POLLIN, 0});
        if (w.ready < 0 && !w.killed) next = std::min(next, w.due);
      }
      const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now()).count();
      const timespec timeout{0, std::clamp<long>(static_cast<long>(wait), 0, 999'999'999)};
      ASSERT_GE(::ppoll(waiting.data(), waiting.size(), &timeout, nullptr), 0);
      for (Writer& w : writers) {
        const auto it = std::find_if(waiting.begin(), waiting.end(), [&](const pollfd& p) { return p.fd == w.ready; });
        if (w.ready < 0 || it == waiting.end() || it->revents == 0) continue;
        char byte = 0;
        ASSERT_EQ(::read(w.ready, &byte, 1), 1) << "a writer ended before it wrote";
        ::close(w.ready);
        w.ready = -1;
        w.due = Clock::now() + std::chrono::microseconds(delayUs(random));
      }
      for (Writer& w : writers) {
        if (w.ready >= 0 || w.killed || Clock::now() < w.due) continue;
        ASSERT_EQ(::kill(w.pid, SIGKILL), 0);
        w.killed = true;
        --alive;
      }
    }

    for (Writer& w : writers) {
      int status = 0;
      ASSERT_EQ(::waitpid(w.pid, &status, 0), w.pid);
      w.pid = 0;
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "a writer ended by itself: " << status;
      std::ifstream in(w.folder / "quillomby.ini", std::ios::binary);
      const std::string now{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      ASSERT_TRUE(writes.complete(now)) << "the file holds " << now.size() << " bytes that no write leaves";
      changed += now != w.last;
      w.last = now;
      // At most one temporary file: that of the write that this kill cut short, or of an earlier
      // one where this writer was killed before its first write began (and so made none). Each
      // writer's first write removes those of the writers before it, which started before it.
      const std::vector<std::string> others = Temporaries(w.folder);
      ASSERT_LE(others.size(), 1u) << "temporary files of earlier writes were left";
      if (!others.empty()) {
        EXPECT_TRUE(IsWritersTemporary(others[0])) << others[0];
        ++leftovers;
      }
    }
  }
  // One write of a new process cleans what the last kills left, and leaves none of its own.
  int lastLeft = 0;
  for (Writer& w : writers) {
    lastLeft += static_cast<int>(Temporaries(w.folder).size());
    ASSERT_NO_FATAL_FAILURE(w.start("1"));
    int status = 0;
    ASSERT_EQ(::waitpid(w.pid, &status, 0), w.pid);
    w.pid = 0;
    ::close(w.ready);
    w.ready = -1;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the single write failed: " << status;
    EXPECT_EQ(Temporaries(w.folder), std::vector<std::string>{}) << w.folder;
    std::ifstream in(w.folder / "quillomby.ini", std::ios::binary);
    EXPECT_TRUE(writes.complete({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}));
  }
  std::printf("%d temporary files were left by the last kills, none after one more write\n", lastLeft);
  std::printf("%d kills: the file changed %d times; %d kills left a temporary file, which the next writer removed\n",
              kKills, changed, leftovers);
  EXPECT_GT(changed, kKills / 10) << "the kills came before the writers wrote anything";
#endif
}

// --- A storm of random input -----------------------------------------------------------------

// Random presses on the people, on the tubs and beside them, random menu choices, ticks and
// clicks that arrive while handlers run, all from one seeded generator. It watches the timer's
// handler from outside (a wrapper around it) and checks the game's rules after every step.
class Storm : public ProgramTest {
 public:
  using Point = desktop::Point;
  struct Hit {
    desktop::WindowId window;
    Point at;  // relative to the window
  };

  explicit Storm(std::uint32_t seed) : random(seed) {}
  Storm() : Storm(StormSeed()) {}
  static std::uint32_t StormSeed() {
    const char* seed = std::getenv("QUILLOMBY_STORM_SEED");
    return seed ? static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)) : 20240611u;
  }

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

  // The window that a press at a screen point reaches: the highest shown window whose shape holds
  // the point, as the window system decides; none when the press falls through to the desktop.
  std::optional<Hit> windowAt(Point p) {
    const auto& order = desk_.stacking();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      const auto& w = window(*it);
      if (!w.visible) continue;
      const Point at{p.x - w.geometry.left, p.y - w.geometry.top};
      if (at.x < 0 || at.y < 0 || at.x >= w.geometry.right - w.geometry.left ||
          at.y >= w.geometry.bottom - w.geometry.top)
        continue;
      if (w.shape && std::none_of(w.shape->begin(), w.shape->end(), [&](const desktop::Rect& r) {
            return at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom;
          }))
        continue;
      return Hit{*it, at};
    }
    return std::nullopt;
  }

  // A screen point where a press can matter: a person's chest, anywhere in a person's place, on or
  // near a tub, beside the row, or anywhere at all. Persons one past the row are picked too.
  Point target() {
    const Form1_Form& f = form1();
    const desktop::Rect band = window(this->band()).geometry;
    const int i = pick(f.PeopleCount + 1);
    const int left = f.RowLeft / 15 + 32 * i;
    switch (pick(5)) {
      case 0: return {band.left + left + 16, band.top + 12};
      case 1: return {band.left + left + pick(32), band.top + pick(32)};
      case 2: return {(f.TubX[i] + f.RowLeft) / 15 + pick(34) - 1, f.TubY[i] / 15 + pick(8) - 1};
      case 3: return {pick(800), band.top - 40 + pick(72)};
      default: return {pick(800), pick(600)};
    }
  }

  // Counts the timer handler's runs and how deeply they nest, and checks that none runs during a
  // set-up.
  void watchTicks() {
    auto tick = form1().Timer1.onTimer;
    form1().Timer1.onTimer = [this, tick] {
      ++ticks;
      ++tickDepth;
      deepestTick = std::max(deepestTick, tickDepth);
      if (form1().SettingUp()) ++ticksDuringSetup;
      struct Leave {
        int& depth;
        ~Leave() { --depth; }
      } leave{tickDepth};
      tick();
    };
  }

  // A pop-up answer picked at random when the pop-up opens: nothing, a colour, a count, a fall
  // order or the version dialog (which is closed with Enter). Quit is never picked.
  void offerChoice() {
    if (choicesWaiting > 0) return;  // the last one has not been used yet
    ++choicesWaiting;
    desk_.answerPopupMenu([this](const std::vector<desktop::MenuEntry>& entries) -> std::optional<int> {
      --choicesWaiting;
      static const std::vector<std::vector<std::string>> paths = {
          {}, {}, {"人の色", "黒"}, {"人の色", "灰"}, {"人の色", "赤"},
          {"何人？", "独り"}, {"何人？", "５人くらい"}, {"何人？", "１０人くらい"}, {"何人？", "２５人くらい"},
          {"落ちかた", "ならんで"}, {"落ちかた", "てきとう"}, {"バージョン情報"}};
      const auto& path = paths[pick(static_cast<int>(paths.size()))];
      if (path.size() == 1) desk_.answerDialog([this](desktop::WindowId d) { desk_.pressEnter(d); });
      return path.empty() ? std::nullopt : HeadlessDesktop::find(entries, path);
    });
  }

  void press(Point p, desktop::MouseButton button) {
    const auto hit = windowAt(p);
    if (!hit) return;
    if (button == desktop::MouseButton::Right) offerChoice();
    runtime_->mouseDown(hit->window, button, 0, hit->at);
    runtime_->mouseUp(hit->window, button, 0, hit->at);
  }

  // A press delivered by the next message processing inside a handler, aimed where the pointer
  // is now but landing on whatever window is there by then.
  void pressInsideHandler(desktop::MouseButton button) {
    desk_.queueInsideHandler([this, p = target(), button] {
      const bool settingUp = form1().SettingUp();
      press(p, button);
      if (!settingUp) return;
      ++pressesDuringSetup;
      if (form1().Timer1.Enabled || form1().PersonState[0] != "wait") ++gamesStartedDuringSetup;
    });
  }

  void tickInsideHandler() {
    desk_.queueInsideHandler([this] {
      const desktop::TimerId id = form1().Timer1.id();
      if (id == 0) return;
      if (tickDepth > 0) ++ticksInsideTicks;
      runtime_->timer(id);
    });
  }

  // The rules of the game between events; empty when they all hold.
  std::string broken() {
    if (deepestTick > 1) return "a tick ran inside another";
    if (ticksDuringSetup > 0) return "a tick ran during a set-up";
    if (gamesStartedDuringSetup > 0) return "a game started before its set-up had completed";
    const Form1_Form& f = form1();
    const bool running = f.Timer1.Enabled;
    if ((f.PersonState[0] == "wait") == running)
      return "the gate reads '" + f.PersonState[0] + "' with the timer " + (running ? "on" : "off");
    if (frmMenu->mp.Enabled == running || frmMenu->mf.Enabled == running)
      return "the count and fall submenus are enabled during a game, or disabled between games";
    if (f.SettingUp()) return "a set-up is still under way between events";
    if (f.PeopleCount < 1 || f.PeopleCount > 26) return "PeopleCount is " + std::to_string(f.PeopleCount);
    for (int i = 0; i < f.PeopleCount; ++i) {
      const std::string& s = f.PersonState[i];
      const bool playing = s == "fall0" || s == "fall" || s == "hit";
      if (running ? !playing : (i == 0 ? s != "wait" : !(playing || s.empty())))
        return "person " + std::to_string(i) + " is in state '" + s + "'";
    }
    if (CheckedItem(frmMenu->mh) < 0 || CheckedItem(frmMenu->ff) < 0 || CheckedItem(frmMenu->mc) < 0)
      return "a choice group has not exactly one checked item";
    win32::System& system = runtime_->system();
    if (system.liveObjects(win32::ObjectKind::Region) != 2)
      return "live regions: " + std::to_string(system.liveObjects(win32::ObjectKind::Region));
    if (system.liveObjects(win32::ObjectKind::Brush) != 0)
      return "live brushes: " + std::to_string(system.liveObjects(win32::ObjectKind::Brush));
    if (system.badHandleUses() != 0) return "bad handle uses: " + std::to_string(system.badHandleUses());
    if (desk_.dialogsLeftOpen() != 0) return "a dialog was left open";
    return {};
  }

  // Each window's shape is the union of what was drawn last: the tubs where they stand, and
  // every person in the frame of its state (the dodger's last frame is 13 or 0: which one shows
  // depends on the tick count, which only the tick itself sees).
  std::string shapesBroken() {
    const Form1_Form& f = form1();
    if (pixelsOf(window(sky()).shape) != expectedSky()) return "the sky's shape is not the tubs that were drawn";
    std::vector<int> shapes(f.PeopleCount, 0);
    bool dodgerEither = false;
    for (int i = 0; f.Timer1.Enabled && i < f.PeopleCount; ++i) {
      const int frame = f.PersonFrame[i];
      if (f.PersonState[i] != "hit" || i != f.DodgerIndex) {
        shapes[i] = frame;
      } else {
        shapes[i] = frame == 0 ? 0 : 13;
        dodgerEither = frame == 12;
      }
    }
    const Pixels shown = pixelsOf(window(band()).shape);
    if (shown == expectedBand(shapes)) return {};
    if (dodgerEither) {
      shapes[f.DodgerIndex] = 0;
      if (shown == expectedBand(shapes)) return {};
    }
    return "the band's shape is not the people that were drawn";
  }

  std::mt19937 random;
  int choicesWaiting = 0;
  long ticks = 0;
  int tickDepth = 0, deepestTick = 0;
  int ticksDuringSetup = 0, ticksInsideTicks = 0;
  int pressesDuringSetup = 0, gamesStartedDuringSetup = 0;
};

TEST_F(Storm, TenThousandRandomPressesKeepTheGameWhole) {
  const std::uint32_t seed = StormSeed();
  std::printf("storm seed %u (QUILLOMBY_STORM_SEED chooses another)\n", seed);
  SCOPED_TRACE("storm seed " + std::to_string(seed));
  ASSERT_TRUE(start());
  watchTicks();
  int step = 0, presses = 0;
  for (; presses < 10000; ++step) {
    switch (pick(20)) {
      case 0: case 1: case 2: case 3: case 4: case 5: {
        const Point p = target();
        desk_.queueCall([this, p] { press(p, desktop::MouseButton::Left); });
        ++presses;
        break;
      }
      case 6: case 7: case 8: {
        const Point p = target();
        desk_.queueCall([this, p] { press(p, desktop::MouseButton::Right); });
        ++presses;
        break;
      }
      case 9: case 10: tickInsideHandler(); break;
      case 11: case 12: pressInsideHandler(desktop::MouseButton::Left); ++presses; break;
      case 13: pressInsideHandler(desktop::MouseButton::Right); ++presses; break;
      default: ASSERT_TRUE(advance(pick(201))) << "step " << step; break;
    }
    if (pick(3) == 0) {
      ASSERT_TRUE(deliver()) << "step " << step;
    }
    const std::string rule = broken();
    ASSERT_EQ(rule, "") << "after step " << step;
    if (step % 100 == 0) {
      ASSERT_EQ(shapesBroken(), "") << "after step " << step;
    }
  }
  ASSERT_TRUE(deliver());
  ASSERT_EQ(broken(), "");
  ASSERT_EQ(shapesBroken(), "");

  std::size_t games = 0;
  for (const auto& box : desk_.messageBoxes()) games += box.text == "もう一回する？";
  std::printf("storm: %d presses in %d steps, %ld ticks, %zu games, %zu pop-ups, %d ticks offered inside ticks, "
              "%d presses during set-ups\n",
              presses, step, ticks, games, desk_.popupMenus().size(), ticksInsideTicks, pressesDuringSetup);
  EXPECT_GT(games, 5u);
  EXPECT_GT(ticksInsideTicks, 0) << "the storm never offered a tick inside a tick";
  EXPECT_GT(pressesDuringSetup, 0) << "the storm never pressed during a set-up";

  // The very end: one more game, answered No.
  if (!form1().Timer1.Enabled) {
    clickPerson(0);
    ASSERT_TRUE(deliver());
  }
  desk_.answerMessageBox(desktop::Answer::No);
  for (int k = 0; k < 2000 && !desk_.ended(); ++k) advance(50);
  ASSERT_TRUE(desk_.ended());
  EXPECT_EQ(desk_.exitStatus(), 0);
  EXPECT_TRUE(desk_.windowIds().empty());
  ASSERT_GE(desk_.messageBoxes().size(), 2u);
  EXPECT_EQ(desk_.messageBoxes().back().text, "おしまい！！");
}

// --- A long run ------------------------------------------------------------------------------

// Games started and answered Yes one after another, with the count changed now and then. After
// every frame the platform holds the same objects: the two windows' regions, no brush, the same
// device contexts and windows. QUILLOMBY_LONG=1 runs the full 100,000 ticks.
class LongRun : public ProgramTest {};

TEST_F(LongRun, EveryFrameLeavesTheSameObjectsAlive) {
  const long length = std::getenv("QUILLOMBY_LONG") ? 100000 : 10000;
  desk_.keepShapeHistory(false);  // a hundred thousand frames of shapes would fill the memory
  ASSERT_TRUE(start());
  long frames = 0;
  auto tick = form1().Timer1.onTimer;
  form1().Timer1.onTimer = [&frames, tick] {
    tick();
    ++frames;
  };
  const win32::System& system = runtime_->system();
  const std::size_t contexts = system.liveObjects(win32::ObjectKind::DeviceContext);
  const std::size_t windows = system.liveObjects(win32::ObjectKind::Window);
  const std::vector<std::vector<std::string>> counts = {
      {"何人？", "２５人くらい"}, {"何人？", "独り"}, {"何人？", "１０人くらい"}, {"何人？", "５人くらい"}};
  int games = 0;
  while (frames < length) {
    if (!form1().Timer1.Enabled) {
      if (games % 5 == 4) {
        desk_.answerPopupMenu(HeadlessDesktop::choose(counts[(games / 5) % counts.size()]));
        desk_.queueMouseDown(band(), desktop::MouseButton::Right, personPoint(0));
        desk_.queueMouseUp(band(), desktop::MouseButton::Right, personPoint(0));
        ASSERT_TRUE(deliver());  // a click queued with it would reach the set-up, which drops it
      }
      clickPerson(0);
      ASSERT_TRUE(deliver());
      ASSERT_TRUE(form1().Timer1.Enabled) << "game " << games << " did not start";
      ++games;
    }
    ASSERT_TRUE(advance(50));
    const std::size_t regions = system.liveObjects(win32::ObjectKind::Region);
    const std::size_t brushes = system.liveObjects(win32::ObjectKind::Brush);
    if (regions != 2 || brushes != 0 || system.liveObjects(win32::ObjectKind::DeviceContext) != contexts ||
        system.liveObjects(win32::ObjectKind::Window) != windows || system.badHandleUses() != 0) {
      FAIL() << "after frame " << frames << " of game " << games << ": " << regions << " regions, " << brushes
             << " brushes, " << system.badHandleUses() << " bad handle uses";
    }
  }
  std::printf("long run: %ld frames in %d games, 2 regions and 0 brushes after each\n", frames, games);
  EXPECT_GE(desk_.messageBoxes().size() + 1, static_cast<std::size_t>(games)) << "every game but the last ended";
}

}  // namespace
