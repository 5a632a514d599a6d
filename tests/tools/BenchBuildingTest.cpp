// The benchmarks' generated building, kept in the temporary folder between runs, is the
// one the generator as built makes: a file kept from an earlier generator (or other
// options) is never measured. Before, the file was named by its polygon count alone, so a
// machine that kept an older file measured the older generator's building.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchBuilding.h"
#include "BuildingGenerator.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every option, and the revision, is part of a building's identity: changing any one
// gives another.
TEST(BenchBuilding, EveryOptionIsPartOfTheIdentity) {
  using scenewriter::BuildingOptions;
  const std::string base = scenewriter::BuildingIdentity(BuildingOptions{});
  const std::vector<void (*)(BuildingOptions&)> changes = {
      [](BuildingOptions& o) { o.version = scenewriter::kVersion210; },
      [](BuildingOptions& o) { o.realsDouble = false; },
      [](BuildingOptions& o) { o.longTexts = false; },
      [](BuildingOptions& o) { o.polygons = 2000; },
      [](BuildingOptions& o) { o.stories = 3; },
      [](BuildingOptions& o) { o.seed = 2; },
      [](BuildingOptions& o) { o.shaderTrees = true; },
      [](BuildingOptions& o) { o.textureImageWidth = 16; },
      [](BuildingOptions& o) { o.lights = scenewriter::LightHabit::Lamps; },
      [](BuildingOptions& o) { o.lights = scenewriter::LightHabit::Spots; },
      [](BuildingOptions& o) { o.lights = scenewriter::LightHabit::None; },
      [](BuildingOptions& o) { o.ownCorners = true; },
      [](BuildingOptions& o) { o.images = false; },
      [](BuildingOptions& o) { o.basement = true; },
      [](BuildingOptions& o) { o.longMesh = true; },
      [](BuildingOptions& o) { o.instances = true; },
      [](BuildingOptions& o) { o.buildings = 2; },
  };
  std::vector<std::string> seen = {base};
  for (size_t i = 0; i < changes.size(); ++i) {
    BuildingOptions options;
    changes[i](options);
    const std::string identity = scenewriter::BuildingIdentity(options);
    SCOPED_TRACE(identity);
    EXPECT_EQ(std::find(seen.begin(), seen.end(), identity), seen.end()) << "change " << i;
    seen.push_back(identity);
  }
  EXPECT_NE(base.find("revision " + std::to_string(scenewriter::kBuildingRevision)), std::string::npos) << base;
}

class BenchBuildingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vexal_bench_building_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    if (const char* tmp = std::getenv("TMPDIR")) earlier_ = tmp;
    ::setenv("TMPDIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    if (earlier_.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", earlier_.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  fs::path folder_;
  std::string earlier_;
};

// Files an earlier generator left under the names it used (by the count alone, and by
// another key) are neither taken nor kept; a file of another size, and a link, are left
// alone. What is measured is the building the generator makes now, byte for byte.
TEST_F(BenchBuildingFiles, AKeptFileOfAnEarlierGeneratorIsNeverMeasured) {
  const std::string stale = "VXALBIN an earlier generator's building";
  for (const char* name : {"vexal-bench-300.VEXAL", "vexal-bench-300-0123456789abcdef.VEXAL", "vexal-bench-301.VEXAL",
                           "vexal-bench-300.ply"})
    std::ofstream(folder_ / name) << stale;
  std::ofstream(folder_ / "target") << stale;
  fs::create_symlink(folder_ / "target", folder_ / "vexal-bench-300-fedcba9876543210.VEXAL");

  scenewriter::BuildingOptions options;
  options.polygons = 300;
  std::string expected;
  {
    scenewriter::Writer writer;
    ASSERT_TRUE(scenewriter::BuildingGenerator(options).Write(writer));
    expected.assign(writer.Bytes().begin(), writer.Bytes().end());
  }
  for (int run = 0; run < 2; ++run) {  // made, then found
    SCOPED_TRACE(run);
    const fs::path path = GeneratedBuilding(300);
    EXPECT_EQ(path.parent_path(), folder_);
    EXPECT_TRUE(Bytes(path) == expected);
  }
  EXPECT_FALSE(fs::exists(folder_ / "vexal-bench-300.VEXAL"));
  EXPECT_FALSE(fs::exists(folder_ / "vexal-bench-300-0123456789abcdef.VEXAL"));
  EXPECT_EQ(Bytes(folder_ / "vexal-bench-301.VEXAL"), stale);
  EXPECT_EQ(Bytes(folder_ / "vexal-bench-300.ply"), stale);
  EXPECT_TRUE(fs::is_symlink(folder_ / "vexal-bench-300-fedcba9876543210.VEXAL"));
  EXPECT_EQ(Bytes(folder_ / "target"), stale);
  for (const fs::directory_entry& e : fs::directory_iterator(folder_))
    EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
}

// Ours and a stranger's building of one size are two files, each the generator's bytes for
// its options, and making one never removes or rewrites the other (a removal would make
// every benchmark that sets them side by side write both again on each run).
TEST_F(BenchBuildingFiles, OursAndAStrangersOfOneSizeAreKeptApart) {
  const auto expected = [](BenchBuildingKind kind) {
    scenewriter::Writer writer;
    EXPECT_TRUE(scenewriter::BuildingGenerator(BenchBuildingOptions(300, kind)).Write(writer));
    return std::string(writer.Bytes().begin(), writer.Bytes().end());
  };
  const fs::path ours = GeneratedBuilding(300);
  const fs::path strangers = GeneratedBuilding(300, BenchBuildingKind::Strangers);
  struct stat before {};
  ASSERT_EQ(::stat(ours.c_str(), &before), 0);
  EXPECT_NE(ours, strangers);
  EXPECT_TRUE(Bytes(ours) == expected(BenchBuildingKind::Ours));
  EXPECT_TRUE(Bytes(strangers) == expected(BenchBuildingKind::Strangers));
  EXPECT_FALSE(Bytes(ours) == Bytes(strangers));
  // Asked again, each is found as it was.
  EXPECT_EQ(GeneratedBuilding(300, BenchBuildingKind::Strangers), strangers.string());
  EXPECT_EQ(GeneratedBuilding(300), ours.string());
  struct stat after {};
  ASSERT_EQ(::stat(ours.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_TRUE(fs::exists(strangers));
}

}  // namespace
