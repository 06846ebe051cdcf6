// What the kernel says about a process, read from /proc: the CPU time of all its threads, their
// context switches, its peak resident memory, and the processes this one started.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace bench {

// The time all threads of a process have spent on a CPU, from /proc/PID/task/*/schedstat. The
// files stay open, so a reading is a few pread calls and can be taken every millisecond. A
// thread that ends keeps the time it had at the last reading, so differences stay right.
class ProcessClock {
 public:
  explicit ProcessClock(pid_t pid);
  ~ProcessClock();
  ProcessClock(const ProcessClock&) = delete;
  ProcessClock& operator=(const ProcessClock&) = delete;

  // Nanoseconds on a CPU, summed over the threads.
  std::uint64_t nanoseconds();
  // Looks for threads started since the last look.
  void rescan();

 private:
  struct Task {
    int fd = -1;
    std::uint64_t last = 0;
  };
  pid_t pid_;
  std::map<pid_t, Task> tasks_;
};

// Voluntary and involuntary context switches, summed over the threads that live now.
std::uint64_t ContextSwitches(pid_t pid);

// A "kB" line of /proc/PID/status (VmHWM, VmRSS) in kilobytes.
std::optional<long> StatusKilobytes(pid_t pid, const std::string& key);

// The first process that `wanted` takes, by its pid, command name (as in /proc/PID/comm) and
// parent; -1 when none.
pid_t FindProcess(const std::function<bool(pid_t pid, const std::string& command, pid_t parent)>& wanted);
// A process that this one started, by its command name; -1 when none.
pid_t ChildByName(const std::string& command);
// Whether the process's environment holds this NAME=value.
bool HasEnvironment(pid_t pid, const std::string& variable);

}  // namespace bench
