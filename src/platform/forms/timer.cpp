#include "platform/forms/timer.h"

#include "platform/forms/runtime.h"

namespace forms {

Timer::Timer(int interval, bool enabled)
    : Interval(interval, [this](const int&) { restart(); }),
      Enabled(enabled, [this](const bool&) { restart(); }) {
  restart();
}

Timer::~Timer() {
  if (id_) {
    Runtime::current().desktop().stopTimer(id_);
    Runtime::current().timerStopped(*this);
  }
}

// Only an enabled timer with an interval runs; while it is off no desktop timer exists at all,
// so an idle program never wakes up.
void Timer::restart() {
  Runtime& rt = Runtime::current();
  if (id_) {
    rt.desktop().stopTimer(id_);
    rt.timerStopped(*this);
    id_ = 0;
  }
  if (Enabled && Interval > 0) {
    id_ = rt.desktop().startTimer(Interval);
    rt.timerStarted(*this);
  }
}

void Timer::fire() {
  if (running_ || !Enabled || !onTimer) return;
  running_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{running_};
  onTimer();
}

}  // namespace forms
