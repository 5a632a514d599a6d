// What the building knows of its objects, carried from the scene file through the
// document into the GLB's node extras: a generated building of three stories imported
// grouped in each way a person can group it says each story once by name, with its number
// and its elevation, and every object of the building lies on the story that is said of
// it; the saved document keeps the marks; a document without them says nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "GlbDocument.h"
#include "RunProgram.h"
#include "SceneWriter.h"
#include "TestPaths.h"

namespace {

namespace fs = std::filesystem;
using namespace glbtest;

const fs::path kBin = test_paths::BinDir();

constexpr int kStories = 3;
const char* const kStoryNames[kStories] = {"Ground Floor", "1st Floor", "2nd Floor"};

std::string Text(const ProgramRun& run) {
  return "exit status " + std::to_string(run.exitStatus) + "\n" + run.out + "--- standard error:\n" + run.err;
}

class Folder {
 public:
  explicit Folder(const std::string& name)
      : path_(fs::temp_directory_path() / ("vexal_glb_" + name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() {
    if (!::testing::Test::HasFailure()) fs::remove_all(path_);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

ProgramRun Host(std::vector<std::string> args) {
  args.insert(args.begin(), (kBin / "vexal-host").string());
  return RunProgram(args);
}

// An extra of a node: its text, number or nothing.
std::optional<std::string> TextExtra(const tinygltf::Node& node, const char* key) {
  if (!node.extras.IsObject() || !node.extras.Has(key) || !node.extras.Get(key).IsString()) return std::nullopt;
  return node.extras.Get(key).Get<std::string>();
}
std::optional<double> NumberExtra(const tinygltf::Node& node, const char* key) {
  if (!node.extras.IsObject() || !node.extras.Has(key) || !node.extras.Get(key).IsNumber()) return std::nullopt;
  return node.extras.Get(key).GetNumberAsDouble();
}

// The story said on a node or the nearest node above it; nothing where none says one.
std::optional<std::string> StoryOf(const Glb& glb, int node) {
  for (int n = node; n >= 0; n = glb.parent[static_cast<size_t>(n)])
    if (auto story = TextExtra(glb.Node(n), "story")) return story;
  return std::nullopt;
}

// How far up and down a mesh reaches in the world (metres): its position bounds' corners placed.
std::pair<double, double> HeightRange(const Glb& glb, int node) {
  const tinygltf::Mesh& mesh = glb.model.meshes[static_cast<size_t>(glb.Node(node).mesh)];
  const Matrix& m = glb.world[static_cast<size_t>(node)];
  double low = INFINITY, high = -INFINITY;
  for (const tinygltf::Primitive& p : mesh.primitives) {
    const tinygltf::Accessor& a = glb.model.accessors[static_cast<size_t>(p.attributes.at("POSITION"))];
    for (int corner = 0; corner < 8; ++corner) {
      const double x = (corner & 1 ? a.maxValues : a.minValues)[0];
      const double y = (corner & 2 ? a.maxValues : a.minValues)[1];
      const double z = (corner & 4 ? a.maxValues : a.minValues)[2];
      const double placed = m[1] * x + m[5] * y + m[9] * z + m[13];
      low = std::min(low, placed);
      high = std::max(high, placed);
    }
  }
  return {low, high};
}

struct Grouping {
  const char* name;
  const char* steps;  // the options dialog's steps, beside the scale that keeps the building at its real size
  bool storyNulls;    // the stories are Nulls, each said once under each group that holds them
};

// The story level under material Nulls (the same story's Null under every material), as
// Nulls of their own over classes, as objects named by their story with no Nulls at all,
// and no story level with an object per element, each saying its element's story.
const Grouping kGroupings[] = {
    {"by material, then story", R"({"set":12101,"value":true})", true},
    {"by story, then class", R"({"set":12101,"value":true},{"set":12102,"value":true},{"set":12210,"value":false})",
     true},
    {"stories without Nulls", R"({"set":12101,"value":true},{"set":12104,"value":false})", false},
    {"by element, no story level", R"({"set":12101,"value":false},{"set":12110,"value":true})", false},
};

TEST(GlbStories, EachStoryOnceByNameWithItsElevationAndEveryObjectOnItsStory) {
  Folder folder("stories");
  const std::string scene = folder / "building.VEXAL";
  const ProgramRun gen = RunProgram({(kBin / "vexal-gen").string(), "--polygons", "3000", "--stories",
                                     std::to_string(kStories), "--seed", "7", scene});
  ASSERT_EQ(gen.exitStatus, 0) << Text(gen);
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  for (const Grouping& g : kGroupings) {
    SCOPED_TRACE(g.name);
    const std::string script = folder / "script.json";
    // A scale of 100: one file metre is a hundred of the document's centimetres, the GLB's
    // metres the building's own.
    std::ofstream(script) << R"({"dialogs":[{"id":11000,"steps":[{"set":12405,"value":100},)" << g.steps << "]}]}";
    const ProgramRun asDocument = Host({"--script", script, "--save", folder / "doc.json", "open", scene});
    ASSERT_EQ(asDocument.exitStatus, 0) << Text(asDocument);
    const ProgramRun asGlb = Host({"--script", script, "--save", folder / "doc.glb", "open", scene});
    ASSERT_EQ(asGlb.exitStatus, 0) << Text(asGlb);
    // The saved document still knows: it converts to the same GLB.
    const ProgramRun converted = Host({"--doc", folder / "doc.json", "--save", folder / "converted.glb"});
    ASSERT_EQ(converted.exitStatus, 0) << Text(converted);
    std::ifstream direct(folder / "doc.glb", std::ios::binary), again(folder / "converted.glb", std::ios::binary);
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(direct), {}, std::istreambuf_iterator<char>(again), {}))
        << "the import's GLB and its saved document's differ";

    Glb glb;
    std::string why;
    ASSERT_TRUE(ReadGlb(folder / "doc.glb", &glb, &why)) << why;
    // Each story by its name: its number and elevation, the same wherever it is said.
    struct Said {
      double level, elevation;
      int times;
    };
    std::map<std::string, Said> said;
    std::map<int, int> storyNulls;  // parent -> story Nulls under it
    for (size_t i = 0; i < glb.model.nodes.size(); ++i) {
      const tinygltf::Node& node = glb.Node(static_cast<int>(i));
      const std::optional<std::string> story = TextExtra(node, "story");
      if (!story) {
        EXPECT_FALSE(NumberExtra(node, "elevation") || NumberExtra(node, "level")) << node.name;
        continue;
      }
      const std::optional<double> level = NumberExtra(node, "level"), elevation = NumberExtra(node, "elevation");
      ASSERT_TRUE(level && elevation) << node.name << " says its story without its number or elevation";
      auto [at, first] = said.try_emplace(*story, Said{*level, *elevation, 0});
      ++at->second.times;
      EXPECT_EQ(at->second.level, *level) << *story;
      EXPECT_EQ(at->second.elevation, *elevation) << *story;
      if (node.mesh < 0) ++storyNulls[glb.parent[i]];
    }
    ASSERT_EQ(said.size(), static_cast<size_t>(kStories));
    // The generator's stories: numbered from 0, each as high as the next, elevations at
    // real size (2.8 to 3.3 m a story).
    const double height = said.count(kStoryNames[1]) ? said[kStoryNames[1]].elevation : 0.0;
    EXPECT_GE(height, 2.8);
    EXPECT_LE(height, 3.3);
    for (int s = 0; s < kStories; ++s) {
      ASSERT_TRUE(said.count(kStoryNames[s])) << kStoryNames[s];
      EXPECT_EQ(said[kStoryNames[s]].level, s) << kStoryNames[s];
      EXPECT_NEAR(said[kStoryNames[s]].elevation, s * height, 1e-9) << kStoryNames[s];
    }
    // Story Nulls: each story once under each group that holds them.
    if (g.storyNulls) {
      ASSERT_FALSE(storyNulls.empty());
      for (const auto& [parent, count] : storyNulls) EXPECT_LE(count, kStories) << "under node " << parent;
    } else {
      EXPECT_TRUE(storyNulls.empty());
    }
    // Every mesh of the building is said to be on a story, and lies on it: from a little
    // below its floor (the slab under it) to the next story's floor (the top story's roof
    // reaches higher).
    int meshes = 0;
    for (size_t i = 0; i < glb.model.nodes.size(); ++i) {
      const tinygltf::Node& node = glb.Node(static_cast<int>(i));
      if (node.mesh < 0 || !glb.inScene[i]) continue;
      ++meshes;
      const std::optional<std::string> story = StoryOf(glb, static_cast<int>(i));
      ASSERT_TRUE(story) << node.name << " is on no story";
      const int s = static_cast<int>(said[*story].level);
      const auto [low, high] = HeightRange(glb, static_cast<int>(i));
      EXPECT_GE(low, s * height - 0.5) << node.name << " on " << *story;
      if (s + 1 < kStories) {
        EXPECT_LE(high, (s + 1) * height + 0.01) << node.name << " on " << *story;
      }
    }
    EXPECT_GT(meshes, kStories);
  }
  ::unsetenv("XDG_CONFIG_HOME");
}

// The list of the scene's stories an import's root says in its node's extras: each by
// its name, number and elevation as the scene file gives them, and its floor's height in
// the root's frame, in metres, where the import placed the polygons (at the import's
// scale, shifted as the objects are when the import centres them). A plan cuts each
// story from it whatever the grouping: by default an object holds a material of every
// story, and no node says a story. The generator's ground slab stands 0.25 m below the
// ground floor's floor: the building's lowest point says where the list's floor must be.
TEST(GlbStories, TheRootListsTheScenesStoriesWithTheirFloorsWhateverTheGrouping) {
  struct Row {
    const char* what;
    const char* steps;  // the options dialog's steps
    double drawn;       // the GLB's metres per real metre
  };
  const Row rows[] = {
      {"the default import", "", 0.01},
      {"grouped by story, at real size", R"({"set":12405,"value":100},{"set":12101,"value":true})", 1.0},
      {"placed relative to the centre", R"({"set":12605,"value":true})", 0.01},
      {"without group Nulls", R"({"set":12104,"value":false})", 0.01},
  };
  Folder folder("story_list");
  const std::string scene = folder / "building.VEXAL";
  const ProgramRun gen = RunProgram({(kBin / "vexal-gen").string(), "--polygons", "3000", "--stories",
                                     std::to_string(kStories), "--seed", "7", scene});
  ASSERT_EQ(gen.exitStatus, 0) << Text(gen);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Preferences of the row's own: the dialog starts from the options last used.
    ::setenv("XDG_CONFIG_HOME", (folder / ("config " + std::string(row.what))).c_str(), 1);
    const std::string script = folder / "script.json";
    std::ofstream(script) << R"({"dialogs":[{"id":11000,"steps":[)" << row.steps << "]}]}";
    const ProgramRun run = Host({"--script", script, "--save", folder / "doc.glb", "open", scene});
    ASSERT_EQ(run.exitStatus, 0) << Text(run);
    Glb glb;
    std::string why;
    ASSERT_TRUE(ReadGlb(folder / "doc.glb", &glb, &why)) << why;
    // One node lists them: the import's root, the scene's first node.
    int listing = -1;
    for (size_t i = 0; i < glb.model.nodes.size(); ++i) {
      const tinygltf::Value& extras = glb.Node(static_cast<int>(i)).extras;
      if (!extras.IsObject() || !extras.Has("stories")) continue;
      EXPECT_EQ(listing, -1) << "a second node lists the stories: " << glb.Node(static_cast<int>(i)).name;
      listing = static_cast<int>(i);
    }
    ASSERT_FALSE(glb.roots.empty());
    ASSERT_EQ(listing, glb.roots[0]) << "the import's root lists no stories";
    const tinygltf::Value& list = glb.Node(listing).extras.Get("stories");
    ASSERT_TRUE(list.IsArray());
    ASSERT_EQ(list.ArrayLen(), static_cast<size_t>(kStories));
    const Matrix& m = glb.world[static_cast<size_t>(listing)];
    double low = INFINITY;
    for (size_t i = 0; i < glb.model.nodes.size(); ++i)
      if (glb.Node(static_cast<int>(i)).mesh >= 0 && glb.inScene[i])
        low = std::min(low, HeightRange(glb, static_cast<int>(i)).first);
    double height = 0.0, groundFloor = 0.0;
    for (int s = 0; s < kStories; ++s) {
      const tinygltf::Value& story = list.Get(s);
      ASSERT_TRUE(story.IsObject());
      ASSERT_TRUE(story.Has("story") && story.Get("story").IsString());
      EXPECT_EQ(story.Get("story").Get<std::string>(), kStoryNames[s]);
      ASSERT_TRUE(story.Get("level").IsNumber() && story.Get("elevation").IsNumber() && story.Get("floor").IsNumber());
      EXPECT_EQ(story.Get("level").GetNumberAsDouble(), s);
      const double elevation = story.Get("elevation").GetNumberAsDouble();
      if (s == 1) height = elevation;
      EXPECT_NEAR(elevation, s * height, 1e-9);
      // The floor in the world, through the root's placing.
      const double floor = m[5] * story.Get("floor").GetNumberAsDouble() + m[13];
      if (s == 0) groundFloor = floor;
      EXPECT_NEAR(floor - groundFloor, elevation * row.drawn, 1e-6 * row.drawn) << kStoryNames[s];
    }
    EXPECT_GE(height, 2.8);
    EXPECT_NEAR(low, groundFloor - 0.25 * row.drawn, 1e-4 * row.drawn) << "the ground slab's bottom";
  }
  ::unsetenv("XDG_CONFIG_HOME");
}

// The facts as a document keeps them, under the importer's id in the object's data.
json Facts(json entries) {
  return {{"id", 1027290}, {"type", "container"}, {"value", {{"id", 0}, {"entries", std::move(entries)}}}};
}
json Entry(int id, const char* type, json value) { return {{"id", id}, {"type", type}, {"value", std::move(value)}}; }
// A container's value, for the containers within the facts.
json FactsOf(json entries) { return {{"id", 0}, {"entries", std::move(entries)}}; }
json StoryList(json entries) { return FactsOf(std::move(entries)); }

json Node(int type, const std::string& name, json data = json::array(), json children = json::array()) {
  json o = DocumentObject(type, name, std::move(data), std::move(children));
  if (type == kPolygonObject) {
    o["points"] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 100.0}, {100.0, 0.0, 100.0}};
    o["polygons"] = {{0, 1, 2, 2}};
  }
  return o;
}

