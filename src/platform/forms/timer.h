// The timer control: raises its Timer event every Interval milliseconds while Enabled.
#pragma once

#include <functional>

#include "platform/desktop/desktop.h"
#include "platform/forms/property.h"

namespace forms {

class Timer {
 public:
  Timer(int interval, bool enabled);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  Property<int> Interval;  // milliseconds; 0 stops the timer
  Property<bool> Enabled;

  std::function<void()> onTimer;

  // The desktop reports a due tick. A tick that comes due while the previous Timer event is
  // still running (inside DoEvents) is dropped, so the handler never runs nested.
  void fire();
  desktop::TimerId id() const { return id_; }

 private:
  void restart();

  desktop::TimerId id_ = 0;
  bool running_ = false;
};

}  // namespace forms
