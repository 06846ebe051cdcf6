// The initialisation-file calls, GetPrivateProfileStringA and WritePrivateProfileStringA, over small
// fixture files in a fresh temporary folder per test.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/kernel32.h"
#include "utf16_bytes.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using win32::DWORD;
using win32::GetPrivateProfileStringA;
using win32::WritePrivateProfileStringA;
using qtest::Be;
using qtest::Le;

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::MakeTempFolder("qb_profile");
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name = "Quillomby.ini") const { return (dir_ / name).string(); }

  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
  }
  static std::optional<std::string> Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  // The names in the folder, to see that no temporary file is left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A read through the program's own buffer rule: 512 bytes, size 511, text before the first NUL.
  std::string Read(const char* section, const char* key, const std::string& path, DWORD* count = nullptr) {
    std::string buffer(512, ' ');
    const DWORD n = GetPrivateProfileStringA(section, key, nullptr, buffer.data(), 511, path.c_str());
    if (count) *count = n;
    return buffer.substr(0, buffer.find('\0'));
  }

  fs::path dir_;
};

// --- Reading one value ---------------------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string file;
  const char* section;
  const char* key;
  const char* fallback;
  DWORD size;
  std::string expected;  // the bytes before the ending NUL
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }  // the row name in test listings

const std::string k600 = [] {
  std::string s;
  for (int i = 0; i < 600; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}();

const ReadCase kReadCases[] = {
    {"Plain", "[DATA]\r\nCOUNT=2\r\n", "DATA", "COUNT", "d", 64, "2"},
    {"SectionCaseIgnored", "[data]\r\ncount=2\r\n", "DATA", "COUNT", "d", 64, "2"},
    {"MixedCaseIgnored", "[DaTa]\ncOuNt=3\n", "dAtA", "CoUnT", "d", 64, "3"},
    {"NonAsciiNamesExact", "[\xC3\xA9]\nK=1\n", "\xC3\x89", "K", "d", 64, "d"},
    {"BlanksAroundNames", "  [  DATA  ]  \n  COUNT  =  4  \n", "DATA", "COUNT", "d", 64, "4"},
    {"ArgumentsTrimmed", "[DATA]\nCOUNT=4\n", " DATA\t", "\tCOUNT ", "d", 64, "4"},
    {"TabsTrimmed", "[DATA]\n\tCOUNT\t=\t5\t\n", "DATA", "COUNT", "d", 64, "5"},
    {"InnerBlanksKept", "[DATA]\nK= a  b \n", "DATA", "K", "d", 64, "a  b"},
    {"DoubleQuotes", "[DATA]\nK=\"  a b  \"\n", "DATA", "K", "d", 64, "  a b  "},
    {"SingleQuotes", "[DATA]\nK= 'x' \n", "DATA", "K", "d", 64, "x"},
    {"QuotesNotMatching", "[DATA]\nK=\"x'\n", "DATA", "K", "d", 64, "\"x'"},
    {"LoneQuote", "[DATA]\nK=\"\n", "DATA", "K", "d", 64, "\""},
    {"OnlyOnePairOfQuotes", "[DATA]\nK=\"\"x\"\"\n", "DATA", "K", "d", 64, "\"x\""},
    {"EmptyQuotes", "[DATA]\nK=\"\"\n", "DATA", "K", "d", 64, ""},
    {"EmptyValueIsNoDefault", "[DATA]\nK=\n", "DATA", "K", "d", 64, ""},
    {"BlankValue", "[DATA]\nK=  \t \n", "DATA", "K", "d", 64, ""},
    {"EqualsInValue", "[DATA]\nK=a=b\n", "DATA", "K", "d", 64, "a=b"},
    {"FirstSectionCounts", "[DATA]\nK=1\n[data]\nK=2\n", "DATA", "K", "d", 64, "1"},
    {"LaterSectionNotSearched", "[DATA]\nA=1\n[DATA]\nK=2\n", "DATA", "K", "d", 64, "d"},
    {"FirstKeyCounts", "[DATA]\nK=1\nk=2\n", "DATA", "K", "d", 64, "1"},
    {"CommentSkipped", "[DATA]\n;K=1\nK=2\n", "DATA", "K", "d", 64, "2"},
    {"IndentedComment", "[DATA]\n  ;K=1\n", "DATA", "K", "d", 64, "d"},
    {"LineWithoutEquals", "[DATA]\nK\nK=3\n", "DATA", "K", "d", 64, "3"},
    {"KeyBeforeAnySection", "K=1\n[DATA]\n", "DATA", "K", "d", 64, "d"},
    {"KeyOfAnotherSection", "[OTHER]\nK=1\n[DATA]\nX=2\n", "DATA", "K", "d", 64, "d"},
    {"HeaderWithComment", "[DATA] ; note\nK=1\n", "DATA", "K", "d", 64, "1"},
    {"UnclosedHeader", "[DATA\nK=1\n", "DATA", "K", "d", 64, "d"},
    {"EmptySectionName", "[]\nK=1\n", "", "K", "d", 64, "1"},
    {"Crlf", "[A]\r\nX=0\r\n[DATA]\r\nK=2\r\n", "DATA", "K", "d", 64, "2"},
    {"Lf", "[A]\nX=0\n[DATA]\nK=2\n", "DATA", "K", "d", 64, "2"},
    {"CrOnly", "[A]\rX=0\r[DATA]\rK=2\r", "DATA", "K", "d", 64, "2"},
    {"MixedEndings", "[DATA]\r\nA=1\nK=2\rB=3\r\n", "DATA", "B", "d", 64, "3"},
    {"MixedEndingsMiddle", "[DATA]\r\nA=1\nK=2\rB=3\r\n", "DATA", "K", "d", 64, "2"},
    {"CrCrIsTwoLines", "[DATA]\r\rK=2\r\r", "DATA", "K", "d", 64, "2"},
    {"Bom", "\xEF\xBB\xBF[DATA]\r\nK=1\r\n", "DATA", "K", "d", 64, "1"},
    {"BomOnlyAtStart", "[A]\n\xEF\xBB\xBF[DATA]\nK=1\n", "DATA", "K", "d", 64, "d"},
    {"NoFinalNewline", "[DATA]\r\nK=7", "DATA", "K", "d", 64, "7"},
    {"NulEndsLineText", "[DATA]\nK=ab\0cd\nL=2\n"s, "DATA", "K", "d", 64, "ab"},
    {"AfterNulLineGoesOn", "[DATA]\nK=ab\0cd\nL=2\n"s, "DATA", "L", "d", 64, "2"},
    {"NulInHeader", "[DA\0TA]\nK=1\n"s, "DATA", "K", "d", 64, "d"},
    {"NulLinesBefore", "\0\0\0\n\0[X]\n[DATA]\nK=1\n"s, "DATA", "K", "d", 64, "1"},
    {"HighBytesPassThrough", "[DATA]\nK=\xFF\xFE\x80\x81\n", "DATA", "K", "d", 64, "\xFF\xFE\x80\x81"},
    {"Cut600To510", "[DATA]\r\nK=" + k600 + "\r\n", "DATA", "K", "d", 511, k600.substr(0, 510)},
    {"CutToSizeMinusOne", "[DATA]\nK=abc\n", "DATA", "K", "d", 3, "ab"},
    {"ExactFit", "[DATA]\nK=abc\n", "DATA", "K", "d", 4, "abc"},
    {"SizeOne", "[DATA]\nK=abc\n", "DATA", "K", "d", 1, ""},
    {"MissingSection", "[OTHER]\nK=1\n", "DATA", "K", "dflt", 64, "dflt"},
    {"MissingKey", "[DATA]\nX=1\n", "DATA", "K", "dflt", 64, "dflt"},
    {"NullDefault", "[DATA]\nX=1\n", "DATA", "K", nullptr, 64, ""},
    {"DefaultCut", "", "DATA", "K", "abcdef", 4, "abc"},
    {"DefaultTrailingSpacesDropped", "", "DATA", "K", " ab  ", 64, " ab"},
    {"EmptyFile", "", "DATA", "K", "d", 64, "d"},
    {"Utf16Le", Le(u"\uFEFF[DATA]\r\nCOUNT=2\r\n"), "DATA", "COUNT", "d", 64, "2"},
    {"Utf16Be", Be(u"\uFEFF[DATA]\r\nCOUNT=2\r\n"), "DATA", "COUNT", "d", 64, "2"},
    {"Utf16CaseAndBlanks", Le(u"\uFEFF; \u8A2D\u5B9A\n [data] \n count = ' 3 ' \n"), "DATA", "COUNT", "d", 64, " 3 "},
    {"Utf16ValueAsUtf8", Le(u"\uFEFF[DATA]\r\nK=\u8272\U0001F600\r\n"), "DATA", "K", "d", 64,
     "\xE8\x89\xB2\xF0\x9F\x98\x80"},
    {"Utf16NamesAsUtf8", Le(u"\uFEFF[\u8A2D\u5B9A]\r\n\u8272=1\r\n"), "\xE8\xA8\xAD\xE5\xAE\x9A",
     "\xE8\x89\xB2", "d", 64, "1"},
    {"Utf16LoneHalfOfPair", Le(u"\uFEFF[DATA]\nK=a\xD800\n"), "DATA", "K", "d", 64, "a\xED\xA0\x80"},
    {"Utf16BadUtf8NameIsReplacementCharacter", Le(u"\uFEFF[\uFFFD]\nK=1\n"), "\xFF", "K", "d", 64, "1"},
    {"Utf16CutInBytes", Le(u"\uFEFF[DATA]\nK=\u8272\u8272\n"), "DATA", "K", "d", 5, "\xE8\x89\xB2\xE8"},
    {"Utf16NulEndsLineText", Le(u"\uFEFF[DATA]\nK=ab\0cd\nL=2\n"s), "DATA", "K", "d", 64, "ab"},
    {"Utf16OddLastByte", Le(u"\uFEFF[DATA]\r\nK=1") + "\x41", "DATA", "K", "d", 64, "1"},
    {"Utf16MarkOnly", "\xFF\xFE", "DATA", "K", "d", 64, "d"},
    {"Utf16WithoutMarkIsAnsi", Le(u"[DATA]\r\nK=1\r\n"), "DATA", "K", "d", 64, "d"},
};

class ProfileRead : public ProfileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ProfileRead, CopiesValueOrDefault) {
  const ReadCase& c = GetParam();
  Put(Path(), c.file);
  std::string buffer(1024, '#');
  const DWORD n = GetPrivateProfileStringA(c.section, c.key, c.fallback, buffer.data(), c.size, Path().c_str());
  EXPECT_EQ(n, c.expected.size());
  EXPECT_EQ(buffer.substr(0, n), c.expected);
  EXPECT_EQ(buffer[n], '\0');
  EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer";
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, ProgramReadOf600BytesGivesFirst510) {
  Put(Path(), "[DATA]\r\nCOUNT=" + k600 + "\r\n");
  DWORD n = 0;
  EXPECT_EQ(Read("DATA", "COUNT", Path(), &n), k600.substr(0, 510));
  EXPECT_EQ(n, 510u);
}

