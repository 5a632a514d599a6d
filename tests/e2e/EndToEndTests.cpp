// Whole imports as a person runs them: bin/vexal-host loads the plug-in folder, opens
// or merges a scene file (or runs the menu command) with a dialog script, saves the
// document, and the checks read the saved document and the console's result line.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EndToEndFixture.h"

namespace {

using namespace e2e;

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

TEST_F(EndToEnd, MergeBuildsTheImportAndSavesIt) {
  const HostRun run = Host({"--save", Path("out.json"), "merge", scene_});
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  EXPECT_EQ(run.exitCode, 0);
  bool timed = false;
  for (const std::string& line : run.out) timed |= line.rfind("Total Run Time:         ", 0) == 0;
  EXPECT_TRUE(timed);

  const json doc = ReadJson(Path("out.json"));
  ASSERT_TRUE(doc.is_object());
  ASSERT_EQ(doc["objects"].size(), 1u);
  const json& root = doc["objects"][0];
  EXPECT_EQ(root["name"], "house");
  EXPECT_EQ(root["type"], kNull);
  EXPECT_TRUE(HasTag(root, kVexalTag));
  int polygonObjects = 0, cameras = 0, newNullTags = 0;
  Walk(root, [&](const json& o) {
    if (o["type"] == kPolygonObject && !o["points"].empty()) ++polygonObjects;
    if (o["type"] == kCamera) ++cameras;
    if (HasTag(o, kNewNullTag)) ++newNullTags;
  });
  EXPECT_EQ(polygonObjects, 2) << "the wall and the chairs";
  EXPECT_EQ(cameras, 1);
  EXPECT_EQ(newNullTags, 0) << "the run's markers are gone";
  EXPECT_FALSE(doc["materials"].empty());
}

TEST_F(EndToEnd, CancelledOptionsDialogShowsTheCancel) {
  const HostRun run = Host({"--script", Script("cancel.json", R"({"dialogs":[{"id":11000,"close":"cancel"}]})"),
                             "--save", Path("out.json"), "merge", scene_});
  EXPECT_EQ(run.Result(), "result: 14001") << run.Text();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(ReadJson(Path("out.json"))["objects"].empty());
}

TEST_F(EndToEnd, NotASceneFileIsRefusedBeforeAnyDialog) {
  std::vector<uint8_t> bytes = scenewriter::Serialise(house::HouseScene());
  bytes[1] = 'Y';
  const std::string bad = Path("bad.VEXAL");
  std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  const HostRun run = Host({"merge", bad});
  EXPECT_EQ(run.Result(), "result: 10008") << run.Text();
  EXPECT_EQ(run.exitCode, 1);
}

TEST_F(EndToEnd, MenuCommandImportsTheChosenFile) {
  const std::string script = Script("files.json", R"({"files":[")" + scene_ + R"("]})");
  const HostRun run = Host({"--script", script, "--save", Path("out.json"), "command", "1027288"});
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  EXPECT_TRUE(run.Has("File Opened from Plugins Menu"));
  const json doc = ReadJson(Path("out.json"));
  ASSERT_EQ(doc["objects"].size(), 1u);
  EXPECT_EQ(doc["objects"][0]["name"], "house");
}

TEST_F(EndToEnd, OpenImportsIntoADocumentNamedAfterTheFile) {
  const HostRun run = Host({"--save", Path("out.json"), "open", scene_});
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  const json doc = ReadJson(Path("out.json"));
  EXPECT_EQ(doc["name"], "house");
  ASSERT_EQ(doc["objects"].size(), 1u);
}

// A saved import, a group the user protected and changed, and a second import of the
// same file into that document: the update refills the root it finds and leaves the
// protected group as the user left it.
TEST_F(EndToEnd, UpdateOfASavedImportKeepsTheProtectedGroup) {
  const std::string noInstances =
      Script("first.json", R"({"dialogs":[{"id":11000,"steps":[{"set":12105,"value":false}]}]})");
  ASSERT_EQ(Host({"--script", noInstances, "--save", Path("first.json.out"), "merge", scene_}).Result(), "result: 0");
  json first = ReadJson(Path("first.json.out"));
  ASSERT_EQ(first["objects"].size(), 1u);
  json& root = first["objects"][0];
  json* wood = nullptr;
  for (json& child : root["children"])
    if (child["name"] == "Wood") wood = &child;
  ASSERT_NE(wood, nullptr) << root.dump();
  // Links in the file count nodes, so the edits add none: the material Null's texture
  // tag becomes an UpdateTag, and its object is renamed and moved.
  ASSERT_FALSE((*wood)["tags"].empty());
  (*wood)["tags"][0]["type"] = kUpdateTag;
  ASSERT_EQ((*wood)["children"].size(), 1u);
  (*wood)["children"][0]["name"] = "Mine";
  (*wood)["children"][0]["position"] = {5.0, 6.0, 7.0};
  std::ofstream(Path("edited.json")) << first.dump();

  const HostRun run = Host({"--script", noInstances, "--doc", Path("edited.json"), "--save", Path("second.json"),
                            "merge", scene_});
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  const json second = ReadJson(Path("second.json"));
  ASSERT_TRUE(second.is_object()) << run.Text();
  ASSERT_EQ(second["objects"].size(), 1u) << "updated in place, not imported twice";
  const json& updated = second["objects"][0];
  const json* protectedWood = Child(updated, "Wood");
  ASSERT_NE(protectedWood, nullptr);
  EXPECT_TRUE(HasTag(*protectedWood, kUpdateTag)) << protectedWood->dump();
  ASSERT_EQ(protectedWood->at("children").size(), 1u) << protectedWood->dump();
  const json& mine = protectedWood->at("children")[0];
  EXPECT_EQ(mine["name"], "Mine");
  EXPECT_EQ(mine["position"], json({5.0, 6.0, 7.0}));
  EXPECT_EQ(mine["points"].size(), 8u);
  const json* concrete = Child(updated, "Concrete");
  ASSERT_NE(concrete, nullptr);
  ASSERT_EQ(concrete->at("children").size(), 1u);
  EXPECT_EQ(concrete->at("children")[0]["points"].size(), 8u);
}

// The host program's scripted Escape at every poll of a second import that updates a
// saved one and saves over it: whether it lands while reading or while building, the
// saved document is the one the update began with, byte for byte (a cancelled run saves
// nothing; the driver's tests show the document in memory rolled back).
TEST_F(EndToEnd, UpdateCancelledAtAnyPollKeepsTheDocumentItBeganWith) {
  const std::string noInstances =
      Script("first.json", R"({"dialogs":[{"id":11000,"steps":[{"set":12105,"value":false}]}]})");
  ASSERT_EQ(Host({"--script", noInstances, "--save", Path("before.json"), "open", scene_}).Result(), "result: 0");
  std::string before;
  ASSERT_TRUE(ReadText(Path("before.json"), &before));

  int cancelledWhileBuilding = 0;
  for (int poll = 1; poll < 1000; ++poll) {
    const std::string script =
        Script("escape.json", R"({"escapeAtPoll":)" + std::to_string(poll) +
                                  R"(,"dialogs":[{"id":11000,"steps":[{"set":12105,"value":false}]}]})");
    fs::copy_file(Path("before.json"), Path("after.json"), fs::copy_options::overwrite_existing);
    const HostRun run =
        Host({"--script", script, "--doc", Path("after.json"), "--save", Path("after.json"), "merge", scene_});
    if (run.err.find("escapeAtPoll was not used") != std::string::npos) break;  // past the last poll
    if (run.Result() == "result: 14001") ++cancelledWhileBuilding;
    std::string after;
    ASSERT_TRUE(ReadText(Path("after.json"), &after)) << run.Text();
    ASSERT_EQ(after, before) << "Escape at poll " << poll << "\n" << run.Text();
  }
  EXPECT_GT(cancelledWhileBuilding, 0);
}

}  // namespace
