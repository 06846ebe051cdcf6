// Fuzzes the profile-string reader and writer with any file bytes and any section, key and value.
// Every read goes into a heap buffer of exactly the size it is given, so that AddressSanitizer
// stops the run at a byte written past it. The rules checked: a read is cut to its buffer as
// documented and agrees with a larger read; a write changes the file in one place only, every
// other key reads as before, and a plain value reads back as written.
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
    const std::size_t end = list.find('\0', at);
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

  // Nothing read can be longer than the file, or than the default.
  const std::size_t bound = file.size() + 16;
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

  // One place changed: the bytes before it and after it are the file's own.
  std::size_t prefix = 0;
  while (prefix < file.size() && prefix < after.size() && file[prefix] == after[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < file.size() - prefix && suffix < after.size() - prefix &&
         file[file.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  const std::string_view removed = std::string_view(file).substr(prefix, file.size() - prefix - suffix);
  if (removeKey || removeSection) {
    Check(prefix + suffix == after.size(), "a removal only takes bytes away");
  } else {
    Check(!HasLineBreak(removed), "a write changes at most the text of one line");
  }

  const auto trim = [](std::string_view s) {
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
    return std::string(s);
  };
  const std::string trimmedSection = trim(section), trimmedKey = trim(key);
  const std::size_t boundAfter = after.size() + 16;
  // Names that make lines of their own kind: a line break, a '=' in the key, or a key that starts
  // like a comment or a section header. Writing those may change what later lines mean.
  const bool plainName = !HasLineBreak(section) && !HasLineBreak(key) && key.find('=') == std::string::npos &&
                         (trimmedKey.empty() || (trimmedKey[0] != ';' && trimmedKey[0] != '['));
  const bool plainWrite = plainName && (removeKey || removeSection || !HasLineBreak(value));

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
