// A fresh toolkit on the headless desktop for each test of the region canvas, with the region
// library's module state as at program start, and small helpers that turn shapes, regions and
// window shapes into sets of pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/headless/headless_desktop.h"
#include "platform/forms/form.h"
#include "platform/forms/runtime.h"
#include "platform/win32/system.h"
#include "platform/win32/types.h"
#include "rgn/mod_RGN_Proc.h"

namespace canvas_test {

using desktop::headless::HeadlessDesktop;
using desktop::headless::ProgramEnded;
using Pixels = std::set<std::pair<int, int>>;

// A plain borderless form, as the game's windows are before they become canvases.
class TestForm : public forms::Form {
 public:
  explicit TestForm(std::string name = "Canvas") : forms::Form(std::move(name), forms::FormStyle::Borderless) {}
};

// The shape table empty and not loaded, as when the program starts.
inline void ResetRegionLibrary() {
  for (auto& record : mod_RGN_Proc::ShapeTable) record = RGNShape{};
  mod_RGN_Proc::RGNDataLoaded = 0;
}

// The pixels of shape `shape` of the (loaded) table with its cell's corner at pixel x, y.
inline Pixels ShapePixels(int shape, int x, int y) {
  Pixels pixels;
  const RGNShape& r = mod_RGN_Proc::ShapeTable[shape];
  for (std::uint32_t k = 0; k < r.rdh.nCount; ++k)
    for (int py = r.rects[k].top; py < r.rects[k].bottom; ++py)
      for (int px = r.rects[k].left; px < r.rects[k].right; ++px) pixels.insert({px + x, py + y});
  return pixels;
}

inline Pixels PixelsOf(const std::vector<win32::RECT>& rects) {
  Pixels pixels;
  for (const auto& r : rects)
    for (int py = r.top; py < r.bottom; ++py)
      for (int px = r.left; px < r.right; ++px) pixels.insert({px, py});
  return pixels;
}

// The pixels a window's shape covers; empty for no shape (the whole window).
inline Pixels PixelsOf(const desktop::headless::Shape& shape) {
  Pixels pixels;
  if (!shape) return pixels;
  for (const auto& r : *shape)
    for (int py = r.top; py < r.bottom; ++py)
      for (int px = r.left; px < r.right; ++px) pixels.insert({px, py});
  return pixels;
}

inline Pixels& operator+=(Pixels& a, const Pixels& b) {
  a.insert(b.begin(), b.end());
  return a;
}

class CanvasTest : public ::testing::Test {
 protected:
  explicit CanvasTest(desktop::Screen screen = {800, 600, 15, 15, 20}) : desk_(screen) {
    ResetRegionLibrary();
    runtime_ = std::make_unique<forms::Runtime>(desk_);
    forms::App.setTitle("Quillomby");
  }
  ~CanvasTest() override {
    forms_.clear();  // the windows go while the toolkit still exists
    runtime_.reset();
  }

  TestForm& NewForm(std::string name = "Canvas") {
    forms_.push_back(std::make_unique<TestForm>(std::move(name)));
    return *forms_.back();
  }

  win32::System& System() { return runtime_->system(); }
  std::size_t LiveRegions() { return System().liveObjects(win32::ObjectKind::Region); }
  std::size_t LiveBrushes() { return System().liveObjects(win32::ObjectKind::Brush); }
  std::size_t BadUses() { return System().badHandleUses(); }
  const desktop::headless::WindowRecord& Record(const forms::Form& form) { return desk_.window(form.window()); }

  HeadlessDesktop desk_;
  std::unique_ptr<forms::Runtime> runtime_;
  std::vector<std::unique_ptr<TestForm>> forms_;
};

}  // namespace canvas_test
