// The host's files and folders, as the settings file needs them: whole files read and replaced,
// the temporaries that a replacement leaves when it is cut short, and the folders the file lives in.
// One implementation for POSIX systems (file_posix.cpp) and one for Windows (file_windows.cpp);
// paths are UTF-8 on both. Nothing here knows what the bytes mean.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The separator this host puts between folders (Windows also takes '/').
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// A point in time as file times are kept: nanoseconds since 1970-01-01 00:00 UTC.
using FileTime = std::int64_t;

// --- Whole files -------------------------------------------------------------------------------

struct FileBytes {
  std::string bytes;
  // What the rewritten file keeps: POSIX permission bits, Windows attributes; none for a missing
  // file, whose first write gives it the host's default.
  std::optional<unsigned> mode;
};

// Reads a whole regular file. A missing file (or folder on the way) gives no bytes, as an empty
// file does; anything else that cannot be read (a folder, a device, a FIFO, no permission)
// gives nullopt. Opening never waits (a FIFO is refused, not opened for reading).
std::optional<FileBytes> ReadWholeFile(const std::string& path);

// The file that a write of `path` changes: symbolic links followed to the file they name (to the
// file to create, for a dangling link), so that the link is kept. Empty when the links loop. On
// Windows a link to a missing file is not followed (the write replaces the link).
std::string FileToWrite(const std::string& path);

// Writes `bytes` to a new temporary file beside `path` (named as TemporariesOf says), makes it
// last, and renames it over `path`, so that `path` always holds either its old or its whole new
// content. `mode` is the FileBytes::mode to give it (none: the host's default for a new file). On
// failure the temporary file is removed and `path` is untouched. A kill can leave the temporary.
bool ReplaceWholeFile(const std::string& path, std::string_view bytes, std::optional<unsigned> mode);

// --- Temporaries left by replacements that were cut short ----------------------------------------

struct Temporary {
  std::string path;
  FileTime modified = 0;
};

// The regular files beside `path` whose names follow the pattern of ReplaceWholeFile's temporaries
// for it: a dot, the file's name, a dot and six letters or digits (".quillomby.ini.Ab12Cd").
std::vector<Temporary> TemporariesOf(const std::string& path);

// Removes one file; false when it cannot.
bool RemoveFile(const std::string& path);

// When this process started, as the times of files count (on Linux rounded up to the kernel's
// tick, so that every file made before the start is older); nullopt when the host does not say.
std::optional<FileTime> ProcessStartTime();

// --- Folders -----------------------------------------------------------------------------------

// The folder part of a path, without its last separator; empty when the path names none.
std::string FolderOf(const std::string& path);

// True when `folder` is a folder that this process may create files in.
bool IsWritableFolder(const std::string& folder);

// Creates `folder` and any missing parents, each readable only by the user; folders that exist are
// left as they are. True when the folder exists afterwards.
bool MakeFolders(const std::string& folder);

// The user's own folder for the configuration of programs: $XDG_CONFIG_HOME when it is an
// absolute path, else $HOME/.config (the home folder from the password database when HOME is not
// set) on POSIX systems; %APPDATA% on Windows. Empty when the host names none.
std::string UserConfigFolder();

// The full path of this process's executable, in the host's own separators; empty when the host
// does not say.
std::string ExecutablePath();

}  // namespace host