TEST_F(ProfileTest, MissingFileGivesDefault) {
  char buffer[16];
  EXPECT_EQ(GetPrivateProfileStringA("DATA", "COUNT", "dflt", buffer, 16, Path("none.ini").c_str()), 4u);
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_EQ(Read("DATA", "COUNT", Path("none.ini")), "");
  EXPECT_EQ(Names(), std::vector<std::string>{}) << "a read creates no file";
}

TEST_F(ProfileTest, NotAFileGivesDefault) {
#ifdef _WIN32
  // Windows has no FIFO in the file system; its device is NUL.
  for (const std::string& path : {dir_.string(), Path("none/x.ini"), "NUL"s}) {
#else
  ASSERT_EQ(::mkfifo(Path("fifo.ini").c_str(), 0644), 0);
  for (const std::string& path : {dir_.string(), Path("fifo.ini"), Path("none/x.ini"), "/dev/zero"s}) {
#endif
    char buffer[16];
    EXPECT_EQ(GetPrivateProfileStringA("DATA", "COUNT", "dflt", buffer, 16, path.c_str()), 4u) << path;
    EXPECT_STREQ(buffer, "dflt") << path;
  }
}

TEST_F(ProfileTest, SizeZeroCopiesNothing) {
  Put(Path(), "[DATA]\nK=1\n");
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(GetPrivateProfileStringA("DATA", "K", "d", buffer, 0, Path().c_str()), 0u);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(GetPrivateProfileStringA("DATA", nullptr, "d", buffer, 0, Path().c_str()), 0u);
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "d", buffer, 0, Path().c_str()), 0u);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(GetPrivateProfileStringA("DATA", "K", "d", nullptr, 10, Path().c_str()), 0u);
}

