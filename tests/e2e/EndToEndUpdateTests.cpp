// Updates in place through bin/vexal-host: a saved import, then a second import of a
// scene into that document with --doc. A group the user protects in the update, and
// the camera the active view looks through.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "EndToEndFixture.h"

namespace {

using namespace e2e;
namespace sw = scenewriter;

constexpr const char* kInstances = "cins";
constexpr const char* kNoUpdate = "cupd";
constexpr const char* kOptimised = "Optimized: Point / Polygon Number:";

class UpdateInPlace : public EndToEnd {
 protected:
  // A chooser script that clicks the chair group's `columns` in turn, then OK.
  std::string Chooser(const std::vector<const char*>& columns) {
    std::string steps;
    for (const char* column : columns) {
      if (!steps.empty()) steps += ",";
      steps += R"({"tree":20002,"click":{"row":"Chair","column":")" + std::string(column) + R"("}})";
    }
    return Script("chooser.json", R"({"dialogs":[{"id":20000,"close":"ok","steps":[)" + steps + "]}]}");
  }
  // Merges `scene` into `doc` (a new document when empty) and saves it as `save`.
  HostRun Merge(const std::string& scene, const std::string& script, const std::string& save,
                const std::string& doc = "") {
    std::vector<std::string> args = {"--script", script, "--save", save};
    if (!doc.empty()) args.insert(args.end(), {"--doc", doc});
    args.insert(args.end(), {"merge", scene});
    return Host(args);
  }
};

int Count(const HostRun& run, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : run.out) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

int CountTagged(const json& doc, int type) {
  int n = 0;
  for (const json& o : doc["objects"]) Walk(o, [&](const json& object) { n += HasTag(object, type) ? 1 : 0; });
  return n;
}

// The chair group's base Null below the import's root.
const json* Base(const json& doc) {
  if (doc["objects"].size() != 1u) return nullptr;
  const json* bases = Child(doc["objects"][0], "Instance Bases");
  return bases ? Child(*bases, "Chair") : nullptr;
}

// --- a group protected in the update -----------------------------------------------------------

// The chairs marked "Vexal No Update" in the update itself are built as a fresh import
// with the same choice builds them (geometry, no markers, optimised), then protected.
TEST_F(UpdateInPlace, AGroupProtectedInTheUpdateIsBuiltAsAFreshImportBuildsIt) {
  const HostRun fresh = Merge(scene_, Chooser({kInstances, kNoUpdate}), Path("fresh.json"));
  ASSERT_EQ(fresh.Result(), "result: 0") << fresh.Text();
  const json expected = ReadJson(Path("fresh.json"));
  const json* expectedBase = Base(expected);
  ASSERT_NE(expectedBase, nullptr) << expected.dump();
  ASSERT_TRUE(HasTag(*expectedBase, kUpdateTag));
  ASSERT_FALSE(expectedBase->at("children").empty());

  struct Case {
    const char* name;
    std::vector<const char*> earlier, update;  // chooser clicks of the saved import and of the update
  };
  // An update finds an earlier base and offers its group as instances already.
  const Case cases[] = {{"instances before", {kInstances}, {kNoUpdate}},
                        {"plain geometry before", {}, {kInstances, kNoUpdate}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Merge(scene_, Chooser(c.earlier), Path("earlier.json")).Result(), "result: 0");
    const HostRun run = Merge(scene_, Chooser(c.update), Path("updated.json"), Path("earlier.json"));
    ASSERT_EQ(run.Result(), "result: 0") << run.Text();
    const json doc = ReadJson(Path("updated.json"));
    const json* base = Base(doc);
    ASSERT_NE(base, nullptr) << doc.dump();
    EXPECT_TRUE(HasTag(*base, kUpdateTag));
    ASSERT_EQ(base->at("children").size(), expectedBase->at("children").size()) << base->dump();
    for (size_t i = 0; i < base->at("children").size(); ++i) {
      const json& mesh = base->at("children")[i];
      const json& want = expectedBase->at("children")[i];
      EXPECT_EQ(mesh["name"], want["name"]);
      EXPECT_FALSE(mesh["points"].empty()) << mesh["name"];
      EXPECT_EQ(mesh["points"], want["points"]) << mesh["name"];
      EXPECT_EQ(mesh["polygons"], want["polygons"]) << mesh["name"];
    }
    EXPECT_EQ(CountTagged(doc, kNewNullTag), 0) << "the run's markers are all removed";
    EXPECT_EQ(Count(run, kOptimised), Count(fresh, kOptimised)) << run.Text();
  }
}

// A base the user protected before the update keeps what the user made of it.
TEST_F(UpdateInPlace, AGroupProtectedBeforeTheUpdateIsLeftAsTheUserLeftIt) {
  ASSERT_EQ(Merge(scene_, Chooser({kInstances, kNoUpdate}), Path("earlier.json")).Result(), "result: 0");
  json earlier = ReadJson(Path("earlier.json"));
  ASSERT_NE(Base(earlier), nullptr) << earlier.dump();
  json* edited = nullptr;
  for (json& child : earlier["objects"][0]["children"])
    if (child["name"] == "Instance Bases") edited = &child["children"][0]["children"][0];
  ASSERT_NE(edited, nullptr);
  (*edited)["points"][0] = {9.0, 9.0, 9.0};
  std::ofstream(Path("edited.json")) << earlier.dump();

  const HostRun run = Merge(scene_, Chooser({}), Path("updated.json"), Path("edited.json"));
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  const json doc = ReadJson(Path("updated.json"));
  const json* base = Base(doc);
  ASSERT_NE(base, nullptr) << doc.dump();
  EXPECT_TRUE(HasTag(*base, kUpdateTag));
  EXPECT_EQ(base->at("children")[0]["points"], (*edited)["points"]);
}

// --- the view's camera -------------------------------------------------------------------------

// The object numbered `*number` in the tree of `object`: links number the objects of a
// saved document, each followed by its tags, depth first.
const json* Numbered(const json& object, int64_t* number) {
  if (*number == 0) return &object;
  *number -= 1 + static_cast<int64_t>(object.value("tags", json::array()).size());
  const auto children = object.find("children");
  if (children == object.end() || *number < 0) return nullptr;
  for (const json& child : *children)
    if (const json* found = Numbered(child, number)) return found;
  return nullptr;
}

const json* Linked(const json& doc, const json& link) {
  if (!link.is_number_integer()) return nullptr;
  int64_t number = link.get<int64_t>();
  for (const json& o : doc["objects"])
    if (const json* found = Numbered(o, &number)) return found;
  return nullptr;
}

// The camera the document's active view looks through, or null.
const json* ViewCamera(const json& doc) {
  const json& views = doc["views"];
  const int active = doc.value("activeView", 0);
  if (!views.is_array() || active < 0 || active >= static_cast<int>(views.size())) return nullptr;
  return Linked(doc, views[active]["camera"]);
}

// A camera named "ACCamera_0" takes the active view in every update, also when the
// view looked through the earlier import's camera of that name; an update that is
// cancelled leaves the view on the earlier camera.
TEST_F(UpdateInPlace, TheViewLooksThroughTheNewACCamera0) {
  sw::Scene s = house::HouseScene();
  s.cameras[0].name = "ACCamera_0";
  const std::string scene = Path("view.VEXAL");
  ASSERT_TRUE(sw::WriteFile(s, scene));
  s.cameras[0].position = {2, 1, -20};
  // The same file name, so that the update finds the earlier import's root.
  fs::create_directories(folder_ / "moved");
  const std::string moved = Path("moved/view.VEXAL");
  ASSERT_TRUE(sw::WriteFile(s, moved));
  const std::string chooser = Chooser({});

  ASSERT_EQ(Merge(scene, chooser, Path("first.json")).Result(), "result: 0");
  ASSERT_EQ(Merge(scene, chooser, Path("second.json"), Path("first.json")).Result(), "result: 0");
  const json second = ReadJson(Path("second.json"));
  const json* before = ViewCamera(second);
  ASSERT_NE(before, nullptr) << second["views"].dump();
  EXPECT_EQ(before->at("name"), "ACCamera_0");

  const HostRun run = Merge(moved, chooser, Path("third.json"), Path("second.json"));
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  const json third = ReadJson(Path("third.json"));
  const json* after = ViewCamera(third);
  ASSERT_NE(after, nullptr) << "the view keeps a camera\n" << third["views"].dump();
  EXPECT_EQ(after->at("name"), "ACCamera_0");
  EXPECT_NE(after->at("position"), before->at("position")) << "the moved camera";

  // Escape at each poll of the same update saved over its document: the document is the
  // one it began with, the view on the earlier camera (a cancelled run saves nothing; the
  // driver's tests show the document in memory rolled back).
  int cancelledAfterCameras = 0;
  for (int poll = 1; poll < 1000; ++poll) {
    SCOPED_TRACE(poll);
    const std::string script = Script("escape.json", R"({"escapeAtPoll":)" + std::to_string(poll) + "}");
    fs::copy_file(Path("second.json"), Path("cancelled.json"), fs::copy_options::overwrite_existing);
    const HostRun cancelled = Merge(moved, script, Path("cancelled.json"), Path("cancelled.json"));
    if (cancelled.Result() == "result: 0") break;
    if (cancelled.Has("Optimizing")) ++cancelledAfterCameras;
    const json doc = ReadJson(Path("cancelled.json"));
    ASSERT_EQ(doc, second) << cancelled.Text();
  }
  EXPECT_GT(cancelledAfterCameras, 0);
}

}  // namespace
