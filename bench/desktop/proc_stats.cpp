/*
 * Reads the CPU times, context switches, memory and environment of processes from the text files
 * under /proc. Processes and threads can end at any time, so a file that cannot be opened counts
 * as nothing rather than as an error. ProcessClock keeps one open file per thread between
 * readings; the other functions open what they need on each call.
 */
#include "proc_stats.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace bench {

namespace {

// Thread ids of the process, empty when it is gone. The strtol check drops "." and "..", which are
// not numbers through to their end.
std::vector<pid_t> Tasks(pid_t pid) {
  std::vector<pid_t> tids;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return tids;
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long tid = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0') tids.push_back(static_cast<pid_t>(tid));
  }
  closedir(dir);
  return tids;
}

std::string TaskFile(pid_t pid, pid_t tid, const char* name) {
  return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/" + name;
}

}  // namespace

ProcessClock::ProcessClock(pid_t pid) : pid_(pid) { rescan(); }

ProcessClock::~ProcessClock() {
  for (auto& [tid, task] : tasks_)
    if (task.fd >= 0) close(task.fd);
}

// Only adds: threads already known keep their descriptor and last time. A thread that ended before
// its file could be opened is left out.
void ProcessClock::rescan() {
  for (const pid_t tid : Tasks(pid_)) {
    if (tasks_.count(tid) != 0) continue;
    Task task;
    task.fd = open(TaskFile(pid_, tid, "schedstat").c_str(), O_RDONLY | O_CLOEXEC);
    if (task.fd >= 0) tasks_.emplace(tid, task);
  }
}

std::uint64_t ProcessClock::nanoseconds() {
  std::uint64_t sum = 0;
  for (auto& [tid, task] : tasks_) {
    if (task.fd >= 0) {
      // The first of the three numbers: time on the CPU in nanoseconds.
      char text[96];
      // Reading at offset 0 gets fresh numbers from the open file without a seek.
      const ssize_t n = pread(task.fd, text, sizeof text - 1, 0);
      if (n > 0) {
        text[n] = '\0';
        task.last = std::strtoull(text, nullptr, 10);
      } else {  // the thread has ended
        close(task.fd);
        task.fd = -1;
      }
    }
    // Ended threads go on adding their last time, so the sum does not drop when one ends.
    sum += task.last;
  }
  return sum;
}

std::uint64_t ContextSwitches(pid_t pid) {
  std::uint64_t sum = 0;
  for (const pid_t tid : Tasks(pid)) {
    std::ifstream status(TaskFile(pid, tid, "status"));
    std::string line;
    while (std::getline(status, line)) {
      // The match is at the line's start, so "nonvoluntary_ctxt_switches:" is not taken for the
      // voluntary line and each is added once.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        sum += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
  }
  return sum;
}

std::optional<long> StatusKilobytes(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  return std::nullopt;
}

pid_t FindProcess(const std::function<bool(pid_t pid, const std::string& command, pid_t parent)>& wanted) {
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return -1;
  pid_t found = -1;
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    // /proc/PID/stat: "pid (comm) state ppid ..."; comm may hold spaces and brackets, so the
    // fields after it are found from its last ')'.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    // For "7 (a) b) S 1" the command is "a) b" and the rest reads as state S, parent 1.
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (wanted(static_cast<pid_t>(pid), text.substr(open + 1, close - open - 1), static_cast<pid_t>(ppid))) {
      found = static_cast<pid_t>(pid);
      break;
    }
  }
  closedir(dir);
  return found;
}

pid_t ChildByName(const std::string& command) {
  const pid_t self = getpid();
  return FindProcess([&](pid_t, const std::string& name, pid_t parent) { return parent == self && name == command; });
}

bool HasEnvironment(pid_t pid, const std::string& variable) {
  std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  // Entries in environ end with a zero byte, so that is the separator; the whole NAME=value has to
  // match.
  for (std::string entry; std::getline(environ, entry, '\0');)
    if (entry == variable) return true;
  return false;
}

}  // namespace bench
