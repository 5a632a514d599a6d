// The host's GLB save held to the field's own tools and to the document it comes from.
// One table of cases, each a document made as a person makes one (an example scene
// opened, a scene of each file version, a merge, an update in place, the chooser's
// instances, Materials off, either material mode), saved by vexal-host both as the
// document and as GLB. Each GLB must pass the Khronos glTF validator (view/'s pinned
// gltf-validator, run by tests/gltf/validate.mjs under Node) with no error and no
// warning, and, read back with tinygltf, hold what the document holds: its objects as
// nodes in the same tree and order, the triangles drawn (an instance's where it is
// drawn), the cameras and lights looking where their Target tags aim them, and the
// materials with their embedded images.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GlbDecode.h"
#include "GlbDocument.h"
#include "RunProgram.h"
#include "TestPaths.h"

namespace {

namespace fs = std::filesystem;
using namespace glbtest;

const fs::path kSource = test_paths::SourceDir();
const fs::path kBin = test_paths::BinDir();

// Chooser: the chairs as instances; the options dialog offers the chooser.
constexpr const char* kChairInstances =
    R"({"dialogs":[{"id":11000,"steps":[{"set":12105,"value":true}]},)"
    R"({"id":20000,"steps":[{"tree":20002,"click":{"row":"Chair Classic","column":"cins"}}]}]})";
constexpr const char* kMaterialsOff = R"({"dialogs":[{"id":11000,"steps":[{"set":12210,"value":false}]}]})";

struct GlbCase {
  const char* name;
  const char* scene;        // an examples/ file, or a vexal-gen --version for a scene made here
  const char* script;       // dialog script; empty: every dialog as it stands
  const char* earlier;      // a scene imported and saved first, into which `scene` is merged
  const char* consoleLine;  // a line the import must print (the material mode it ran in)
  size_t roots;             // top-level objects of the document
  int stories = 2;          // a generated building's, where the compressed GLB's tests make one
  const char* habits = "";  // and vexal-gen's options for another program's habits, split at spaces
};

const GlbCase kCases[] = {
    {"House", "house.VEXAL", "", "", "C4D Engine Material Mode!", 1},
    {"HouseShaderTrees", "house-shader-trees.VEXAL", "", "", "C4D Engine Material Mode!", 1},
    {"Office220", "office-2.20.VEXAL", "", "", "C4D Engine Material Mode!", 1},
    {"Cabin210", "cabin-2.10.VEXAL", "", "", "Internal Engine Material Mode!", 1},
    {"Version210", "2.10", "", "", "", 1},
    {"Version211", "2.11", "", "", "", 1},
    {"Version212", "2.12", "", "", "", 1},
    {"Version213", "2.13", "", "", "", 1},
    {"Version220", "2.20", "", "", "", 1},
    {"Version250", "2.50", "", "", "", 1},
    {"MergeIntoAnImport", "house.VEXAL", "", "cabin-2.10.VEXAL", "", 2},
    {"UpdateInPlace", "house.VEXAL", "", "house.VEXAL", "", 1},
    {"ChooserInstances", "house.VEXAL", kChairInstances, "", "", 1},
    {"MaterialsOff", "house.VEXAL", kMaterialsOff, "", "", 1},
};

void PrintTo(const GlbCase& c, std::ostream* out) { *out << c.name; }

std::string Text(const ProgramRun& run) {
  return "exit status " + std::to_string(run.exitStatus) + ", signal " + std::to_string(run.signal) + "\n" + run.out +
         "--- standard error:\n" + run.err;
}

bool HasLine(const ProgramRun& run, const std::string& line) {
  for (const std::string& l : run.OutLines())
    if (l == line) return true;
  return false;
}

class GlbSave : public ::testing::TestWithParam<GlbCase> {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    folder_ = fs::temp_directory_path() / ("vexal_glb_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Each case its own preferences: the options dialog starts from the defaults.
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    if (!HasFailure()) fs::remove_all(folder_);
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // The scene in the case's folder: an example copied, or a version's made by vexal-gen.
  std::string Scene(const std::string& scene) {
    if (scene.find(".VEXAL") != std::string::npos) {
      fs::copy_file(kSource / "examples" / scene, folder_ / scene, fs::copy_options::overwrite_existing);
      return Path(scene);
    }
    const std::string path = Path("v" + scene + ".VEXAL");
    const ProgramRun gen = RunProgram({(kBin / "vexal-gen").string(), "--version", scene, "--polygons", "400",
                                       "--stories", "1", "--seed", "5", path});
    EXPECT_EQ(gen.exitStatus, 0) << Text(gen);
    return path;
  }

  ProgramRun Host(const std::vector<std::string>& args) const {
    std::vector<std::string> command = {(kBin / "vexal-host").string()};
    command.insert(command.end(), args.begin(), args.end());
    return RunProgram(command);
  }

  fs::path folder_;
};

// Node and the validator are where scripts/setup puts them; missing, they fail the test
// with what to do, never skip it.
std::string ValidatorCall(std::vector<std::string>* command) {
  const std::string node = test_paths::Node();
  if (node.empty() || ::access(node.c_str(), X_OK) != 0)
    return "Node.js is not installed (\"" + node + "\"): scripts/setup installs it";
  const fs::path validator = kSource / "view" / "node_modules" / "gltf-validator" / "package.json";
  if (!fs::exists(validator))
    return "the glTF validator is not in " + validator.parent_path().string() + ": run scripts/setup (npm ci in view/)";
  *command = {node, (kSource / "tests" / "gltf" / "validate.mjs").string()};
  return "";
}

ProgramRun Validate(const std::vector<std::string>& glbs) {
  std::vector<std::string> command;
  const std::string missing = ValidatorCall(&command);
  if (!missing.empty()) return {2, 0, "", missing};
  command.insert(command.end(), glbs.begin(), glbs.end());
  return RunProgram(command);
}

// What the validator says of one GLB among several it was given: the file's line and
// the issue lines below it, and whether it passed (no error and no warning).
struct FileReport {
  bool passed = false;
  std::string text = "the validator printed no line for the file";
};

// One validator run over all the GLBs (Node and the validator start once, not once a
// file), its report taken apart file by file.
std::map<std::string, FileReport> ValidateEach(const std::vector<std::string>& glbs, ProgramRun* run) {
  *run = Validate(glbs);
  std::map<std::string, FileReport> reports;
  FileReport* current = nullptr;
  for (const std::string& line : run->OutLines()) {
    current = line.starts_with("  ") ? current : nullptr;
    for (const std::string& glb : glbs)
      if (line.starts_with(glb + ": ")) {
        current = &reports[glb];
        current->passed = line.starts_with(glb + ": 0 errors, 0 warnings, ");
        current->text = line;
      }
    if (current && line.starts_with("  ")) current->text += "\n" + line;
  }
  for (const std::string& glb : glbs) reports.try_emplace(glb);
  return reports;
}

// --- the comparison -----------------------------------------------------------------------

// The GLB node that stands for each shown object of the document: the two trees walked side
// by side, each shown object against the node at its place, which must bear its name.
class Pairing {
 public:
  Pairing(const Document& doc, const Glb& glb) : doc_(doc), glb_(glb) {}

