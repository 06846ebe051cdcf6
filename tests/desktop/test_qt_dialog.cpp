// The Qt desktop's dialog windows, driven through the desktop interface inside this process and
// observed through the X server: how the window manager takes them, what they show, and the
// ways a modal dialog is answered while timers tick and the other windows wait.
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "qt_desktop_fixture.h"

namespace xtest {
namespace {

using desktop::DialogControl;
using desktop::WindowId;
using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;

constexpr std::uint32_t kWhite = 0xFFFFFF, kBlue = 0x0000FF, kRed = 0xFF0000;

// What the desktop reported, in order.
struct Report {
  enum class Kind { Button, Close, Mouse };
  Kind kind;
  WindowId window;
  int control = -1;
  friend bool operator==(const Report&, const Report&) = default;
};

void PrintTo(const Report& r, std::ostream* out) {
  static const char* const kNames[] = {"button", "close", "mouse"};
  *out << kNames[static_cast<int>(r.kind)] << " on window " << r.window << " control " << r.control;
}

struct Recorder final : desktop::Events {
  std::vector<Report> reports;
  std::function<void()> onTick;
  std::function<void(WindowId)> onAnswer;  // a button or the close box: the toolkit unloads
  void mouseDown(WindowId w, desktop::MouseButton, desktop::ShiftState, desktop::Point) override {
    reports.push_back({Report::Kind::Mouse, w});
  }
  void mouseUp(WindowId, desktop::MouseButton, desktop::ShiftState, desktop::Point) override {}
  void timer(desktop::TimerId) override {
    if (onTick) onTick();
  }
  void closeRequested(WindowId w) override {
    reports.push_back({Report::Kind::Close, w});
    if (onAnswer) onAnswer(w);
  }
  void buttonClicked(WindowId w, int control) override {
    reports.push_back({Report::Kind::Button, w, control});
    if (onAnswer) onAnswer(w);
  }
};

// A 4 x 4 picture, red but for one transparent pixel at (1, 1).
struct Picture4 {
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(16, 0xFF000000u | kRed);
  Picture4() { pixels[5] = 0; }
  desktop::Image image() const { return {pixels.data(), 4, 4, 16}; }
};

constexpr int kOkButton = 2;  // the OK button's index among the controls below

// The content: a line under a label that hides part of it, the OK button, the white separator
// line running past both edges, and the picture.
desktop::Dialog TestDialog(const Picture4& picture) {
  desktop::Dialog d;
  d.caption = "a dialog";
  d.clientWidth = 263;
  d.clientHeight = 75;
  DialogControl blueLine;
  blueLine.kind = DialogControl::Kind::Line;
  blueLine.bounds = {0, 40, 263, 40};
  blueLine.colour = kBlue;
  blueLine.lineWidth = 2;
  DialogControl label;
  label.bounds = {100, 30, 160, 50};
  label.text = "";
  DialogControl ok;
  ok.kind = DialogControl::Kind::Button;
  ok.bounds = {205, 8, 258, 31};
  ok.text = "OK";
  ok.isDefault = true;
  DialogControl separator;
  separator.kind = DialogControl::Kind::Line;
  separator.bounds = {-9, 58, 688, 58};
  separator.colour = kWhite;
  DialogControl image;
  image.kind = DialogControl::Kind::Image;
  image.bounds = {8, 16, 12, 20};
  image.image = picture.image();
  d.controls = {blueLine, label, ok, separator, image};
  d.icon = picture.image();
  return d;
}

class QtDialogTest : public QtDesktopFixture<Recorder> {
 protected:
  QtDialogTest() {
    events_.onAnswer = [this](WindowId w) { desk_->destroyWindow(w); };
  }

  // This process's viewable window with the title.
  Window ownWindow(const std::string& title) const {
    for (const Window w : ClientList(d()))
      if (WindowPid(d(), w) == getpid() && Viewable(d(), w) && WindowTitle(d(), w) == title) return w;
    return None;
  }

  // A sprite window at the bottom of the usable screen, where the row stands (a task bar may hold
  // the screen's bottom), shown and top-most, and its X window. The desktop's places start at the
  // usable screen's corner.
  Window showSprite() {
    const int bottom = session_.workArea().height;
    return showWindow({0, bottom - 32, 200, bottom}, true).second;
  }

  // A step runs on a timer tick inside the modal loop and returns true when it is done; one that
  // is not done runs again on the next tick. Nothing may wait inside a step, as the loop that
  // shows the dialog only goes on once the step returns.
  using Step = std::function<bool(Window)>;

