/*
 * Turns a profile file's bytes into UTF-8 text and back. Decode picks the encoding from the first
 * two bytes and, for UTF-16, joins surrogate pairs before writing each character as UTF-8. Encode
 * reads characters back and splits large ones into pairs; the caller must hand it the encoding and
 * tail that Decode returned. AsStored reads a text just as Encode does but writes UTF-8, so for
 * UTF-16 its result is what decoding the encoded text would give.
 */
#include "platform/win32/profile_encoding.h"

#include <cstdint>

namespace win32::profile {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The length follows from the value alone, unchecked: callers pass at most 0x10FFFF. U+20AC goes
// out as E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {  // a lone half of a pair, too
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The next character of UTF-8 text at `at`, moving past it: a lone half of a pair in its three-byte
// form counts as a character; a byte that starts no well-formed character is U+FFFD on its own.
char32_t NextCharacter(std::string_view text, std::size_t& at) {
  // Plain char may be signed; without the cast, bytes from 0x80 up would fail the range tests.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = 0;
  char32_t c = 0, least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  }
  // Only the lead byte is consumed, so a text ending in E2 82 gives two U+FFFD.
  if (length == 0 || at + length > text.size()) {
    ++at;
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      // Stepping one byte keeps what follows: E2 41 42 reads as U+FFFD, A, B.
      ++at;
      return kReplacement;
    }
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  if (c < least || c > 0x10FFFF) {  // an overlong form, or beyond Unicode
    ++at;
    return kReplacement;
  }
  at += length;
  return c;
}

// The unit must fit in 16 bits. Any encoding but Utf16Le is written high byte first, so callers
// deal with Ansi beforehand.
void AppendUnit(std::string& out, char32_t unit, Encoding encoding) {
  const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
  if (encoding == Encoding::Utf16Le) {
    out += low;
    out += high;
  } else {
    out += high;
    out += low;
  }
}

}  // namespace

FileText Decode(std::string bytes) {
  FileText file;
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    file.encoding = Encoding::Utf16Le;
  } else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    file.encoding = Encoding::Utf16Be;
  } else {
    file.text = std::move(bytes);
    return file;
  }
  const bool little = file.encoding == Encoding::Utf16Le;
  // The mark guarantees two bytes, so the subtraction cannot wrap. Seven bytes make two units and
  // leave the last for the tail.
  const std::size_t units = (bytes.size() - 2) / 2;
  const auto unit = [&](std::size_t i) -> char32_t {
    const auto first = static_cast<std::uint8_t>(bytes[2 + 2 * i]);
    const auto second = static_cast<std::uint8_t>(bytes[3 + 2 * i]);
    return little ? (second << 8 | first) : (first << 8 | second);
  };
  file.text.reserve(units * 3 / 2);
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    if (IsHigh(u) && i + 1 < units && IsLow(unit(i + 1))) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      AppendUtf8(file.text, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else {
      AppendUtf8(file.text, u);
    }
  }
  file.tail = bytes.substr(2 + 2 * units);
  return file;
}

std::string Encode(Encoding encoding, std::string_view text, std::string_view tail) {
  if (encoding == Encoding::Ansi) return std::string(text);
  std::string bytes;
  // Each byte of text yields at most one two-byte unit, so this room suffices.
  bytes.reserve(2 + text.size() * 2 + tail.size());
  AppendUnit(bytes, 0xFEFF, encoding);
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = NextCharacter(text, at);
    if (c >= 0x10000) {
      AppendUnit(bytes, 0xD800 + ((c - 0x10000) >> 10), encoding);
      AppendUnit(bytes, 0xDC00 + ((c - 0x10000) & 0x3FF), encoding);
    } else {
      AppendUnit(bytes, c, encoding);
    }
  }
  bytes.append(tail);
  return bytes;
}

std::string AsStored(Encoding encoding, std::string_view text) {
  if (encoding == Encoding::Ansi) return std::string(text);
  std::string stored;
  stored.reserve(text.size());
  // A pair written as two three-byte halves is one character once stored.
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = NextCharacter(text, at);
    // The look-ahead moves its own position; unless a low half follows, that character is read
    // again on the next round.
    std::size_t next = at;
    if (IsHigh(c) && next < text.size()) {
      const char32_t low = NextCharacter(text, next);
      if (IsLow(low)) {
        AppendUtf8(stored, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        at = next;
        continue;
      }
    }
    AppendUtf8(stored, c);
  }
  return stored;
}

}  // namespace win32::profile
