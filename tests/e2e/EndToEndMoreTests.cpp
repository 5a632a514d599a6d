// More whole runs through bin/vexal-host: Escape while reading and while building, a
// cancelled chooser, the file-level failures, the Sorter and the Cleaner on a saved
// import, and the documents an import goes into.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "EndToEndFixture.h"

namespace {

using namespace e2e;
namespace sw = scenewriter;

constexpr unsigned kSelected = 1u << 1;   // HOST_BIT_ACTIVE as the document file stores `bits`
constexpr const char* kSorter = "1027293";
constexpr const char* kCleaner = "1027292";
constexpr const char* kMenuImport = "1027288";
constexpr const char* kOptionsLeftOver = "dialog 11000: the entry was not used";

// Options dialog steps: the chooser off, sorting off, the new-document target.
constexpr const char* kNoChooser = R"({"set":12105,"value":false})";
constexpr const char* kRelative = R"({"set":12605,"value":true})";
constexpr const char* kNoSort = R"({"set":12603,"value":false})";
constexpr const char* kNewDocument = R"({"set":11304,"value":true})";

std::vector<std::string> Names(const json& objects) {
  std::vector<std::string> names;
  for (const json& o : objects) names.push_back(o.value("name", ""));
  return names;
}

// The first object named `name` at or below `object`, depth first.
json* Find(json& object, const std::string& name) {
  if (object.value("name", "") == name) return &object;
  for (json& child : object["children"])
    if (json* found = Find(child, name)) return found;
  return nullptr;
}
json* FindIn(json& doc, const std::string& name) {
  for (json& o : doc["objects"])
    if (json* found = Find(o, name)) return found;
  return nullptr;
}

// Names, types, places and geometry of a tree; tags are left out because their links
// count nodes in document order and so change when objects are added ahead of the tree.
json Outline(const json& object) {
  json children = json::array();
  for (const json& c : object.value("children", json::array())) children.push_back(Outline(c));
  return {{"name", object.value("name", "")},
          {"type", object.value("type", 0)},
          {"position", object.value("position", json::array())},
          {"points", object.value("points", json::array())},
          {"polygons", object.value("polygons", json::array())},
          {"children", children}};
}

void Select(json& object) { object["bits"] = object.value("bits", 0u) | kSelected; }

class EndToEndMore : public EndToEnd {
 protected:
  std::string OptionsScript(const std::string& name, const std::string& steps) {
    return Script(name, R"({"dialogs":[{"id":11000,"steps":[)" + steps + "]}]}");
  }
  // The house scene under another file name, so its root gets that name.
  std::string SceneNamed(const std::string& base) {
    const std::string path = Path(base + ".VEXAL");
    EXPECT_TRUE(sw::WriteFile(house::HouseScene(), path));
    return path;
  }
  // Merges `file` with the options steps into `doc` (a new document when empty) and
  // saves the result as `save`.
  void Import(const std::string& file, const std::string& steps, const std::string& save,
              const std::string& doc = "") {
    std::vector<std::string> args = {"--script", OptionsScript("options.json", steps), "--save", save};
    if (!doc.empty()) args.insert(args.end(), {"--doc", doc});
    args.insert(args.end(), {"merge", file});
    const HostRun run = Host(args);
    ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  }
  void Write(const json& doc, const std::string& path) { std::ofstream(path) << doc.dump(); }
};

// --- Escape --------------------------------------------------------------------------------------

// Escape at each poll in turn, the cancel question answered yes: every poll of the
// reader ends the import with its code -8, every poll of the building stages with 14001
// (the driver's tests show what was built so far staying), and the cancelled run saves
// nothing; past the last poll the import finishes, and the script is refused for its
// Escape and answer that were not used (exit status 2, nothing saved).
TEST_F(EndToEndMore, EscapeEndsReadingWithTheReadersCodeAndBuildingWith14001) {
  const std::string out = Path("out.json");
  int reading = 0, building = 0;
  for (int poll = 1; poll <= 200; ++poll) {
    SCOPED_TRACE(poll);
    const std::string script =
        Script("escape.json", R"({"escapeAtPoll":)" + std::to_string(poll) + R"(,"answers":[6]})");
    const HostRun run = Host({"--script", script, "--save", out, "merge", scene_});
    if (run.err.find("escapeAtPoll was not used") != std::string::npos) {
      EXPECT_EQ(run.exitCode, 2) << run.Text();
      EXPECT_NE(run.err.find(": answers: 6 was not used, no message box asked for it; escapeAtPoll was not used"),
                std::string::npos)
          << run.err;
      EXPECT_FALSE(fs::exists(out));
      break;
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.Has("CANCELED")) << run.Text();
    EXPECT_NE(run.err.find("[question]"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
    if (run.Result() == "result: -8") {
      EXPECT_EQ(building, 0) << "reading again after building";
      ++reading;
      continue;
    }
    ASSERT_EQ(run.Result(), "result: 14001") << run.Text();
    ++building;
  }
  EXPECT_GT(reading, 0);
  EXPECT_GT(building, 0);
}

TEST_F(EndToEndMore, EscapeAnsweredNoLetsTheImportFinish) {
  const HostRun run = Host({"--script", Script("escape.json", R"({"escapeAtPoll":1,"answers":[7]})"), "--save",
                            Path("out.json"), "merge", scene_});
  EXPECT_EQ(run.Result(), "result: 0") << run.Text();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.Has("CANCELED")) << "the banner stays";
  EXPECT_EQ(ReadJson(Path("out.json"))["objects"].size(), 1u);
}

// --- the chooser ---------------------------------------------------------------------------------

// The chairs are chosen as instances, then the chooser is closed: only OK makes
// instances; a cancel or a closed window imports the chairs as plain geometry.
TEST_F(EndToEndMore, ChooserNotConfirmedImportsWithInstancesOff) {
  struct Case {
    const char* close;
    bool instances;
  };
  for (const Case& c : {Case{"ok", true}, Case{"cancel", false}, Case{"window", false}}) {
    SCOPED_TRACE(c.close);
    const std::string script =
        Script("chooser.json", std::string(R"({"dialogs":[{"id":20000,"close":")") + c.close +
                                   R"(","steps":[{"tree":20002,"click":{"row":"Chair","column":"cins"}}]}]})");
    const HostRun run = Host({"--script", script, "--save", Path("out.json"), "merge", scene_});
    ASSERT_EQ(run.Result(), "result: 0") << run.Text();
    EXPECT_EQ(run.exitCode, 0) << "the chooser was shown\n" << run.err;
    const json doc = ReadJson(Path("out.json"));
    ASSERT_EQ(doc["objects"].size(), 1u);
    const json& root = doc["objects"][0];
    EXPECT_EQ(Child(root, "Instances") != nullptr, c.instances) << root.dump();
    EXPECT_EQ(Child(root, "Instance Bases") != nullptr, c.instances);
    EXPECT_EQ(Child(root, "Objects"), nullptr);
    const json* wood = Child(root, "Wood");
    if (c.instances) {
      EXPECT_EQ(wood, nullptr) << "the chairs went to the instance bases";
      continue;
    }
    ASSERT_NE(wood, nullptr);
    const json* chairs = Child(*wood, "Furniture :: Wood");
    ASSERT_NE(chairs, nullptr) << wood->dump();
    EXPECT_EQ(chairs->at("points").size(), 8u) << "both chairs in one object";
  }
}

