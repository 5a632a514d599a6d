// The folders a run makes for its files: made again where another run takes a part back
// meanwhile, and taken back at a stop where the run left them empty.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "TestSystem.h"
#include "floor/Floor.h"
#include "host/HostFolders.h"
#include "host/HostString.h"

namespace {

namespace fs = std::filesystem;

class HostMadeFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeScratchFolder("vexal-made");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    vxfloor::UseSystem(nullptr);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // In a child that catches stops as the programs do: makes `folder`'s missing folders,
  // lets `after` change what is there, and stops by SIGTERM. Expects it to end so.
  void StopAfterMaking(const std::string& folder, void (*after)(const std::string& root)) {
    fs::remove_all(root_ + "/had");
    fs::create_directory(root_ + "/had");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
      vxfloor::CatchStopSignals("test");
      std::vector<HostMadeFolder> made;
      if (!HostCreateFolderPath(HostPath::Native(folder), nullptr, &made)) ::_exit(3);
      after(root_);
      ::raise(SIGTERM);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  }
  std::string root_;
};

// Another run that made `folder` and wrote nothing into it takes it back just before this
// run makes the part below it, `times` times.
class TakenBackBeforeMaking : public vxfloor::System {
 public:
  TakenBackBeforeMaking(std::string folder, int times) : folder_(std::move(folder)), times_(times) {}
  int MakeFolder(const char* path, mode_t mode) noexcept override {
    const std::string part = path;
    if (times_ > 0 && part.size() > folder_.size() && part.compare(0, folder_.size(), folder_) == 0 &&
        part[folder_.size()] == '/') {
      --times_;
      ::rmdir(folder_.c_str());
    }
    return vxfloor::System::MakeFolder(path, mode);
  }

 private:
  std::string folder_;
  int times_;
};

TEST_F(HostMadeFoldersTest, APathIsMadeAgainWhereAnotherRunTookAPartBack) {
  struct Case {
    int takenBack;  // how often the part is taken back before the one below it is made
    bool made;
  };
  for (const Case c : {Case{0, true}, Case{1, true}, Case{3, true}, Case{50, false}}) {
    SCOPED_TRACE(c.takenBack);
    fs::remove_all(root_ + "/chosen");
    TakenBackBeforeMaking system(root_ + "/chosen", c.takenBack);
    vxfloor::UseSystem(&system);
    HostString why;
    std::vector<HostMadeFolder> made;
    const std::string folder = root_ + "/chosen/deep/tx";
    EXPECT_EQ(HostCreateFolderPath(HostPath::Native(folder.c_str()), &why, &made), c.made) << why.Utf8();
    EXPECT_EQ(fs::is_directory(folder), c.made);
    if (!c.made) {
      EXPECT_NE(why.Utf8().find("no such file"), std::string::npos) << why.Utf8();
    }
    vxfloor::UseSystem(nullptr);
    HostMadeFoldersSettled();
  }
}

// A part that another run takes back between this run's making of it and the look after
// it is made again, as a part whose folder above went is, within the same bound on tries.
// Before, the look found nothing and the run said the chosen folder "is not a folder".
TEST_F(HostMadeFoldersTest, APartTakenBackBeforeItsLookIsMadeAgain) {
  const std::string folder = root_ + "/chosen/deep/tx";
  struct Case {
    std::string part;  // taken back just after it is made
    int times;
    bool made;
  };
  const Case cases[] = {
      {root_ + "/chosen", 1, true},
      {root_ + "/chosen/deep", 3, true},
      {folder, 1, true},
      {folder, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part + " " + std::to_string(c.times));
    fs::remove_all(root_ + "/chosen");
    TestSystem system;
    system.TakeBackFolderAfterMaking(c.part, c.times);
    const TestSystemInstalled installed(system);
    HostString why;
    std::vector<HostMadeFolder> made;
    EXPECT_EQ(HostCreateFolderPath(HostPath::Native(folder), &why, &made), c.made) << why.Utf8();
    EXPECT_EQ(fs::is_directory(folder), c.made);
    if (!c.made) {
      EXPECT_EQ(why.Utf8(), folder + " cannot be made: no such file");
    }
    HostMadeFoldersSettled();
  }
}