  void Pair() { PairChildren(Shown(doc_.roots), glb_.roots, "the scene"); }
  int NodeOf(const DocObject* o) const {
    auto it = nodes_.find(o);
    return it == nodes_.end() ? -1 : it->second;
  }
  const std::map<const DocObject*, int>& Nodes() const { return nodes_; }

 private:
  static std::vector<const DocObject*> Shown(const std::vector<DocObject*>& objects) {
    std::vector<const DocObject*> shown;
    for (const DocObject* o : objects)
      if (!o->hidden) shown.push_back(o);
    return shown;
  }
  void PairChildren(const std::vector<const DocObject*>& objects, const std::vector<int>& nodes,
                    const std::string& where) {
    ASSERT_EQ(nodes.size(), objects.size()) << "children of " << where;
    for (size_t i = 0; i < objects.size(); ++i) {
      const DocObject* o = objects[i];
      const tinygltf::Node& node = glb_.Node(nodes[i]);
      ASSERT_EQ(node.name, o->name) << "child " << i << " of " << where;
      nodes_[o] = nodes[i];
      // An instance's node holds what its reference draws, which the document does not
      // hold below it: only its triangles are compared.
      if (o->type != kInstance) PairChildren(Shown(o->children), node.children, "\"" + o->name + "\"");
    }
  }