// A document from before the marks (a story's Null by its name alone) gives no facts; marks
// of the wrong kinds (a document from elsewhere) say nothing; the right ones say what they
// hold, a story's number and elevation only with its name.
TEST(GlbStories, ADocumentSaysOnlyWhatItsMarksHold) {
  constexpr int kNull = 5140;
  struct Case {
    const char* what;
    json data;    // the Null's data entries
    json extras;  // what its node's extras must be (null: none)
  };
  const Case cases[] = {
      {"no marks: a Null named as a story", json::array(), nullptr},
      {"a story with its number and elevation",
       json::array({Facts(json::array({Entry(1, "string", "Level 2"), Entry(2, "int", -1), Entry(3, "real", -3.05)}))}),
       {{"story", "Level 2"}, {"level", -1}, {"elevation", -3.05}}},
      {"class and element alone",
       json::array({Facts(json::array({Entry(4, "string", "Wall"), Entry(5, "string", "W-01")}))}),
       {{"class", "Wall"}, {"element", "W-01"}}},
      {"a number and elevation without a story",
       json::array({Facts(json::array({Entry(2, "int", 3), Entry(3, "real", 9.0)}))}), nullptr},
      {"marks of the wrong kinds",
       json::array(
           {Facts(json::array({Entry(1, "int", 7), Entry(4, "real", 1.0), Entry(5, "vector", {1.0, 2.0, 3.0})}))}),
       nullptr},
      {"an elevation past a float",
       json::array({Facts(json::array({Entry(1, "string", "Top"), Entry(3, "real", 1e300)}))}),
       {{"story", "Top"}}},
      {"the facts' id holding no container", json::array({Entry(1027290, "string", "Ground Floor")}), nullptr},
      {"the scene's stories, a basement below the ground floor, floors in centimetres",
       json::array({Facts(json::array({Entry(6, "container", StoryList({
           Entry(1, "container", FactsOf({Entry(1, "string", "Basement"), Entry(2, "int", -1),
                                          Entry(3, "real", -3.0), Entry(7, "real", -300.0)})),
           Entry(2, "container", FactsOf({Entry(1, "string", "Ground Floor"), Entry(2, "int", 0),
                                          Entry(3, "real", 0.0), Entry(7, "real", 0.0)}))}))}))}),
       {{"stories",
         {{{"story", "Basement"}, {"level", -1}, {"elevation", -3.0}, {"floor", -3.0}},
          {{"story", "Ground Floor"}, {"level", 0}, {"elevation", 0.0}, {"floor", 0.0}}}}}},
      {"a list of stories with entries of the wrong kinds",
       json::array({Facts(json::array({Entry(6, "container", StoryList({
           Entry(1, "string", "Ground Floor"),
           Entry(2, "container", FactsOf({Entry(2, "int", 1), Entry(7, "real", 300.0)})),
           Entry(3, "container", FactsOf({Entry(1, "string", ""), Entry(7, "real", 300.0)})),
           Entry(4, "container", FactsOf({Entry(1, "string", "Attic"), Entry(2, "real", 2.0),
                                          Entry(3, "string", "high"), Entry(7, "real", 1e300)}))}))}))}),
       {{"stories", {{{"story", "Attic"}}}}}},
      {"the stories' id holding no container",
       json::array({Facts(json::array({Entry(6, "string", "Ground Floor")}))}), nullptr},
  };
  Folder folder("facts");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json doc = {
        {"format", "vexal-document"},
        {"version", 1},
        {"name", "fixture"},
        {"settings", json::array()},
        {"objects", json::array({Node(kNull, "Ground Floor", c.data, json::array({Node(kPolygonObject, "Slab")}))})},
        {"materials", json::array()},
        {"layers", json::array()},
        {"views", json::array()},
        {"activeView", -1}};
    std::ofstream(folder / "doc.json") << doc.dump();
    for (const bool compress : {false, true}) {
      std::vector<std::string> args = {"--doc", folder / "doc.json", "--save", folder / "doc.glb"};
      if (compress) args.push_back("--compress");
      const ProgramRun run = Host(args);
      ASSERT_EQ(run.exitStatus, 0) << Text(run);
      const json gltf = [&] {
        std::ifstream in(folder / "doc.glb", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        uint32_t length = 0;
        std::memcpy(&length, bytes.data() + 12, 4);
        return json::parse(bytes.substr(20, length));
      }();
      const json& null = gltf["nodes"][gltf["scenes"][0]["nodes"][0].get<size_t>()];
      ASSERT_EQ(null["name"], "Ground Floor");
      EXPECT_EQ(null.value("extras", json()), c.extras) << (compress ? "compressed" : "plain");
      // The slab below says nothing of its own.
      for (const json& node : gltf["nodes"]) {
        if (node.value("name", "") == "Slab") {
          EXPECT_FALSE(node.contains("extras"));
        }
      }
    }
  }
}