// A stop after the folders are made and before a file goes into them takes them back,
// innermost first, where they are still empty and still the ones made; a folder that
// was there before, one that holds a file, and one put at a made folder's name since stay.
TEST_F(HostMadeFoldersTest, AStopTakesBackTheFoldersTheRunMadeAndLeftEmpty) {
  struct Case {
    const char* what;
    void (*after)(const std::string& root);  // what happens between the making and the stop
    std::vector<const char*> left;           // what is there after the stop, below root
  };
  const Case cases[] = {
      {"nothing went in", [](const std::string&) {}, {"had"}},
      {"a file went into the deepest",
       [](const std::string& root) { std::ofstream(root + "/had/a/b/t.bmp") << "x"; },
       {"had", "had/a", "had/a/b", "had/a/b/t.bmp"}},
      {"the user put a folder at a made one's name",
       [](const std::string& root) {
         // Made before the run's goes, so that it has a number of its own.
         fs::create_directory(root + "/had/a/user");
         fs::remove(root + "/had/a/b");
         fs::rename(root + "/had/a/user", root + "/had/a/b");
       },
       {"had", "had/a", "had/a/b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StopAfterMaking(root_ + "/had/a/b", c.after);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      left.push_back(fs::relative(entry.path(), root_).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, std::vector<std::string>(c.left.begin(), c.left.end()));
  }
}

// The folder made (1: the first) at whose making the user's stop comes, and the count so far.
int g_stopAtFolder = 0;
int g_foldersMade = 0;

// A stop that comes just as a folder of the path is made, before the run has put it on
// its stop list, takes it back with those made before it: the stop waits until the
// folder is listed. Before, such a stop left the folders made so far (5 of 56 runs).
TEST_F(HostMadeFoldersTest, AStopAsAFolderIsMadeTakesBackWhatWasMade) {
  struct Case {
    const char* what;
    int at;
  };
  const Case cases[] = {{"the first", 1}, {"the second", 2}, {"the deepest", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ + "/had");
    fs::create_directory(root_ + "/had");
    g_stopAtFolder = c.at;
    g_foldersMade = 0;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
      vxfloor::CatchStopSignals("test");
      TestSystem system;
      system.AtStep(HostStep::FolderMade, []() noexcept {
        if (++g_foldersMade == g_stopAtFolder) ::raise(SIGTERM);
      });
      const TestSystemInstalled installed(system);
      std::vector<HostMadeFolder> made;
      const bool there = HostCreateFolderPath(HostPath::Native(root_ + "/had/a/b/c"), nullptr, &made);
      ::_exit(there ? 4 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      left.push_back(fs::relative(entry.path(), root_).string());
    EXPECT_EQ(left, std::vector<std::string>{"had"});
  }
}

}  // namespace

namespace {

constexpr int kDeep = 40;  // more folders than a stop once knew

std::string DeepPath(const std::string& root, int depth) {
  std::string path = root + "/had";
  for (int i = 0; i < depth; ++i) path += "/d" + std::to_string(i);
  return path;
}

// A stop takes back every folder of a long chosen path that is still empty and still the
// one made, however many the path makes; one holding a file or put at a made one's name
// stays, with the folders above it.
TEST_F(HostMadeFoldersTest, AStopTakesBackEveryFolderOfALongPath) {
  struct Case {
    const char* what;
    void (*after)(const std::string& root);
    int kept;  // made folders left, from the outermost
  };
  const Case cases[] = {
      {"nothing went in", [](const std::string&) {}, 0},
      {"a file went into the deepest",
       [](const std::string& root) { std::ofstream(DeepPath(root, kDeep) + "/t.bmp") << "x"; }, kDeep},
      {"the user put a folder at the 35th's name",
       [](const std::string& root) {
         fs::create_directory(root + "/user");
         fs::remove_all(DeepPath(root, 35));
         fs::rename(root + "/user", DeepPath(root, 35));
       },
       35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StopAfterMaking(DeepPath(root_, kDeep), c.after);
    int kept = 0;
    while (kept <= kDeep && fs::is_directory(DeepPath(root_, kept + 1))) ++kept;
    EXPECT_EQ(kept, c.kept);
    EXPECT_TRUE(fs::is_directory(root_ + "/had"));
    EXPECT_EQ(fs::exists(DeepPath(root_, kDeep) + "/t.bmp"), c.kept == kDeep);
  }
}

}  // namespace
