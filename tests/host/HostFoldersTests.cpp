// The host's well-known folders, placed by the platform's conventions from the
// environment a user runs the host in.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "ScratchFolder.h"
#include "TestSystem.h"
#include "floor/RunFiles.h"
#include "host/HostFile.h"
#include "host/HostFolders.h"
#include "host/HostTest.h"
#include "floor/RunFiles.h"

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
    root_ = MakeScratchFolder("vexal-folders");
    ASSERT_FALSE(root_.empty());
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

// A TMPDIR that names no folder (nothing there, a file, a path through a file) is passed
// over for /tmp: the host never makes a folder above its own.
TEST_F(HostFoldersTest, TemporaryFilesGoToAPrivateFolderOfTheUserInTmpdirElseTmp) {
  const std::string own = "/vexal-host-" + std::to_string(::geteuid());
  std::ofstream(root_ + "/file") << "not a folder";
  struct Case {
    std::optional<std::string> tmpdir;
    std::string expected;
  };
  const Case cases[] = {
      {root_, root_ + own},
      {root_ + "//", root_ + own},
      {root_ + "/missing", "/tmp" + own},
      {root_ + "/missing/below", "/tmp" + own},
      {root_ + "/file", "/tmp" + own},
      {root_ + "/file/below", "/tmp" + own},
      {std::nullopt, "/tmp" + own},
      {"", "/tmp" + own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir.value_or("(unset)"));
    Set("TMPDIR", c.tmpdir ? &*c.tmpdir : nullptr);
    const HostPath folder = HostGetFolder(HOST_FOLDER_TEMP);
    EXPECT_EQ(folder.text, c.expected);
    EXPECT_EQ(HostCheckPrivateFolder(folder), HOST_FOLDER_PRIVATE);
    EXPECT_FALSE(fs::exists(root_ + "/missing"));
  }
  // One that is there already is given as it is: the caller judges it.
  fs::remove_all(root_ + own);
  fs::create_directory(root_ + own);
  ::chmod((root_ + own).c_str(), 0777);
  Set("TMPDIR", &root_);
  EXPECT_EQ(HostGetFolder(HOST_FOLDER_TEMP).text, root_ + own);
  EXPECT_EQ(Mode(root_ + own), 0777u);
  // So is a file planted at its name, which the check then names for what it is.
  fs::remove_all(root_ + own);
  std::ofstream(root_ + own) << "planted";
  EXPECT_EQ(HostGetFolder(HOST_FOLDER_TEMP).text, root_ + own);
  EXPECT_EQ(HostCheckPrivateFolder(HostGetFolder(HOST_FOLDER_TEMP), HOST_FOLDER_UNWRITABLE), HOST_FOLDER_NOT_FOLDER);
}

// What may hold the user's files unseen by others: a folder of the user's own, closed to
// group and others, and never a link, even to such a folder.
TEST_F(HostFoldersTest, OnlyAClosedFolderOfTheUserIsPrivate) {
  const std::string mine = root_ + "/mine";
  ASSERT_TRUE(HostCreatePrivateFolder(HostPath::Native(mine)));
  std::ofstream(root_ + "/file") << "x";
  fs::create_symlink(mine, root_ + "/link");
  fs::create_symlink(root_ + "/nowhere", root_ + "/dangling");
  for (const mode_t mode : {0750, 0705, 0777, 0701}) {
    const std::string open = root_ + "/open" + std::to_string(mode);
    fs::create_directory(open);
    ::chmod(open.c_str(), mode);
  }
  struct Case {
    std::string path;
    int64_t user;   // -1: the process's own
    HostFolderPrivacy expected;
  };
  const int64_t other = static_cast<int64_t>(::geteuid()) + 1;
  const Case cases[] = {
      {mine, -1, HOST_FOLDER_PRIVATE},
      {mine + "/", -1, HOST_FOLDER_PRIVATE},
      {mine, other, HOST_FOLDER_FOREIGN},
      {root_ + "/absent", -1, HOST_FOLDER_ABSENT},
      {"", -1, HOST_FOLDER_ABSENT},
      {root_ + "/file", -1, HOST_FOLDER_NOT_FOLDER},
      {root_ + "/link", -1, HOST_FOLDER_LINK},
      {root_ + "/dangling", -1, HOST_FOLDER_LINK},
      {root_ + "/open" + std::to_string(0750), -1, HOST_FOLDER_OPEN},
      {root_ + "/open" + std::to_string(0705), -1, HOST_FOLDER_OPEN},
      {root_ + "/open" + std::to_string(0777), -1, HOST_FOLDER_OPEN},
      {root_ + "/open" + std::to_string(0701), -1, HOST_FOLDER_OPEN},
      {root_ + "/open" + std::to_string(0777), other, HOST_FOLDER_FOREIGN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " as user " + std::to_string(c.user));
    HostTestSetUserId(c.user);
    EXPECT_EQ(HostCheckPrivateFolder(HostPath::Native(c.path)), c.expected);
  }
  HostTestSetUserId(-1);
}

