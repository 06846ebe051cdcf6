// Fuzzes the profile-string reader and writer with any file bytes and any section, key and value.
// Every read goes into a heap buffer of exactly the size it is given, so that AddressSanitizer
// stops the run at a byte written past it. The rules checked: a read is cut to its buffer as
// documented and agrees with a larger read; a write changes the file in one place only, every
// other key reads as before, and a plain value reads back as written. A file that starts with a
// UTF-16 byte-order mark is looked at in units of two bytes, and its odd last byte is kept.
//
// Input (split by FuzzedDataProvider): what the write does, a small buffer size, the section, the
// key and the value, then the file's bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/win32/kernel32.h"

namespace {

using win32::DWORD;

constexpr const char* kTarget = "fuzz_profile";

void Check(bool ok, const char* rule) { fuzz::Check(ok, kTarget, rule); }

// One folder for the whole run, in memory when the system has /dev/shm, removed at the end.
const std::string& FilePath() {
  static const std::string path = [] {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string folder = std::string(base) + "/quillomby-fuzz-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) fuzz::Check(false, kTarget, "a temporary folder can be made");
    static std::string removeAtExit = folder;
    std::atexit([] { std::filesystem::remove_all(removeAtExit); });
    return folder + "/quillomby.ini";
  }();
  return path;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, "the fuzz file can be opened");
  Check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "the fuzz file is written");
  ::close(fd);
}

std::string ReadBytes(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Check(fd >= 0, "the fuzz file is still there");
  char chunk[4096];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  return bytes;
}

// A read into exactly nSize bytes: the text it gives (up to the count returned) and the count.
struct Reading {
  std::string bytes;  // the whole buffer
  DWORD count = 0;
};

// Values are read with a default of their own; lists with an empty one, so that a missing section
// reads as an empty list.
Reading Get(const char* section, const char* key, DWORD nSize) {
  // One byte more than the call may touch, filled with a mark that a too-long write would change
  // (for nSize 0 the call must touch nothing at all).
  const std::size_t room = std::max<DWORD>(nSize, 1);
  const std::unique_ptr<char[]> buffer = std::make_unique<char[]>(room);
  std::memset(buffer.get(), '#', room);
  const DWORD count =
      win32::GetPrivateProfileStringA(section, key, key ? "fallback  " : "", buffer.get(), nSize, FilePath().c_str());
  if (nSize == 0) {
    Check(count == 0 && buffer[0] == '#', "size 0 copies nothing");
    return {};
  }
  return {std::string(buffer.get(), nSize), count};
}

// A single value read at every size agrees with the same value read whole.
void CheckValueSizes(const char* section, const char* key, const std::string& whole, DWORD small) {
  for (const DWORD nSize : {DWORD{0}, DWORD{1}, DWORD{2}, DWORD{3}, small}) {
    const Reading r = Get(section, key, nSize);
    if (nSize == 0) continue;
    Check(r.count == std::min<std::size_t>(whole.size(), nSize - 1), "a value is cut to nSize - 1 bytes");
    Check(r.bytes.compare(0, r.count, whole, 0, r.count) == 0, "a cut value is the start of the whole one");
    Check(r.bytes[r.count] == '\0', "a value is ended by a NUL");
  }
}

// A list read at every size agrees with the same list read whole: it fits and is copied as it
// is, or it is cut, ended by two NULs, and the count is nSize - 2.
void CheckListSizes(const char* section, const std::string& whole, DWORD small) {
  for (const DWORD nSize : {DWORD{1}, DWORD{2}, DWORD{3}, small}) {
    const Reading r = Get(section, nullptr, nSize);
    if (nSize == 1) {
      Check(r.count == 0 && r.bytes[0] == '\0', "a list in one byte is empty");
      continue;
    }
    if (whole.size() <= nSize - 1) {
      Check(r.count == whole.size(), "a list that fits keeps its length");
      Check(r.bytes.compare(0, r.count, whole) == 0, "a list that fits is copied as it is");
    } else {
      Check(r.count == nSize - 2, "a cut list gives nSize - 2");
      Check(r.bytes.compare(0, r.count, whole, 0, r.count) == 0, "a cut list is the start of the whole one");
      Check(r.bytes[nSize - 1] == '\0', "a cut list is ended by a second NUL");
    }
    Check(r.bytes[r.count] == '\0', "a list is ended by a NUL");
  }
}

