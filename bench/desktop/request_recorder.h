// The requests one client sends to the X server, seen through the server's RECORD extension:
// when each arrived, its opcodes and size, and the bytes of the SHAPE requests, which say how
// the client's windows change. The server copies every request for the recording, which adds
// to its own time; the request relay (x_relay.h) sees the same without that.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "x_relay.h"

namespace bench {

using xtest::Clock;
using xtest::RecordedRequest;

// Records every request of the client that owns `resource` (one of its windows) from the
// construction until stop(). The recording runs on connections of its own and a thread that
// waits for the server's data.
class RequestRecorder {
 public:
  // `keepMajor` is the major opcode whose requests are kept whole (the SHAPE extension's).
  RequestRecorder(const std::string& displayName, XID resource, int keepMajor);
  ~RequestRecorder();
  RequestRecorder(const RequestRecorder&) = delete;
  RequestRecorder& operator=(const RequestRecorder&) = delete;

  // True once the server records; false when it refused.
  bool recording() const { return started_; }
  // Ends the recording and hands over what was recorded.
  std::vector<RecordedRequest> stop();

 private:
  void run();

  Display* control_ = nullptr;
  Display* data_ = nullptr;
  unsigned long context_ = 0;
  int keepMajor_;
  std::atomic<bool> started_{false};
  std::atomic<bool> ended_{false};
  std::vector<RecordedRequest> requests_;  // the thread's until it has been joined
  std::thread thread_;
};

}  // namespace bench