#ifdef _WIN32
// On Windows a backslash separates folders, as a slash does.
TEST_F(ProfileTest, BackslashSeparatesFolders) {
  fs::create_directory(dir_ / "app");
  Put((dir_ / "app" / "Quillomby.ini").string(), "[DATA]\r\nCOUNT=3\r\n");
  const std::string backslashed = dir_.string() + "/app\\Quillomby.ini";
  EXPECT_EQ(Read("DATA", "COUNT", backslashed), "3");
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", "1", backslashed.c_str()), 1);
  EXPECT_EQ(Get((dir_ / "app" / "Quillomby.ini").string()), "[DATA]\r\nCOUNT=1\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"app"});
}
#else
TEST_F(ProfileTest, BackslashIsPartOfTheFileName) {
  fs::create_directory(dir_ / "app");
  Put((dir_ / "app" / "Quillomby.ini").string(), "[DATA]\r\nCOUNT=3\r\n");
  const std::string backslashed = dir_.string() + "/app\\Quillomby.ini";
  EXPECT_EQ(Read("DATA", "COUNT", backslashed), "");
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", "1", backslashed.c_str()), 1);
  EXPECT_TRUE(fs::exists(dir_ / "app\\Quillomby.ini"));
  EXPECT_EQ(Get((dir_ / "app" / "Quillomby.ini").string()), "[DATA]\r\nCOUNT=3\r\n");
}
#endif

// --- Reading lists: key null gives the section's keys, section null every section's name -------

struct ListCase {
  const char* name;
  std::string file;
  const char* section;  // null: section names
  DWORD size;
  std::string expected;  // the bytes written, both ending NULs included
  DWORD count;
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }  // the row name in test listings

const ListCase kListCases[] = {
    {"Keys", "[DATA]\nA=1\n;c=1\nB=2\nnoeq\n=x\n[X]\nC=3\n", "data", 64, "A\0B\0\0"s, 4},
    {"KeysDuplicatesListed", "[DATA]\nA=1\na=2\n", "DATA", 64, "A\0a\0\0"s, 4},
    {"KeysEmptySection", "[DATA]\n[X]\nC=3\n", "DATA", 64, "\0\0"s, 0},
    {"KeysCutBetween", "[DATA]\nAB=1\nCD=2\n", "DATA", 4, "AB\0\0"s, 2},
    {"KeysCutInside", "[DATA]\nAB=1\nCDEF=2\n", "DATA", 6, "AB\0C\0\0"s, 4},
    {"KeysExactFit", "[DATA]\nAB=1\nCD=2\n", "DATA", 7, "AB\0CD\0\0"s, 6},
    {"KeysSizeTwo", "[DATA]\nAB=1\n", "DATA", 2, "\0\0"s, 0},
    {"KeysSizeOne", "[DATA]\nAB=1\n", "DATA", 1, "\0"s, 0},
    {"KeysMissingSectionGivesDefault", "[X]\nA=1\n", "DATA", 64, "dflt\0"s, 4},
    {"Sections", "\xEF\xBB\xBF[A]\r\n[B]\r\nx=1\r\n[]\r\n[A]\r\n", nullptr, 64, "A\0B\0A\0\0"s, 6},
    {"SectionsNone", "x=1\n", nullptr, 64, "\0\0"s, 0},
    {"SectionsCut", "[DATA]\n[OTHER]\n", nullptr, 9, "DATA\0OT\0\0"s, 7},
    {"SectionsUtf16", Le(u"\uFEFF[A]\r\n[\u8272]\r\nx=1\r\n"), nullptr, 64, "A\0\xE8\x89\xB2\0\0"s, 6},
    {"KeysUtf16", Be(u"\uFEFF[DATA]\nA=1\n\u8272=2\n"), "DATA", 64, "A\0\xE8\x89\xB2\0\0"s, 6},
};

class ProfileList : public ProfileTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ProfileList, ListsNames) {
  const ListCase& c = GetParam();
  Put(Path(), c.file);
  std::string buffer(128, '#');
  const DWORD n = GetPrivateProfileStringA(c.section, nullptr, "dflt", buffer.data(), c.size, Path().c_str());
  EXPECT_EQ(n, c.count);
  EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected);
  EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer";
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileList, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, SectionNamesOfMissingFileIsEmptyList) {
  char buffer[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "dflt", buffer, 8, Path("none.ini").c_str()), 0u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], '\0');
}

