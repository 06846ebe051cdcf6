// A small desktop for the tests of the win32 stand-ins: it records the window calls that reach
// it (shapes, geometry, visibility, raising) and can be told to refuse shapes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/win32/system.h"
#include "platform/win32/types.h"

// Readable failure messages for the rectangles (static: each test file has its own copy).
namespace win32 {
[[maybe_unused]] static void PrintTo(const RECT& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
}  // namespace win32
namespace desktop {
[[maybe_unused]] static void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
}  // namespace desktop

namespace win32_test {

class FakeDesktop : public desktop::Desktop {
 public:
  struct ShapeCall {
    desktop::WindowId window;
    std::optional<std::vector<desktop::Rect>> bands;
  };
  struct Call {
    std::string what;  // "geometry", "visible", "raise"
    desktop::WindowId window;
    desktop::Rect rect;
    bool flag = false;
    friend bool operator==(const Call&, const Call&) = default;
  };

  desktop::Screen screenValue{1024, 728, 15, 15, 20};
  bool refuseShapes = false;
  std::vector<ShapeCall> shapes;  // every setShape call, refused ones too
  std::vector<Call> calls;

  void setEvents(desktop::Events*) override {}
  desktop::Screen screen() const override { return screenValue; }
  desktop::WindowId createWindow(desktop::WindowKind) override { return ++lastWindow_; }
  void destroyWindow(desktop::WindowId) override {}
  void setGeometry(desktop::WindowId w, desktop::Rect r) override { calls.push_back({"geometry", w, r, false}); }
  void setVisible(desktop::WindowId w, bool v) override { calls.push_back({"visible", w, {}, v}); }
  bool setShape(desktop::WindowId w, std::optional<std::span<const desktop::Rect>> bands) override {
    ShapeCall call{w, std::nullopt};
    if (bands) call.bands.emplace(bands->begin(), bands->end());
    shapes.push_back(std::move(call));
    return !refuseShapes;
  }
  void setImage(desktop::WindowId, desktop::Image) override {}
  void imageChanged(desktop::WindowId, std::span<const desktop::Rect>) override {}
  void raiseTopMost(desktop::WindowId w) override { calls.push_back({"raise", w, {}, false}); }
  desktop::TimerId startTimer(int) override { return 0; }
  void stopTimer(desktop::TimerId) override {}
  desktop::Point pointer() const override { return {}; }
  desktop::Answer messageBox(const std::string&, const std::string&, desktop::Buttons) override {
    return desktop::Answer::Ok;
  }
  std::optional<int> popupMenu(const std::vector<desktop::MenuEntry>&, desktop::Point) override {
    return std::nullopt;
  }
  void processPendingEvents() override {}
  int run() override { return 0; }
  [[noreturn]] void exitProgram(int) override { std::abort(); }
  double secondsSinceMidnight() const override { return 0; }
  std::string executablePath() const override { return "/fake/quillomby"; }

 private:
  desktop::WindowId lastWindow_ = 0;
};

// A fresh platform on a fake desktop for each test.
class Win32Test : public ::testing::Test {
 protected:
  FakeDesktop desk;
  win32::System system{desk};

  std::size_t live(win32::ObjectKind kind) const { return system.liveObjects(kind); }
  std::size_t badUses() const { return system.badHandleUses(); }
};

}  // namespace win32_test
