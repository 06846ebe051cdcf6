// A desktop that shows nothing and never answers: every window call is accepted and forgotten.
// It serves code that needs a platform but no screen (fuzz targets, micro-benchmarks), and as
// the base of small recording fakes in tests.
#pragma once

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/desktop.h"

namespace desktop {

class NullDesktop : public Desktop {
 public:
  explicit NullDesktop(Screen screen = {1024, 768, 15, 15, 20}, std::string executable = "/nonexistent/quillomby")
      : Desktop(screen), executable_(std::move(executable)) {}

  void setEvents(Events*) override {}
  WindowId createWindow(WindowKind) override { return ++lastWindow_; }
  void destroyWindow(WindowId) override {}
  void setGeometry(WindowId, Rect) override {}
  void setVisible(WindowId, bool) override {}
  bool setShape(WindowId, std::optional<std::span<const Rect>>) override { return true; }
  void setImage(WindowId, Image) override {}
  void imageChanged(WindowId, std::span<const Rect>) override {}
  void raiseTopMost(WindowId) override {}
  TimerId startTimer(int) override { return 0; }
  void stopTimer(TimerId) override {}
  Point pointer() const override { return {}; }
  Answer messageBox(const std::string&, const std::string&, Buttons) override { return Answer::Ok; }
  std::optional<int> popupMenu(const std::vector<MenuEntry>&, Point) override { return std::nullopt; }
  void processPendingEvents() override {}
  int run() override { return 0; }
  // Nothing drives this desktop, so nothing may end the program on it.
  [[noreturn]] void exitProgram(int) override { std::abort(); }
  double secondsSinceMidnight() const override { return 0; }
  std::string executablePath() const override { return executable_; }

 protected:

 private:
  std::string executable_;
  WindowId lastWindow_ = 0;
};

}  // namespace desktop