// Chairs with a lamp each, chosen as instances: the hidden base carries its lamp once,
// and the saved document has it; the other placement shows it through its instance.
TEST_F(EndToEndMore, APlacedLampChosenAsInstancesKeepsItsLight) {
  sw::Scene s = house::HouseScene();
  sw::Light bulb;
  bulb.name = "Bulb";
  bulb.element = 1;
  bulb.position = {1.5, 1, 0};
  sw::Light other = bulb;
  other.element = 2;
  other.position = {3.5, 1, 0};
  s.lights.push_back(bulb);
  s.lights.push_back(other);
  const std::string scene = Path("lamps.VEXAL");
  ASSERT_TRUE(sw::WriteFile(s, scene));
  const std::string script = Script(
      "chooser.json", R"({"dialogs":[{"id":20000,"close":"ok","steps":[{"tree":20002,"click":{"row":"Chair","column":"cins"}}]}]})");
  const HostRun run = Host({"--script", script, "--save", Path("out.json"), "merge", scene});
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  const json doc = ReadJson(Path("out.json"));
  ASSERT_EQ(doc["objects"].size(), 1u);
  const json& root = doc["objects"][0];
  const json* bases = Child(root, "Instance Bases");
  ASSERT_NE(bases, nullptr) << root.dump();
  const auto lightsBelow = [](const json& object) {
    std::vector<std::string> names;
    Walk(object, [&](const json& o) {
      if (o.value("type", 0) == kLight) names.push_back(o.value("name", ""));
    });
    return names;
  };
  EXPECT_EQ(lightsBelow(*bases).size(), 1u) << bases->dump();
  EXPECT_EQ(lightsBelow(root).size(), 2u) << "the base's lamp and the house's own light";
}

