// Terminating signals as events: SIGTERM, SIGINT and SIGHUP write one byte into a pipe, whose
// read end the event loop watches. Only one SignalPipe exists at a time.
#pragma once

#include <csignal>

namespace desktop::qt {

class SignalPipe {
 public:
  // Installs the handlers; the previous ones come back when the pipe ends.
  SignalPipe();
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // The end to watch for reading; -1 when no pipe could be made.
  int readEnd() const { return fds_[0]; }
  // Reads every byte that is waiting; true when at least one signal came.
  bool drain();

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
  int fds_[2] = {-1, -1};
  struct sigaction previous_[3] = {};
};

}  // namespace desktop::qt
