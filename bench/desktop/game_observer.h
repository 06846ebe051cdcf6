// Watches a game from the side while it runs: every millisecond the CPU time of the program,
// the X server, the window manager and, under Wine, the program's wineserver, and every Expose event that the windows beneath the
// program's windows receive. A thread of its own does it, with an X connection of its own.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "request_recorder.h"

namespace bench {

struct CpuSample {
  Clock::time_point at;
  std::uint64_t program = 0, server = 0, windowManager = 0;  // nanoseconds, cumulative
  std::uint64_t wineserver = 0;  // under Wine; 0 elsewhere
};

struct Exposure {
  Clock::time_point at;
  int window = 0;  // index into the watched windows
  long pixels = 0;
};

class GameObserver {
 public:
  // `connection` belongs to the observer from now until stop(): the watched windows were made
  // on it, and it reads their events.
  // `wineserver` is -1 when the program does not run under Wine.
  GameObserver(pid_t program, pid_t server, pid_t windowManager, pid_t wineserver, Display* connection,
               std::vector<Window> watched);
  ~GameObserver();
  GameObserver(const GameObserver&) = delete;
  GameObserver& operator=(const GameObserver&) = delete;

  struct Record {
    std::vector<CpuSample> samples;
    std::vector<Exposure> exposures;
  };
  Record stop();

 private:
  void run();

  pid_t program_, server_, windowManager_, wineserver_;
  Display* connection_;
  std::vector<Window> watched_;
  std::atomic<bool> stopping_{false};
  Record record_;  // the thread's until it has been joined
  std::thread thread_;
};

}  // namespace bench