// --- Writing -------------------------------------------------------------------------------

struct WriteCase {
  const char* name;
  std::optional<std::string> before;  // nullopt: no file
  const char* section;
  const char* key;
  const char* value;
  std::optional<std::string> after;  // the whole file afterwards
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }  // the row name in test listings

const WriteCase kWriteCases[] = {
    {"NewFileIsCrlf", std::nullopt, "DATA", "COUNT", "2", "[DATA]\r\nCOUNT=2\r\n"},
    {"EmptyFile", "", "DATA", "COUNT", "2", "[DATA]\r\nCOUNT=2\r\n"},
    {"BomOnlyFile", "\xEF\xBB\xBF", "DATA", "COUNT", "2", "\xEF\xBB\xBF[DATA]\r\nCOUNT=2\r\n"},
    {"NewSectionAtEnd", "[A]\r\nX=1\r\n", "DATA", "COUNT", "2", "[A]\r\nX=1\r\n[DATA]\r\nCOUNT=2\r\n"},
    {"NewSectionAfterMissingNewline", "[A]\r\nX=1", "DATA", "COUNT", "2", "[A]\r\nX=1\r\n[DATA]\r\nCOUNT=2\r\n"},
    {"NewSectionLfFile", "[A]\nX=1\n", "DATA", "COUNT", "2", "[A]\nX=1\n[DATA]\nCOUNT=2\n"},
    {"NewSectionCrFile", "[A]\rX=1", "DATA", "COUNT", "2", "[A]\rX=1\r[DATA]\rCOUNT=2\r"},
    {"NewSectionNoNewlineYet", "junk", "DATA", "COUNT", "2", "junk\r\n[DATA]\r\nCOUNT=2\r\n"},
    {"NewSectionNameTrimmed", std::nullopt, " DATA\t", " COUNT ", " 2 ", "[DATA]\r\nCOUNT= 2 \r\n"},
    {"NewKeyAfterLastKey", "[DATA]\r\nA=1\r\n\r\n; next\r\n[B]\r\nC=3\r\n", "data", "COUNT", "2",
     "[DATA]\r\nA=1\r\nCOUNT=2\r\n\r\n; next\r\n[B]\r\nC=3\r\n"},
    {"NewKeyEmptySection", "[DATA]\r\n[B]\r\n", "DATA", "COUNT", "2", "[DATA]\r\nCOUNT=2\r\n[B]\r\n"},
    {"NewKeyLastLineUnended", "[DATA]\r\nA=1", "DATA", "COUNT", "2", "[DATA]\r\nA=1\r\nCOUNT=2\r\n"},
    {"NewKeyHeaderUnended", "[DATA]", "DATA", "COUNT", "2", "[DATA]\r\nCOUNT=2\r\n"},
    {"NewKeyLfFile", "[DATA]\nA=1\n", "DATA", "COUNT", "2", "[DATA]\nA=1\nCOUNT=2\n"},
    {"NewKeyInFirstOfDuplicateSections", "[DATA]\nA=1\n[DATA]\nB=1\n", "DATA", "COUNT", "2",
     "[DATA]\nA=1\nCOUNT=2\n[DATA]\nB=1\n"},
    {"ReplaceInPlace", "; top\r\n[A]\r\nCOUNT=9\r\n[data]\r\n  count = 1  \r\nFALL=0\r\n", "DATA", "COUNT", "2",
     "; top\r\n[A]\r\nCOUNT=9\r\n[data]\r\n  count = 2\r\nFALL=0\r\n"},
    {"ReplaceKeepsStoredSpelling", "[data]\r\ncount=1\r\n", "DATA", "COUNT", "2", "[data]\r\ncount=2\r\n"},
    {"ReplaceKeepsMixedSpelling", "[DaTa]\ncOuNt\t=1\n", "dAtA", " COUNT ", "3", "[DaTa]\ncOuNt\t=3\n"},
    {"ReplaceQuotedValue", "[DATA]\nCOUNT= \"1\" \n", "DATA", "COUNT", "2", "[DATA]\nCOUNT= 2\n"},
    {"ReplaceEmptyValue", "[DATA]\nCOUNT=\t\n", "DATA", "COUNT", "2", "[DATA]\nCOUNT=2\n"},
    {"SameValueTrailingBlanksDropped", "[DATA]\nCOUNT=2  \n", "DATA", "COUNT", "2", "[DATA]\nCOUNT=2\n"},
    {"NewKeyKeepsSectionSpelling", "[dAtA]\r\nA=1\r\n", "DATA", "COUNT", "2", "[dAtA]\r\nA=1\r\nCOUNT=2\r\n"},
    {"ReplaceKeepsLfAndNoFinalNewline", "[DATA]\nCOUNT=1\nFALL=0", "DATA", "COUNT", "2", "[DATA]\nCOUNT=2\nFALL=0"},
    {"ReplaceLastLineUnended", "[DATA]\r\nCOUNT=1", "DATA", "COUNT", "2", "[DATA]\r\nCOUNT=2"},
    {"ReplaceKeepsEveryOtherByte", "\xEF\xBB\xBF\x01\x02\0junk\r\n[DATA]\r\nCOUNT=1\r\n\xFF\xFE\0\r\n[Z]\nq\r"s,
     "DATA", "COUNT", "22", "\xEF\xBB\xBF\x01\x02\0junk\r\n[DATA]\r\nCOUNT=22\r\n\xFF\xFE\0\r\n[Z]\nq\r"s},
    {"ReplaceDropsJunkAfterNul", "[DATA]\nCOUNT=1\0zz\nX=1\n"s, "DATA", "COUNT", "2", "[DATA]\nCOUNT=2\nX=1\n"},
    {"ReplaceFirstOfDuplicateKeys", "[DATA]\nCOUNT=1\nCOUNT=3\n", "DATA", "COUNT", "2", "[DATA]\nCOUNT=2\nCOUNT=3\n"},
    {"ValueWrittenAsGiven", "[DATA]\r\n", "DATA", "COUNT", "  \"x\" y ", "[DATA]\r\nCOUNT=  \"x\" y \r\n"},
    {"EmptyValue", "[DATA]\r\nCOUNT=1\r\n", "DATA", "COUNT", "", "[DATA]\r\nCOUNT=\r\n"},
    {"SameValueUnchanged", "[DATA]\r\nCOUNT=2\r\n", "DATA", "COUNT", "2", "[DATA]\r\nCOUNT=2\r\n"},
    {"DeleteKey", "[DATA]\r\nA=1\r\ncount=1\r\nB=2\r\n", "DATA", "COUNT", nullptr, "[DATA]\r\nA=1\r\nB=2\r\n"},
    {"DeleteKeyLastLineUnended", "[DATA]\r\nA=1\r\nCOUNT=1", "DATA", "COUNT", nullptr, "[DATA]\r\nA=1\r\n"},
    {"DeleteMissingKey", "[DATA]\r\nA=1\r\n", "DATA", "COUNT", nullptr, "[DATA]\r\nA=1\r\n"},
    {"DeleteKeyMissingFile", std::nullopt, "DATA", "COUNT", nullptr, std::nullopt},
    {"DeleteSection", "[A]\r\nX=1\r\n[data]\r\nCOUNT=1\r\n; c\r\n\r\n[B]\r\nY=2\r\n", "DATA", nullptr, nullptr,
     "[A]\r\nX=1\r\n[B]\r\nY=2\r\n"},
    {"DeleteSectionIgnoresValue", "[DATA]\nK=1\n[B]\n", "DATA", nullptr, "v", "[B]\n"},
    {"DeleteLastSection", "[A]\nX=1\n[DATA]\nK=1", "DATA", nullptr, nullptr, "[A]\nX=1\n"},
    {"DeleteMissingSection", "[A]\nX=1\n", "DATA", nullptr, nullptr, "[A]\nX=1\n"},
    {"Utf16Replace",
     Le(u"\uFEFF; \u8A2D\u5B9A\r\n[data]\r\ncount=1\r\n[Z]\r\nq=\xD800\U0001F600\0\x0A0D\r"s) + "\x07",
     "DATA", "COUNT", "2",
     Le(u"\uFEFF; \u8A2D\u5B9A\r\n[data]\r\ncount=2\r\n[Z]\r\nq=\xD800\U0001F600\0\x0A0D\r"s) + "\x07"},
    {"Utf16NewKey", Le(u"\uFEFF[DATA]\nA=1"), "DATA", "COUNT", "2", Le(u"\uFEFF[DATA]\nA=1\nCOUNT=2\n")},
    {"Utf16NewSection", Le(u"\uFEFF[A]\r\nX=1\r\n"), "DATA", "COUNT", "2",
     Le(u"\uFEFF[A]\r\nX=1\r\n[DATA]\r\nCOUNT=2\r\n")},
    {"Utf16MarkOnly", "\xFF\xFE", "DATA", "COUNT", "2", Le(u"\uFEFF[DATA]\r\nCOUNT=2\r\n")},
    {"Utf16BigEndian", Be(u"\uFEFF[DATA]\rCOUNT=1\r"), "DATA", "COUNT", "2", Be(u"\uFEFF[DATA]\rCOUNT=2\r")},
    {"Utf16ValueFromUtf8", Le(u"\uFEFF[DATA]\r\n"), "DATA", "K", "\xE8\x89\xB2\xF0\x9F\x98\x80",
     Le(u"\uFEFF[DATA]\r\nK=\u8272\U0001F600\r\n")},
    {"Utf16NamesFromUtf8", Le(u"\uFEFF"), "\xE8\xA8\xAD", "\xE8\x89\xB2", "1", Le(u"\uFEFF[\u8A2D]\r\n\u8272=1\r\n")},
    {"Utf16BadUtf8IsReplacementCharacter", Le(u"\uFEFF[DATA]\n"), "DATA", "K", "a\xFF\xE8\x89" "b",
     Le(u"\uFEFF[DATA]\nK=a\uFFFD\uFFFD\uFFFDb\n")},
    {"Utf16SameValueUnchanged", Le(u"\uFEFF[DATA]\nK=\u8272\n"), "DATA", "K", "\xE8\x89\xB2",
     Le(u"\uFEFF[DATA]\nK=\u8272\n")},
    {"Utf16DeleteKey", Le(u"\uFEFF[DATA]\r\nA=1\r\nCOUNT=1\r\n"), "DATA", "COUNT", nullptr,
     Le(u"\uFEFF[DATA]\r\nA=1\r\n")},
    {"Utf16DeleteSection", Le(u"\uFEFF[A]\nX=1\n[DATA]\nK=1\n") + "\x01", "DATA", nullptr, nullptr,
     Le(u"\uFEFF[A]\nX=1\n") + "\x01"},
};

