// How the bytes of an initialisation file become the text that the profile calls read and edit, and
// back. Internal to kernel32.cpp.
//
// The old platform's rules: a file that starts with a UTF-16 byte-order mark (FF FE, or FE FF for
// the big-endian order) is a Unicode file, read and written in UTF-16 in its own byte order; any
// other file is ANSI, its bytes passing unchanged. The callers' texts are those of the program,
// UTF-8 here, so the text of a Unicode file is given and taken as UTF-8.
//
// A Unicode file's text is its units after the mark, in UTF-8, where a unit that is half of no pair
// takes the three bytes of its code point (as in WTF-8); an odd last byte stays aside. Encoding
// that text again gives back the file's every byte, so that an edit changes nothing else.
#pragma once

#include <string>
#include <string_view>

namespace win32::profile {

enum class Encoding { Ansi, Utf16Le, Utf16Be };

struct FileText {
  Encoding encoding = Encoding::Ansi;
  std::string text;  // ANSI: the file's bytes; Unicode: its units after the mark, as UTF-8
  std::string tail;  // Unicode: an odd last byte, which is no unit; empty otherwise
};

FileText Decode(std::string bytes);

// The file's bytes for the text, with the mark and the tail of a Unicode file.
std::string Encode(Encoding encoding, std::string_view text, std::string_view tail);

// A caller's text as the file would hold it, so that it matches what a write of it leaves: for a
// Unicode file each byte that is no part of a UTF-8 character becomes U+FFFD; ANSI: unchanged.
std::string AsStored(Encoding encoding, std::string_view text);

}  // namespace win32::profile
