// The Qt desktop on its own, driven through the desktop interface inside this process and
// observed through the X server: what a shape becomes on the server, that an unchanged shape
// sends nothing, that timers keep ticking inside the modal loops, and the screen it reports.
#include <gtest/gtest.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <X11/extensions/shape.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

#include "held_click.h"
#include "qt_desktop_fixture.h"

namespace xtest {
namespace {

using desktop::Rect;

using desktop_test::HeldClickCase;
using desktop_test::Recorder;

// The close message a window manager sends a window, sent straight to it.
void SendDeleteWindow(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = AtomOf(d, "WM_PROTOCOLS");
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(AtomOf(d, "WM_DELETE_WINDOW"));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XSync(d, False);
}

class QtDesktopTest : public QtDesktopFixture<Recorder> {
 protected:
  // Keys pressed one per timer tick once `ready` holds, while the desktop runs a modal loop.
  void pressKeysWhen(std::function<bool()> ready, std::deque<const char*> keys) {
    events_.onTimer = [this, ready = std::move(ready), keys = std::move(keys)](desktop::TimerId) mutable {
      ++ticks_;
      if (!keys.empty() && ready()) {
        PressKey(d(), keys.front());
        keys.pop_front();
      }
    };
    desk_->startTimer(50);
  }

  int ticks_ = 0;
};

struct ShapeCase {
  const char* name;
  std::optional<std::vector<Rect>> bands;
  std::optional<std::vector<Box>> onServer;  // no value: the window has no shape
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class ShapeOnServer : public QtDesktopTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ShapeOnServer, IsTheGivenShapeClippedToTheWindow) {
  const ShapeCase& c = GetParam();
  const auto [id, window] = showWindow({0, 0, 200, 100});
  ASSERT_NE(window, None);
  if (c.bands)
    ASSERT_TRUE(desk_->setShape(id, std::span<const Rect>(*c.bands)));
  else
    ASSERT_TRUE(desk_->setShape(id, std::nullopt));
  desk_->processPendingEvents();
  std::optional<std::vector<Box>> seen;
  EXPECT_TRUE(WaitFor([&] { return (seen = BoundingShape(d(), window)) == c.onServer; }, 3s))
      << (seen ? std::to_string(seen->size()) + " rectangles" : std::string("no shape"));
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, ShapeOnServer,
    ::testing::Values(
        // Rectangles far outside would wrap round in 16-bit coordinates and land inside.
        ShapeCase{"far_off_parts_are_cut",
                  std::vector<Rect>{{10, 10, 20, 20}, {65546, 50, 65556, 60}, {190, 90, 250, 150}, {0, 65540, 50, 65546}},
                  std::vector<Box>{{10, 10, 10, 10}, {190, 90, 10, 10}}},
        ShapeCase{"empty_shows_nothing", std::vector<Rect>{}, std::vector<Box>{}},
        ShapeCase{"no_shape_shows_all", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The same shape again sends nothing: the server reports the first shape and the next other
// one, and no change in between.
TEST_F(QtDesktopTest, AnUnchangedShapeSendsNothing) {
  const auto [id, window] = showWindow({0, 0, 200, 100});
  ASSERT_NE(window, None);
  int shapeEvent = 0, shapeError = 0;
  ASSERT_TRUE(XShapeQueryExtension(d(), &shapeEvent, &shapeError));
  XShapeSelectInput(d(), window, ShapeNotifyMask);
  XSync(d(), False);

  const std::vector<Rect> a{{0, 0, 10, 10}}, b{{0, 0, 20, 20}};
  desk_->setShape(id, std::span<const Rect>(a));
  desk_->setShape(id, std::span<const Rect>(a));
  desk_->setShape(id, std::span<const Rect>(b));
  desk_->processPendingEvents();

  std::vector<int> widths;
  WaitFor([&] {
    while (XPending(d()) > 0) {
      XEvent event;
      XNextEvent(d(), &event);
      const auto* shape = reinterpret_cast<const XShapeEvent*>(&event);
      if (event.type == shapeEvent + ShapeNotify && shape->kind == ShapeBounding) widths.push_back(shape->width);
    }
    return !widths.empty() && widths.back() == 20;
  });
  EXPECT_EQ(widths, (std::vector<int>{10, 20}));
}

// A message box is a modal loop in which the timer goes on ticking; Enter answers it with its
// default button, Yes.
// Thousands of shape changes, none of which waits for an answer from the server, leave the
// process's heap as it was: nothing keeps a note of each request sent.
TEST_F(QtDesktopTest, ManyShapeChangesKeepNoMemory) {
  const auto [id, window] = showWindow({0, 0, 200, 100});
  ASSERT_NE(window, None);
  const std::vector<Rect> a{{0, 0, 10, 10}, {20, 0, 30, 10}}, b{{0, 0, 20, 20}};
  const auto change = [&, id = id](int times) {
    for (int i = 0; i < times; ++i) {
      desk_->setShape(id, std::span<const Rect>(i % 2 == 0 ? a : b));
      if (i % 100 == 0) desk_->processPendingEvents();
    }
    desk_->processPendingEvents();
  };
  change(2000);  // every buffer at its working size
  const std::size_t before = mallinfo2().uordblks;
  change(8000);
  const std::size_t after = mallinfo2().uordblks;
  // A note of 32 bytes or so for each request would be 250 KB here.
  EXPECT_LT(after, before + 64 * 1024) << "the heap grew from " << before << " to " << after << " bytes";
}

TEST_F(QtDesktopTest, TimersTickInAMessageBoxAndEnterAnswersYes) {
  const auto boxHasFocus = [this] { return WindowTitle(d(), FocusWindow(d())) == "a title"; };
  pressKeysWhen(boxHasFocus, {"Return"});
  EXPECT_EQ(desk_->messageBox("a question", "a title", desktop::Buttons::YesNo), desktop::Answer::Yes);
  EXPECT_GE(ticks_, 1);
}

// A pop-up menu is a modal loop too; arrow keys pass over separators and disabled entries, and
// the chosen entry's id comes back.
TEST_F(QtDesktopTest, APopupMenuTakesKeysAndReturnsTheChosenId) {
  const std::vector<desktop::MenuEntry> entries{
      {1, "first", false, true, true, {}},
      {2, "-", false, true, true, {}},
      {3, "closed", false, false, true, {{4, "inside closed", false, true, true, {}}}},
      {5, "open", false, true, true, {{6, "inside open", true, true, true, {}}}},
  };
  PlainWindow focused(d(), {40, 40, 200, 100}, 0x404040);
  ASSERT_TRUE(focused.waitUntilManaged());
  focused.focus();
  pressKeysWhen([&] { return focused.keyboardTaken(); }, {"Down", "Down", "Right", "Return"});
  EXPECT_EQ(desk_->popupMenu(entries, {300, 300}), std::optional<int>(6));
  EXPECT_GE(ticks_, 4);  // one key a tick, all while the menu was open
}

class HeldClick : public QtDesktopTest, public ::testing::WithParamInterface<HeldClickCase> {};

// A click held while a timer's handler runs (the cases: held_click.h).
TEST_P(HeldClick, ReachesTheProgramAfterTheTimersHandler) {
  const HeldClickCase& c = GetParam();
  const auto [id, window] = showWindow({0, 0, 200, 100});
  ASSERT_NE(window, None);
  const auto boxHasFocus = [this] { return WindowTitle(d(), FocusWindow(d())) == "a title"; };
  bool handled = false, taken = false;
  int reportsInside = -1, ticksAfter = 0;
  desktop::TimerId keys = 0;
  const desktop::TimerId ticks = desk_->startTimer(50);
  events_.onTimer = [&](desktop::TimerId timer) {
    if (timer == keys) {
      // Its own timer answers the question: the handler's timer takes no tick while it runs.
      if (boxHasFocus()) PressKey(d(), "Return");
      return;
    }
    if (handled) {
      ++ticksAfter;
      return;
    }
    handled = true;
    Click(d(), 100, 50);
    // The close comes after the click, so once the handler's own event processing has taken
    // it, it has taken the click too.
    SendDeleteWindow(d(), window);
    taken = WaitFor([&] {
      desk_->processPendingEvents();
      return events_.closeRequests > 0;
    });
    reportsInside = events_.mouseReports;
    if (c.questionInTheHandler) {
      keys = desk_->startTimer(50);
      desk_->messageBox("a question", "a title", desktop::Buttons::YesNo);
      desk_->stopTimer(keys);
    }
  };
  // Three ticks after the handler's end give a held click time enough to come.
  ASSERT_TRUE(WaitFor([&] {
    desk_->processPendingEvents();
    return ticksAfter >= 3 && events_.mouseReports >= c.reportsAfter;
  }));
  desk_->stopTimer(ticks);
  EXPECT_TRUE(taken);
  EXPECT_EQ(reportsInside, 0);
  EXPECT_EQ(events_.mouseReports, c.reportsAfter);
}

INSTANTIATE_TEST_SUITE_P(Desktop, HeldClick, ::testing::ValuesIn(desktop_test::kHeldClickCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The usable screen in pixels at 96 dots per inch (15 twips a pixel), the pointer relative to
// it, the executable and the local time of day.
TEST_F(QtDesktopTest, ReportsTheScreenPointerExecutableAndClock) {
  const desktop::Screen s = desk_->screen();
  EXPECT_EQ(s.width, session_.width());
  EXPECT_EQ(s.height, session_.height());
  EXPECT_EQ(s.twipsPerPixelX, 15);
  EXPECT_EQ(s.twipsPerPixelY, 15);
  EXPECT_GT(s.captionHeight, 0);

  MovePointer(d(), 123, 456);
  EXPECT_TRUE(WaitFor([&] { return desk_->pointer() == desktop::Point{123, 456}; }, 3s));

  EXPECT_EQ(desk_->executablePath(), std::filesystem::canonical("/proc/self/exe").string());

  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const double expected = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  const double seen = desk_->secondsSinceMidnight();
  // Two readings a moment apart; midnight between them would put them a day apart.
  EXPECT_LT(std::fmod(seen - expected + 86400.0, 86400.0), 2.0);
}

}  // namespace
}  // namespace xtest
