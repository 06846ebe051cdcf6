// The host's files on Windows: CreateFileW/ReadFile/WriteFile, FlushFileBuffers and MoveFileExW,
// with the UTF-8 paths of the program turned into UTF-16 for the wide calls. This file includes
// <windows.h>, so it must not include the win32 stand-ins, whose names the header takes.
#include "platform/host/windows_api.h"

#include <algorithm>
#include <random>

#include "platform/host/file.h"

namespace host {
namespace {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  }
  return utf8;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string NameOf(const std::string& path) {
  const std::size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The folder with a separator after it, ready for a name; empty for the current folder.
std::string FolderPrefix(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (folder.empty() || IsSeparator(folder.back())) return folder;
  return folder + kPathSeparator;
}

// The temporaries' names: a dot, the file's name (cut so that the whole stays a short name), a dot
// and six letters or digits, as on POSIX systems.
std::string TemporaryStem(const std::string& path) { return "." + NameOf(path).substr(0, 200) + "."; }

bool IsTemporaryTail(std::string_view tail) {
  if (tail.size() != 6) return false;
  for (const char c : tail) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::string RandomTail(std::mt19937& random) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::string tail(6, 'X');
  for (char& c : tail) c = kAlphabet[pick(random)];
  return tail;
}

// FILETIME counts 100-nanosecond steps from 1601-01-01 UTC.
FileTime FromFileTime(const FILETIME& t) {
  const std::int64_t steps = (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return (steps - 116'444'736'000'000'000) * 100;
}

// The attributes that a rewritten file keeps.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

std::optional<FileBytes> ReadWholeFile(const std::string& path) {
  FileBytes content;
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE file =
      ::CreateFileW(Wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return content;
    return std::nullopt;  // a folder (refused without backup semantics), no permission, a locked file
  }
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (ok) {
    content.mode = info.dwFileAttributes & kKeptAttributes;
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    content.bytes.resize(static_cast<std::size_t>(size) + 1);
    std::size_t used = 0;
    for (;;) {
      if (used == content.bytes.size()) content.bytes.resize(content.bytes.size() * 2);  // the file grew
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.bytes.size() - used, 1u << 30));
      DWORD got = 0;
      if (!::ReadFile(file, content.bytes.data() + used, want, &got, nullptr)) {
        ok = false;
        break;
      }
      if (got == 0) break;
      used += got;
    }
    content.bytes.resize(used);
  }
  ::CloseHandle(file);
  if (!ok) return std::nullopt;
  return content;
}

// A symbolic link is followed by opening what it names and asking for that file's own path. A link
// to a missing file cannot be followed so: the write then replaces the link.
std::string FileToWrite(const std::string& path) {
  const HANDLE file = ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_CANT_RESOLVE_FILENAME ? std::string() : path;
  std::wstring final(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  if (n >= final.size()) {
    final.resize(n);
    n = ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  }
  ::CloseHandle(file);
  if (n == 0 || n >= final.size()) return path;
  final.resize(n);
  return Utf8(final);
}

bool ReplaceWholeFile(const std::string& path, std::string_view bytes, std::optional<unsigned> mode) {
  const std::string stem = FolderPrefix(path) + TemporaryStem(path);
  const DWORD attributes = mode && *mode != 0 ? static_cast<DWORD>(*mode) : FILE_ATTRIBUTE_NORMAL;
  std::mt19937 random(std::random_device{}());
  std::wstring temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = Wide(stem + RandomTail(random));
    file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(file, bytes) && ::FlushFileBuffers(file);
  ok = ::CloseHandle(file) && ok;
  ok = ok && ::MoveFileExW(temp.c_str(), Wide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    ::DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

std::vector<Temporary> TemporariesOf(const std::string& path) {
  std::vector<Temporary> found;
  const std::string folder = FolderPrefix(path);
  const std::string stem = TemporaryStem(path);
  WIN32_FIND_DATAW data{};
  const HANDLE search = ::FindFirstFileExW(Wide(folder + stem + "*").c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    const std::string name = Utf8(data.cFileName);
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !name.starts_with(stem) ||
        !IsTemporaryTail(std::string_view(name).substr(stem.size()))) {
      continue;
    }
    found.push_back({folder + name, FromFileTime(data.ftLastWriteTime)});
  } while (::FindNextFileW(search, &data));
  ::FindClose(search);
  return found;
}

bool RemoveFile(const std::string& path) { return ::DeleteFileW(Wide(path).c_str()) != 0; }

std::optional<FileTime> ProcessStartTime() {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return std::nullopt;
  return FromFileTime(created);
}

std::string FolderOf(const std::string& path) {
  const std::size_t at = path.find_last_of("\\/");
  if (at == std::string::npos) return {};
  if (at == 0 || (at == 2 && path[1] == ':')) return path.substr(0, at + 1);  // "\" or "C:\"
  return path.substr(0, at);
}

// Windows has no access(): a folder is writable when a file can be made in it. The probe is
// deleted when its handle closes.
bool IsWritableFolder(const std::string& folder) {
  const DWORD attributes = ::GetFileAttributesW(Wide(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  const std::string prefix = IsSeparator(folder.back()) ? folder : folder + kPathSeparator;
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const HANDLE probe = ::CreateFileW(Wide(prefix + ".probe." + RandomTail(random)).c_str(), GENERIC_WRITE, 0,
                                       nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                       nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      ::CloseHandle(probe);
      return true;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

// Each folder on the way is made when missing; a drive ("C:") or a share ("\\server\share") on the
// way refuses, which does no harm.
bool MakeFolders(const std::string& folder) {
  for (std::size_t at = folder.find_first_of("\\/", 1); at != std::string::npos;
       at = folder.find_first_of("\\/", at + 1)) {
    ::CreateDirectoryW(Wide(folder.substr(0, at)).c_str(), nullptr);
  }
  ::CreateDirectoryW(Wide(folder).c_str(), nullptr);
  const DWORD attributes = ::GetFileAttributesW(Wide(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string UserConfigFolder() {
  const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(L"APPDATA", value.data(), n);
  if (got == 0 || got >= n) return {};
  value.resize(got);
  return Utf8(value);
}

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return Utf8(path);
    }
    path.resize(path.size() * 2);  // cut short: try again with more room
  }
}

}  // namespace host