  const Document& doc_;
  const Glb& glb_;
  std::map<const DocObject*, int> nodes_;
};

// A display colour component, clamped, made linear as glTF's factors hold it.
double Linear(double c) {
  c = std::clamp(c, 0.0, 1.0);
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int64_t DrawnTriangles(const Glb& glb, int node) {
  int64_t drawn = glb.Node(node).mesh >= 0 ? MeshTriangles(glb.model, glb.Node(node).mesh) : 0;
  for (int child : glb.Node(node).children) drawn += DrawnTriangles(glb, child);
  return drawn;
}

// The GLB holds the document: node per shown object, in its tree, order and place;
// triangles; cameras, lights and where they look; materials and images.
void ExpectGlbHoldsTheDocument(const Document& doc, const Glb& glb) {
  Pairing pairing(doc, glb);
  pairing.Pair();
  if (::testing::Test::HasFatalFailure()) return;

  int64_t docDrawn = 0, glbDrawn = 0;
  for (const DocObject* o : doc.roots)
    if (!o->hidden) docDrawn += doc.Drawn(*o);
  for (int root : glb.roots) glbDrawn += DrawnTriangles(glb, root);
  EXPECT_EQ(glbDrawn, docDrawn) << "triangles drawn";
  EXPECT_GT(glbDrawn, 0);

  std::set<std::string> textured;  // materials whose document material holds an image
  for (const auto& [o, index] : pairing.Nodes()) {
    const tinygltf::Node& node = glb.Node(index);
    SCOPED_TRACE("\"" + o->name + "\"");
    EXPECT_EQ(DrawnTriangles(glb, index), doc.Drawn(*o)) << "triangles drawn below it";

    // Where no ancestor turns it, its place is the document's, in metres, Z turned over.
    bool turned = false;
    for (const DocObject* a = o->parent; a; a = a->parent) turned |= a->rotated || a->type == kInstance;
    if (!turned) {
      Vec3 at;
      double scale = doc.metresPerUnit;
      for (const DocObject* a = o; a; a = a->parent) {
        at = {at.x * a->scale.x + a->position.x, at.y * a->scale.y + a->position.y, at.z * a->scale.z + a->position.z};
      }
      const Vec3 want{at.x * scale, at.y * scale, -at.z * scale};
      const Vec3 got = Translation(glb.world[static_cast<size_t>(index)]);
      EXPECT_LT((got - want).Length(), 1e-6 * std::max(1.0, want.Length()))
          << "at (" << got.x << ", " << got.y << ", " << got.z << "), not (" << want.x << ", " << want.y << ", "
          << want.z << ")";
    }

    // Its layer's name in its extras.
    const json layer = o->object->value("layer", json());
    const bool hasLayer = node.extras.IsObject() && node.extras.Has("layer");
    EXPECT_EQ(hasLayer, layer.is_string());
    if (hasLayer && layer.is_string()) {
      EXPECT_EQ(node.extras.Get("layer").Get<std::string>(), layer.get<std::string>());
    }

    if (o->type == kPolygonObject) {
      ASSERT_GE(node.mesh, 0) << "a polygon object has its mesh";
      EXPECT_EQ(MeshTriangles(glb.model, node.mesh), o->triangles);
      for (const tinygltf::Primitive& p : glb.model.meshes[static_cast<size_t>(node.mesh)].primitives) {
        if (!o->material) continue;
        ASSERT_GE(p.material, 0) << "the primitive has the object's material";
        const tinygltf::Material& m = glb.model.materials[static_cast<size_t>(p.material)];
        EXPECT_EQ(m.name, o->material->value("name", ""));
        const json* colour = Entry(*o->material, 2100);
        const json* brightness = Entry(*o->material, 2101);
        const json* transparent = Entry(*o->material, 2003);
        if (colour && brightness && Members(*o->material, "shaders").empty() &&
            !(transparent && transparent->get<int>() != 0)) {
          const auto& base = m.pbrMetallicRoughness.baseColorFactor;
          for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(base[static_cast<size_t>(c)], Linear((*colour)[c].get<double>() * brightness->get<double>()),
                        1e-6)
                << m.name << ": the colour times its brightness, made linear";
        }
        EXPECT_TRUE(m.doubleSided) << m.name;
        bool image = false;
        std::function<void(const json&)> find = [&](const json& n) {
          for (const json& s : Members(n, "shaders")) {
            image |= s.value("type", 0) == kBitmapShader;
            find(s);
          }
        };
        find(*o->material);
        if (image) textured.insert(m.name);
      }
    }

    if (o->type == kCamera) {
      ASSERT_GE(node.camera, 0) << "a camera node";
      const tinygltf::Camera& camera = glb.model.cameras[static_cast<size_t>(node.camera)];
      ASSERT_EQ(camera.type, "perspective");
      const json* focal = Entry(*o->object, 500);
      const json* aperture = Entry(*o->object, 1006);
      ASSERT_TRUE(focal && aperture);
      // The aperture is the film's width: the horizontal view, made vertical by the
      // aspect ratio.
      const double horizontal = 2 * std::atan(aperture->get<double>() / (2 * focal->get<double>()));
      const double aspect = camera.perspective.aspectRatio > 0 ? camera.perspective.aspectRatio : 1;
      EXPECT_NEAR(2 * std::atan(std::tan(camera.perspective.yfov / 2) * aspect), horizontal, 1e-6);
    }
    if (o->type == kLight) {
      const auto lights = node.extensions.find("KHR_lights_punctual");
      ASSERT_NE(lights, node.extensions.end()) << "a light node";
      const int light = lights->second.Get("light").GetNumberAsInt();
      ASSERT_TRUE(light >= 0 && static_cast<size_t>(light) < glb.model.lights.size());
      const tinygltf::Light& l = glb.model.lights[static_cast<size_t>(light)];
      const json* type = Entry(*o->object, 90002);
      const json* colour = Entry(*o->object, 90000);
      ASSERT_TRUE(type && colour);
      const int kind = type->get<int>();
      const char* const kinds[] = {"point", "spot", nullptr, "directional"};
      if (kind >= 0 && kind <= 3 && kinds[kind]) {
        EXPECT_EQ(l.type, kinds[kind]) << "light type " << kind;
      }
      ASSERT_EQ(l.color.size(), 3u);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(l.color[static_cast<size_t>(c)], Linear((*colour)[c].get<double>()), 1e-6) << "made linear";
      if (l.type == "spot") {
        EXPECT_GT(l.spot.outerConeAngle, 0);
        EXPECT_LE(l.spot.outerConeAngle, M_PI / 2);
        EXPECT_LE(l.spot.innerConeAngle, l.spot.outerConeAngle);
      }
    }
    // A camera or light with a Target tag looks along its -Z at the target, up staying up.
    if ((o->type == kCamera || o->type == kLight) && o->link >= 0) {
      const DocObject* target = doc.Linked(o->link);
      ASSERT_NE(target, nullptr) << "its Target tag's target";
      const int targetNode = pairing.NodeOf(target);
      ASSERT_GE(targetNode, 0) << "the target \"" << target->name << "\" has its node";
      const Matrix& world = glb.world[static_cast<size_t>(index)];
      const Vec3 toTarget = Translation(glb.world[static_cast<size_t>(targetNode)]) - Translation(world);
      const Vec3 z = Axis(world, 2);
      const Vec3 x = Axis(world, 0);
      const Vec3 y = Axis(world, 1);
      ASSERT_GT(toTarget.Length(), 0);
      EXPECT_NEAR(-z.Dot(toTarget) / (z.Length() * toTarget.Length()), 1.0, 1e-9) << "-Z points at the target";
      EXPECT_NEAR(x.y / x.Length(), 0.0, 1e-9) << "no roll: the X axis lies level";
      EXPECT_GT(y.y, 0) << "up stays up";
    }
  }

  // A material whose document material holds an image has it inside the GLB.
  for (const tinygltf::Material& m : glb.model.materials) {
    if (!textured.count(m.name)) continue;
    const int texture = m.pbrMetallicRoughness.baseColorTexture.index;
    ASSERT_GE(texture, 0) << m.name << ": its image as the base colour's texture";
    const int source = glb.model.textures[static_cast<size_t>(texture)].source;
    ASSERT_GE(source, 0) << m.name;
    const tinygltf::Image& image = glb.model.images[static_cast<size_t>(source)];
    EXPECT_GE(image.bufferView, 0) << m.name << ": the image is inside the GLB";
    EXPECT_TRUE(image.uri.empty()) << m.name << ": " << image.uri;
    EXPECT_TRUE(image.mimeType == "image/png" || image.mimeType == "image/jpeg") << image.mimeType;
    EXPECT_GT(image.width, 0) << m.name << ": the image decodes";
  }
}

TEST_P(GlbSave, IsValidAndHoldsTheDocument) {
  const GlbCase& c = GetParam();
  const std::string scene = Scene(c.scene);
  std::vector<std::string> args;
  if (*c.script) {
    const std::string script = Path("script.json");
    std::ofstream(script) << c.script;
    args = {"--script", script};
  }
  if (*c.earlier) {
    const ProgramRun earlier = Host({"--save", Path("earlier.json"), "open", Scene(c.earlier)});
    ASSERT_EQ(earlier.exitStatus, 0) << Text(earlier);
    args.insert(args.end(), {"--doc", Path("earlier.json")});
  }
  const std::vector<std::string> action = {*c.earlier ? "merge" : "open", scene};
  auto save = [&](const std::string& name) {
    std::vector<std::string> call = args;
    call.insert(call.end(), {"--save", Path(name)});
    call.insert(call.end(), action.begin(), action.end());
    return Host(call);
  };
  const ProgramRun asDocument = save("doc.json");
  ASSERT_EQ(asDocument.exitStatus, 0) << Text(asDocument);
  EXPECT_TRUE(!*c.consoleLine || HasLine(asDocument, c.consoleLine)) << Text(asDocument);
  const ProgramRun asGlb = save("doc.glb");
  ASSERT_EQ(asGlb.exitStatus, 0) << Text(asGlb);
  // The saved document converts to the same GLB.
  const ProgramRun converted = Host({"--doc", Path("doc.json"), "--save", Path("converted.glb")});
  ASSERT_EQ(converted.exitStatus, 0) << Text(converted);
  std::ifstream direct(Path("doc.glb"), std::ios::binary), again(Path("converted.glb"), std::ios::binary);
  std::stringstream directBytes, againBytes;
  directBytes << direct.rdbuf();
  againBytes << again.rdbuf();
  EXPECT_TRUE(directBytes.str() == againBytes.str()) << "the import's GLB and its saved document's differ";

  const ProgramRun validator = Validate({Path("doc.glb")});
  EXPECT_EQ(validator.exitStatus, 0) << Text(validator);

  Document doc;
  ASSERT_TRUE(ReadDocument(Path("doc.json"), &doc));
  EXPECT_EQ(doc.roots.size(), c.roots);
  Glb glb;
  std::string why;
  ASSERT_TRUE(ReadGlb(Path("doc.glb"), &glb, &why)) << why;
  ExpectGlbHoldsTheDocument(doc, glb);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlbSave, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GlbCase>& info) { return info.param.name; });

// --- documents a GLB cannot hold as they are ------------------------------------------

constexpr int kNull = 5140;

// A small document as the document format holds it, to be saved by vexal-host.
json Object(int type, const std::string& name, json children = json::array()) {
  return DocumentObject(type, name, json::array(), std::move(children));
}
// A triangle, its first point at x, with a UVW tag whose first V is v when given.
json Triangle(const std::string& name, json x = 0.0, json v = nullptr) {
  json o = Object(kPolygonObject, name);
  o["points"] = {{x, 0.0, 0.0}, {0.0, 0.0, 100.0}, {100.0, 0.0, 100.0}};
  o["polygons"] = {{0, 1, 2, 2}};
  if (!v.is_null())
    o["tags"].push_back({{"type", 5671},
                         {"name", ""},
                         {"bits", 0},
                         {"data", {{"id", 0}, {"entries", json::array()}}},
                         {"entries", {{0.0, v, 0.0, 0.0, -1.0, 0.0, 1.0, -1.0, 0.0, 1.0, -1.0, 0.0}}}});
  return o;
}
// The object placed at x (in the document's centimetres, or "inf"), most placements within a float's
// reach alone.
json Placed(json o, json x) {
  o["position"] = {x, 0.0, 0.0};
  return o;
}
// An instance of the object numbered `number` in the document's order.
json Instance(const std::string& name, int number) {
  json o = Object(kInstance, name);
  o["data"]["entries"].push_back({{"id", 1001}, {"type", "link"}, {"value", number}});
  return o;
}
json DocumentOf(json objects) {
  return {{"format", "vexal-document"}, {"version", 1},           {"name", "fixture"},
          {"settings", json::array()},  {"objects", objects},     {"materials", json::array()},
          {"layers", json::array()},    {"views", json::array()}, {"activeView", -1}};
}

// Levels of Nulls, each with two instances of the level below: 2^levels triangles drawn
// by a document of a few dozen objects.
json Doubling(int levels) {
  json objects = json::array({Object(kNull, "level 0", json::array({Triangle("leaf")}))});
  int number = 0;  // of the level below
  for (int level = 1; level <= levels; ++level) {
    const int next = number + 1 + (level == 1 ? 1 : 2);
    objects.push_back(
        Object(kNull, "level " + std::to_string(level), json::array({Instance("a", number), Instance("b", number)})));
    number = next;
  }
  return objects;
}

// 198 Nulls, one in the other, the innermost holding an instance of the outermost.
json DeepLoop() {
  json inner = json::array({Triangle("floor"), Instance("loop", 0)});
  for (int level = 197; level >= 0; --level) inner = json::array({Object(kNull, "n" + std::to_string(level), inner)});
  return inner;
}

// `count` instances, each of the one before, the first of `shown`, which comes first in the
// document with `inside` objects below it: each instance draws what `shown` draws. Walked
// again for every instance, the chain costs its length squared or cubed.
json Chain(json shown, int inside, int count) {
  json objects = json::array({std::move(shown)});
  for (int k = 1; k <= count; ++k) objects.push_back(Instance("i" + std::to_string(k), k == 1 ? 0 : inside + k - 1));
  return objects;
}

// A chain of instances of "house", a Null holding a wall and an instance "back" of the chain's
// second: where the third shows the house, "back" comes to the second on that chain, which
// draws nothing of its own (hidden) and is on the walk's path only as a link of the chain.
json ChainBack() {
  json objects = Chain(Object(kNull, "house", json::array({Triangle("wall"), Instance("back", 4)})), 2, 3);
  objects[2]["editorMode"] = objects[2]["renderMode"] = 1;
  return objects;
}

struct FixtureCase {
  const char* name;
  json objects;
  int exitStatus;
  const char* line;  // a line the save prints
};

// Each document, plain and compressed, either saves as a GLB the validator passes, or is refused in one line
// naming why, with no file written: a coordinate past a float's reach once in metres, a
// UV that is no number, instances that would make a node tree past any the document
// needs. An instance that shows what holds it draws nothing there, with a line; an
// empty unnamed Null is a node like any other.
TEST(GlbFixtures, EachIsValidOrRefusedInOneLine) {
  const double kHuge = 1e41;
  const FixtureCase cases[] = {
      // A number past a float's reach says so, in metres; one that is no number, that.
      {"coordinate past a float", json::array({Triangle("Slab", kHuge)}), 1,
       "the object \"Slab\" has a coordinate whose value (1e+39 m) is past what a 32-bit float holds"},
      {"coordinate that is no number", json::array({Triangle("Slab", "nan")}), 1,
       "the object \"Slab\" has a coordinate that is not a finite number"},
      {"coordinate that is infinite", json::array({Triangle("Slab", "-inf")}), 1,
       "the object \"Slab\" has a coordinate that is not a finite number"},
      {"coordinate just within a float", json::array({Triangle("Edge", 3.4e40)}), 0, ""},
      {"placement past a float", json::array({Placed(Triangle("Beam"), -5e40)}), 1,
       "the object \"Beam\" has a placement whose value (-5e+38 m) is past what a 32-bit float holds"},
      {"placement that is infinite", json::array({Placed(Triangle("Post"), "inf")}), 1,
       "the object \"Post\" has a placement that is not a finite number"},
      {"UV that is no number", json::array({Triangle("Wall", 0.0, "nan")}), 1,
       "the object \"Wall\" has a UV that is not a finite number"},
      {"instances past the bound", Doubling(14), 1, "the instances would make more than"},
      {"self instance", json::array({Triangle("floor"), Instance("me", 1)}), 0,
       "GLB: the instance \"me\" shows \"me\", which holds it: it draws nothing there"},
      {"ancestor instance",
       json::array({Object(kNull, "house", json::array({Triangle("wall"), Instance("again", 0)}))}), 0,
       "GLB: the instance \"again\" shows \"house\", which holds it: it draws nothing there"},
      {"a chain of instances back to the first",
       json::array({Triangle("floor"), Instance("one", 2), Instance("two", 1)}), 0,
       "GLB: the instance \"one\" shows \"one\", which holds it"},
      {"deep loop", DeepLoop(), 0, "GLB: the instance \"loop\" shows \"n0\", which holds it"},
      {"a loop back into the chain being shown", ChainBack(), 0,
       "GLB: the instance \"back\" shows \"i2\", which holds it"},
      // Each instance's chain followed once: before, each was followed again for every
      // instance and searched for each step of it (cubic: 10,000 took a minute).
      {"a chain of 30,000 instances", Chain(Triangle("floor"), 0, 30000), 0, ""},
      {"a chain of 30,000 instances of a Null",
       Chain(Object(kNull, "house", json::array({Triangle("wall")})), 1, 30000), 0, ""},
      {"placed past a float by its parent",
       json::array({Placed(Object(kNull, "far", json::array({Placed(Triangle("Roof"), 3e40)})), 3e40)}), 1,
       "the object \"Roof\" would lie where no finite number reaches"},
      {"doubling within the bound", Doubling(6), 0, ""},
      {"empty unnamed Null", json::array({Object(kNull, ""), Triangle("floor")}), 0, ""},
  };
  const fs::path folder = fs::temp_directory_path() / ("vexal_glb_fixtures_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  // Each saved GLB, with the case it is of: all go to the validator in one run at the end.
  std::vector<std::string> saved, savedCases;
  int number = 0;
  for (const bool compress : {false, true})
    for (const FixtureCase& c : cases) {
      const std::string what = std::string(c.name) + (compress ? ", compressed" : "");
      SCOPED_TRACE(what);
      const std::string doc = (folder / "doc.json").string(),
                        glb = (folder / ("doc" + std::to_string(++number) + ".glb")).string();
      fs::remove(glb);
      std::ofstream(doc) << DocumentOf(c.objects).dump();
      std::vector<std::string> arguments = {(kBin / "vexal-host").string(), "--doc", doc, "--save", glb};
      if (compress) arguments.push_back("--compress");
      const ProgramRun run = RunProgram(arguments);
      EXPECT_EQ(run.exitStatus, c.exitStatus) << Text(run);
      if (*c.line) {
        // The console's lines, or the refusal on standard error.
        int lines = 0;
        for (const std::string& text : {run.out, run.err})
          for (size_t at = text.find(c.line); at != std::string::npos; at = text.find(c.line, at + 1)) ++lines;
        EXPECT_EQ(lines, 1) << Text(run);
      }
      if (c.exitStatus != 0) {
        EXPECT_FALSE(fs::exists(glb)) << "nothing written";
        continue;
      }
      saved.push_back(glb);
      savedCases.push_back(what);
      Glb read;
      std::string why;
      EXPECT_TRUE(ReadGlb(glb, &read, &why)) << why;
    }
  ASSERT_FALSE(saved.empty());
  ProgramRun validator;
  const std::map<std::string, FileReport> reports = ValidateEach(saved, &validator);
  EXPECT_EQ(validator.exitStatus, 0) << Text(validator);
  for (size_t i = 0; i < saved.size(); ++i) {
    SCOPED_TRACE(savedCases[i]);
    const FileReport& report = reports.at(saved[i]);
    EXPECT_TRUE(report.passed) << report.text << "\n" << Text(validator);
  }
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);
}

// The scene names the document's unit where one of its units is a unit a measure can say
// (the page's measure gives lengths in it beside metres); where its unit scale makes it
// some other length, it names none and the lengths are the file's metres alone.
TEST(GlbFixtures, TheSceneNamesTheDocumentsUnit) {
  auto settings = [](double scale, int unit) {
    return json::array({{{"id", 0}, {"entries", json::array()}},
                        {{"id", 1}, {"entries", json::array()}},
                        {{"id", 2},
                         {"entries",
                          {{{"id", 2117},
                            {"type", "custom"},
                            {"value", {{"id", 200000275}, {"data", {{"scale", scale}, {"unit", unit}}}}}}}}}});
  };
  struct Case {
    const char* what;
    json settings;  // null: none, the host's default
    const char* unit;
  };
  const Case cases[] = {
      {"the host's default", nullptr, "cm"},
      {"millimetres", settings(1.0, 4), "mm"},
      {"feet", settings(1.0, 9), "ft"},
      {"units of 2.54 cm", settings(2.54, 3), ""},
  };
  const fs::path folder = fs::temp_directory_path() / ("vexal_glb_unit_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json doc = DocumentOf(json::array({Triangle("floor")}));
    if (!c.settings.is_null()) doc["settings"] = c.settings;
    const std::string in = (folder / "doc.json").string(), out = (folder / "doc.glb").string();
    std::ofstream(in) << doc.dump();
    const ProgramRun run = RunProgram({(kBin / "vexal-host").string(), "--doc", in, "--save", out});
    ASSERT_EQ(run.exitStatus, 0) << Text(run);
    Glb read;
    std::string why;
    ASSERT_TRUE(ReadGlb(out, &read, &why)) << why;
    const tinygltf::Value& extras = read.model.scenes.at(0).extras;
    if (*c.unit)
      EXPECT_EQ(extras.Get("unit").Get<std::string>(), c.unit);
    else
      EXPECT_FALSE(extras.Has("unit"));
  }
  fs::remove_all(folder);
}

// The scene says how many times its real size the building is drawn (a measure gives real
// lengths from it): the import tag's scale (one file metre became that many document units)
// over the document's unit, where every import tag in the document says the same; nothing
// where there is none, or where two imports disagree.
TEST(GlbFixtures, TheSceneSaysTheImportsScale) {
  auto imported = [](const std::string& name, double scale) {
    json root = Object(kNull, name, json::array({Triangle(name + " floor")}));
    root["tags"].push_back({{"type", 1027290},
                            {"name", ""},
                            {"bits", 0},
                            {"data", {{"id", 0}, {"entries", {{{"id", 30507}, {"type", "real"}, {"value", scale}}}}}}});
    return root;
  };
  const json metres = json::array({{{"id", 0}, {"entries", json::array()}},
                                   {{"id", 1}, {"entries", json::array()}},
                                   {{"id", 2},
                                    {"entries",
                                     {{{"id", 2117},
                                       {"type", "custom"},
                                       {"value", {{"id", 200000275}, {"data", {{"scale", 1.0}, {"unit", 2}}}}}}}}}});
  struct Case {
    const char* what;
    json objects;
    json settings;  // null: the host's default, centimetres
    double drawn;   // 0: none said
  };
  const Case cases[] = {
      {"no import", json::array({Triangle("floor")}), nullptr, 0},
      {"the default import", json::array({imported("house", 1.0)}), nullptr, 0.01},
      {"an import at 100", json::array({imported("house", 100.0)}), nullptr, 1.0},
      {"in a document of metres", json::array({imported("house", 1.0)}), metres, 1.0},
      {"a merge at the same scale", json::array({imported("house", 1.0), imported("cabin", 1.0)}), nullptr, 0.01},
      {"an import below a group", json::array({Object(kNull, "site", json::array({imported("house", 10.0)}))}),
       nullptr, 0.1},
      {"a merge at another scale", json::array({imported("house", 1.0), imported("cabin", 100.0)}), nullptr, 0},
  };
  const fs::path folder = fs::temp_directory_path() / ("vexal_glb_drawn_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json doc = DocumentOf(c.objects);
    if (!c.settings.is_null()) doc["settings"] = c.settings;
    const std::string in = (folder / "doc.json").string(), out = (folder / "doc.glb").string();
    std::ofstream(in) << doc.dump();
    for (const bool compress : {false, true}) {
      std::vector<std::string> command = {(kBin / "vexal-host").string(), "--doc", in, "--save", out};
      if (compress) command.push_back("--compress");
      const ProgramRun run = RunProgram(command);
      ASSERT_EQ(run.exitStatus, 0) << Text(run);
      const glbdecode::File read = glbdecode::Read(out);
      const glbdecode::json extras = read.gltf["scenes"][0].value("extras", glbdecode::json::object());
      if (c.drawn > 0)
        EXPECT_DOUBLE_EQ(extras.value("buildingScale", 0.0), c.drawn) << extras.dump();
      else
        EXPECT_FALSE(extras.contains("buildingScale")) << extras.dump();
    }
  }
  fs::remove_all(folder);
}

// --- the compressed GLB ------------------------------------------------------------------

// One triangle of a mesh in metres, within the frame of the object's node: its corners'
// positions, normals, UVs and tangents (empty where the mesh has none).
struct MeshTriangle {
  std::vector<double> p[3], n[3], uv[3], t[3];
};

// The grid of a primitive's UVs: its material's textures' KHR_texture_transform (the
// same for all of them); identity where it has none.
std::array<double, 4> UvGridOf(const glbdecode::File& f, const glbdecode::json& primitive) {
  std::array<double, 4> grid = {0, 0, 1, 1};  // offset U, V, scale U, V
  if (!primitive.contains("material")) return grid;
  std::function<void(const glbdecode::json&)> find = [&](const glbdecode::json& node) {
    if (!node.is_object()) return;
    for (const auto& [key, value] : node.items())
      if (key == "KHR_texture_transform")
        grid = {value["offset"][0], value["offset"][1], value["scale"][0], value["scale"][1]};
      else
        find(value);
  };
  find(f.gltf["materials"][primitive["material"].get<size_t>()]);
  return grid;
}

// The mesh's triangles, a quantized one's grid turned back into metres through the
// node that shows it (its scale, then its translation), its UVs through their grid.
std::vector<MeshTriangle> Triangles(const glbdecode::File& f, int mesh, const glbdecode::json* grid) {
  std::vector<MeshTriangle> out;
  for (const glbdecode::json& primitive : f.gltf["meshes"][static_cast<size_t>(mesh)]["primitives"]) {
    const std::array<double, 4> uvGrid = UvGridOf(f, primitive);
    const auto indices = glbdecode::Elements(f, primitive["indices"]);
    const glbdecode::json& attributes = primitive["attributes"];
    auto positions = glbdecode::Elements(f, attributes["POSITION"]);
    if (grid) {
      const std::vector<double> scale = grid->value("scale", std::vector<double>{1, 1, 1}),
                                translation = grid->value("translation", std::vector<double>{0, 0, 0});
      for (auto& p : positions)
        for (size_t a = 0; a < 3; ++a) p[a] = p[a] * scale.at(a) + translation.at(a);
    }
    const auto normals = attributes.contains("NORMAL") ? glbdecode::Elements(f, attributes["NORMAL"])
                                                       : std::vector<std::vector<double>>();
    auto uvs = attributes.contains("TEXCOORD_0") ? glbdecode::Elements(f, attributes["TEXCOORD_0"])
                                                 : std::vector<std::vector<double>>();
    for (auto& uv : uvs) uv = {uvGrid[0] + uvGrid[2] * uv[0], uvGrid[1] + uvGrid[3] * uv[1]};
    // Quantized UVs of a material with no texture have no grid in the file: nothing reads
    // them, and they are not compared.
    const bool unread = attributes.contains("TEXCOORD_0") &&
                        f.gltf["accessors"][attributes["TEXCOORD_0"].get<size_t>()].value("normalized", false) &&
                        uvGrid == std::array<double, 4>{0, 0, 1, 1};
    if (unread) uvs.clear();
    const auto tangents = attributes.contains("TANGENT") ? glbdecode::Elements(f, attributes["TANGENT"])
                                                         : std::vector<std::vector<double>>();
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
      MeshTriangle& tri = out.emplace_back();
      for (size_t c = 0; c < 3; ++c) {
        const auto v = static_cast<size_t>(indices[t + c][0]);
        tri.p[c] = positions.at(v);
        if (!normals.empty()) tri.n[c] = normals.at(v);
        if (!uvs.empty()) tri.uv[c] = uvs.at(v);
        if (!tangents.empty()) tri.t[c] = tangents.at(v);
      }
    }
  }
  return out;
}

// Every triangle of the compressed mesh is one of the plain mesh's, wound the same way:
// its corners within `tolerance` (a distance) of the plain one's, their normals and
// tangents within a quarter of a degree, their UVs within `uvTolerance`. Plain triangles are found by their centre
// (coincident ones, which some objects have, told apart by their normals).
void ExpectSameTriangles(const std::vector<MeshTriangle>& plain, const std::vector<MeshTriangle>& packed,
                         double tolerance, double uvTolerance, const std::string& mesh) {
  ASSERT_EQ(packed.size(), plain.size()) << mesh;
  constexpr double kCell = 0.05;
  auto cell = [&](const MeshTriangle& t, int dx, int dy, int dz) {
    const double centre[3] = {(t.p[0][0] + t.p[1][0] + t.p[2][0]) / 3, (t.p[0][1] + t.p[1][1] + t.p[2][1]) / 3,
                              (t.p[0][2] + t.p[1][2] + t.p[2][2]) / 3};
    return std::to_string(std::llround(std::floor(centre[0] / kCell)) + dx) + "," +
           std::to_string(std::llround(std::floor(centre[1] / kCell)) + dy) + "," +
           std::to_string(std::llround(std::floor(centre[2] / kCell)) + dz);
  };
  std::map<std::string, std::vector<size_t>> cells;
  for (size_t i = 0; i < plain.size(); ++i) cells[cell(plain[i], 0, 0, 0)].push_back(i);
  std::vector<bool> taken(plain.size(), false);
  auto same = [&](const MeshTriangle& a, const MeshTriangle& b, int turn) {
    for (int c = 0; c < 3; ++c) {
      const int d = (c + turn) % 3;
      double apart = 0.0;
      for (int x = 0; x < 3; ++x) apart += (a.p[c][x] - b.p[d][x]) * (a.p[c][x] - b.p[d][x]);
      if (apart > tolerance * tolerance) return false;
      if (a.n[c].size() != b.n[d].size() || (!a.uv[c].empty() && a.uv[c].size() != b.uv[d].size())) return false;
      for (size_t x = 0; x < a.uv[c].size(); ++x)
        if (std::fabs(a.uv[c][x] - b.uv[d][x]) > uvTolerance) return false;
      // Directions as a reader takes them, made unit length.
      auto dot = [](const std::vector<double>& u, const std::vector<double>& v) {
        return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
      };
      if (!a.n[c].empty() && dot(a.n[c], b.n[d]) < 0.99999 * std::sqrt(dot(a.n[c], a.n[c]) * dot(b.n[d], b.n[d])))
        return false;
      // A tangent's direction as a normal's, and the side its w says, the same.
      if (a.t[c].size() != b.t[d].size()) return false;
      if (!a.t[c].empty() && (dot(a.t[c], b.t[d]) < 0.99999 * std::sqrt(dot(a.t[c], a.t[c]) * dot(b.t[d], b.t[d])) ||
                              (a.t[c][3] < 0) != (b.t[d][3] < 0)))
        return false;
    }
    return true;
  };
  size_t unmatched = 0;
  for (const MeshTriangle& t : packed) {
    bool found = false;
    for (int dx = -1; dx <= 1 && !found; ++dx)
      for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dz = -1; dz <= 1 && !found; ++dz) {
          auto it = cells.find(cell(t, dx, dy, dz));
          if (it == cells.end()) continue;
          for (size_t i : it->second)
            for (int r = 0; r < 3 && !found; ++r)
              if (!taken[i] && same(t, plain[i], r)) found = taken[i] = true;
        }
    unmatched += found ? 0 : 1;
  }
  EXPECT_EQ(unmatched, 0u) << mesh << ": triangles not in the plain GLB";
}

