// The initialisation-file calls: the profile API of the old platform over ordinary files. The file's
// bytes pass through unchanged in both directions (the ANSI code page: no conversion), and nothing is
// cached between calls: every read reads the file, every write rewrites it.
#include "platform/win32/kernel32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/profile.h"

namespace win32 {
namespace {

using profile::Line;
using profile::LineKind;
using profile::LineReader;

constexpr BOOL kTrue = 1;
constexpr BOOL kFalse = 0;

// Paths are the host's own: a backslash is an ordinary character of a file name here.
std::string HostPath(const char* name) { return std::string(name); }

struct FileContent {
  std::string bytes;
  mode_t mode = 0644;  // permission bits, to give the rewritten file
  bool exists = false;
};

// Reads a whole regular file. A missing file is an empty one that does not exist; anything else
// that cannot be read (a directory, a device, a FIFO, no permission) is nullopt.
std::optional<FileContent> ReadFile(const std::string& path) {
  FileContent content;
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
  content.exists = true;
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

// --- Reading ---------------------------------------------------------------------------------

// The first section of that name: the line after its header, or nullopt.
std::optional<LineReader> FindSection(std::string_view file, std::string_view section) {
  LineReader reader(file);
  Line line;
  while (reader.Next(line)) {
    if (line.kind == LineKind::Section && profile::SameName(line.name, section)) return reader;
  }
  return std::nullopt;
}

// The first key of that name in the first section of that name.
std::optional<std::string_view> FindValue(std::string_view file, std::string_view section, std::string_view key) {
  std::optional<LineReader> reader = FindSection(file, section);
  if (!reader) return std::nullopt;
  Line line;
  while (reader->Next(line) && line.kind != LineKind::Section) {
    if (line.kind == LineKind::Key && profile::SameName(line.name, key)) return profile::Unquote(line.value);
  }
  return std::nullopt;
}

// One text cut to size - 1 bytes and ended by a NUL; returns the bytes copied. size is at least 1.
DWORD CopyText(std::string_view text, char* out, DWORD size) {
  const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<DWORD>(n);
}

// A list of texts, each ended by a NUL, the list by a second NUL. When the list does not fit, the
// last text that partly fits is cut and followed by two NULs, and the count is size - 2 (the old
// platform's documented rule).
class ListCopy {
 public:
  ListCopy(char* out, DWORD size) : out_(out), size_(size), free_(size - 1) {}

  void Add(std::string_view text) {
    if (full_ || text.empty()) return;  // the old platform lists no empty names
    const std::size_t need = text.size() + 1;
    if (need > free_) {
      if (free_ > 0) {
        std::memcpy(out_ + used_, text.data(), free_ - 1);
        out_[used_ + free_ - 1] = '\0';
      }
      out_[size_ - 1] = '\0';
      full_ = true;
      return;
    }
    std::memcpy(out_ + used_, text.data(), text.size());
    out_[used_ + text.size()] = '\0';
    used_ += need;
    free_ -= need;
  }

  DWORD Finish() {
    if (full_) return size_ >= 2 ? size_ - 2 : 0;
    out_[used_] = '\0';
    if (used_ == 0 && size_ >= 2) out_[1] = '\0';  // an empty list is still ended twice
    return static_cast<DWORD>(used_);
  }

 private:
  char* out_;
  DWORD size_;
  std::size_t free_;  // bytes left before the list's final NUL
  std::size_t used_ = 0;
  bool full_ = false;
};

// --- Writing ---------------------------------------------------------------------------------

// The file's new content after the edit, or nullopt when the edit changes nothing. key null removes
// the section, value null the key.
std::optional<std::string> Edit(std::string_view file, std::string_view section, const char* key, const char* value) {
  const std::string_view nl = profile::Newline(file);
  const std::string_view wantedKey = key ? profile::Trim(key) : std::string_view();
  LineReader reader(file);
  Line line;
  bool inSection = false;
  std::size_t headerBegin = 0;
  std::size_t sectionEnd = file.size();
  Line lastContent;  // the section's last line that is neither blank nor a comment (at first its header)
  std::optional<Line> keyLine;
  while (reader.Next(line)) {
    if (line.kind == LineKind::Section) {
      if (inSection) {
        sectionEnd = line.begin;
        break;
      }
      if (profile::SameName(line.name, section)) {
        inSection = true;
        headerBegin = line.begin;
        lastContent = line;
      }
      continue;
    }
    if (!inSection || line.kind == LineKind::Blank || line.kind == LineKind::Comment) continue;
    lastContent = line;
    if (key && !keyLine && line.kind == LineKind::Key && profile::SameName(line.name, wantedKey)) keyLine = line;
  }

  std::string out;
  if (!key) {  // remove the section: its header and every line up to the next header
    if (!inSection) return std::nullopt;
    out.reserve(file.size());
    out.append(file.substr(0, headerBegin)).append(file.substr(sectionEnd));
    return out;
  }
  if (!value) {  // remove the key's line with its ending
    if (!keyLine) return std::nullopt;
    out.reserve(file.size());
    out.append(file.substr(0, keyLine->begin)).append(file.substr(keyLine->end));
    return out;
  }
  // A key line is written with the caller's spelling of the key, the value exactly as given.
  std::string entry;
  entry.append(wantedKey).append("=").append(value);
  out.reserve(file.size() + entry.size() + section.size() + 8);
  if (keyLine) {  // change the line where it stands, keeping its ending
    const std::string_view old = file.substr(keyLine->begin, keyLine->textEnd - keyLine->begin);
    if (old == entry) return std::nullopt;
    out.append(file.substr(0, keyLine->begin)).append(entry).append(file.substr(keyLine->textEnd));
    return out;
  }
  if (inSection) {  // a new key follows the section's last line that is not blank or a comment
    const std::size_t at = lastContent.end;
    out.append(file.substr(0, at));
    if (!lastContent.HasEnding()) out.append(nl);  // the file's last line had no ending
    out.append(entry).append(nl).append(file.substr(at));
    return out;
  }
  // A new section goes at the end, on a line of its own.
  out.append(file);
  if (file.size() > profile::BomLength(file) && file.back() != '\n' && file.back() != '\r') out.append(nl);
  out.append("[").append(section).append("]").append(nl).append(entry).append(nl);
  return out;
}

// Follows symbolic links to the file they name, so that a write changes the linked file and keeps
// the link. A link to a missing file names the file to create. Empty when the links loop.
std::string ResolveLinks(std::string path) {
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

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes the content to a new file beside path and renames it over path, so that path always holds
// either the old or the whole new content. On failure the new file is removed and path is untouched.
bool ReplaceFile(const std::string& path, std::string_view content, mode_t mode) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + "." + base.substr(0, 200) + ".XXXXXX";  // a name within NAME_MAX
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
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

}  // namespace

// GetPrivateProfileStringA
// Takes: section, key, default, buffer, buffer size in bytes, file name ('\' or '/' separated).
// Returns: the bytes copied, not counting the ending NUL.
// Notes: a value is cut to nSize - 1 bytes. The default (an empty text when null) stands in for a
// missing file, section or key, and for a file that cannot be read; its trailing spaces are dropped,
// as the old platform documents. Key null: the section's keys as a list; a missing section gives the
// default. Section null: every section name as a list (an unreadable file gives an empty list). A list
// that does not fit is cut as documented and gives nSize - 2.
DWORD GetPrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpDefault,
                               char* lpReturnedString, DWORD nSize, const char* lpFileName) {
  if (lpReturnedString == nullptr || nSize == 0) return 0;
  std::optional<FileContent> content;
  if (lpFileName != nullptr) content = ReadFile(HostPath(lpFileName));
  const std::string_view file = content ? std::string_view(content->bytes) : std::string_view();

  if (lpAppName == nullptr) {
    ListCopy list(lpReturnedString, nSize);
    LineReader reader(file);
    Line line;
    while (reader.Next(line)) {
      if (line.kind == LineKind::Section) list.Add(line.name);
    }
    return list.Finish();
  }

  const std::string_view section = profile::Trim(lpAppName);
  if (lpKeyName == nullptr) {
    if (std::optional<LineReader> reader = FindSection(file, section)) {
      ListCopy list(lpReturnedString, nSize);
      Line line;
      while (reader->Next(line) && line.kind != LineKind::Section) {
        if (line.kind == LineKind::Key) list.Add(line.name);
      }
      return list.Finish();
    }
  } else if (const auto found = FindValue(file, section, profile::Trim(lpKeyName))) {
    return CopyText(*found, lpReturnedString, nSize);
  }

  std::string_view fallback = lpDefault ? lpDefault : "";
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return CopyText(fallback, lpReturnedString, nSize);
}

// WritePrivateProfileStringA
// Takes: section, key, value, file name ('\' or '/' separated).
// Returns: TRUE when the file holds the change (also when there was nothing to change), else FALSE.
// Notes: a changed key keeps its place and its line's ending and is written as "key=value" with the
// caller's key; a new key follows the section's last key; a new section is appended at the end. Added
// lines use the file's own newline (CR LF for a new file). Every other byte is kept, a byte-order mark
// and binary junk included. Value null removes the key's line; key null removes the section's header
// and every line up to the next header. Only the first section and key of a name are touched, as only
// those are read. Section, key and value null: TRUE (the old platform's "flush the cache"; there is
// none). A file that cannot be read is not rewritten, and a symbolic link is written through.
BOOL WritePrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpString,
                                const char* lpFileName) {
  if (lpAppName == nullptr && lpKeyName == nullptr && lpString == nullptr) return kTrue;
  if (lpAppName == nullptr || lpFileName == nullptr) return kFalse;
  const std::string path = ResolveLinks(HostPath(lpFileName));
  if (path.empty()) return kFalse;
  const std::optional<FileContent> content = ReadFile(path);
  if (!content) return kFalse;
  const std::optional<std::string> edited =
      Edit(content->bytes, profile::Trim(lpAppName), lpKeyName, lpString);
  if (!edited) return kTrue;  // nothing to change: the file is left as it is (or not created)
  return ReplaceFile(path, *edited, content->mode) ? kTrue : kFalse;
}

}  // namespace win32