// --- file-level failures -------------------------------------------------------------------------

struct FileCase {
  const char* name;
  std::function<std::vector<uint8_t>()> bytes;   // null: the file does not exist
  const char* action;                            // "merge", or the menu import's command id
  int code;
  bool optionsShown;                             // the failure comes after the options dialog
};

std::vector<uint8_t> HouseBytes(sw::Offsets* offsets = nullptr) {
  return sw::Serialise(house::HouseScene(), offsets);
}

std::vector<uint8_t> HouseWith(const std::function<void(sw::Scene&)>& change) {
  sw::Scene s = house::HouseScene();
  change(s);
  return sw::Serialise(s);
}

TEST_F(EndToEndMore, FileLevelFailuresShowTheirCodeAndImportNothing) {
  const FileCase cases[] = {
      {"wrong magic",
       [] {
         std::vector<uint8_t> b = HouseBytes();
         b[2] = 'Q';
         return b;
       },
       "merge", 10008, false},
      {"header cut inside its first text",
       [] {
         sw::Offsets offsets;
         std::vector<uint8_t> b = HouseBytes(&offsets);
         b.resize(offsets.At("header.text1") + 2);
         return b;
       },
       "merge", 10012, false},
      {"trailer count past the end of the file",
       [] { return HouseWith([](sw::Scene& s) { s.trailer.Set(sw::Count::Polygon, 1000000000); }); }, "merge",
       10009, false},
      {"negative trailer count", [] { return HouseWith([](sw::Scene& s) { s.trailer.Set(sw::Count::Point, -5); }); },
       "merge", 10009, false},
      {"fewer UVW records than polygons", [] { return HouseWith([](sw::Scene& s) { s.uvws.pop_back(); }); }, "merge",
       10014, true},
      {"missing file, refused by the host's file open", nullptr, "merge", -1, false},
      {"missing file chosen in the menu import", nullptr, kMenuImport, -1, false},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path("case.VEXAL");
    std::error_code ignored;
    fs::remove(file, ignored);
    if (c.bytes) {
      const std::vector<uint8_t> b = c.bytes();
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                  static_cast<std::streamsize>(b.size()));
    }
    const bool menu = std::string(c.action) != "merge";
    const std::string files = menu ? R"("files":[")" + file + R"("])" : "";
    const std::string script = Script("script.json", "{" + files + "}");
    const HostRun run = Host({"--script", script, "--save", Path("out.json"), menu ? "command" : "merge",
                              menu ? c.action : file});
    EXPECT_EQ(run.Result(), "result: " + std::to_string(c.code)) << run.Text();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(ReadJson(Path("out.json"))["objects"].empty());
    // An options dialog entry left over shows that the dialog never opened: the script
    // was then not carried out as written.
    const std::string probe = Script("probe.json", "{" + files + (menu ? "," : "") + R"("dialogs":[{"id":11000}]})");
    const HostRun probed = Host({"--script", probe, menu ? "command" : "merge", menu ? c.action : file});
    EXPECT_EQ(probed.exitCode, c.optionsShown ? 1 : 2) << probed.Text();
    EXPECT_EQ(probed.err.find(kOptionsLeftOver) != std::string::npos, !c.optionsShown) << probed.err;
  }
}