class ProfileWrite : public ProfileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ProfileWrite, ChangesOnlyWhatItMust) {
  const WriteCase& c = GetParam();
  if (c.before) Put(Path(), *c.before);
  EXPECT_EQ(WritePrivateProfileStringA(c.section, c.key, c.value, Path().c_str()), 1);
  EXPECT_EQ(Get(Path()), c.after);
  EXPECT_EQ(Names(), c.after ? std::vector<std::string>{"Quillomby.ini"} : std::vector<std::string>{})
      << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, WriteRefusesWithoutSectionOrFile) {
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, "K", "v", Path().c_str()), 0);
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "K", "v", nullptr), 0);
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, nullptr, nullptr, Path().c_str()), 1) << "the flush case";
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

TEST_F(ProfileTest, WriteToFolderFails) {
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "K", "v", dir_.string().c_str()), 0);
  EXPECT_TRUE(fs::is_directory(dir_));
}

TEST_F(ProfileTest, WriteUnderARegularFileFails) {
  Put(Path("plain"), "x");
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "K", "v", Path("plain/Quillomby.ini").c_str()), 0);
  EXPECT_EQ(Get(Path("plain")), "x");
  EXPECT_EQ(Names(), std::vector<std::string>{"plain"});
}

TEST_F(ProfileTest, WriteToFifoFailsWithoutWaiting) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFO in the file system";
#else
  ASSERT_EQ(::mkfifo(Path().c_str(), 0644), 0);
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "K", "v", Path().c_str()), 0);
#endif
}