// --- the story and class of an object gathered from many elements ------------------------

namespace sw = scenewriter;

// The class said on a node or the nearest node above it, as the page's pick reads it.
std::optional<std::string> ClassOf(const Glb& glb, int node) {
  for (int n = node; n >= 0; n = glb.parent[static_cast<size_t>(n)])
    if (auto cls = TextExtra(glb.Node(n), "class")) return cls;
  return std::nullopt;
}

// A flat quad of its own, 1 m square at (x, y), `height` above the file's zero (the
// exporter's z is up).
void AddFloorQuad(sw::Scene& s, int32_t shader, int32_t element, double x, double height) {
  const auto first = static_cast<int32_t>(s.points.size());
  s.points.insert(s.points.end(), {{x, 0, height}, {x + 1, 0, height}, {x + 1, 1, height}, {x, 1, height}});
  s.polygons.push_back({shader, element, {first, first + 1, first + 2, first + 3}, {}});
  s.uvws.push_back({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}});
  s.normals.push_back({0, 0, 1});
}

// Three stories 3 m apart on one layer. Brick: two walls of the ground floor. Concrete: a
// slab of the ground floor and one of the first. Plaster: a wall and a column of the
// first floor. Oak: the ground floor's ceiling, at 3 m exactly, the first floor's
// elevation: its story is its element's, not the one its height would suggest. Steel:
// a column of the second floor, so that the top story holds polygons too. The second
// brick wall may stand on another story.
sw::Scene StoriedScene(int32_t secondBrickStory = 0) {
  sw::Scene s;
  s.header.version = sw::kVersion250;
  s.box = {0, 0, 0, 20, 1, 9};
  s.shaders = {{"Brick", 0, 0, {0.6, 0.3, 0.2}}, {"Concrete", 0, 0, {0.5, 0.5, 0.5}},
               {"Plaster", 0, 0, {0.9, 0.9, 0.85}}, {"Oak", 0, 0, {0.6, 0.4, 0.2}}, {"Steel", 0, 0, {0.3, 0.3, 0.35}}};
  s.classes = {{1, "Wall"}, {2, "Slab"}, {3, "Column"}};
  s.stories = {{0, "Ground", 0.0, 3.0}, {1, "First", 3.0, 3.0}, {2, "Second", 6.0, 3.0}};
  s.layers = {{"Building"}};
  struct Part {
    int32_t shader, cls, story;
    double height;
  };
  const Part parts[] = {
      {0, 0, 0, 0.0}, {0, 0, secondBrickStory, 3.0 * secondBrickStory},  // brick walls of the ground floor
      {1, 1, 0, 0.0}, {1, 1, 1, 3.0},  // concrete slabs of two stories
      {2, 0, 1, 3.0}, {2, 2, 1, 3.0},  // a plaster wall and a plaster column of the first floor
      {3, 1, 0, 3.0},                  // the ground floor's oak ceiling, at the first floor's elevation
      {4, 2, 2, 6.0},                  // a steel column of the second floor
  };
  for (const Part& part : parts) {
    sw::Element e;
    e.layer = 0;
    e.cls = part.cls;
    e.story = part.story;
    e.id = "E-" + std::to_string(s.elements.size());
    const auto element = static_cast<int32_t>(s.elements.size());
    s.elements.push_back(e);
    AddFloorQuad(s, part.shader, element, 2.0 * element, part.height);
  }
  return s;
}

