// The host's files on POSIX systems: open/read, mkostemp/fsync/rename, lstat/readlink, mkdir.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/host/file.h"

namespace host {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporaries' names: a dot, the file's name (cut so that the whole stays within NAME_MAX), a
// dot, then the six characters that mkostemp puts in place of the X's.
std::string TemporaryStem(const std::string& path) { return "." + NameOf(path).substr(0, 200) + "."; }

constexpr FileTime kNanosecondsPerSecond = 1'000'000'000;

FileTime Nanoseconds(const timespec& t) { return t.tv_sec * kNanosecondsPerSecond + t.tv_nsec; }

}  // namespace

std::optional<FileBytes> ReadWholeFile(const std::string& path) {
  FileBytes content;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return content;
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  content.mode = st.st_mode & 07777;
  content.bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == content.bytes.size()) content.bytes.resize(content.bytes.size() * 2);  // the file grew
    const ssize_t n = ::read(fd, content.bytes.data() + used, content.bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  content.bytes.resize(used);
  return content;
}

std::string FileToWrite(const std::string& name) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
    target.resize(static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (target.front() == '/' || slash == std::string::npos) {
      path = target;
    } else {
      path = path.substr(0, slash + 1) + target;  // relative to the link's folder
    }
  }
  return {};
}

bool ReplaceWholeFile(const std::string& path, std::string_view bytes, std::optional<unsigned> mode) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string temp = folder + TemporaryStem(path) + "XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode.value_or(0644))) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself last; a folder that refuses fsync still has the new file.
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::vector<Temporary> TemporariesOf(const std::string& path) {
  std::vector<Temporary> found;
  const std::string folder = FolderOf(path);
  const std::string stem = TemporaryStem(path);
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != stem.size() + 6 || !name.starts_with(stem)) continue;
    bool pattern = true;
    for (const char c : name.substr(stem.size())) {
      pattern = pattern && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    }
    if (!pattern) continue;
    const std::string full = (folder.empty() ? std::string() : folder + '/') + std::string(name);
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back({full, Nanoseconds(st.st_mtim)});
  }
  ::closedir(dir);
  return found;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// Linux says in /proc/self/stat when the process started, in clock ticks since the system booted
// (CLOCK_BOOTTIME); the same instant on the clock of file times is now less the time since then.
std::optional<FileTime> ProcessStartTime() {
  std::ifstream in("/proc/self/stat");
  const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t name = stat.rfind(')');  // the command's name, in brackets, may hold anything
  if (name == std::string::npos) return std::nullopt;
  // Field 22 is the start time; the fields after the name are numbered from 3.
  std::size_t at = name + 1;
  for (int field = 3; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  if (at == std::string::npos) return std::nullopt;
  char* end = nullptr;
  const unsigned long long ticks = std::strtoull(stat.c_str() + at + 1, &end, 10);
  const long hertz = ::sysconf(_SC_CLK_TCK);
  timespec sinceBoot{}, now{};
  if (end == stat.c_str() + at + 1 || hertz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0 ||
      ::clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return std::nullopt;
  }
  const FileTime tick = kNanosecondsPerSecond / hertz;
  const FileTime started = static_cast<FileTime>(ticks + 1) * tick;  // + 1: the tick is rounded up
  return Nanoseconds(now) - (Nanoseconds(sinceBoot) - started);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsWritableFolder(const std::string& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK) == 0;
}

bool MakeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    ::mkdir(folder.substr(0, slash).c_str(), 0700);
  }
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string UserConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;  // a relative value is to be ignored
  const char* home = std::getenv("HOME");
  if (!home || !home[0]) {
    const passwd* user = ::getpwuid(::getuid());
    home = user && user->pw_dir ? user->pw_dir : "";
  }
  std::string folder = home;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + ".config";
}

std::string ExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);  // cut short: try again with more room
  }
}

}  // namespace host
