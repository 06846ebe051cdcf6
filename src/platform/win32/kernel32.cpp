// The initialisation-file calls: the profile API of the old platform over ordinary files. An ANSI
// file's bytes pass through unchanged in both directions (the ANSI code page: no conversion); a
// Unicode file (UTF-16 with its byte-order mark) is read and written in UTF-16, the callers' texts
// being UTF-8. Nothing is cached between calls: every read reads the file, every write rewrites it.
// The files themselves are the host's (platform/host/file.h).
#include "platform/win32/kernel32.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/file.h"
#include "platform/win32/profile.h"
#include "platform/win32/profile_encoding.h"

namespace win32 {
namespace {

using profile::Line;
using profile::LineKind;
using profile::LineReader;

constexpr BOOL kTrue = 1;
constexpr BOOL kFalse = 0;

// Paths are the host's own: on POSIX systems a backslash is an ordinary character of a file name.
std::string HostPath(const char* name) { return std::string(name); }

// A file as the calls work on it: its text, and what its rewrite keeps.
struct Loaded {
  profile::FileText file;
  std::optional<unsigned> mode;
};

// A missing file is an empty ANSI one; nullopt when the file cannot be read.
std::optional<Loaded> Load(const std::string& path) {
  std::optional<host::FileBytes> bytes = host::ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  return Loaded{profile::Decode(std::move(bytes->bytes)), bytes->mode};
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

// The file's new text after the edit, or nullopt when the edit changes nothing. No key removes the
// section, no value the key. The names come trimmed.
std::optional<std::string> Edit(std::string_view file, std::string_view section,
                                std::optional<std::string_view> key, std::optional<std::string_view> value) {
  const std::string_view nl = profile::Newline(file);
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
    if (key && !keyLine && line.kind == LineKind::Key && profile::SameName(line.name, *key)) keyLine = line;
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
  out.reserve(file.size() + key->size() + value->size() + section.size() + 8);
  if (keyLine) {
    // Only the value changes: the line keeps its text up to the value (the stored spelling of the
    // key, the blanks about it and its '=') and its ending; the value and what follows it on the
    // line (blanks, quotes, bytes after a NUL) give way to the value as given.
    const std::size_t valueBegin = static_cast<std::size_t>(keyLine->value.data() - file.data());
    const std::string_view old = file.substr(valueBegin, keyLine->textEnd - valueBegin);
    if (old == *value) return std::nullopt;
    out.append(file.substr(0, valueBegin)).append(*value).append(file.substr(keyLine->textEnd));
    return out;
  }
  // A new key line has the caller's spelling of the key, the value exactly as given.
  std::string entry;
  entry.append(*key).append("=").append(*value);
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

// Temporaries that earlier writes left when a kill cut them short: those made before this process
// started cannot belong to a write still under way in it, nor (but for one that hangs) in another.
void RemoveStaleTemporaries(const std::string& path) {
  const std::optional<host::FileTime> started = host::ProcessStartTime();
  if (!started) return;
  for (const host::Temporary& temporary : host::TemporariesOf(path)) {
    if (temporary.modified < *started) host::RemoveFile(temporary.path);
  }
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
  std::optional<Loaded> content;
  if (lpFileName != nullptr) content = Load(HostPath(lpFileName));
  const profile::Encoding encoding = content ? content->file.encoding : profile::Encoding::Ansi;
  const std::string_view file = content ? std::string_view(content->file.text) : std::string_view();

  if (lpAppName == nullptr) {
    ListCopy list(lpReturnedString, nSize);
    LineReader reader(file);
    Line line;
    while (reader.Next(line)) {
      if (line.kind == LineKind::Section) list.Add(line.name);
    }
    return list.Finish();
  }

  const std::string section = profile::AsStored(encoding, profile::Trim(lpAppName));
  if (lpKeyName == nullptr) {
    if (std::optional<LineReader> reader = FindSection(file, section)) {
      ListCopy list(lpReturnedString, nSize);
      Line line;
      while (reader->Next(line) && line.kind != LineKind::Section) {
        if (line.kind == LineKind::Key) list.Add(line.name);
      }
      return list.Finish();
    }
  } else if (const auto found = FindValue(file, section, profile::AsStored(encoding, profile::Trim(lpKeyName)))) {
    return CopyText(*found, lpReturnedString, nSize);
  }

  std::string_view fallback = lpDefault ? lpDefault : "";
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return CopyText(fallback, lpReturnedString, nSize);
}

// WritePrivateProfileStringA
// Takes: section, key, value, file name ('\' or '/' separated).
// Returns: TRUE when the file holds the change (also when there was nothing to change), else FALSE.
// Notes: a changed key keeps its place, its stored spelling and everything of its line up to the
// value, and its line's ending; only the value changes. A new key ("key=value", the caller's key)
// follows the section's last key; a new section is appended at the end. Added lines use the file's
// own newline (CR LF for a new file). Every other byte is kept, a byte-order mark and binary junk
// included; a Unicode file stays UTF-16 in its byte order. Value null removes the key's line; key
// null removes the section's header and every line up to the next header. Only the first section
// and key of a name are touched, as only those are read. Section, key and value null: TRUE (the old
// platform's "flush the cache"; there is none). A file that cannot be read is not rewritten, and a
// symbolic link is written through. Each write first removes the temporaries that writes cut short
// by a kill left beside the file before this process started.
BOOL WritePrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpString,
                                const char* lpFileName) {
  if (lpAppName == nullptr && lpKeyName == nullptr && lpString == nullptr) return kTrue;
  if (lpAppName == nullptr || lpFileName == nullptr) return kFalse;
  const std::string path = host::FileToWrite(HostPath(lpFileName));
  if (path.empty()) return kFalse;
  RemoveStaleTemporaries(path);
  const std::optional<Loaded> content = Load(path);
  if (!content) return kFalse;
  // The caller's texts as the file holds them (UTF-16 for a Unicode file, so converted from UTF-8).
  const profile::Encoding encoding = content->file.encoding;
  std::optional<std::string> key, value;
  if (lpKeyName) key = profile::AsStored(encoding, profile::Trim(lpKeyName));
  if (lpKeyName && lpString) value = profile::AsStored(encoding, lpString);
  const std::optional<std::string> edited =
      Edit(content->file.text, profile::AsStored(encoding, profile::Trim(lpAppName)), key, value);
  if (!edited) return kTrue;  // nothing to change: the file is left as it is (or not created)
  const std::string bytes = profile::Encode(encoding, *edited, content->file.tail);
  return host::ReplaceWholeFile(path, bytes, content->mode) ? kTrue : kFalse;
}

}  // namespace win32
