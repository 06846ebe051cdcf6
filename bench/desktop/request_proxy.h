// A relay between the program and the X server on a display number of its own: the program
// connects to it as to any local X server, and every request it sends is taken apart on the
// way (when it passed, its opcodes, its size, and the whole of it for SHAPE requests). The
// server's own work stays what it would be without the relay; the relay's work is this
// process's. File descriptors that travel with the data (MIT-SHM segments) travel on.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "request_recorder.h"

namespace bench {

class RequestProxy {
 public:
  // Relays to the local server :serverNumber from the first free display number above it.
  RequestProxy(int serverNumber, int keepMajor);
  ~RequestProxy();
  RequestProxy(const RequestProxy&) = delete;
  RequestProxy& operator=(const RequestProxy&) = delete;

  // The display name for the program (":M").
  const std::string& name() const { return name_; }
  // Everything the program's connections sent so far, in the order it passed.
  std::vector<RecordedRequest> take();

 private:
  struct Connection;
  void run();
  void claim(int serverNumber);

  int keepMajor_;
  int serverNumber_ = -1;
  int number_ = -1;
  std::string name_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // a pipe that ends the thread
  std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace bench
