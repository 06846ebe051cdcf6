// Window handles on a fake desktop: SetWindowRgn's ownership of regions (the old one freed, a
// refused one left to the caller), SetWindowPos's flags, GetSystemMetrics, MoveWindow and
// ShowWindow.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/gdi32.h"
#include "platform/win32/system.h"
#include "platform/win32/user32.h"
#include "win32_fake_desktop.h"

namespace {

using namespace win32;
using Call = win32_test::FakeDesktop::Call;
using win32_test::MakeRects;
using Bands = std::vector<desktop::Rect>;

// Gives each test one sprite window on the fake desktop, made by the member initializers before
// the test body runs. The desktop, the live-object counts and the bad-use count come from the base
// fixture, and googletest builds a new fixture per test, so the counts below start afresh.
class Win32Windows : public win32_test::Win32Test {
 protected:
  desktop::WindowId id = desk.createWindow(desktop::WindowKind::Sprite);
  // Must stay declared after id: members are initialized in declaration order, and this
  // initializer reads id.
  HWND hwnd = CreateWindowHandle(id);
};

TEST_F(Win32Windows, HandleStandsForTheDesktopWindow) {
  EXPECT_NE(hwnd, 0u);
  EXPECT_EQ(DesktopWindowOf(hwnd), id);
  EXPECT_EQ(WindowRegion(hwnd), 0u);
  EXPECT_EQ(IsWindowVisible(hwnd), 0);
  EXPECT_EQ(live(ObjectKind::Window), 1u);
  DestroyWindowHandle(hwnd);
  EXPECT_EQ(live(ObjectKind::Window), 0u);
  // Looking up the destroyed handle gives 0 and is itself the one bad use counted next.
  EXPECT_EQ(DesktopWindowOf(hwnd), 0u);
  EXPECT_EQ(badUses(), 1u);
  EXPECT_EQ(WindowRegion(hwnd), 0u);  // a query for tests: no bad use
  EXPECT_EQ(badUses(), 1u);
}

// Each of the three SetWindowRgn calls adds one entry to desk.shapes, so the removal at the end is
// entry 2.
TEST_F(Win32Windows, SetWindowRgnHandsTheBandsOverAndOwnsTheRegion) {
  const HRGN first = MakeRects({{14, 1, 18, 2}, {13, 2, 19, 5}});
  EXPECT_NE(SetWindowRgn(hwnd, first, 1), 0);
  ASSERT_EQ(desk.shapes.size(), 1u);
  EXPECT_EQ(desk.shapes[0].window, id);
  EXPECT_EQ(desk.shapes[0].bands, (Bands{{14, 1, 18, 2}, {13, 2, 19, 5}}));
  EXPECT_EQ(WindowRegion(hwnd), first);
  EXPECT_EQ(live(ObjectKind::Region), 1u);

  // The next region replaces it, and the first one is freed.
  const HRGN second = MakeRects({{0, 0, 4, 4}});
  EXPECT_NE(SetWindowRgn(hwnd, second, 1), 0);
  EXPECT_EQ(WindowRegion(hwnd), second);
  EXPECT_TRUE(RegionRectangles(first).empty());
  EXPECT_EQ(live(ObjectKind::Region), 1u);
  EXPECT_EQ(DeleteObject(first), 0);  // gone: a bad use
  EXPECT_EQ(badUses(), 1u);

  // Region 0 removes the shape and frees the region.
  EXPECT_NE(SetWindowRgn(hwnd, 0, 1), 0);
  ASSERT_EQ(desk.shapes.size(), 3u);
  EXPECT_EQ(desk.shapes[2].bands, std::nullopt);
  EXPECT_EQ(WindowRegion(hwnd), 0u);
  EXPECT_EQ(live(ObjectKind::Region), 0u);
  EXPECT_EQ(badUses(), 1u);
}

TEST_F(Win32Windows, AnEmptyRegionIsAnEmptyShape) {
  const HRGN none = MakeRects({});
  EXPECT_NE(SetWindowRgn(hwnd, none, 1), 0);
  ASSERT_EQ(desk.shapes.size(), 1u);
  // The assertion stops the test here if there is no value, since the next line dereferences the
  // optional.
  ASSERT_TRUE(desk.shapes[0].bands.has_value());  // an empty shape, not "no shape"
  EXPECT_TRUE(desk.shapes[0].bands->empty());
}

TEST_F(Win32Windows, ARefusedRegionStaysTheCallers) {
  const HRGN kept = MakeRects({{0, 0, 2, 2}});
  ASSERT_NE(SetWindowRgn(hwnd, kept, 1), 0);

  // From here the desktop turns down shape changes, and SetWindowRgn reports that by returning 0.
  desk.refuseShapes = true;
  const HRGN refused = MakeRects({{5, 5, 6, 6}});
  EXPECT_EQ(SetWindowRgn(hwnd, refused, 1), 0);
  EXPECT_EQ(WindowRegion(hwnd), kept);                                  // the old region stays
  EXPECT_EQ(RegionRectangles(kept), (std::vector<RECT>{{0, 0, 2, 2}}));  // and alive
  // Two regions live: kept, still owned by the window, and refused, which never changed hands.
  EXPECT_EQ(live(ObjectKind::Region), 2u);
  EXPECT_EQ(DeleteObject(refused), 1);  // the caller deletes it, as the canvas does
  EXPECT_EQ(SetWindowRgn(hwnd, 0, 1), 0);  // removing can be refused too
  EXPECT_EQ(WindowRegion(hwnd), kept);
  // A refusal by the desktop is an ordinary failure; only misused handles count as bad uses.
  EXPECT_EQ(badUses(), 0u);
}

TEST_F(Win32Windows, DeadHandlesChangeNothing) {
  const HRGN r = MakeRects({{0, 0, 2, 2}});
  const HRGN dead = MakeRects({});
  // Deleting a live region is a proper use, so the bad-use count is still 0 when the cases start.
  DeleteObject(dead);
  struct Case {
    const char* name;
    HWND window;
    HRGN region;
  };
  const Case cases[] = {
      {"dead_region", hwnd, dead},
      {"region_as_window", r, 0},
      {"window_zero", 0, r},
      {"window_as_region", hwnd, hwnd},
  };
  std::size_t expectedBad = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SetWindowRgn(c.window, c.region, 1), 0);
    // Each case must add exactly one bad use, even "region_as_window", where a live region stands
    // in for the window.
    EXPECT_EQ(badUses(), ++expectedBad);
  }
  EXPECT_TRUE(desk.shapes.empty());
  EXPECT_EQ(WindowRegion(hwnd), 0u);
  EXPECT_EQ(DeleteObject(r), 1);  // still the caller's
}

