#include "platform/desktop/qt/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace desktop::qt {

namespace {

// The write end for the handler; a plain int, as a signal handler may only touch such objects.
volatile sig_atomic_t g_writeEnd = -1;

// Async-signal-safe: one write() of one byte, and errno as it was.
void OnSignal(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  if (g_writeEnd >= 0) {
    // A full pipe already holds a byte that wakes the loop, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = write(g_writeEnd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

SignalPipe::SignalPipe() {
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    fds_[0] = fds_[1] = -1;
    return;
  }
  g_writeEnd = fds_[1];
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous_[i]);
}

SignalPipe::~SignalPipe() {
  if (fds_[0] < 0) return;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  g_writeEnd = -1;
  close(fds_[0]);
  close(fds_[1]);
}

bool SignalPipe::drain() {
  if (fds_[0] < 0) return false;
  bool any = false;
  char buffer[64];
  for (;;) {
    const ssize_t n = read(fds_[0], buffer, sizeof buffer);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return any;  // empty (EAGAIN) or closed
  }
}

}  // namespace desktop::qt
