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

namespace {

namespace fs = std::filesystem;

// Sets or unsets one environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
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
    std::string pattern = (fs::temp_directory_path() / "qb_settings_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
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
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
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
  const FallbackCase& c = GetParam();
  setenv("HOME", (dir_ / "home").c_str(), 1);
  if (c.xdg) {
    const std::string value = c.xdg->starts_with("/") ? (dir_.string() + *c.xdg) : *c.xdg;
    setenv("XDG_CONFIG_HOME", value.c_str(), 1);
  }
  const fs::path expected = dir_ / c.expected;

  EXPECT_EQ(forms::WritableFolderOr(Unwritable(), "quillomby"), expected.string());
  EXPECT_FALSE(fs::exists(dir_ / "home" / ".config")) << "nothing is made before a write";
  EXPECT_FALSE(fs::exists(dir_ / "xdg"));
  // The folder and its missing parents are made for the file's first write, private to the user.
  ASSERT_TRUE(forms::MakeFolderFor((expected / "quillomby.ini").string()));
  ASSERT_TRUE(fs::is_directory(expected));
  for (fs::path folder = expected; folder != dir_ && folder != dir_ / "home"; folder = folder.parent_path()) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
  // A second call finds the folder made by the first.
  EXPECT_EQ(forms::WritableFolderOr(Unwritable(), "quillomby"), expected.string());
  EXPECT_TRUE(forms::MakeFolderFor((expected / "quillomby.ini").string()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFallbackTest,
    ::testing::Values(FallbackCase{"XdgConfigHome", "/xdg/config", "xdg/config/quillomby"},
                      FallbackCase{"XdgUnset", std::nullopt, "home/.config/quillomby"},
                      FallbackCase{"XdgEmpty", "", "home/.config/quillomby"},
                      FallbackCase{"XdgRelative", "relative/config", "home/.config/quillomby"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFolderTest, MissingFolderCountsAsUnwritable) {
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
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
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  struct Row {
    std::string executable;
    fs::path expected;
  };
  for (const Row& row : {Row{(dir_ / "program" / "quillomby").string(), dir_ / "program" / "quillomby.ini"},
                         Row{Unwritable() + "/quillomby", dir_ / "config" / "quillomby" / "quillomby.ini"}}) {
    desktop::headless::HeadlessDesktop desk({800, 600, 15, 15, 20}, row.executable);
    forms::Runtime runtime(desk);
    EXPECT_EQ(mod_RGN_Proc::SettingsFilePath(), row.expected.string()) << row.executable;
    EXPECT_EQ(mod_RGN_Proc::ReadIniString("DATA", "COUNT"), "");
    EXPECT_FALSE(fs::exists(dir_ / "config")) << row.executable << ": made before a write";
    mod_RGN_Proc::WriteIniString("DATA", "COUNT", "2");
    std::ifstream in(row.expected, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[DATA]\r\nCOUNT=2\r\n") << row.executable;
    EXPECT_EQ(fs::exists(dir_ / "config"), row.expected.parent_path() != dir_ / "program") << row.executable;
  }
}

}  // namespace
