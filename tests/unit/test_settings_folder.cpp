// Where the settings file goes: beside the program when it can write there, else in the user's
// configuration folder. Each test has its own temporary folder as home and restores the
// environment it changes.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/desktop/headless/headless_desktop.h"
#include "platform/forms/runtime.h"
#include "platform/forms/settings_folder.h"
#include "rgn/mod_RGN_Proc.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void UnsetEnv(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");  // an empty value removes the variable there
#else
  unsetenv(name);
#endif
}

// The variable that names the user's configuration folder.
#ifdef _WIN32
constexpr const char* kConfigVariable = "APPDATA";
#else
constexpr const char* kConfigVariable = "XDG_CONFIG_HOME";
#endif

// Sets or unsets one environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      SetEnv(name, *value);
    } else {
      UnsetEnv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      SetEnv(name_, *old_);
    } else {
      UnsetEnv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class SettingsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::MakeTempFolder("qb_settings");
    fs::create_directory(dir_ / "home");
    fs::create_directory(dir_ / "program");
    std::ofstream(dir_ / "file") << "not a folder";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A folder nobody can write in, even root: its parent is a regular file (ENOTDIR).
  std::string Unwritable() const { return (dir_ / "file" / "bin").string(); }

  fs::path dir_;
  ScopedEnv home_{"HOME", std::nullopt};
  ScopedEnv config_{kConfigVariable, std::nullopt};
};

TEST_F(SettingsFolderTest, KeepsAWritableFolder) {
  SetEnv(kConfigVariable, (dir_ / "config").string());
  EXPECT_EQ(forms::WritableFolderOr((dir_ / "program").string(), "quillomby"), (dir_ / "program").string());
  EXPECT_FALSE(fs::exists(dir_ / "config")) << "nothing is created when the folder is kept";
}

struct FallbackCase {
  const char* name;
  std::optional<std::string> config;  // kConfigVariable; relative to the test folder when it starts with '/'
  const char* expected;               // relative to the test folder
};
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class SettingsFallbackTest : public SettingsFolderTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(SettingsFallbackTest, UsesTheUserConfigurationFolder) {
  const FallbackCase& c = GetParam();
  SetEnv("HOME", (dir_ / "home").string());
  if (c.config) {
    const std::string value =
        c.config->starts_with("/") ? (dir_ / fs::path(c.config->substr(1)).make_preferred()).string() : *c.config;
    SetEnv(kConfigVariable, value);
  }
  const fs::path expected = dir_ / fs::path(c.expected).make_preferred();

  EXPECT_EQ(forms::WritableFolderOr(Unwritable(), "quillomby"), expected.string());
  EXPECT_FALSE(fs::exists(dir_ / "home" / ".config")) << "nothing is made before a write";
  EXPECT_FALSE(fs::exists(dir_ / "xdg"));
  EXPECT_FALSE(fs::exists(dir_ / "appdata"));
  // The folder and its missing parents are made for the file's first write, private to the user.
  ASSERT_TRUE(forms::MakeFolderFor((expected / "quillomby.ini").string()));
  ASSERT_TRUE(fs::is_directory(expected));
#ifndef _WIN32  // Windows guards folders with access lists, not with these bits
  for (fs::path folder = expected; folder != dir_ && folder != dir_ / "home"; folder = folder.parent_path()) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
#endif
  // A second call finds the folder made by the first.
  EXPECT_EQ(forms::WritableFolderOr(Unwritable(), "quillomby"), expected.string());
  EXPECT_TRUE(forms::MakeFolderFor((expected / "quillomby.ini").string()));
}

#ifdef _WIN32
// Windows has one configuration folder for the user, %APPDATA%.
const FallbackCase kFallbackCases[] = {{"AppData", "/appdata/roaming", "appdata/roaming/quillomby"}};
#else
const FallbackCase kFallbackCases[] = {{"XdgConfigHome", "/xdg/config", "xdg/config/quillomby"},
                                       {"XdgUnset", std::nullopt, "home/.config/quillomby"},
                                       {"XdgEmpty", "", "home/.config/quillomby"},
                                       {"XdgRelative", "relative/config", "home/.config/quillomby"}};
#endif
INSTANTIATE_TEST_SUITE_P(Cases, SettingsFallbackTest, ::testing::ValuesIn(kFallbackCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFolderTest, MissingFolderCountsAsUnwritable) {
  SetEnv(kConfigVariable, (dir_ / "config").string());
  EXPECT_EQ(forms::WritableFolderOr((dir_ / "gone").string(), "quillomby"), (dir_ / "config" / "quillomby").string());
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

TEST_F(SettingsFolderTest, MakeFolderForAFileUnderAFileFails) {
  EXPECT_FALSE(forms::MakeFolderFor((dir_ / "file" / "quillomby" / "quillomby.ini").string()));
  EXPECT_TRUE(forms::MakeFolderFor("quillomby.ini")) << "the current folder is there";
}

// The program's settings file follows the folder: beside the executable, or in the
// configuration folder under the same base name. Reading the settings creates nothing; the
// first write makes the configuration folder.
TEST_F(SettingsFolderTest, SettingsFilePathFollowsTheFolder) {
  SetEnv(kConfigVariable, (dir_ / "config").string());
  struct Row {
    std::string executable;
    fs::path expected;
  };
  for (const Row& row : {Row{(dir_ / "program" / "quillomby").string(), dir_ / "program" / "quillomby.ini"},
                         Row{Unwritable() + "/quillomby", dir_ / "config" / "quillomby" / "quillomby.ini"}}) {
    desktop::headless::HeadlessDesktop desk({800, 600, 15, 15, 20}, row.executable);
    forms::Runtime runtime(desk);
    // On Windows the program joins its folder and the file's name with '/', a separator there too.
    EXPECT_EQ(fs::path(mod_RGN_Proc::SettingsFilePath()).make_preferred(), row.expected) << row.executable;
    EXPECT_EQ(mod_RGN_Proc::ReadIniString("DATA", "COUNT"), "");
    EXPECT_FALSE(fs::exists(dir_ / "config")) << row.executable << ": made before a write";
    mod_RGN_Proc::WriteIniString("DATA", "COUNT", "2");
    std::ifstream in(row.expected, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[DATA]\r\nCOUNT=2\r\n") << row.executable;
    EXPECT_EQ(fs::exists(dir_ / "config"), row.expected.parent_path() != dir_ / "program") << row.executable;
  }
}

}  // namespace