// The names of a list read whole.
std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = std::min(list.find('\0', at), list.size());
    names.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

std::string ReadWhole(const char* section, const char* key, std::size_t bound) {
  const Reading r = Get(section, key, static_cast<DWORD>(bound + 2));
  return r.bytes.substr(0, r.count);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }
bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }
bool Trimmed(std::string_view s) { return s.empty() || (!Blank(s.front()) && !Blank(s.back())); }

// Well-formed UTF-8 (no lone halves of UTF-16 pairs, no overlong forms): the texts that a UTF-16
// file takes and gives back unchanged.
bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = b(i);
    std::size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((b(i + k) & 0xC0) != 0x80) return false;
    }
    if (n == 3 && ((lead == 0xE0 && b(i + 1) < 0xA0) || (lead == 0xED && b(i + 1) >= 0xA0))) return false;
    if (n == 4 && ((lead == 0xF0 && b(i + 1) < 0x90) || (lead == 0xF4 && b(i + 1) >= 0x90))) return false;
    i += n;
  }
  return true;
}

bool IsUtf16(std::string_view file) {
  return file.size() >= 2 && ((file[0] == '\xFF' && file[1] == '\xFE') || (file[0] == '\xFE' && file[1] == '\xFF'));
}

// The file's units: its bytes, or for a UTF-16 file its pairs of bytes (an odd last byte apart).
std::vector<std::uint16_t> Units(std::string_view file, bool utf16) {
  std::vector<std::uint16_t> units;
  if (!utf16) {
    for (const char c : file) units.push_back(static_cast<unsigned char>(c));
    return units;
  }
  const bool little = file[0] == '\xFF';
  for (std::size_t i = 0; i + 1 < file.size(); i += 2) {
    const unsigned first = static_cast<unsigned char>(file[i]), second = static_cast<unsigned char>(file[i + 1]);
    units.push_back(static_cast<std::uint16_t>(little ? second << 8 | first : first << 8 | second));
  }
  return units;
}

struct Entry {
  std::string section, key, value;
};

