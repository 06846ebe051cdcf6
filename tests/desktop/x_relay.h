// A relay between a program and the X server on a display number of its own: the program
// connects to it as to any local X server. Every request it sends is taken apart on the way
// (when it passed, its opcodes, its size, and the whole of it for one extension's requests),
// and an extension can be hidden from it: the program's queries for that extension ask the
// server for a name it does not know, so the program sees a server without it. The server's own
// work stays what it would be without the relay; the relay's work is this process's. File
// descriptors that travel with the data (MIT-SHM segments) travel on.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xtest {

using Clock = std::chrono::steady_clock;

// One request a client sent.
struct RecordedRequest {
  Clock::time_point at;            // when this process saw it
  std::uint8_t major = 0;          // the request's major opcode
  std::uint8_t minor = 0;          // the second byte: an extension's minor opcode
  std::uint32_t bytes = 0;         // the request's length on the wire
  std::vector<std::uint8_t> body;  // the whole request, for the kept extension's requests only
};

class XRelay {
 public:
  // Relays to the local server :serverNumber from the first free display number above it.
  // `keepMajor`: the major opcode whose requests are kept whole (-1: none). `hidden`: the name
  // of an extension the program must not see (empty: none).
  XRelay(int serverNumber, int keepMajor, std::string hidden = {});
  ~XRelay();
  XRelay(const XRelay&) = delete;
  XRelay& operator=(const XRelay&) = delete;

  // The display name for the program (":M").
  const std::string& name() const { return name_; }
  // Everything the program's connections sent so far, in the order it passed.
  std::vector<RecordedRequest> take();

 private:
  struct Connection;
  void run();
  void claim(int serverNumber);

  int keepMajor_;
  std::string hidden_;
  int serverNumber_ = -1;
  int number_ = -1;
  std::string name_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // a pipe that ends the thread
  std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace xtest