  // Runs the dialog modally. Once it is shown with the focus, the steps run one after the other
  // until the dialog is gone; a dialog still open after ten seconds is destroyed, and the test
  // fails.
  void runModal(WindowId dialog, std::vector<Step> steps) {
    std::size_t next = 0;
    int ticks = 0;
    Window window = None;
    events_.onTick = [&] {
      if (++ticks > 200) {
        ADD_FAILURE() << "the dialog was still open after " << next << " of " << steps.size() << " steps";
        events_.onTick = nullptr;
        desk_->destroyWindow(dialog);
        return;
      }
      if (window == None) {
        window = ownWindow("a dialog");
        if (window == None || FocusWindow(d()) != window) {
          window = None;
          return;
        }
      }
      if (next < steps.size() && steps[next](window)) ++next;
    };
    const desktop::TimerId timer = desk_->startTimer(50);
    desk_->runModal(dialog);
    desk_->stopTimer(timer);
    events_.onTick = nullptr;
    ticksSeen_ = ticks;
  }

  int ticksSeen_ = 0;
};

// The window manager takes the dialog as a fixed, modal dialog with the focus, centred on the
// screen above a top-most window and kept out of task bars; it shows its content in the stored
// order, from copies of the pictures.
TEST_F(QtDialogTest, IsAFixedModalTopMostDialogCentredWithItsContent) {
  const Window sprite = showSprite();
  ASSERT_NE(sprite, None);
  Picture4 picture;
  const WindowId dialog = desk_->createWindow(desktop::WindowKind::Dialog);
  desk_->setDialog(dialog, TestDialog(picture));
  std::fill(picture.pixels.begin(), picture.pixels.end(), 0xFF00FF00u);  // the dialog holds its own copy
  desk_->raiseTopMost(dialog);

  const Box area = session_.workArea();
  std::optional<Box> frame;
  const auto centred = [&] {
    return frame && std::abs(2 * frame->x + frame->width - 2 * area.x - area.width) <= 2 &&
           std::abs(2 * frame->y + frame->height - 2 * area.y - area.height) <= 2;
  };
  runModal(dialog, {// The first dialog learns the frame's size from the window manager once it is
                    // framed, and moves to the centre.
                    [&](Window w) {
                      frame = FrameOf(d(), w);
                      return centred();
                    },
                    [&](Window w) {
                      const auto client = Geometry(d(), w);
                      EXPECT_TRUE(client && client->width == 263 && client->height == 75)
                          << (client ? ToString(*client) : "no window");
                      EXPECT_THAT(NetWmState(d(), w), IsSupersetOf({"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE",
                                                                    "_NET_WM_STATE_MODAL"}));
                      // What the manager offers, where it keeps such a list (i3 and awesome keep none).
                      const auto supported = Supported(d());
                      if (std::find(supported.begin(), supported.end(), "_NET_WM_ALLOWED_ACTIONS") != supported.end()) {
                        const auto actions = AllowedActions(d(), w);
                        EXPECT_THAT(actions, Contains("_NET_WM_ACTION_CLOSE"));
                        for (const char* never : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                                  "_NET_WM_ACTION_MAXIMIZE_VERT"})
                          EXPECT_THAT(actions, Not(Contains(never)));
                      }
                      const auto order = StackingOrder(d());
                      EXPECT_GT(std::find(order.begin(), order.end(), w), std::find(order.begin(), order.end(), sprite));
                      return true;
                    },
                    [&](Window w) {
                      const auto shot = ClientPicture(d(), w);
                      if (!shot) return false;
                      const auto at = [&](int x, int y) { return shot->at(x, y); };
                      const std::uint32_t back = at(100, 70);
                      EXPECT_NE(back, kWhite);
                      int wrong = 0;
                      for (int x = 0; x < 263; ++x) {
                        wrong += at(x, 58) != kWhite;
                        // The wide line covers rows 39 and 40, but the label drawn after it hides it.
                        const std::uint32_t line = x >= 100 && x < 160 ? back : kBlue;
                        wrong += at(x, 39) != line || at(x, 40) != line;
                        wrong += at(x, 41) != back;
                      }
                      EXPECT_EQ(wrong, 0) << "pixels of the lines are wrong";
                      for (int y = 0; y < 4; ++y)
                        for (int x = 0; x < 4; ++x)
                          EXPECT_EQ(at(8 + x, 16 + y), x == 1 && y == 1 ? back : kRed) << "picture at " << x << "," << y;
                      WritePng(*shot, std::filesystem::path(DESKTOP_ARTIFACTS) / "qt-dialog.png");
                      return true;
                    },
                    [&](Window) {
                      PressKey(d(), "Return");
                      return true;
                    }});
  EXPECT_TRUE(centred()) << (frame ? ToString(*frame) : "no frame") << " is not centred on " << ToString(area);
  EXPECT_EQ(events_.reports, (std::vector<Report>{{Report::Kind::Button, dialog, kOkButton}}));
}

struct AnswerCase {
  const char* name;
  // What the test does to the shown dialog: steps as in runModal.
  std::vector<std::function<bool(Display*, Window)>> steps;
  Report::Kind answer;
  // The step that waits for the window manager to do what it was asked, which some managers
  // never do for a dialog, and why the case does not apply there; -1 for none.
  int managerStep = -1;
  const char* whenRefused = nullptr;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class DialogAnswer : public QtDialogTest, public ::testing::WithParamInterface<AnswerCase> {};

// Escape does nothing, and a press on the other window is held back while the dialog is open;
// the answer is the one report, the modal loop ends as the window goes, and the timer ticked
// all the while.
TEST_P(DialogAnswer, IsTheOneReportAndEndsTheModalLoop) {
  const AnswerCase& c = GetParam();
  const Window sprite = showSprite();
  ASSERT_NE(sprite, None);
  const auto spriteBox = Geometry(d(), sprite);
  ASSERT_TRUE(spriteBox);
  Picture4 picture;
  const WindowId dialog = desk_->createWindow(desktop::WindowKind::Dialog);
  desk_->setDialog(dialog, TestDialog(picture));
  desk_->raiseTopMost(dialog);

  // Had Escape closed the dialog, or the press reached the other window, no answer would follow
  // or more than one report would.
  std::vector<Step> steps{
      [&](Window) {
        PressKey(d(), "Escape");
        return true;
      },
      [&](Window) {
        Click(d(), spriteBox->x + 20, spriteBox->y + 10);
        return true;
      },
  };
  // A manager that has not done it after three seconds, and left the window as it was, refused.
  bool refused = false;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const bool managerStep = static_cast<int>(i) == c.managerStep;
    steps.push_back([&, managerStep, i, tries = 0](Window w) mutable {
      if (refused) return true;
      if (c.steps[i](d(), w)) return true;
      if (!managerStep || ++tries <= 60) return false;
      const auto states = NetWmState(d(), w);
      if (!Viewable(d(), w) || std::find(states.begin(), states.end(), "_NET_WM_STATE_HIDDEN") != states.end())
        return false;
      refused = true;
      PressKey(d(), "Return");  // the dialog goes, and the loop ends
      return true;
    });
  }
  runModal(dialog, steps);
  if (refused) GTEST_SKIP() << c.whenRefused;