// The values that the file's names lead to, read through the first section and key of each name;
// the first few dozen of them, which keeps a run quick.
std::vector<Entry> Snapshot(std::size_t bound) {
  constexpr std::size_t kMost = 16;
  std::vector<Entry> entries;
  for (const std::string& section : Names(ReadWhole(nullptr, nullptr, bound))) {
    for (const std::string& key : Names(ReadWhole(section.c_str(), nullptr, bound))) {
      if (entries.size() == kMost) return entries;
      entries.push_back({section, key, ReadWhole(section.c_str(), key.c_str(), bound)});
    }
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  FuzzedDataProvider in(input, size);
  const int action = in.ConsumeIntegralInRange<int>(0, 7);  // 0-5 set a value, 6 remove the key, 7 the section
  const DWORD small = in.ConsumeIntegralInRange<DWORD>(4, 64);
  // The calls take C strings: what follows a NUL is not part of them.
  const std::string section = in.ConsumeRandomLengthString(48).c_str();
  const std::string key = in.ConsumeRandomLengthString(48).c_str();
  const std::string value = in.ConsumeRandomLengthString(300).c_str();
  const std::string file = in.ConsumeRemainingBytesAsString();
  const std::string& path = FilePath();
  WriteBytes(path, file);

  // Nothing read can be longer than the file's text, or than the default: the file's bytes, or
  // for a UTF-16 file at most three bytes of UTF-8 for each unit of two bytes.
  const auto textBound = [](const std::string& bytes) { return bytes.size() * 3 / 2 + 16; };
  const std::size_t bound = textBound(file);
  const std::string whole = ReadWhole(section.c_str(), key.c_str(), bound);
  CheckValueSizes(section.c_str(), key.c_str(), whole, small);
  const std::string sections = ReadWhole(nullptr, nullptr, bound);
  CheckListSizes(nullptr, sections, small);
  const std::string keys = ReadWhole(section.c_str(), nullptr, bound);
  CheckListSizes(section.c_str(), keys, small);
  const std::vector<Entry> before = Snapshot(bound);

  const bool removeKey = action == 6, removeSection = action == 7;
  const win32::BOOL ok = win32::WritePrivateProfileStringA(section.c_str(), removeSection ? nullptr : key.c_str(),
                                                           removeKey || removeSection ? nullptr : value.c_str(),
                                                           path.c_str());
  Check(ok == 1, "a regular file in a writable folder takes every write");
  const std::string after = ReadBytes(path);

  // One place changed: the units before it and after it are the file's own.
  const bool utf16 = IsUtf16(file);
  if (utf16) {
    Check(IsUtf16(after) && after.substr(0, 2) == file.substr(0, 2), "a UTF-16 file keeps its byte-order mark");
    Check(after.size() % 2 == file.size() % 2 && (file.size() % 2 == 0 || after.back() == file.back()),
          "a UTF-16 file keeps its odd last byte");
  }
  const std::vector<std::uint16_t> was = Units(file, utf16), now = Units(after, utf16);
  std::size_t prefix = 0;
  while (prefix < was.size() && prefix < now.size() && was[prefix] == now[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < was.size() - prefix && suffix < now.size() - prefix &&
         was[was.size() - 1 - suffix] == now[now.size() - 1 - suffix])
    ++suffix;
  const std::vector<std::uint16_t> removed(was.begin() + static_cast<std::ptrdiff_t>(prefix),
                                           was.end() - static_cast<std::ptrdiff_t>(suffix));
  if (removeKey || removeSection) {
    Check(prefix + suffix == now.size(), "a removal only takes units away");
  } else {
    Check(std::find_if(removed.begin(), removed.end(), [](std::uint16_t u) { return u == '\r' || u == '\n'; }) ==
              removed.end(),
          "a write changes at most the text of one line");
  }

  const auto trim = [](std::string_view s) {
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
    return std::string(s);
  };
  const std::string trimmedSection = trim(section), trimmedKey = trim(key);
  const std::size_t boundAfter = textBound(after);
  // Names that make lines of their own kind: a line break, a '=' in the key, or a key that starts
  // like a comment or a section header. Writing those may change what later lines mean.
  // In a UTF-16 file, a name or value that is not well-formed UTF-8 is stored with U+FFFD in place
  // of its stray bytes, so it matches and reads back as that.
  const bool plainName = !HasLineBreak(section) && !HasLineBreak(key) && key.find('=') == std::string::npos &&
                         (trimmedKey.empty() || (trimmedKey[0] != ';' && trimmedKey[0] != '[')) &&
                         (!utf16 || (IsUtf8(section) && IsUtf8(key)));
  const bool plainWrite =
      plainName && (removeKey || removeSection || (!HasLineBreak(value) && (!utf16 || IsUtf8(value))));

  // Every other value reads as before. A removal may uncover a later key or section of that name.
  if (plainWrite) {
    for (const Entry& e : before) {
      if (SameName(e.section, trimmedSection) && (removeSection || SameName(e.key, trimmedKey))) continue;
      Check(ReadWhole(e.section.c_str(), e.key.c_str(), boundAfter) == e.value, "other values read as before");
    }
  }

  // A plain value reads back exactly as written.
  const bool quoted = value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0];
  if (!removeKey && !removeSection && plainWrite && Trimmed(value) && !quoted)
    Check(ReadWhole(section.c_str(), key.c_str(), boundAfter) == value, "a plain value reads back as written");

  // A removal takes away exactly one key or section of that name, where there was one.
  if (removeKey && plainName) {
    const auto count = [&](const std::string& list) {
      const std::vector<std::string> names = Names(list);
      return std::count_if(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, trimmedKey); });
    };
    const auto had = count(keys);
    Check(count(ReadWhole(section.c_str(), nullptr, boundAfter)) == std::max<decltype(had)>(had - 1, 0),
          "removing a key takes away one key of that name");
  }
  if (removeSection && plainName) {
    const auto count = [&](const std::string& list) {
      const std::vector<std::string> names = Names(list);
      return std::count_if(names.begin(), names.end(),
                           [&](const std::string& n) { return SameName(n, trimmedSection); });
    };
    const auto had = count(sections);
    Check(count(ReadWhole(nullptr, nullptr, boundAfter)) == std::max<decltype(had)>(had - 1, 0),
          "removing a section takes away one section of that name");
  }
  return 0;
}
