// A small desktop for the tests of the win32 stand-ins: it records the window calls that reach
// it (shapes, geometry, visibility, raising) and can be told to refuse shapes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop/null_desktop.h"
#include "platform/win32/gdi32.h"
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

class FakeDesktop : public desktop::NullDesktop {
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

  FakeDesktop() : desktop::NullDesktop({1024, 728, 15, 15, 20}, "/fake/quillomby") {}

  void setScreen(const desktop::Screen& s) { changeScreen(s); }
  bool refuseShapes = false;
  std::vector<ShapeCall> shapes;  // every setShape call, refused ones too
  std::vector<Call> calls;

  void setGeometry(desktop::WindowId w, desktop::Rect r) override { calls.push_back({"geometry", w, r, false}); }
  void setVisible(desktop::WindowId w, bool v) override { calls.push_back({"visible", w, {}, v}); }
  bool setShape(desktop::WindowId w, std::optional<std::span<const desktop::Rect>> bands) override {
    ShapeCall call{w, std::nullopt};
    if (bands) call.bands.emplace(bands->begin(), bands->end());
    shapes.push_back(std::move(call));
    return !refuseShapes;
  }
  void raiseTopMost(desktop::WindowId w) override { calls.push_back({"raise", w, {}, false}); }
};

// A region made by ExtCreateRegion from rectangles already in banded order.
inline win32::HRGN MakeRects(const std::vector<win32::RECT>& rects) {
  static constexpr win32::XFORM kIdentity{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  std::vector<unsigned char> bytes(32 + rects.size() * sizeof(win32::RECT));
  const win32::DWORD header[4] = {32, win32::RDH_RECTANGLES, static_cast<win32::DWORD>(rects.size()),
                                  static_cast<win32::DWORD>(rects.size() * 16)};
  std::memcpy(bytes.data(), header, sizeof header);
  if (!rects.empty()) std::memcpy(bytes.data() + 32, rects.data(), rects.size() * sizeof(win32::RECT));
  return win32::ExtCreateRegion(&kIdentity, static_cast<win32::DWORD>(bytes.size()),
                                reinterpret_cast<const win32::RGNDATA*>(bytes.data()));
}

// A fresh platform on a fake desktop for each test.
class Win32Test : public ::testing::Test {
 protected:
  FakeDesktop desk;
  win32::System system{desk};

  std::size_t live(win32::ObjectKind kind) const { return system.liveObjects(kind); }
  std::size_t badUses() const { return system.badHandleUses(); }
};

}  // namespace win32_test