// --- Sorter and Cleaner on a saved import --------------------------------------------------------

// Three unsorted imports side by side; two of them selected. The Sorter orders the
// children of each selected tree (the Lights and Cameras groups stay ahead, the
// cameras group keeps its own order) and moves the selected roots, in name order, to
// the end of the document; the unselected import stays as it was.
TEST_F(EndToEndMore, SorterOrdersTheSelectedTreesAndTheSelectedRoots) {
  const std::string steps = std::string(kNoChooser) + "," + kNoSort;
  ASSERT_NO_FATAL_FAILURE(Import(SceneNamed("garage"), steps, Path("one.json")));
  ASSERT_NO_FATAL_FAILURE(Import(SceneNamed("shed"), steps, Path("two.json"), Path("one.json")));
  ASSERT_NO_FATAL_FAILURE(Import(scene_, steps, Path("three.json"), Path("two.json")));
  json doc = ReadJson(Path("three.json"));
  ASSERT_EQ(Names(doc["objects"]), (std::vector<std::string>{"house", "shed", "garage"}));
  const std::vector<std::string> unsorted = {"Lights", "Cameras", "Wood", "Concrete"};
  ASSERT_EQ(Names(doc["objects"][0]["children"]), unsorted) << "the import did not sort";
  Select(doc["objects"][0]);
  Select(doc["objects"][2]);
  // A name that would sort first if the cameras group did not keep its order.
  json* target = Find(doc["objects"][0], "Front :: Target");
  ASSERT_NE(target, nullptr);
  (*target)["name"] = "A target";
  Write(doc, Path("selected.json"));

  const HostRun run = Host({"--doc", Path("selected.json"), "--save", Path("out.json"), "command", kSorter});
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  EXPECT_EQ(run.exitCode, 0);
  json out = ReadJson(Path("out.json"));
  ASSERT_EQ(Names(out["objects"]), (std::vector<std::string>{"shed", "garage", "house"}));
  const std::vector<std::string> sorted = {"Lights", "Cameras", "Concrete", "Wood"};
  EXPECT_EQ(Names(out["objects"][0]["children"]), unsorted) << "shed was not selected";
  EXPECT_EQ(Names(out["objects"][1]["children"]), sorted);
  EXPECT_EQ(Names(out["objects"][2]["children"]), sorted);
  const json* cameras = Child(out["objects"][2], "Cameras");
  ASSERT_NE(cameras, nullptr);
  EXPECT_EQ(Names(cameras->at("children")), (std::vector<std::string>{"Front", "A target"}));

  // A root and a group of another root selected: no shared parent, so the warning 10038,
  // and a run that shows a result saves nothing (the Sorter's tests show what it sorted).
  json apart = ReadJson(Path("three.json"));
  Select(apart["objects"][1]);
  json* concrete = Find(apart["objects"][0], "Concrete");
  ASSERT_NE(concrete, nullptr);
  Select(*concrete);
  Write(apart, Path("apart.json"));
  const HostRun warned = Host({"--doc", Path("apart.json"), "--save", Path("warned.json"), "command", kSorter});
  EXPECT_EQ(warned.Result(), "result: 10038") << warned.Text();
  EXPECT_EQ(warned.exitCode, 1);
  EXPECT_FALSE(fs::exists(Path("warned.json")));
}

