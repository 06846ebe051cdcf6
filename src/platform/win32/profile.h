// How an initialisation file is read: a reader that walks the file's lines one at a time and says
// what each line is. Internal to kernel32.cpp; it works on the file's text (the bytes of an ANSI
// file, the UTF-8 form of a UTF-16 one: profile_encoding.h) and never touches a file.
//
// The rules, those of the old platform's profile calls:
// - A line ends at CR LF, LF or a lone CR; the last line may lack an ending.
// - A UTF-8 byte-order mark at the start of the file is skipped.
// - A NUL byte ends the line's text: whatever follows it up to the line's end is ignored.
// - Blanks are spaces and tabs. A line whose first non-blank character is ';' is a comment.
// - "[name]" starts a section: the name lies between the '[' and the last ']' of the line, trimmed.
//   A '[' without a ']' makes no section header.
// - "key=value" (the first '=') is a key line; key and value are trimmed of blanks.
// - Any other line is neither: it is ignored for lookup but kept when the file is rewritten.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace win32::profile {

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

constexpr std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Section names and keys match without regard to ASCII case; other bytes must be equal.
constexpr bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A value loses one pair of matching enclosing quotes ('' or ""), nothing more.
constexpr std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

constexpr std::size_t BomLength(std::string_view file) {
  return file.substr(0, 3) == std::string_view("\xEF\xBB\xBF", 3) ? 3 : 0;
}

// The newline the file already uses (its first line ending), so that added lines match it; CR LF,
// as in an ordinary Windows file, when it has none.
constexpr std::string_view Newline(std::string_view file) {
  const std::size_t at = file.find_first_of("\r\n");
  if (at == std::string_view::npos) return "\r\n";
  if (file[at] == '\n') return "\n";
  return at + 1 < file.size() && file[at + 1] == '\n' ? "\r\n" : "\r";
}

enum class LineKind { Blank, Comment, Section, Key, Other };

struct Line {
  std::size_t begin = 0;    // offset of the line's first byte
  std::size_t textEnd = 0;  // offset of its ending (or of the file's end)
  std::size_t end = 0;      // offset just past its ending
  LineKind kind = LineKind::Blank;
  std::string_view name;   // Section: the section's name; Key: the key; both trimmed
  std::string_view value;  // Key: the value, trimmed, quotes still on

  bool HasEnding() const { return end > textEnd; }
};

class LineReader {
 public:
  explicit LineReader(std::string_view file) : file_(file), pos_(BomLength(file)) {}

  // Reads the next line; false at the end of the file. Each byte is looked at a bounded number of
  // times, so a large file costs time in proportion to its size.
  bool Next(Line& line) {
    if (pos_ >= file_.size()) return false;
    line = Line{};
    line.begin = pos_;
    const std::size_t stop = std::min(Find('\r', nextCr_), Find('\n', nextLf_));
    line.textEnd = stop;
    line.end = stop;
    if (stop < file_.size()) {
      line.end = stop + ((file_[stop] == '\r' && stop + 1 < file_.size() && file_[stop + 1] == '\n') ? 2 : 1);
    }
    pos_ = line.end;
    if (stop > line.begin) Classify(file_.substr(line.begin, stop - line.begin), line);
    return true;
  }

 private:
  // The next c at or after pos_ (the file's size when there is none). The answer is kept until the
  // reader passes it, so that no stretch of the file is searched twice for the same byte.
  std::size_t Find(char c, std::size_t& cached) {
    if (cached < pos_ || cached == kUnknown) {
      const void* hit = std::memchr(file_.data() + pos_, c, file_.size() - pos_);
      cached = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - file_.data()) : file_.size();
    }
    return cached;
  }

  static void Classify(std::string_view text, Line& line) {
    text = Trim(text.substr(0, text.find('\0')));  // a NUL ends the line's text
    if (text.empty()) return;
    if (text.front() == ';') {
      line.kind = LineKind::Comment;
      return;
    }
    if (text.front() == '[') {
      const std::size_t close = text.rfind(']');
      if (close != std::string_view::npos && close > 0) {
        line.kind = LineKind::Section;
        line.name = Trim(text.substr(1, close - 1));
        return;
      }
    }
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
      line.kind = LineKind::Other;
      return;
    }
    line.kind = LineKind::Key;
    line.name = Trim(text.substr(0, eq));
    line.value = Trim(text.substr(eq + 1));
  }

  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
  std::string_view file_;
  std::size_t pos_;
  std::size_t nextCr_ = kUnknown;
  std::size_t nextLf_ = kUnknown;
};

}  // namespace win32::profile