// The looser rule lets others look into the user's folder but never write to it.
TEST_F(HostFoldersTest, AFolderOthersMayOnlyReadKeepsTheUnwritableRule) {
  struct Case {
    mode_t mode;
    HostFolderPrivacy closed, unwritable;
  } cases[] = {
      {0700, HOST_FOLDER_PRIVATE, HOST_FOLDER_PRIVATE}, {0755, HOST_FOLDER_OPEN, HOST_FOLDER_PRIVATE},
      {0711, HOST_FOLDER_OPEN, HOST_FOLDER_PRIVATE},    {0775, HOST_FOLDER_OPEN, HOST_FOLDER_OPEN},
      {0757, HOST_FOLDER_OPEN, HOST_FOLDER_OPEN},       {01777, HOST_FOLDER_OPEN, HOST_FOLDER_OPEN},
  };
  const std::string folder = root_ + "/folder";
  fs::create_directory(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ::chmod(folder.c_str(), c.mode);
    EXPECT_EQ(HostCheckPrivateFolder(HostPath::Native(folder), HOST_FOLDER_CLOSED), c.closed);
    EXPECT_EQ(HostCheckPrivateFolder(HostPath::Native(folder), HOST_FOLDER_UNWRITABLE), c.unwritable);
  }
  // A link or another user's folder stays refused under either rule.
  ::chmod(folder.c_str(), 0755);
  fs::create_symlink(folder, root_ + "/link");
  EXPECT_EQ(HostCheckPrivateFolder(HostPath::Native(root_ + "/link"), HOST_FOLDER_UNWRITABLE), HOST_FOLDER_LINK);
  HostTestSetUserId(static_cast<int64_t>(::geteuid()) + 1);
  EXPECT_EQ(HostCheckPrivateFolder(HostPath::Native(folder), HOST_FOLDER_UNWRITABLE), HOST_FOLDER_FOREIGN);
  HostTestSetUserId(-1);
}