// A selected import with one polygon object emptied and one left with points but no
// polygons: the Cleaner removes the empty object, the material Null it leaves empty
// and the childless camera target Null, also when they are selected themselves, and
// keeps the rest. Without a selection it changes nothing and prints nothing.
TEST_F(EndToEndMore, CleanerRemovesEmptyNullsBelowTheSelection) {
  ASSERT_NO_FATAL_FAILURE(Import(scene_, kNoChooser, Path("import.json")));
  json doc = ReadJson(Path("import.json"));
  json* wood = FindIn(doc, "Furniture :: Wood");
  json* walls = FindIn(doc, "Walls :: Concrete");
  ASSERT_TRUE(wood && walls);
  (*wood)["points"] = json::array();
  (*wood)["polygons"] = json::array();
  (*walls)["polygons"] = json::array();
  Write(doc, Path("unselected.json"));
  // The root's pass removes the selected Wood group before the group's own turn.
  Select(doc["objects"][0]);
  for (const char* name : {"Wood", "Furniture :: Wood", "Front :: Target"}) {
    json* object = FindIn(doc, name);
    ASSERT_NE(object, nullptr) << name;
    Select(*object);
  }
  Write(doc, Path("selected.json"));

  const HostRun run = Host({"--doc", Path("selected.json"), "--save", Path("out.json"), "command", kCleaner});
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.Has("Removed empty Null Objects:   2")) << run.Text();
  json out = ReadJson(Path("out.json"));
  ASSERT_EQ(out["objects"].size(), 1u);
  for (const char* gone : {"Wood", "Furniture :: Wood", "Front :: Target"})
    EXPECT_EQ(FindIn(out, gone), nullptr) << gone;
  for (const char* kept : {"house", "Lights", "Lamp :: 0", "Cameras", "Front", "Concrete", "Walls :: Concrete"})
    EXPECT_NE(FindIn(out, kept), nullptr) << kept;

  const HostRun idle = Host({"--doc", Path("unselected.json"), "--save", Path("idle.json"), "command", kCleaner});
  EXPECT_EQ(idle.Result(), "result: 0") << idle.Text();
  for (const std::string& line : idle.out) EXPECT_EQ(line.find("Removed empty"), std::string::npos);
  EXPECT_EQ(ReadJson(Path("idle.json"))["objects"], ReadJson(Path("unselected.json"))["objects"]);
}

// --- where an import goes ------------------------------------------------------------------------

// With a saved document holding another import: the new-document target makes a
// document of its own named after the file; the active-document target adds the
// import ahead of what the document holds, whether the file is merged or opened
// through the file menu, and leaves the other import as it was.
TEST_F(EndToEndMore, ImportTargets) {
  ASSERT_NO_FATAL_FAILURE(Import(SceneNamed("shed"), kNoChooser, Path("shed.json")));
  const json shed = Outline(ReadJson(Path("shed.json"))["objects"][0]);
  struct Case {
    const char* name;
    const char* action;
    const char* steps;
    const char* document;
    std::vector<std::string> objects;
  };
  const std::string newDocument = std::string(kNoChooser) + "," + kNewDocument;
  const Case cases[] = {
      {"new document", "open", newDocument.c_str(), "house", {"house"}},
      {"new document, merged", "merge", newDocument.c_str(), "house", {"house"}},
      {"active document, merged", "merge", kNoChooser, "shed", {"house", "shed"}},
      {"active document, opened", "open", kNoChooser, "shed", {"house", "shed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HostRun run = Host({"--script", OptionsScript("target.json", c.steps), "--doc", Path("shed.json"),
                              "--save", Path("out.json"), c.action, scene_});
    ASSERT_EQ(run.Result(), "result: 0") << run.Text();
    EXPECT_EQ(run.exitCode, 0);
    const json out = ReadJson(Path("out.json"));
    EXPECT_EQ(out["name"], c.document);
    ASSERT_EQ(Names(out["objects"]), c.objects);
    EXPECT_TRUE(HasTag(out["objects"][0], kVexalTag));
    EXPECT_EQ(out["objects"][0]["children"].size(), 4u);
    if (c.objects.size() > 1) {
      EXPECT_EQ(Outline(out["objects"][1]), shed);
    }
  }
}