// The two trees side by side: each node of the plain GLB against the compressed one's at
// its place, same name and extras; a mesh either on the node itself (floats) or on a
// first child of its own, unnamed, that turns its grid (or its exponential floats about
// their centre) into metres, every corner within half a millimetre of the plain one's at
// the building's real size, `drawn` times which it is drawn.
void ExpectSameTree(const glbdecode::File& plain, const glbdecode::File& packed, int p, int q, double drawn,
                    std::set<int>* meshes) {
  const glbdecode::json& a = plain.gltf["nodes"][static_cast<size_t>(p)];
  const glbdecode::json& b = packed.gltf["nodes"][static_cast<size_t>(q)];
  const std::string name = a.value("name", "");
  ASSERT_EQ(b.value("name", ""), name);
  EXPECT_EQ(b.value("extras", glbdecode::json()), a.value("extras", glbdecode::json())) << name;
  std::vector<int> children = b.value("children", std::vector<int>());
  if (a.contains("mesh")) {
    const int mesh = a["mesh"];
    const glbdecode::json* grid = nullptr;
    if (!b.contains("mesh")) {
      ASSERT_FALSE(children.empty()) << name << ": its mesh's node";
      grid = &packed.gltf["nodes"][static_cast<size_t>(children.front())];
      EXPECT_EQ(grid->value("mesh", -1), mesh) << name;
      EXPECT_FALSE(grid->contains("name") || grid->contains("children") || grid->contains("rotation")) << name;
      children.erase(children.begin());
    } else {
      EXPECT_EQ(b["mesh"], mesh) << name;
    }
    if (meshes->insert(mesh).second) {
      // A scale that differs between the axes would turn the normals as it is drawn.
      if (grid && grid->contains("scale")) {
        EXPECT_TRUE((*grid)["scale"][0] == (*grid)["scale"][1] && (*grid)["scale"][0] == (*grid)["scale"][2])
            << name << ": one step on every axis";
      }
      const double tolerance = grid ? 0.0005 * drawn : 1e-6;
      // UVs go where an image is drawn with them (else they are left out).
      for (const glbdecode::json& primitive : packed.gltf["meshes"][static_cast<size_t>(mesh)]["primitives"]) {
        const glbdecode::json& material = packed.gltf["materials"][primitive.value("material", 0)];
        const bool images = material.contains("normalTexture") ||
                            material.value("pbrMetallicRoughness", glbdecode::json::object()).contains("baseColorTexture");
        const bool had = plain.gltf["meshes"][static_cast<size_t>(mesh)]["primitives"][0]["attributes"].contains("TEXCOORD_0");
        EXPECT_EQ(primitive["attributes"].contains("TEXCOORD_0"), had && images) << name << ": its UVs";
      }
      // UVs within half the coarsest step of their grid: a 4096th of the image.
      ExpectSameTriangles(Triangles(plain, mesh, nullptr), Triangles(packed, mesh, grid), tolerance, 1.0 / 4096 + 1e-6,
                          name);
    }
  } else {
    EXPECT_FALSE(b.contains("mesh")) << name;
  }
  const std::vector<int> own = a.value("children", std::vector<int>());
  ASSERT_EQ(children.size(), own.size()) << name;
  for (size_t i = 0; i < own.size(); ++i) ExpectSameTree(plain, packed, own[i], children[i], drawn, meshes);
}