TEST_F(ProfileTest, WriteInReadOnlyFolderFailsAndKeepsFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows ignores the read-only attribute of a folder: anyone may write in it";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders; see WriteFailureKeepsFile";
  Put(Path(), "[DATA]\r\nCOUNT=1\r\n");
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", "2", Path().c_str()), 0);
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(Get(Path()), "[DATA]\r\nCOUNT=1\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"Quillomby.ini"});
#endif
}

// A write that fails half-way (here: the file-size limit stops it) leaves the old file whole and
// no temporary file; this works for root as well.
TEST_F(ProfileTest, WriteFailureKeepsFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file-size limit to stop a write half-way";
#else
  Put(Path(), "[DATA]\r\nCOUNT=1\r\n");
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string big(1000, 'v');
  const auto result = WritePrivateProfileStringA("DATA", "COUNT", big.c_str(), Path().c_str());
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Get(Path()), "[DATA]\r\nCOUNT=1\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"Quillomby.ini"});
#endif
}

TEST_F(ProfileTest, WriteUnreadableFileFails) {
#ifdef _WIN32
  GTEST_SKIP() << "permission bits cannot make a file unreadable on Windows";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  Put(Path(), "[DATA]\r\nCOUNT=1\r\n");
  fs::permissions(Path(), fs::perms::owner_write);
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", "2", Path().c_str()), 0);
  fs::permissions(Path(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Get(Path()), "[DATA]\r\nCOUNT=1\r\n");
#endif
}

TEST_F(ProfileTest, PermissionsKept) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no permission bits to keep";
#else
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", "1", Path().c_str()), 1);
  EXPECT_EQ(fs::status(Path()).permissions(), fs::perms(0644)) << "a new file";
  fs::permissions(Path(), fs::perms(0600));
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", "2", Path().c_str()), 1);
  EXPECT_EQ(fs::status(Path()).permissions(), fs::perms(0600)) << "a rewritten file";
  if (::geteuid() == 0) {  // only root reads a file that allows nobody anything
    fs::permissions(Path(), fs::perms::none);
    EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", "3", Path().c_str()), 1);
    EXPECT_EQ(fs::status(Path()).permissions(), fs::perms::none) << "a rewritten file that allows nothing";
  }
#endif
}

TEST_F(ProfileTest, SymlinkWrittenThrough) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows that ordinary users lack";
#endif
  fs::create_directory(dir_ / "real");
  Put(Path("real/target.ini"), "[DATA]\r\nCOUNT=1\r\n");
  fs::create_symlink("real/target.ini", dir_ / "Quillomby.ini");  // relative to the link's folder
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", "2", Path().c_str()), 1);
  EXPECT_TRUE(fs::is_symlink(dir_ / "Quillomby.ini"));
  EXPECT_EQ(Get(Path("real/target.ini")), "[DATA]\r\nCOUNT=2\r\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Quillomby.ini", "real"}));
}