// Nobody else may swap any part of the path: every folder above, as named and where its
// links lead, is root's or the user's, and written by others only with the sticky bit.
TEST_F(HostFoldersTest, FoldersAboveThatOthersCanChangeExposeThePath) {
  const std::string above = root_ + "/above";
  const std::string mine = above + "/mid/mine";
  struct Case {
    const char* what;
    std::string path;
    std::function<bool()> plant;  // false: the row cannot be set up by this user
    HostFolderPrivacy expected;
    std::string exposedBy;
  } cases[] = {
      {"safe folders above", mine, [] { return true; }, HOST_FOLDER_PRIVATE, ""},
      {"the parent open to all", mine, [&] { return ::chmod((above + "/mid").c_str(), 0777) == 0; },
       HOST_FOLDER_EXPOSED, above + "/mid"},
      {"the parent written by the group", mine, [&] { return ::chmod((above + "/mid").c_str(), 0775) == 0; },
       HOST_FOLDER_EXPOSED, above + "/mid"},
      {"the parent open to all, but sticky", mine, [&] { return ::chmod((above + "/mid").c_str(), 01777) == 0; },
       HOST_FOLDER_PRIVATE, ""},
      {"a grandparent open to all", mine, [&] { return ::chmod(above.c_str(), 0777) == 0; }, HOST_FOLDER_EXPOSED,
       above},
      {"the parent another user's", mine,
       [&] { return ::geteuid() == 0 && ::chown((above + "/mid").c_str(), 4242, 4242) == 0; }, HOST_FOLDER_EXPOSED,
       above + "/mid"},
      {"a link above to safe folders", root_ + "/via/mine",
       [&] {
         fs::create_directory_symlink(above + "/mid", root_ + "/via");
         return true;
       },
       HOST_FOLDER_PRIVATE, ""},
      {"a link above to a folder open to all", root_ + "/via/mine",
       [&] {
         fs::create_directory_symlink(above + "/mid", root_ + "/via");
         return ::chmod((above + "/mid").c_str(), 0777) == 0;
       },
       HOST_FOLDER_EXPOSED, above + "/mid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(above);
    fs::remove(root_ + "/via");
    fs::create_directories(mine);
    for (const std::string& f : {above, above + "/mid", mine}) ::chmod(f.c_str(), 0700);
    if (!c.plant()) {
      std::printf("skipped: %s needs root\n", c.what);
      continue;
    }
    HostPath exposedBy;
    EXPECT_EQ(HostCheckPrivateFolder(HostPath::Native(c.path), HOST_FOLDER_CLOSED, &exposedBy), c.expected);
    EXPECT_EQ(exposedBy.text, c.exposedBy);
  }
}

TEST_F(HostFoldersTest, PrivateFoldersAreMadeClosedWhateverTheUmask) {
  const mode_t old = ::umask(0);
  const bool made = HostCreatePrivateFolder(HostPath::Native(root_ + "/private"));
  ::umask(old);
  ASSERT_TRUE(made);
  EXPECT_EQ(Mode(root_ + "/private"), 0700u);
  // What is there already stays as it is; only a missing parent fails.
  fs::create_directory(root_ + "/open");
  ::chmod((root_ + "/open").c_str(), 0755);
  EXPECT_TRUE(HostCreatePrivateFolder(HostPath::Native(root_ + "/open")));
  EXPECT_EQ(Mode(root_ + "/open"), 0755u);
  std::ofstream(root_ + "/file") << "x";
  // What is not made says why, in the system's words.
  const struct {
    std::string path;
    const char* reason;
  } refused[] = {{root_ + "/file", "not a folder"}, {root_ + "/missing/below", "no such file"}, {"", "no such file"}};
  for (const auto& c : refused) {
    HostString reason;
    EXPECT_FALSE(HostCreatePrivateFolder(HostPath::Native(c.path), &reason)) << c.path;
    EXPECT_EQ(reason.Utf8(), c.reason) << c.path;
  }
  EXPECT_FALSE(fs::exists(root_ + "/missing"));
}

TEST_F(HostFoldersTest, UnknownKindsHaveNoFolderAndTestsMayPointAKindElsewhere) {
  for (const int32_t kind : {0, 2, 8, 10, -1}) EXPECT_TRUE(HostGetFolder(kind).text.empty()) << kind;
  const std::string config = root_ + "/cfg";
  Set("XDG_CONFIG_HOME", &config);
  HostTestSetFolder(HOST_FOLDER_PREFS, HostPath::Native(root_ + "/elsewhere"));
  EXPECT_EQ(HostGetFolder(HOST_FOLDER_PREFS).text, root_ + "/elsewhere");
  EXPECT_FALSE(fs::exists(config));   // the host's own folder is not made meanwhile
  HostTestSetFolder(HOST_FOLDER_PREFS, HostPath{});
  EXPECT_EQ(HostGetFolder(HOST_FOLDER_PREFS).text, config + "/vexal-host");
}

}  // namespace