// Once a window owns a region, offering it again fails and counts as a bad use, whichever window
// is named. The desktop hears only of the first hand-over.
TEST_F(Win32Windows, ARegionBelongsToOneWindow) {
  const HWND other = CreateWindowHandle(desk.createWindow(desktop::WindowKind::Sprite));
  const HRGN r = MakeRects({{0, 0, 2, 2}});
  ASSERT_NE(SetWindowRgn(hwnd, r, 1), 0);
  EXPECT_EQ(SetWindowRgn(other, r, 1), 0);
  // Were this accepted, replacing the old region would free the very one being handed over.
  EXPECT_EQ(SetWindowRgn(hwnd, r, 1), 0);  // nor given twice
  EXPECT_EQ(badUses(), 2u);
  EXPECT_EQ(WindowRegion(hwnd), r);
  EXPECT_EQ(WindowRegion(other), 0u);
  EXPECT_EQ(desk.shapes.size(), 1u);
}

TEST_F(Win32Windows, DestroyingTheHandleFreesItsRegion) {
  ASSERT_NE(SetWindowRgn(hwnd, MakeRects({{0, 0, 2, 2}}), 1), 0);
  DestroyWindowHandle(hwnd);
  EXPECT_EQ(live(ObjectKind::Region), 0u);
  EXPECT_EQ(live(ObjectKind::Window), 0u);
  // The first destroy was proper; this repeat on a dead handle is the single bad use.
  DestroyWindowHandle(hwnd);
  EXPECT_EQ(badUses(), 1u);
}