TEST_F(ProfileTest, DanglingSymlinkCreatesTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows that ordinary users lack";
#endif
  fs::create_symlink(dir_ / "made.ini", dir_ / "Quillomby.ini");
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", "2", Path().c_str()), 1);
  EXPECT_TRUE(fs::is_symlink(dir_ / "Quillomby.ini"));
  EXPECT_EQ(Get(Path("made.ini")), "[DATA]\r\nCOUNT=2\r\n");
}

TEST_F(ProfileTest, SymlinkLoopFails) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows that ordinary users lack";
#endif
  fs::create_symlink(dir_ / "b.ini", dir_ / "a.ini");
  fs::create_symlink(dir_ / "a.ini", dir_ / "b.ini");
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", "2", Path("a.ini").c_str()), 0);
}

// A write removes the temporaries that earlier writes, cut short by a kill, left beside the file
// before this process started: those of the file's own name pattern, and no other file.
TEST_F(ProfileTest, WriteRemovesTemporariesOfEarlierProcesses) {
  struct Row {
    const char* name;
    bool older;    // older than this process (an hour), else newer (a minute ahead)
    bool removed;  // what the write does to it
  };
  const Row rows[] = {
      {".Quillomby.ini.Ab12Cd", true, true},   {".Quillomby.ini.XXXXXX", true, true},
      {".Quillomby.ini.zzzzzz", false, false},  // a write under way in a process started later
      {".Quillomby.ini.Ab12C", true, false},   {".Quillomby.ini.Ab12Cd7", true, false},
      {".Quillomby.ini.Ab-2Cd", true, false},  {"Quillomby.ini.Ab12Cd", true, false},
      {".Other.ini.Ab12Cd", true, false},      {".Quillomby.ini.Ab12Cd.bak", true, false},
  };
  Put(Path(), "[DATA]\r\nCOUNT=1\r\n");
  const auto now = fs::file_time_type::clock::now();
  for (const Row& row : rows) {
    Put(Path(row.name), "[DATA]\r\nCOUNT=");
    fs::last_write_time(Path(row.name), row.older ? now - std::chrono::hours(1) : now + std::chrono::minutes(1));
  }
#ifndef _WIN32  // the C++ library sets no folder's time on Windows (it opens folders as files)
  fs::create_directory(dir_ / ".Quillomby.ini.Folder");  // a folder of that pattern is no temporary
  fs::last_write_time(dir_ / ".Quillomby.ini.Folder", now - std::chrono::hours(1));
#endif

  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", "2", Path().c_str()), 1);
  EXPECT_EQ(Get(Path()), "[DATA]\r\nCOUNT=2\r\n");
  for (const Row& row : rows) EXPECT_EQ(fs::exists(Path(row.name)), !row.removed) << row.name;
#ifndef _WIN32
  EXPECT_TRUE(fs::is_directory(dir_ / ".Quillomby.ini.Folder"));
#endif
  // A write that changes nothing removes them too; a read never does.
  Put(Path(".Quillomby.ini.Ab12Cd"), "x");
  fs::last_write_time(Path(".Quillomby.ini.Ab12Cd"), now - std::chrono::hours(1));
  EXPECT_EQ(Read("DATA", "COUNT", Path()), "2");
  EXPECT_TRUE(fs::exists(Path(".Quillomby.ini.Ab12Cd")));
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", "2", Path().c_str()), 1);
  EXPECT_FALSE(fs::exists(Path(".Quillomby.ini.Ab12Cd")));
}

