// What the two desktops' own tests share: a recorder of the reports a desktop gives the program,
// and the cases of a click held while a timer's handler runs.
#pragma once

#include <functional>
#include <ostream>

#include "platform/desktop/desktop.h"

namespace desktop_test {

// Reports from the desktop, counted or handed to whatever the test wants done with them.
struct Recorder final : desktop::Events {
  std::function<void(desktop::TimerId)> onTimer;
  int mouseReports = 0;  // presses and releases
  int closeRequests = 0;
  void mouseDown(desktop::WindowId, desktop::MouseButton, desktop::ShiftState, desktop::Point) override {
    ++mouseReports;
  }
  void mouseUp(desktop::WindowId, desktop::MouseButton, desktop::ShiftState, desktop::Point) override {
    ++mouseReports;
  }
  void timer(desktop::TimerId id) override {
    if (onTimer) onTimer(id);
  }
  void closeRequested(desktop::WindowId) override { ++closeRequests; }
};

// A click on a sprite window that comes while a timer's handler processes events reaches the
// program once that handler is done, not inside it; one that a modal loop opened by the handler
// would see (the question at a game's end) goes, as the row's input does while such a loop runs.
struct HeldClickCase {
  const char* name;
  bool questionInTheHandler;
  int reportsAfter;  // presses and releases that reach the program after the handler
};

inline void PrintTo(const HeldClickCase& c, std::ostream* out) { *out << c.name; }

inline constexpr HeldClickCase kHeldClickCases[] = {{"handed_on", false, 2}, {"gone_with_a_question", true, 0}};

}  // namespace desktop_test