// An object the import gathers from many elements (by material, by layer, or all in one)
// says the story its elements all stand on and the class they all have, where the
// grouping does not say them, so that a pick names them; where its elements are on
// several stories or of several classes it says none. Each row is one object of one
// grouping, found by its name; what it says is what the page reads: its own or the
// nearest node's above it.
TEST(GlbStories, AnObjectOfManyElementsSaysTheStoryAndClassTheyShare) {
  struct Row {
    const char* grouping;
    const char* steps;  // the options dialog's steps
    const char* object; // the mesh node's name, or its parent's where it has none
    std::optional<std::string> story, cls;
  };
  const char* const kDefault = "";
  const char* const kByStory = R"({"set":12101,"value":true})";
  const char* const kByClass = R"({"set":12102,"value":true})";
  const char* const kNoNulls = R"({"set":12104,"value":false})";
  const char* const kNoLayers = R"({"set":12103,"value":false})";
  const Row rows[] = {
      {"default", kDefault, "Building :: Brick", "Ground", "Wall"},
      {"default", kDefault, "Building :: Concrete", std::nullopt, "Slab"},
      {"default", kDefault, "Building :: Plaster", "First", std::nullopt},
      {"default", kDefault, "Building :: Oak", "Ground", "Slab"},
      {"default", kDefault, "Building :: Steel", "Second", "Column"},
      {"no layer level", kNoLayers, "Oak", "Ground", "Slab"},
      {"no group Nulls", kNoNulls, "Building :: Concrete", std::nullopt, "Slab"},
      {"no group Nulls", kNoNulls, "Building :: Oak", "Ground", "Slab"},
      {"by story", kByStory, "Ground :: Building :: Brick", "Ground", "Wall"},
      {"by story", kByStory, "First :: Building :: Concrete", "First", "Slab"},
      {"by class", kByClass, "Wall :: Building :: Brick", "Ground", "Wall"},
      {"by class", kByClass, "Column :: Building :: Plaster", "First", "Column"},
      {"by class", kByClass, "Slab :: Building :: Oak", "Ground", "Slab"},
  };
  Folder folder("shared_facts");
  const std::string scene = folder / "storied.VEXAL";
  ASSERT_TRUE(sw::WriteFile(StoriedScene(), scene));
  std::map<std::string, Glb> saved;  // by grouping
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.grouping) + ": " + row.object);
    if (!saved.count(row.grouping)) {
      ::setenv("XDG_CONFIG_HOME", (folder / ("config " + std::string(row.grouping))).c_str(), 1);
      const std::string script = folder / "script.json";
      std::ofstream(script) << R"({"dialogs":[{"id":11000,"steps":[)" << row.steps << "]}]}";
      const ProgramRun run = Host({"--script", script, "--save", folder / "doc.glb", "open", scene});
      ASSERT_EQ(run.exitStatus, 0) << Text(run);
      std::string why;
      ASSERT_TRUE(ReadGlb(folder / "doc.glb", &saved[row.grouping], &why)) << why;
    }
    const Glb& glb = saved[row.grouping];
    std::vector<int> found;
    std::string names;
    for (size_t i = 0; i < glb.model.nodes.size(); ++i) {
      const tinygltf::Node& node = glb.Node(static_cast<int>(i));
      if (node.mesh < 0) continue;
      const int parent = glb.parent[i];
      const std::string name = node.name.empty() && parent >= 0 ? glb.Node(parent).name : node.name;
      names += " '" + name + "'";
      if (name == row.object) found.push_back(static_cast<int>(i));
    }
    ASSERT_EQ(found.size(), 1u) << "the meshes:" << names;
    EXPECT_EQ(StoryOf(glb, found[0]), row.story);
    EXPECT_EQ(ClassOf(glb, found[0]), row.cls);
    // A story is said whole, with its number, or not at all.
    const tinygltf::Node& node = glb.Node(found[0]);
    EXPECT_EQ(NumberExtra(node, "level").has_value(), TextExtra(node, "story").has_value());
  }
  ::unsetenv("XDG_CONFIG_HOME");
}

