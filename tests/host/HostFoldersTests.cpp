// The host's well-known folders, placed by the platform's conventions from the
// environment a user runs the host in.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "host/HostFolders.h"
#include "host/HostTest.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSettings[] = {"XDG_CONFIG_HOME", "HOME", "TMPDIR"};

// A folder of the test's own, and the folder settings of the environment put back
// as they were afterwards.
class HostFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kSettings) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    char tmpl[] = "/tmp/vexal-folders-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  static void Set(const char* name, const std::string* value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::string root_;
};

TEST_F(HostFoldersTest, PreferencesFollowXdgConfigHomeThenHomeAndArePrivate) {
  struct Case {
    const char* what;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;   // below the root
    std::string madeParent; // a parent the host makes on the way, below the root
  };
  const Case cases[] = {
      {"absolute XDG_CONFIG_HOME", "/xdg/cfg/", "/home", "/xdg/cfg/vexal-host", "/xdg/cfg"},
      {"no XDG_CONFIG_HOME", std::nullopt, "/home/", "/home/.config/vexal-host", "/home/.config"},
      {"empty XDG_CONFIG_HOME", "", "/home", "/home/.config/vexal-host", "/home/.config"},
      {"relative XDG_CONFIG_HOME", "relative/cfg", "/home", "/home/.config/vexal-host", "/home/.config"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_);
    fs::create_directory(root_);
    const std::string xdg = c.xdg && !c.xdg->empty() && c.xdg->front() == '/' ? root_ + *c.xdg : c.xdg.value_or("");
    const std::string home = root_ + *c.home;
    Set("XDG_CONFIG_HOME", c.xdg ? &xdg : nullptr);
    Set("HOME", &home);

    const HostPath folder = HostGetFolder(HOST_FOLDER_PREFS);
    EXPECT_EQ(folder.text, root_ + c.expected);
    EXPECT_TRUE(HostPathIsFolder(folder));
    EXPECT_EQ(Mode(folder.text), 0700u);
    EXPECT_EQ(Mode(root_ + c.madeParent), 0700u);
    EXPECT_FALSE(fs::exists("relative"));
    // Asked again, the same folder; what it holds stays.
    std::ofstream(folder.text + "/kept") << "x";
    EXPECT_EQ(HostGetFolder(HOST_FOLDER_PREFS).text, folder.text);
    EXPECT_TRUE(fs::exists(folder.text + "/kept"));
  }
}

TEST_F(HostFoldersTest, AnExistingPreferencesFolderIsTakenAsItIs) {
  const std::string config = root_ + "/cfg";
  fs::create_directories(config + "/vexal-host");
  ::chmod((config + "/vexal-host").c_str(), 0755);
  Set("XDG_CONFIG_HOME", &config);
  EXPECT_EQ(HostGetFolder(HOST_FOLDER_PREFS).text, config + "/vexal-host");
  EXPECT_EQ(Mode(config + "/vexal-host"), 0755u);
}

TEST_F(HostFoldersTest, PreferencesThatCannotBeMadeGiveNoFolder) {
  std::ofstream(root_ + "/file") << "not a folder";
  const std::string places[] = {root_ + "/file", root_ + "/file/below"};
  for (const std::string& place : places) {
    SCOPED_TRACE(place);
    Set("XDG_CONFIG_HOME", &place);
    EXPECT_TRUE(HostGetFolder(HOST_FOLDER_PREFS).text.empty());
  }
  // A preferences file where the folder belongs is no folder either.
  const std::string config = root_ + "/cfg";
  fs::create_directories(config);
  std::ofstream(config + "/vexal-host") << "x";
  Set("XDG_CONFIG_HOME", &config);
  EXPECT_TRUE(HostGetFolder(HOST_FOLDER_PREFS).text.empty());
}

TEST_F(HostFoldersTest, TemporaryFilesGoToTmpdirElseTmp) {
  struct Case {
    std::optional<std::string> tmpdir;
    std::string expected;
  };
  const Case cases[] = {
      {root_, root_}, {root_ + "//", root_}, {std::nullopt, "/tmp"}, {"", "/tmp"},
  };
  for (const Case& c : cases) {
    Set("TMPDIR", c.tmpdir ? &*c.tmpdir : nullptr);
    EXPECT_EQ(HostGetFolder(HOST_FOLDER_TEMP).text, c.expected) << c.tmpdir.value_or("(unset)");
  }
}

TEST_F(HostFoldersTest, UnknownKindsHaveNoFolderAndTestsMayPointAKindElsewhere) {
  for (const int32_t kind : {0, 2, 8, 10, -1}) EXPECT_TRUE(HostGetFolder(kind).text.empty()) << kind;
  const std::string config = root_ + "/cfg";
  Set("XDG_CONFIG_HOME", &config);
  HostTestSetFolder(HOST_FOLDER_PREFS, HostPath{root_ + "/elsewhere"});
  EXPECT_EQ(HostGetFolder(HOST_FOLDER_PREFS).text, root_ + "/elsewhere");
  EXPECT_FALSE(fs::exists(config));   // the host's own folder is not made meanwhile
  HostTestSetFolder(HOST_FOLDER_PREFS, HostPath{});
  EXPECT_EQ(HostGetFolder(HOST_FOLDER_PREFS).text, config + "/vexal-host");
}

}  // namespace
