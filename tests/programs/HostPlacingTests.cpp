// Putting a finished file in place (vxfloor::PlaceFile) while another program acts at the
// exact moment of the rename, played by the TestSystem: what arrives at the target is
// never replaced, what comes out of an exchange that is not the writer's is kept under a
// name of its own, and the writer's own file is left for it to remove, or gone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "TestSystem.h"
#include "floor/Placing.h"
#include "floor/RunFiles.h"

namespace {

namespace fs = std::filesystem;

class HostPlacing : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vexal-placing-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  // Every entry of the folder by name, with what the file holds.
  std::map<std::string, std::string> Entries() const {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(root_)) {
      std::ifstream in(e.path());
      entries[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return entries;
  }

  std::string root_;
};

TEST_F(HostPlacing, WhatAnotherProgramPutsAtTheTargetAtTheRenameIsKept) {
  const std::string target = Path("t.json"), temp = Path("t.json.tmp");
  const std::string arrived = target + " was put there by another program meanwhile";
  struct Case {
    const char* what;
    const char* earlier;                // at the target before; null: nothing
    std::vector<const char*> arriving;  // moved onto the target at its 1st, 2nd, ... rename
    bool flagsRefused;                  // the file system takes no one-step rename
    std::string why;                    // empty: placed
    std::map<std::string, std::string> after;
  };
  const Case cases[] = {
      {"a new name", nullptr, {}, false, "", {{"t.json", "new"}}},
      {"over a regular file", "earlier", {}, false, "", {{"t.json", "new"}}},
      {"a file moved onto a new name",
       nullptr,
       {"theirs"},
       false,
       arrived,
       {{"t.json", "theirs"}, {"t.json.tmp", "new"}}},
      {"a file moved over a regular file, at the exchange",
       "earlier",
       {"theirs"},
       false,
       arrived,
       {{"t.json", "theirs"}, {"t.json.tmp", "new"}}},
      // The writer's file, at the target after the exchange, is replaced by the third one;
      // the exchange back brings that one out.
      {"a third file put there between the exchange and the exchange back",
       "earlier",
       {"theirs", "third"},
       false,
       arrived + "; the file found there is kept as " + target + ".kept",
       {{"t.json", "theirs"}, {"t.json.kept", "third"}}},
      {"a new name, one-step renames refused", nullptr, {}, true, "", {{"t.json", "new"}}},
      {"over a regular file, one-step renames refused", "earlier", {}, true, "", {{"t.json", "new"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_);
    fs::create_directory(root_);
    vxfloor::ForgetRunFiles();
    TestSystem system;
    system.RefuseRenameFlags(c.flagsRefused);
    int n = 0;
    for (const char* bytes : c.arriving) {
      const std::string other = Path("other" + std::to_string(++n));
      std::ofstream(other) << bytes;
      system.MoveAtRename(other, target);
    }
    if (c.earlier) std::ofstream(target) << c.earlier;
    std::ofstream(temp) << "new";
    const TestSystemInstalled installed(system);
    vxfloor::WriteRefusal refusal;
    const int placed = vxfloor::PlaceFile(temp, target, vxfloor::kSaveWriter, &refusal);
    EXPECT_EQ(placed, c.why.empty() ? 0 : -1);
    EXPECT_EQ(refusal.why, c.why);
    EXPECT_EQ(Entries(), c.after);
  }
}

}  // namespace