  EXPECT_EQ(events_.reports, (std::vector<Report>{{c.answer, dialog, c.answer == Report::Kind::Button ? kOkButton : -1}}));
  EXPECT_GE(ticksSeen_, static_cast<int>(steps.size()));
  EXPECT_TRUE(WaitFor([&] { return ownWindow("a dialog") == None; }, 3s)) << "the dialog's window stayed";
}

// A click in the middle of the OK button, which the test dialog has at 205, 8 to 258, 31.
bool ClickOk(Display* d, Window w) {
  const auto client = Geometry(d, w);
  if (client) Click(d, client->x + 231, client->y + 19);
  return client.has_value();
}

bool Press(Display* d, const char* key) {
  PressKey(d, key);
  return true;
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, DialogAnswer,
    ::testing::Values(
        AnswerCase{"enter", {[](Display* d, Window) { return Press(d, "Return"); }}, Report::Kind::Button},
        AnswerCase{"space", {[](Display* d, Window) { return Press(d, "space"); }}, Report::Kind::Button},
        AnswerCase{"pointer", {ClickOk}, Report::Kind::Button},
        AnswerCase{"close_box",
                   {[](Display* d, Window w) {
                     RequestClose(d, w);
                     return true;
                   }},
                   Report::Kind::Close},
        // Minimised by a window manager that offers it anyway, the dialog comes back with the
        // focus, and Enter answers it.
        AnswerCase{"minimised_comes_back",
                   {[](Display* d, Window w) {
                      XSelectInput(d, w, StructureNotifyMask);
                      RequestMinimise(d, w);
                      return true;
                    },
                    [](Display* d, Window w) {  // the window manager took it away
                      XEvent event;
                      return XCheckTypedWindowEvent(d, w, UnmapNotify, &event) == True;
                    },
                    [](Display* d, Window w) { return Viewable(d, w) && FocusWindow(d) == w; },
                    [](Display* d, Window) { return Press(d, "Return"); }},
                   Report::Kind::Button, 1,
                   "the window manager leaves this dialog as it is when asked to minimise it (mutter and "
                   "IceWM offer no minimising for it, i3 has no minimised state): there is nothing to bring back"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xtest