// A document whose faces have corners of their own, as some programs write them, below
// an import at the default scale (a hundredth: 1 cm of the document is 1 m at real size)
// and drawn with an image, so that the compressed GLB keeps the UVs. Each object is quads
// of 10 cm, their corners at the places of a grid, with the vertices each GLB should
// keep: corners whose position, normal and UV are equal are one vertex in both GLBs;
// corners a hair apart (a few µm at real size) one in the compressed GLB, whose grid
// makes them equal, and apart in the plain GLB, which keeps them exactly. Decoys: corners
// at one place whose normals or UVs differ stay apart in both.
struct MergeObject {
  const char* name;
  size_t plain, packed;  // vertices
};
const MergeObject kMergeObjects[] = {
    {"Exact", 6, 6},    // two quads side by side, their shared corners equal
    {"Hair", 16, 9},    // four quads, each moved along X by its own hair
    {"Fold", 8, 8},     // two quads at a right angle, their shared corners' normals differ
    {"Seam", 8, 8},     // two quads side by side, their shared corners' UVs differ
};

json MergeFixture() {
  constexpr double kSize = 10.0;  // cm
  const json tag = {{"name", ""}, {"bits", 0}, {"data", {{"id", 0}, {"entries", json::array()}}}};
  // One quad: its corner (x, z) on the floor's grid, standing up (along Y) when `wall`,
  // its UVs' offset along U, its X moved by `hair` cm.
  struct Quad {
    double x, z;
    bool wall;
    double uvShift, hair;
  };
  auto object = [&](const std::string& name, const std::vector<Quad>& quads) {
    json o = Object(kPolygonObject, name);
    json normals = tag, uvws = tag;
    normals["type"] = 5711;
    uvws["type"] = 5671;
    for (const Quad& q : quads) {
      const double corner[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
      const size_t first = o["points"].size();
      json n = json::array(), uv = json::array();
      for (const auto& c : corner) {
        const double x = q.x + c[0] * kSize + q.hair;
        o["points"].push_back(q.wall ? json{x, c[1] * kSize, q.z} : json{x, 0.0, q.z + c[1] * kSize});
        for (double v : q.wall ? std::array<double, 3>{0, 0, -1} : std::array<double, 3>{0, 1, 0}) n.push_back(v);
        for (double v : {(q.x + c[0] * kSize) / kSize / 2 + q.uvShift, (q.z + c[1] * kSize) / kSize / 2, 0.0})
          uv.push_back(v);
      }
      o["polygons"].push_back({first, first + 1, first + 2, first + 3});
      normals["entries"].push_back(n);
      uvws["entries"].push_back(uv);
    }
    o["tags"] = {normals, uvws};
    return o;
  };
  // A hair: 4e-6 cm, 4 µm at real size, a 140th of a grid step, and still another float.
  const json children = {
      object("Exact", {{0, 0, false, 0, 0}, {kSize, 0, false, 0, 0}}),
      object("Hair", {{0, 0, false, 0, 0},
                      {kSize, 0, false, 0, 4e-6},
                      {0, kSize, false, 0, 8e-6},
                      {kSize, kSize, false, 0, 12e-6}}),
      object("Fold", {{0, 0, false, 0, 0}, {0, 0, true, 0, 0}}),
      object("Seam", {{0, 0, false, 0, 0}, {kSize, 0, false, 0.25, 0}}),
  };
  // The import's tag, and the image's material for all below: the Null and its two tags
  // are the first three nodes, each object and its two tags three more; the material
  // comes next, its bitmap shader after it.
  const int material = 3 + 3 * static_cast<int>(children.size());
  json root = Object(kNull, "import", children);
  json import = tag, texture = tag;
  import["type"] = 1027290;
  import["data"]["entries"] = {{{"id", 30507}, {"type", "real"}, {"value", 1.0}}};
  texture["type"] = kTextureTag;
  texture["data"]["entries"] = {{{"id", 1010}, {"type", "link"}, {"value", material}}};
  root["tags"] = {import, texture};
  json doc = DocumentOf(json::array({root}));
  const json shader = {{"type", kBitmapShader},
                       {"name", ""},
                       {"bits", 0},
                       {"data", {{"id", 0}, {"entries", {{{"id", 1000}, {"type", "path"}, {"value", "tex/brick.bmp"}}}}}},
                       {"shaders", json::array()}};
  doc["materials"] = {{{"type", 5703},
                       {"name", "Brick"},
                       {"bits", 0},
                       {"data", {{"id", 0}, {"entries", {{{"id", 8000}, {"type", "link"}, {"value", material + 1}}}}}},
                       {"shaders", {shader}}}};
  return doc;
}

// The vertices of the GLB's mesh of that name.
size_t VerticesOf(const glbdecode::File& f, const std::string& name) {
  for (const glbdecode::json& mesh : f.gltf["meshes"])
    if (mesh.value("name", "") == name)
      return f.gltf["accessors"][mesh["primitives"][0]["attributes"]["POSITION"].get<size_t>()]["count"];
  return 0;
}

// The compressed GLB of an example and of a generated building, at the default import
// scale (a hundredth) and at others: valid, smaller, and, decoded with meshoptimizer, the
// plain GLB's tree and triangles, every corner within half a millimetre at real size.
class GlbCompress : public GlbSave {};

TEST_P(GlbCompress, IsValidAndDecodesToThePlainTriangles) {
  const GlbCase& c = GetParam();
  std::string scene;
  const bool fixture = std::string(c.scene) == "merge fixture";
  if (std::string(c.scene).find(".VEXAL") != std::string::npos) {
    scene = Scene(c.scene);
  } else if (fixture) {
    fs::create_directories(folder_ / "tex");
    fs::copy_file(kSource / "examples" / "tex" / "brick.bmp", folder_ / "tex" / "brick.bmp");
    std::ofstream(Path("doc.json")) << MergeFixture().dump();
  } else {
#if defined(__SANITIZE_ADDRESS__)
    // Imported, saved twice and compared triangle by triangle, the building takes the
    // sanitizers' build past any reasonable time; the examples' meshes run there.
    GTEST_SKIP() << "a building of 60000 polygons is for the release build";
#endif
    // A building of several stories, meshes past 65535 vertices among them.
    scene = Path("building.VEXAL");
    std::vector<std::string> command = {(kBin / "vexal-gen").string(), "--version", c.scene, "--polygons", "60000",
                                        "--stories", std::to_string(c.stories), "--seed", "3"};
    std::istringstream habits(c.habits);
    for (std::string habit; habits >> habit;) command.push_back(habit);
    command.push_back(scene);
    const ProgramRun gen = RunProgram(command);
    ASSERT_EQ(gen.exitStatus, 0) << Text(gen);
  }
  std::vector<std::string> args;
  if (*c.script) {
    std::ofstream(Path("script.json")) << c.script;
    args = {"--script", Path("script.json")};
  }
  if (!fixture) {
    args.insert(args.end(), {"--save", Path("doc.json"), "open", scene});
    const ProgramRun opened = Host(args);
    ASSERT_EQ(opened.exitStatus, 0) << Text(opened);
  }
  const ProgramRun plain = Host({"--doc", Path("doc.json"), "--save", Path("plain.glb")});
  ASSERT_EQ(plain.exitStatus, 0) << Text(plain);
  const ProgramRun packed = Host({"--doc", Path("doc.json"), "--compress", "--save", Path("packed.glb")});
  ASSERT_EQ(packed.exitStatus, 0) << Text(packed);
  const ProgramRun validator = Validate({Path("packed.glb")});
  EXPECT_EQ(validator.exitStatus, 0) << Text(validator);
  // (The fixture's few quads weigh less than what the compressed GLB's JSON adds.)
  if (!fixture) {
    EXPECT_LT(fs::file_size(Path("packed.glb")), fs::file_size(Path("plain.glb")));
  }

  const glbdecode::File a = glbdecode::Read(Path("plain.glb")), b = glbdecode::Read(Path("packed.glb"));
  // Required: the codec and the integer types, and where UVs are on a grid that a
  // texture reads, the grid's transform.
  glbdecode::json required = {"EXT_meshopt_compression", "KHR_mesh_quantization"};
  if (b.gltf.dump().find("KHR_texture_transform\":{") != std::string::npos) required.push_back("KHR_texture_transform");
  EXPECT_EQ(b.gltf.value("extensionsRequired", glbdecode::json::array()), required);
  for (const glbdecode::json& name : required)
    EXPECT_NE(std::count(b.gltf["extensionsUsed"].begin(), b.gltf["extensionsUsed"].end(), name), 0) << name;
  const std::vector<int> roots = a.gltf["scenes"][0]["nodes"], packedRoots = b.gltf["scenes"][0]["nodes"];
  ASSERT_EQ(packedRoots.size(), roots.size());
  // The scale the import drew the building at, as the scene says it (the house is in
  // centimetres: one file metre became `c.consoleLine` of them).
  const glbdecode::json extras = b.gltf["scenes"][0].value("extras", glbdecode::json::object());
  ASSERT_TRUE(extras.contains("buildingScale")) << extras.dump();
  const double drawn = extras["buildingScale"];
  EXPECT_DOUBLE_EQ(drawn, std::stod(c.consoleLine) / 100.0);
  EXPECT_EQ(a.gltf["scenes"][0]["extras"], extras) << "the plain GLB says the same";
  std::set<int> meshes;
  for (size_t i = 0; i < roots.size(); ++i) ExpectSameTree(a, b, roots[i], packedRoots[i], drawn, &meshes);
  if (c.stories > 8) {  // the tall building's
    EXPECT_NE(b.gltf["bufferViews"].dump().find("\"EXPONENTIAL\""), std::string::npos) << "no mesh is that large";
  }
  EXPECT_EQ(meshes.size(), a.gltf["meshes"].size());
  // A stranger's corners of their own, each written apart, lie a hair apart where they
  // meet: the compressed GLB's grid makes them one vertex, which the plain GLB keeps apart.
  if (*c.habits) {
    auto vertices = [](const glbdecode::File& f) {
      size_t n = 0;
      for (const glbdecode::json& mesh : f.gltf["meshes"])
        for (const glbdecode::json& primitive : mesh["primitives"])
          n += f.gltf["accessors"][primitive["attributes"]["POSITION"].get<size_t>()]["count"].get<size_t>();
      return n;
    };
    EXPECT_LT(vertices(b), vertices(a));
  }
  if (fixture) {
    for (const MergeObject& o : kMergeObjects) {
      EXPECT_EQ(VerticesOf(a, o.name), o.plain) << o.name << ", plain";
      EXPECT_EQ(VerticesOf(b, o.name), o.packed) << o.name << ", compressed";
    }
  }
}

// The import at a scale (the options dialog's): here its consoleLine is the scale.
constexpr const char* kScaleHundredth = R"({"dialogs":[{"id":11000,"steps":[{"set":12405,"value":0.01}]}]})";
constexpr const char* kScale100 = R"({"dialogs":[{"id":11000,"steps":[{"set":12405,"value":100}]}]})";

// The cabin's bump maps give its meshes tangents. The tall building's larger meshes span
// more than 16 bits of the grid (the exponential filter's floats). A stranger's building:
// six stories, faces with corners of their own, no images.
const GlbCase kCompressCases[] = {
    {"House", "house.VEXAL", "", "", "1", 1},
    {"HouseAtScale100", "house.VEXAL", kScale100, "", "100", 1},
    {"HouseAtScaleHundredth", "house.VEXAL", kScaleHundredth, "", "0.01", 1},
    {"Cabin210", "cabin-2.10.VEXAL", "", "", "1", 1},
    {"GeneratedBuilding", "2.50", "", "", "1", 1},
    {"TallBuildingAtScale100", "2.50", kScale100, "", "100", 1, 16},
    {"CornersOfTheirOwn", "merge fixture", "", "", "1", 1},
    {"StrangersBuilding", "2.50", "", "", "1", 1, 6, "--own-corners --no-images"},
};

INSTANTIATE_TEST_SUITE_P(Cases, GlbCompress, ::testing::ValuesIn(kCompressCases),
                         [](const ::testing::TestParamInfo<GlbCase>& info) { return info.param.name; });

// The check itself: a GLB the validator faults makes validate.mjs fail, saying why.
TEST(GlbValidator, FailsOnAFaultyGlb) {
  const fs::path folder = fs::temp_directory_path() / ("vexal_glb_faulty_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // A GLB whose one node names a mesh that is not there.
  tinygltf::Model model;
  model.asset.version = "2.0";
  tinygltf::Node node;
  node.name = "broken";
  node.mesh = 3;
  model.nodes.push_back(node);
  tinygltf::Scene scene;
  scene.nodes = {0};
  model.scenes.push_back(scene);
  model.defaultScene = 0;
  const std::string glb = (folder / "broken.glb").string();
  tinygltf::TinyGLTF writer;
  ASSERT_TRUE(writer.WriteGltfSceneToFile(&model, glb, true, true, false, true));
  const ProgramRun run = Validate({glb});
  EXPECT_EQ(run.exitStatus, 1) << Text(run);
  EXPECT_NE(run.out.find("error UNRESOLVED_REFERENCE"), std::string::npos) << Text(run);
  fs::remove_all(folder);
}

}  // namespace
