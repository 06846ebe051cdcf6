// Where the settings file goes: beside the program when it can write there, else in the user's
// configuration folder. Each test has its own temporary folder as home and restores the
// environment it changes.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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
  ScopedEnv xdg_{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(SettingsFolderTest, KeepsAWritableFolder) {
  SetEnv("XDG_CONFIG_HOME", (dir_ / "config").string());
  EXPECT_EQ(forms::WritableFolderOr((dir_ / "program").string(), "quillomby"), (dir_ / "program").string());
  EXPECT_FALSE(fs::exists(dir_ / "config")) << "nothing is created when the folder is kept";
}

struct FallbackCase {
  const char* name;
  std::optional<std::string> xdg;  // relative to the test folder when it does not start with '/'
  const char* expected;            // relative to the test folder
};
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class SettingsFallbackTest : public SettingsFolderTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(SettingsFallbackTest, UsesTheUserConfigurationFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the settings go to %APPDATA%, not to the XDG configuration folder";
#endif
  const FallbackCase& c = GetParam();
  SetEnv("HOME", (dir_ / "home").string());
  if (c.xdg) {
    const std::string value = c.xdg->starts_with("/") ? (dir_.string() + *c.xdg) : *c.xdg;
    SetEnv("XDG_CONFIG_HOME", value);
  }
  const fs::path expected = dir_ / c.expected;

  EXPECT_EQ(forms::WritableFolderOr(Unwritable(), "quillomby"), expected.string());
  ASSERT_TRUE(fs::is_directory(expected));
  EXPECT_EQ(fs::status(expected).permissions() & fs::perms::all, fs::perms::owner_all);
  // A second call finds the folder made by the first.
  EXPECT_EQ(forms::WritableFolderOr(Unwritable(), "quillomby"), expected.string());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFallbackTest,
    ::testing::Values(FallbackCase{"XdgConfigHome", "/xdg/config", "xdg/config/quillomby"},
                      FallbackCase{"XdgUnset", std::nullopt, "home/.config/quillomby"},
                      FallbackCase{"XdgEmpty", "", "home/.config/quillomby"},
                      FallbackCase{"XdgRelative", "relative/config", "home/.config/quillomby"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFolderTest, MissingFolderCountsAsUnwritable) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the settings go to %APPDATA%, not to the XDG configuration folder";
#endif
  SetEnv("XDG_CONFIG_HOME", (dir_ / "config").string());
  EXPECT_EQ(forms::WritableFolderOr((dir_ / "gone").string(), "quillomby"), (dir_ / "config" / "quillomby").string());
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

// The program's settings file follows the folder: beside the executable, or in the
// configuration folder under the same base name.
TEST_F(SettingsFolderTest, SettingsFilePathFollowsTheFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the settings go to %APPDATA%, not to the XDG configuration folder";
#endif
  SetEnv("XDG_CONFIG_HOME", (dir_ / "config").string());
  struct Row {
    std::string executable;
    fs::path expected;
  };
  for (const Row& row : {Row{(dir_ / "program" / "quillomby").string(), dir_ / "program" / "quillomby.ini"},
                         Row{Unwritable() + "/quillomby", dir_ / "config" / "quillomby" / "quillomby.ini"}}) {
    desktop::headless::HeadlessDesktop desk({800, 600, 15, 15, 20}, row.executable);
    forms::Runtime runtime(desk);
    EXPECT_EQ(mod_RGN_Proc::SettingsFilePath(), row.expected.string()) << row.executable;
  }
}

}  // namespace