// Two embedded textures of one file name in different folders: both images land in the
// texture folder, the second under a numbered name, and each material shows its own.
TEST_F(EndToEndMore, TwoTexturesOfOneFileNameKeepBothImages) {
  sw::Scene s = house::HouseScene();
  s.materialEngineLevel = 2;
  s.textures = {{"brick", "a/brick.bmp", {'A'}, {}}, {"brick", "b\\brick.bmp", {'B'}, {}}};
  s.internalShaders = {sw::InternalShader{}, sw::InternalShader{}};
  s.internalShaders[0].hasTexture = s.internalShaders[1].hasTexture = true;
  s.internalShaders[0].textureName = "a/brick.bmp";
  s.internalShaders[1].textureName = "b\\brick.bmp";
  const std::string scene = Path("bricks.VEXAL");
  ASSERT_TRUE(sw::WriteFile(s, scene));
  const HostRun run =
      Host({"--script", OptionsScript("options.json", kNoChooser), "--save", Path("out.json"), "merge", scene});
  ASSERT_EQ(run.Result(), "result: 0") << run.Text();
  EXPECT_TRUE(
      run.Has("Warning: textures a/brick.bmp and b\\brick.bmp share the file name brick.bmp, the second one "
              "is written as brick-2.bmp"))
      << run.Text();
  const json doc = ReadJson(Path("out.json"));
  const auto image = [&](const std::string& material) {
    for (const json& m : doc["materials"])
      if (m.value("name", "") == material)
        for (const json& entry : m["channels"][0]["settings"]["entries"])
          if (entry.value("id", 0) == 1002) return entry.value("value", "");
    return std::string();
  };
  EXPECT_EQ(image("Concrete"), "brick.bmp");
  EXPECT_EQ(image("Wood"), "brick-2.bmp");
  const auto bytes = [&](const std::string& file) {
    std::ifstream in(Path("tex/" + file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(bytes("brick.bmp"), "A");
  EXPECT_EQ(bytes("brick-2.bmp"), "B");
}

// The dialog takes over an earlier import (its settings, here placing relative to the
// origin), then the user switches to merging into the document: the merged copy is
// placed as a plain relative merge places it, with the new file's own origin, not
// shifted by the earlier import's.
TEST_F(EndToEndMore, TakingOverAnEarlierImportThenMergingPlacesLikeAPlainRelativeMerge) {
  const std::string relative = std::string(kNoChooser) + "," + kRelative;
  ASSERT_NO_FATAL_FAILURE(Import(SceneNamed("shed"), relative, Path("shed.json")));
  json earlier = ReadJson(Path("shed.json"));
  // The earlier import came from a building whose centre lay elsewhere.
  bool moved = false;
  for (json& tag : earlier["objects"][0]["tags"]) {
    if (tag.value("type", 0) != kVexalTag) continue;
    for (json& entry : tag["data"]["entries"]) {
      const int id = entry.value("id", 0);
      if (id >= 30705 && id <= 30707) entry["value"] = 10.0 * (id - 30704);
      moved = moved || id == 30705;
    }
  }
  ASSERT_TRUE(moved) << "no origin in the earlier import's tag";
  Write(earlier, Path("earlier.json"));

  const std::string takeOver = std::string(R"({"set":12605,"value":false},{"set":11306,"value":true},)") + kNoChooser +
                               R"(,{"set":11305,"value":true})";
  ASSERT_NO_FATAL_FAILURE(Import(scene_, takeOver, Path("merged.json"), Path("earlier.json")));
  ASSERT_NO_FATAL_FAILURE(Import(scene_, relative, Path("plain.json")));
  const json merged = ReadJson(Path("merged.json"));
  const json plain = ReadJson(Path("plain.json"));
  ASSERT_EQ(Names(merged["objects"]), (std::vector<std::string>{"house", "shed"}));
  EXPECT_EQ(Outline(merged["objects"][1]), Outline(earlier["objects"][0]));
  EXPECT_EQ(Outline(merged["objects"][0]), Outline(plain["objects"][0]));
  // The copy's tag holds the placement of the plain merge: relative, with the file's origin.
  const auto placement = [](const json& root) {
    json kept = json::object();
    for (const json& tag : root["tags"])
      if (tag.value("type", 0) == kVexalTag)
        for (const json& entry : tag["data"]["entries"])
          if (const int id = entry.value("id", 0); id >= 30704 && id <= 30707)
            kept[std::to_string(id)] = entry["value"];
    return kept;
  };
  EXPECT_EQ(placement(merged["objects"][0]), placement(plain["objects"][0]));
  EXPECT_EQ(placement(plain["objects"][0]).value("30704", false), true);
}

}  // namespace
