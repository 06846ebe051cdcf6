// Stand-ins for the initialisation-file calls the program makes, with their old names and
// argument order. The file is an ordinary Windows INI file of [sections] and key=value lines.
#pragma once

#include "platform/win32/types.h"

namespace win32 {

// GetPrivateProfileStringA: copies the value of lpKeyName in section lpAppName of the file into
// lpReturnedString, cut to nSize - 1 bytes and ended by a NUL, and returns the number of bytes
// copied (nSize 0 copies nothing and returns 0). Sections and keys match without regard to ASCII
// case, the first section and the first key of a name count; the value is trimmed of blanks and of
// one pair of enclosing quotes. A missing or unreadable file, section or key copies lpDefault (an
// empty text when it is null) without its trailing spaces. With lpKeyName null it copies every key
// of the section, and with lpAppName null every section name, each ended by a NUL, the list ended
// by a second NUL; a list that does not fit is cut and the result is nSize - 2. The file name may
// use '\' or '/' between folders. Bytes pass unchanged (the ANSI code page: no conversion), but
// for a UTF-16 file (one with its byte-order mark), whose text is given and taken as UTF-8.
DWORD GetPrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpDefault,
                               char* lpReturnedString, DWORD nSize, const char* lpFileName);

// WritePrivateProfileStringA: sets lpKeyName in section lpAppName to lpString, creating the file
// and the section when needed, changing only the value of a key that is there (its stored spelling
// stays) and keeping every other byte of the file, in UTF-16 for a UTF-16 file; added lines use the
// file's own newline (CR LF in a new file). A null lpString removes the key; a null lpKeyName
// removes the whole section. The new file is written beside the old one and renamed over it, so the
// file is always either the old or the new content; the temporaries that a kill leaves are removed
// by the next write of a later process. A symbolic link is written through to its file. Returns
// FALSE when the file cannot be read or written, and leaves it untouched then.
BOOL WritePrivateProfileStringA(const char* lpAppName, const char* lpKeyName, const char* lpString,
                                const char* lpFileName);

}  // namespace win32