namespace {

// A lock file is held by one at a time; one nobody holds is taken over, and a lock is
// only ever held on the file that has the name.
TEST_F(HostFoldersTest, ALockFileIsHeldByOneAtATime) {
  const HostPath name = HostPath::Native(root_ + "/import.lock");
  HostFileLock* held = HostFileLockCreate(name);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(HostFileLockCreate(name), nullptr) << "the name is taken";
  EXPECT_EQ(HostFileLockTake(name), nullptr) << "held by another";
  HostFileLockRemove(held);
  EXPECT_FALSE(fs::exists(name.text));
  EXPECT_EQ(HostFileLockTake(name), nullptr) << "nothing to take";

  // Left by one that is gone: taken, and removed by the one who took it.
  std::ofstream(name.text) << "";
  HostFileLock* left = HostFileLockTake(name);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(HostFileLockTake(name), nullptr);
  HostFileLockRemove(left);
  EXPECT_FALSE(fs::exists(name.text));

  // Never through a link, nor on what is not a regular file.
  std::ofstream(root_ + "/target") << "";
  fs::create_symlink(root_ + "/target", name.text);
  EXPECT_EQ(HostFileLockTake(name), nullptr);
  EXPECT_EQ(HostFileLockCreate(name), nullptr);
  fs::remove(name.text);
  fs::create_directory(name.text);
  EXPECT_EQ(HostFileLockTake(name), nullptr);
  EXPECT_EQ(HostFileLockCreate(HostPath{}), nullptr);
}

TEST_F(HostFoldersTest, FolderEntriesAreBrowsedAndAFailedRenameSaysWhy) {
  std::ofstream(root_ + "/a") << "";
  fs::create_directory(root_ + "/b");
  HostFolderBrowser* browser = HostFolderBrowseOpen(HostPath::Native(root_));
  ASSERT_NE(browser, nullptr);
  std::set<std::string> names;
  HostPath name;
  while (HostFolderBrowseNext(browser, &name)) names.insert(name.text);
  HostFolderBrowseClose(browser);
  EXPECT_EQ(names, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(HostFolderBrowseOpen(HostPath::Native(root_ + "/a")), nullptr);

  HostString reason;
  EXPECT_FALSE(
      HostRenameFile(HostPath::Native(root_ + "/a"), HostPath::Native(root_ + "/b"), HostFileRole::Texture, &reason));
  EXPECT_FALSE(reason.Utf8().empty());
  EXPECT_TRUE(fs::is_regular_file(root_ + "/a"));
  EXPECT_TRUE(
      HostRenameFile(HostPath::Native(root_ + "/a"), HostPath::Native(root_ + "/c"), HostFileRole::Texture, &reason));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file written beside its name goes in place in one step where the file system offers
// it, else by a look and a rename: either way onto a new name, a regular file or a link
// (replaced itself), never onto anything else, which is named and kept, as is a file
// that arrives between the look and the rename.
TEST_F(HostFoldersTest, AFileGoesInPlaceOnlyOverWhatItMayReplace) {
  const std::string target = root_ + "/t.bmp", temp = root_ + "/t.part", other = root_ + "/other";
  struct Case {
    const char* what;
    std::function<void()> plant;  // at the target
    bool arrives;                 // another file is moved there just before the rename
    std::string why;              // empty: placed
  };
  const Case cases[] = {
      {"a new name", [] {}, false, ""},
      {"a regular file", [&] { std::ofstream(target) << "earlier"; }, false, ""},
      {"a link to nothing", [&] { fs::create_symlink(root_ + "/none", target); }, false, ""},
      {"a FIFO", [&] { ::mkfifo(target.c_str(), 0600); }, false, target + " is a pipe"},
      {"a folder", [&] { fs::create_directory(target); }, false, target + " is a folder"},
      {"a file arriving at a new name", [] {}, true, target + " was put there by another program meanwhile"},
      {"a file arriving over a regular file", [&] { std::ofstream(target) << "earlier"; }, true,
       target + " was put there by another program meanwhile"},
  };
  for (const bool oneStep : {true, false}) {
    for (const Case& c : cases) {
      // Without the one-step renames, a file that comes after the look is replaced: the limit.
      if (!oneStep && c.arrives) continue;
      SCOPED_TRACE(std::string(c.what) + (oneStep ? "" : ", looked at and then renamed"));
      TestSystem system;
      system.RefuseRenameFlags(!oneStep);
      const TestSystemInstalled installed(system);
      vxfloor::ForgetRunFiles();
      fs::remove_all(target);
      c.plant();
      std::ofstream(temp) << "new";
      if (c.arrives) {
        std::ofstream(other) << "theirs";
        system.MoveAtRename(other, target);
      }
      HostString reason;
      const bool placed =
          HostRenameFile(HostPath::Native(temp), HostPath::Native(target), HostFileRole::Texture, &reason);
      EXPECT_EQ(placed, c.why.empty());
      EXPECT_EQ(reason.Utf8(), c.why);
      const std::string there = fs::is_regular_file(target) ? ReadText(target) : "";
      EXPECT_EQ(there, placed ? "new" : c.arrives ? "theirs" : "");
      EXPECT_EQ(fs::exists(temp), !placed) << "the writer removes its own temporary";
      fs::remove(temp);
      EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), fs::exists(fs::symlink_status(target)) ? 1 : 0);
    }
  }
}

}  // namespace
