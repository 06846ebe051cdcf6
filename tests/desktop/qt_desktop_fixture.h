// The Qt desktop run inside the test's own process, on the test's own X session, its reports
// going to `events_`. The tests drive it through the desktop interface and look at the result
// through the X server.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/desktop/desktop.h"
#include "platform/desktop/qt/qt_desktop.h"
#include "x_observe.h"
#include "x_session.h"

namespace xtest {

template <class Events>
class QtDesktopFixture : public ::testing::Test {
 protected:
  QtDesktopFixture() {
    setenv("DISPLAY", session_.name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    desk_ = desktop::qt::CreateDesktop(argc_, argv_);
    if (!desk_) throw std::runtime_error("no Qt desktop on " + session_.name());
    desk_->setEvents(&events_);
  }
  ~QtDesktopFixture() override { desk_.reset(); }

  Display* d() const { return session_.display(); }

  // A sprite window at that place, shown (top-most too when asked), and its X window once the
  // server shows it.
  std::pair<desktop::WindowId, Window> showWindow(desktop::Rect where, bool topMost = false) {
    const desktop::WindowId id = desk_->createWindow(desktop::WindowKind::Sprite);
    desk_->setGeometry(id, where);
    desk_->setVisible(id, true);
    if (topMost) desk_->raiseTopMost(id);
    Window found = None;
    WaitFor([&] {
      desk_->processPendingEvents();
      for (const Window w : ClientList(d()))
        if (WindowPid(d(), w) == getpid() && Viewable(d(), w)) found = w;
      return found != None;
    });
    return {id, found};
  }

  XSession session_;
  Events events_;
  std::unique_ptr<desktop::Desktop> desk_;

 private:
  inline static char name_[] = "qt_desktop_tests";
  inline static char* argv_[] = {name_, nullptr};
  inline static int argc_ = 1;
};

}  // namespace xtest