TEST_F(Win32Windows, SetWindowPosFlags) {
  struct Case {
    const char* name;
    HWND after;
    int x, y, cx, cy;
    UINT flags;
    std::vector<Call> calls;
    bool visible;
  };
  // The expected calls are written before any window exists, so they name the id that the first
  // window of each fresh desktop gets.
  const desktop::WindowId w = 1;
  // Geometry is recorded as left, top, right, bottom: moving to 5, 6 with size 7 by 8 gives {5, 6,
  // 12, 14}. A negative size counts as zero, hence {5, 6, 5, 6}. The 99s sit in arguments that the
  // flags say to ignore. 0x43 is SWP_SHOWWINDOW (0x40) with SWP_NOMOVE (2) and SWP_NOSIZE (1).
  // When one call does everything, geometry comes first, then the raise, then visibility.
  const std::vector<Case> cases = {
      // SetTopMostWindow(form, False) and (form, True).
      {"topmost_and_show_0x43", HWND_TOPMOST, 0, 0, 0, 0, 0x43, {{"raise", w, {}, false}, {"visible", w, {}, true}}, true},
      {"topmost_only_0x03", HWND_TOPMOST, 0, 0, 0, 0, 0x03, {{"raise", w, {}, false}}, false},
      {"no_zorder", HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER, {}, false},
      {"not_topmost_keeps_order", HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE, {}, false},
      {"move_only", 0, 10, 20, 99, 99, SWP_NOSIZE | SWP_NOZORDER, {{"geometry", w, {10, 20, 10, 20}, false}}, false},
      {"size_only", 0, 99, 99, 30, 40, SWP_NOMOVE | SWP_NOZORDER, {{"geometry", w, {0, 0, 30, 40}, false}}, false},
      {"move_and_size", 0, 5, 6, 7, 8, SWP_NOZORDER, {{"geometry", w, {5, 6, 12, 14}, false}}, false},
      {"negative_size", 0, 5, 6, -7, -8, SWP_NOZORDER, {{"geometry", w, {5, 6, 5, 6}, false}}, false},
      {"hide", 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW, {{"visible", w, {}, false}}, false},
      {"show_wins_over_hide", 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW | SWP_HIDEWINDOW,
       {{"visible", w, {}, true}}, true},
      {"everything", HWND_TOPMOST, 1, 2, 3, 4, SWP_SHOWWINDOW,
       {{"geometry", w, {1, 2, 4, 6}, false}, {"raise", w, {}, false}, {"visible", w, {}, true}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win32_test::FakeDesktop fresh;
    // The window functions take no system argument; this object points them at fresh for one
    // iteration. Declared after fresh, it is destroyed first, while its desktop still exists.
    System inner(fresh);
    const HWND h = CreateWindowHandle(fresh.createWindow(desktop::WindowKind::Sprite));
    EXPECT_EQ(SetWindowPos(h, c.after, c.x, c.y, c.cx, c.cy, c.flags), 1);
    // Comparing whole lists also catches extra calls and a wrong order.
    EXPECT_EQ(fresh.calls, c.calls);
    EXPECT_EQ(IsWindowVisible(h), c.visible ? 1 : 0);
  }
  EXPECT_EQ(SetWindowPos(0, HWND_TOPMOST, 0, 0, 0, 0, 0x43), 0);
  // The cases ran on their own desktops, and the call on window 0 stopped before reaching this
  // one.
  EXPECT_TRUE(desk.calls.empty());
  EXPECT_EQ(badUses(), 1u);
}

// The move keeps the size 30 by 40, so 50, 60 ends at 80, 100. The resize then keeps that corner,
// ending at 55, 66.
TEST_F(Win32Windows, SetWindowPosKeepsWhatItIsNotToldToChange) {
  MoveWindow(hwnd, 10, 20, 30, 40, 1);
  SetWindowPos(hwnd, 0, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SetWindowPos(hwnd, 0, 0, 0, 5, 6, SWP_NOMOVE | SWP_NOZORDER);
  const std::vector<Call> expected = {
      {"geometry", id, {10, 20, 40, 60}, false},
      {"geometry", id, {50, 60, 80, 100}, false},
      {"geometry", id, {50, 60, 55, 66}, false},
  };
  EXPECT_EQ(desk.calls, expected);
}

// The full-screen height is the screen height less the caption: 1040 - 23 = 1017. An index the
// function does not know gives 0.
TEST_F(Win32Windows, GetSystemMetrics) {
  desk.setScreen({1920, 1040, 15, 15, 23});
  struct Case {
    const char* name;
    int index;
    int value;
  };
  const Case cases[] = {
      {"SM_CXSCREEN", SM_CXSCREEN, 1920},
      {"SM_CYSCREEN", SM_CYSCREEN, 1040},
      {"SM_CYCAPTION", SM_CYCAPTION, 23},
      {"SM_CYFULLSCREEN", SM_CYFULLSCREEN, 1017},
      {"unknown", 2, 0},
      {"negative", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetSystemMetrics(c.index), c.value);
  }
  // The usable height in twips, as the canvas works it out: 15 * (700 + 20) = 10800.
  desk.setScreen({1024, 720, 15, 15, 20});
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 700);
  EXPECT_EQ(15 * (GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION)), 10800);
}

// ShowWindow returns the visibility before the call, not success. Showing a visible window still
// reaches the desktop, so "visible" with true is expected twice.
TEST_F(Win32Windows, MoveShowAndVisibility) {
  EXPECT_EQ(MoveWindow(hwnd, -5, 700, 1024, 32, 1), 1);
  EXPECT_EQ(ShowWindow(hwnd, SW_SHOWNOACTIVATE), 0);  // was hidden
  EXPECT_EQ(IsWindowVisible(hwnd), 1);
  EXPECT_NE(ShowWindow(hwnd, SW_SHOWNOACTIVATE), 0);  // was visible
  EXPECT_NE(ShowWindow(hwnd, SW_HIDE), 0);
  EXPECT_EQ(IsWindowVisible(hwnd), 0);
  const std::vector<Call> expected = {
      {"geometry", id, {-5, 700, 1019, 732}, false},
      {"visible", id, {}, true},
      {"visible", id, {}, true},
      {"visible", id, {}, false},
  };
  EXPECT_EQ(desk.calls, expected);
  EXPECT_EQ(badUses(), 0u);
  EXPECT_EQ(MoveWindow(0, 0, 0, 1, 1, 1), 0);
  EXPECT_EQ(ShowWindow(0, SW_HIDE), 0);
  EXPECT_EQ(IsWindowVisible(0), 0);
  // One for each of the three calls on window 0; IsWindowVisible counts a bad handle, unlike
  // WindowRegion.
  EXPECT_EQ(badUses(), 3u);
}

// The canvas's hand-over, frame after frame: every region it hands over is freed by the next,
// and the refused one is deleted by the caller, so nothing leaks and nothing is freed twice.
TEST_F(Win32Windows, FramesOfHandOversLeakNothing) {
  for (int frame = 0; frame < 20; ++frame) {
    // Refuses frames 3, 10 and 17. Frame 0 is accepted, so the window already owns a region when
    // the first refusal comes.
    desk.refuseShapes = frame % 7 == 3;
    HRGN pending = 0;
    for (int i = 0; i < 5; ++i) {
      const HRGN r = MakeRects({{7, 1, 25, 32}});
      // Shifts each copy by 32 so that the five stay apart: in frame 0 the second spans 39 to 57.
      OffsetRgn(r, 32 * i + frame, 0);
      if (pending != 0) {
        // Merges the regions so far into r, which is both source and destination; pending is then
        // spent and must be deleted, or each pass would leave one behind.
        CombineRgn(r, pending, r, RGN_OR);
        DeleteObject(pending);
      }
      pending = r;
    }
    // Delete only after a refusal: on success the window owns the region, and deleting it here
    // would break that ownership.
    if (SetWindowRgn(hwnd, pending, 1) == 0) DeleteObject(pending);
    // One region remains either way: the new one when accepted, the previous one when refused.
    EXPECT_EQ(live(ObjectKind::Region), 1u);
  }
  EXPECT_EQ(badUses(), 0u);
  DestroyWindowHandle(hwnd);
  EXPECT_EQ(live(ObjectKind::Region), 0u);
}

}  // namespace
