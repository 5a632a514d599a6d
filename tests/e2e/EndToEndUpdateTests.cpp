// Updates in place through bin/vexal-host: a saved import, then a second import of a
// scene into that document with --doc. A group the user protects in the update, the
// camera the active view looks through, and the texture mapping of the library's
// materials, which an update and a second import find in the document already.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BuildingGenerator.h"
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
    if (cancelled.err.find("escapeAtPoll was not used") != std::string::npos) break;  // past the last poll
    if (cancelled.Has("Optimizing")) ++cancelledAfterCameras;
    const json doc = ReadJson(Path("cancelled.json"));
    ASSERT_EQ(doc, second) << cancelled.Text();
  }
  EXPECT_GT(cancelledAfterCameras, 0);
}

// --- the texture mapping ------------------------------------------------------------------------

constexpr int kUvwTag = 5671;
constexpr int kTextureTag = 5616;
constexpr int kTextureTagMaterial = 1010;

int64_t CountNodes(const json& object) {
  int64_t n = 1 + static_cast<int64_t>(object.value("tags", json::array()).size());
  for (const json& child : object.value("children", json::array())) n += CountNodes(child);
  return n;
}

int64_t CountShaders(const json& shaders) {
  int64_t n = 0;
  for (const json& shader : shaders) n += 1 + CountShaders(shader.value("shaders", json::array()));
  return n;
}

// The material names by the numbers links give them: after the objects with their tags
// come the materials, each followed by its shaders.
std::map<int64_t, std::string> MaterialNumbers(const json& doc) {
  int64_t number = 0;
  for (const json& o : doc["objects"]) number += CountNodes(o);
  std::map<int64_t, std::string> names;
  for (const json& m : doc["materials"]) {
    names[number] = m.value("name", "");
    number += 1 + CountShaders(m.value("shaders", json::array()));
  }
  return names;
}

// The UVW and texture tags of every polygon object below `root`, keyed by its path of
// names, a texture tag's material given by name: what decides how a texture lies.
std::map<std::string, json> TextureMappings(const json& doc, const json& root) {
  const std::map<int64_t, std::string> materials = MaterialNumbers(doc);
  std::map<std::string, json> mappings;
  std::function<void(const json&, const std::string&)> visit = [&](const json& object, const std::string& above) {
    const std::string path = above + "/" + object.value("name", "");
    if (object.value("type", 0) == kPolygonObject) {
      json tags = json::object();
      for (json tag : object.value("tags", json::array())) {
        const int type = tag.value("type", 0);
        if (type != kUvwTag && type != kTextureTag) continue;
        for (json& entry : tag["data"]["entries"])
          if (entry.value("id", 0) == kTextureTagMaterial && entry["value"].is_number_integer())
            entry["value"] =
                materials.count(entry["value"].get<int64_t>()) ? materials.at(entry["value"].get<int64_t>()) : "?";
        tags[std::to_string(type)] = tag;
      }
      mappings[path] = tags;
    }
    for (const json& child : object.value("children", json::array())) visit(child, path);
  };
  visit(root, "");
  return mappings;
}

// The objects whose mapping differs from the fresh import's, or that only one side has.
std::vector<std::string> MappedOtherwise(const std::map<std::string, json>& fresh,
                                         const std::map<std::string, json>& got) {
  std::vector<std::string> differ;
  for (const auto& [path, tags] : fresh)
    if (!got.count(path) || got.at(path) != tags) differ.push_back(path);
  for (const auto& [path, tags] : got)
    if (!fresh.count(path)) differ.push_back(path);
  return differ;
}

// The host's temporary folder in the test's own folder while it lives, where the
// material library writes its document.
class ScopedTemporaryFolder {
 public:
  explicit ScopedTemporaryFolder(const fs::path& folder) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    had_ = std::getenv("TMPDIR") != nullptr;
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~ScopedTemporaryFolder() {
    if (had_)
      ::setenv("TMPDIR", old_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

 private:
  std::string old_;
  bool had_ = false;
};

// An update, and a second import into the same document, find the library's materials
// of the earlier import by name and keep them; every object still maps its textures as
// the fresh import does (its UVWs turned by the same angle, its texture tag the same),
// wherever the materials go.
TEST_F(UpdateInPlace, UpdatesAndSecondImportsMapTexturesAsTheFreshImport) {
  const fs::path library = fs::path(VEXAL_PLUGIN_DIR) / "melange" / (std::string("VEXAL_melange_v22") + kLibrarySuffix);
  if (!fs::exists(library)) GTEST_SKIP() << "the material library is not built: " << library;
  const ScopedTemporaryFolder temporary(folder_ / "tmp");
  const std::string house = Path("house.VEXAL");
  fs::copy_file(fs::path(VEXAL_SOURCE_DIR) / "examples" / "house.VEXAL", house, fs::copy_options::overwrite_existing);
  sw::BuildingOptions options;
  options.polygons = 3000;
  options.seed = 3;
  const std::string building = Path("building.VEXAL");
  ASSERT_TRUE(sw::BuildingGenerator(options).WriteFile(building));

  struct Placement {
    const char* what;
    std::string steps;
  };
  const Placement placements[] = {{"materials on the material Nulls", ""},
                                  {"materials on every object", R"({"set":12107,"value":1})"}};
  for (const std::string& scene : {house, building}) {
    for (const Placement& placement : placements) {
      SCOPED_TRACE(scene + ", " + placement.what);
      const auto script = [&](const std::string& name, const std::string& more) {
        std::string steps = placement.steps;
        if (!more.empty()) steps += (steps.empty() ? "" : ",") + more;
        return Script(name, R"({"dialogs":[{"id":11000,"steps":[)" + steps + "]}]}");
      };
      const HostRun fresh = Merge(scene, script("fresh.json.script", ""), Path("fresh.json"));
      ASSERT_EQ(fresh.Result(), "result: 0") << fresh.Text();
      ASSERT_TRUE(fresh.Has("C4D Engine Material Mode!")) << fresh.Text();
      const json freshDoc = ReadJson(Path("fresh.json"));
      const auto expected = TextureMappings(freshDoc, freshDoc["objects"][0]);
      ASSERT_GT(expected.size(), 5u);

      const HostRun update = Merge(scene, script("update.script", ""), Path("updated.json"), Path("fresh.json"));
      ASSERT_EQ(update.Result(), "result: 0") << update.Text();
      const json updated = ReadJson(Path("updated.json"));
      ASSERT_EQ(updated["objects"].size(), 1u) << "updated in place";
      EXPECT_EQ(MappedOtherwise(expected, TextureMappings(updated, updated["objects"][0])), std::vector<std::string>{});

      const HostRun second = Merge(scene, script("second.script", R"({"set":11305,"value":true})"), Path("second.json"),
                                   Path("fresh.json"));
      ASSERT_EQ(second.Result(), "result: 0") << second.Text();
      const json both = ReadJson(Path("second.json"));
      ASSERT_EQ(both["objects"].size(), 2u) << "a second import beside the first";
      EXPECT_EQ(both["materials"].size(), freshDoc["materials"].size()) << "the materials are found, not made again";
      for (const json& root : both["objects"])
        EXPECT_EQ(MappedOtherwise(expected, TextureMappings(both, root)), std::vector<std::string>{});
    }
  }
}

}  // namespace
