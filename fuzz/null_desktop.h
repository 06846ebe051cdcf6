// A desktop that shows nothing, for the fuzz targets that need a win32::System: regions and
// brushes live in the System's handle table and never reach a window.
#pragma once

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace fuzz {

// Answers the desktop interface with fixed values and empty bodies, so a caller gets its reply at
// once. The Events pointer is dropped, which means nothing here can call back into the program: no
// timer fires and no input arrives. The window counter is the only state.
class NullDesktop final : public desktop::Desktop {
 public:
  void setEvents(desktop::Events*) override {}
  desktop::Screen screen() const override { return {1024, 768, 15, 15, 20}; }
  // Counts up before returning, so the first window gets 1 and the second 2; destroyWindow gives
  // no number back.
  desktop::WindowId createWindow(desktop::WindowKind) override { return ++lastWindow_; }
  void destroyWindow(desktop::WindowId) override {}
  void setGeometry(desktop::WindowId, desktop::Rect) override {}
  void setVisible(desktop::WindowId, bool) override {}
  bool setShape(desktop::WindowId, std::optional<std::span<const desktop::Rect>>) override { return true; }
  void setImage(desktop::WindowId, desktop::Image) override {}
  void imageChanged(desktop::WindowId, std::span<const desktop::Rect>) override {}
  void raiseTopMost(desktop::WindowId) override {}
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
  // Must not return, as [[noreturn]] promises; abort ends the process with a signal, which a
  // fuzzer reports as a crash instead of a quiet exit.
  [[noreturn]] void exitProgram(int) override { std::abort(); }
  double secondsSinceMidnight() const override { return 0; }
  std::string executablePath() const override { return "/nonexistent/quillomby"; }

 private:
  desktop::WindowId lastWindow_ = 0;
};

}  // namespace fuzz