// A write through a symbolic link cleans beside the file it writes, where its temporaries are.
TEST_F(ProfileTest, WriteThroughLinkRemovesTemporariesBesideTheTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows that ordinary users lack";
#endif
  fs::create_directory(dir_ / "real");
  Put(Path("real/target.ini"), "[DATA]\r\nCOUNT=1\r\n");
  fs::create_symlink("real/target.ini", dir_ / "Quillomby.ini");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"real/.target.ini.Ab12Cd", ".Quillomby.ini.Ab12Cd"}) {
    Put(Path(name), "");
    fs::last_write_time(Path(name), old);
  }
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", "2", Path().c_str()), 1);
  EXPECT_FALSE(fs::exists(Path("real/.target.ini.Ab12Cd")));
  EXPECT_TRUE(fs::exists(Path(".Quillomby.ini.Ab12Cd"))) << "not a temporary of the file written";
}

// --- Round trips ---------------------------------------------------------------------------

TEST_F(ProfileTest, RoundTripThroughProgramBuffer) {
  const std::string path = dir_.string() + "/Quillomby.ini";  // as the program builds it
  EXPECT_EQ(Read("DATA", "COUNT", path), "");
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", "3", path.c_str()), 1);
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "FALL", "1", path.c_str()), 1);
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COLOR", "2", path.c_str()), 1);
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", "0", path.c_str()), 1);
  EXPECT_EQ(Read("DATA", "COUNT", path), "0");
  EXPECT_EQ(Read("DATA", "FALL", path), "1");
  EXPECT_EQ(Read("data", "color", path), "2");
  EXPECT_EQ(Get(Path()), "[DATA]\r\nCOUNT=0\r\nFALL=1\r\nCOLOR=2\r\n");
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "FALL", nullptr, path.c_str()), 1);
  EXPECT_EQ(Read("DATA", "FALL", path), "");
  EXPECT_EQ(WritePrivateProfileStringA("DATA", nullptr, nullptr, path.c_str()), 1);
  EXPECT_EQ(Read("DATA", "COUNT", path), "");
  EXPECT_EQ(Get(Path()), "");
}

TEST_F(ProfileTest, RoundTripOf600ByteValue) {
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", ("  " + k600 + "  ").c_str(), Path().c_str()), 1);
  EXPECT_EQ(Read("DATA", "COUNT", Path()), k600.substr(0, 510));
}

// --- Large files: time in proportion to size ------------------------------------------------

std::string Binary(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<char>(seed >> 24);
  }
  return bytes;
}

struct BigCase {
  const char* name;
  std::string (*body)();  // made when the case runs, not for every test of the program
};
void PrintTo(const BigCase& c, std::ostream* os) { *os << c.name; }  // the row name in test listings

class ProfileBig : public ProfileTest, public ::testing::WithParamInterface<BigCase> {};

// The file starts with a CR LF line so that the added lines' newline is known.
TEST_P(ProfileBig, ReadsAndWritesTenMegabytes) {
  const std::string body = "; big\r\n" + GetParam().body();
  Put(Path(), body + "\n[DATA]\r\nCOUNT=3\r\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Read("DATA", "COUNT", Path()), "3");
  EXPECT_EQ(Read("DATA", "NONE", Path()), "");
  char names[64];
  GetPrivateProfileStringA(nullptr, nullptr, nullptr, names, sizeof names, Path().c_str());
  GetPrivateProfileStringA("DATA", nullptr, nullptr, names, sizeof names, Path().c_str());
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "COUNT", "1", Path().c_str()), 1);
  EXPECT_EQ(WritePrivateProfileStringA("DATA", "FALL", "0", Path().c_str()), 1);
  EXPECT_EQ(Get(Path()), body + "\n[DATA]\r\nCOUNT=1\r\nFALL=0\r\n");
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 60.0) << "far slower than a linear pass";
}

constexpr std::size_t kBig = std::size_t{10} << 20;

const BigCase kBigCases[] = {
    {"RandomBinary", [] { return Binary(kBig, 1); }},
    {"AllNul", [] { return std::string(kBig, '\0'); }},
    {"AllNewlines", [] { return std::string(kBig, '\n'); }},
    {"AllCarriageReturns", [] { return std::string(kBig, '\r'); }},
    {"OneLongLine", [] { return std::string(kBig, '['); }},
    {"OneLongValue", [] { return "[DATA0]\nK=" + std::string(kBig, 'v'); }},
    {"ManyKeys", [] {
       std::string s = "[OTHER]\n";
       while (s.size() < kBig) s += "k=v\n";
       return s;
     }},
    {"ManySections", [] {
       std::string s;
       while (s.size() < kBig) s += "[S]\r\n";
       return s;
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProfileBig, ::testing::ValuesIn(kBigCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
