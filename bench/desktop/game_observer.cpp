/*
 * Samples CPU times and collects Expose events on a thread that starts in the constructor and runs
 * until stop(). Each turn of run() takes one sample, drains the events already there, then sleeps
 * in poll(). record_ needs no lock, because stop() joins the thread before it hands the record
 * over.
 */
#include "game_observer.h"

#include <poll.h>

#include <algorithm>
#include <optional>

#include "proc_stats.h"

namespace bench {

GameObserver::GameObserver(pid_t program, pid_t server, pid_t windowManager, pid_t wineserver, Display* connection,
                           std::vector<Window> watched)
    : program_(program), server_(server), windowManager_(windowManager), wineserver_(wineserver),
      connection_(connection),
      watched_(std::move(watched)) {
  // Room for 200 s at one sample per millisecond, so that the vector seldom has to grow, which
  // would delay a sample.
  record_.samples.reserve(200000);
  thread_ = std::thread([this] { run(); });
}

GameObserver::~GameObserver() { stop(); }

// A second call, as from the destructor after an explicit stop(), finds no thread to join.
GameObserver::Record GameObserver::stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    thread_.join();
  }
  return std::move(record_);
}

void GameObserver::run() {
  ProcessClock program(program_), server(server_), windowManager(windowManager_);
  std::optional<ProcessClock> wineserver;
  if (wineserver_ >= 0) wineserver.emplace(wineserver_);
  auto lastScan = Clock::now();
  pollfd events{ConnectionNumber(connection_), POLLIN, 0};
  while (!stopping_) {
    const auto now = Clock::now();
    // Threads come and go rarely; looking for new ones now and then is enough.
    if (now - lastScan > std::chrono::milliseconds(200)) {
      program.rescan();
      server.rescan();
      windowManager.rescan();
      if (wineserver) wineserver->rescan();
      lastScan = now;
    }
    record_.samples.push_back({now, program.nanoseconds(), server.nanoseconds(), windowManager.nanoseconds(),
                               wineserver ? wineserver->nanoseconds() : 0});
    while (XPending(connection_) > 0) {
      XEvent event;
      XNextEvent(connection_, &event);
      if (event.type != Expose) continue;
      const auto it = std::find(watched_.begin(), watched_.end(), event.xexpose.window);
      if (it == watched_.end()) continue;
      // A 100 x 40 rectangle counts as 4000 pixels.
      record_.exposures.push_back({Clock::now(), static_cast<int>(it - watched_.begin()),
                                   static_cast<long>(event.xexpose.width) * event.xexpose.height});
    }
    // Wakes at once for events, else after a millisecond for the next sample.
    poll(&events, 1, 1);
  }
}

}  // namespace bench