// An update that leaves an object's elements on several stories takes back the story the
// object said before: the brick walls, all on the ground floor in the first export, stand
// on two stories in the next, and the object refilled in place says no story (its class
// still).
TEST(GlbStories, AnUpdateTakesBackAStoryItsObjectNoLongerHas) {
  Folder folder("shared_facts_update");
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  const std::string scene = folder / "storied.VEXAL";
  ASSERT_TRUE(sw::WriteFile(StoriedScene(), scene));
  const ProgramRun first = Host({"--save", folder / "doc.json", "open", scene});
  ASSERT_EQ(first.exitStatus, 0) << Text(first);
  ASSERT_TRUE(sw::WriteFile(StoriedScene(1), scene));
  const ProgramRun update = Host({"--doc", folder / "doc.json", "--save", folder / "doc.glb", "merge", scene});
  ASSERT_EQ(update.exitStatus, 0) << Text(update);
  Glb glb;
  std::string why;
  ASSERT_TRUE(ReadGlb(folder / "doc.glb", &glb, &why)) << why;
  std::vector<int> bricks;
  for (size_t i = 0; i < glb.model.nodes.size(); ++i)
    if (glb.Node(static_cast<int>(i)).name == "Building :: Brick") bricks.push_back(static_cast<int>(i));
  ASSERT_EQ(bricks.size(), 1u) << "the update made a second object";
  EXPECT_EQ(StoryOf(glb, bricks[0]), std::nullopt);
  EXPECT_FALSE(NumberExtra(glb.Node(bricks[0]), "level") || NumberExtra(glb.Node(bricks[0]), "elevation"));
  EXPECT_EQ(ClassOf(glb, bricks[0]), "Wall");
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
