// A loaded scene with a target document and an import root, set up the way the
// import driver sets up a run, for the tests of the builders. Options can be changed
// before the builders are made (MakeBuilders) and before Prepare recomputes the
// run fields that depend on them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LoaderFixture.h"
#include "VEXAL_import_c4d_Attrib.h"
#include "VEXAL_import_c4d_Hierarchy.h"
#include "VEXAL_import_c4d_Memory.h"
#include "VEXAL_import_c4d_Polygon.h"
#include "VEXAL_import_c4d_Tags.h"
#include "host/HostObjects.h"
#include "host/HostPlugins.h"
#include "host/HostTest.h"
#include "vexc4d_String.h"

struct BuildFixture {
  std::unique_ptr<LoadedScene> scene;
  HostDocument* doc = nullptr;
  HostObject* root = nullptr;
  BuildContext context;   // the builders' context with the run state, as the driver keeps it
  std::unique_ptr<Attrib> attrib;
  std::unique_ptr<Memory> memory;
  PolygonData data;

  ImportOptions& options() { return *scene->options; }
  Loader& loader() { return *scene->loader; }

  BuildFixture(const BuildFixture&) = delete;
  BuildFixture& operator=(const BuildFixture&) = delete;
  BuildFixture() = default;
  ~BuildFixture() {
    memory.reset();
    attrib.reset();
    scene.reset();
    if (doc) HostFreeDocument(doc);
  }

  // What the driver derives from the options: the joiner, the single-object flag, the
  // material placement, and the run's material pass.
  void Prepare() {
    ImportOptions& o = options();
    HostString sep = o.separator.IsNull() ? StringFromText("::") : o.separator;
    o.joiner = o.blankAroundSeparator ? StringFromText(" ") + sep + StringFromText(" ") : sep;
    o.objectPerElement = !o.splitByMaterial;
    if (!o.materialNulls) o.materialPlacement = MATERIALS_ON_OBJECTS;
    context.materialPass = o.materialNulls;
  }

  // What the hierarchy and the polygon builder work with (after MakeBuilders); without
  // a light builder elements get no lights.
  const BuildContext* Context(Light* light = nullptr) {
    context.light = light;
    return &context;
  }

  // Attrib and Memory over the scene, after Prepare.
  void MakeBuilders() {
    Prepare();
    context.scene = scene->loader.get();
    context.options = scene->options.get();
    context.data = &data;
    attrib = std::make_unique<Attrib>(&context);
    context.attrib = attrib.get();
    memory = std::make_unique<Memory>(&context);
    context.memory = memory.get();
  }
};

// The plug-in's tags, registered once per test program.
inline void RegisterPluginTagsOnce() {
  static bool done = [] {
    return RegisterVexalTag() && RegisterNewNullTag() && RegisterSortTag() && RegisterUpdateTag();
  }();
  (void)done;
}

// Loads the scene into a fresh document with a root Null named "Root" carrying a
// VexalTag, as a new import would. The reader's result is in scene->result().
inline std::unique_ptr<BuildFixture> MakeBuildFixture(const scenewriter::Scene& s, double scale = 1.0) {
  RegisterPluginTagsOnce();
  auto f = std::make_unique<BuildFixture>();
  f->scene = LoadScene(s, scale);
  f->doc = HostDocumentAlloc();
  f->root = HostObjectAlloc(HOST_OBJECT_NULL);
  HostNodeSetName(f->root, StringFromText("Root"), 1);
  HostObjectMakeTag(f->root, VEXAL_TAG_ID, nullptr);
  HostDocumentInsertObject(f->doc, f->root, nullptr, nullptr, true, true);
  f->context.document = f->doc;
  f->context.root = f->root;
  return f;
}

// The tree below a node as text: "name{child,child{grandchild}}", children in order.
inline std::string TreeText(const HostNode* node) {
  std::string out = HostNodeGetName(node).Utf8();
  const HostNode* child = HostNodeGetFirstChild(node);
  if (!child) return out;
  out += "{";
  for (bool first = true; child; child = HostNodeGetNext(child), first = false) {
    if (!first) out += ",";
    out += TreeText(child);
  }
  return out + "}";
}

// The same in the order the children were made: the host inserts every new child
// first, so they are listed last to first.
inline std::string MadeTree(const HostNode* node) {
  std::string out = HostNodeGetName(node).Utf8();
  std::vector<const HostNode*> children;
  for (const HostNode* c = HostNodeGetFirstChild(node); c; c = HostNodeGetNext(c)) children.push_back(c);
  if (children.empty()) return out;
  out += "{";
  for (auto it = children.rbegin(); it != children.rend(); ++it) out += (it == children.rbegin() ? "" : ",") + MadeTree(*it);
  return out + "}";
}

// The child of `parent` reached by following names, or null.
inline HostObject* FindByPath(HostObject* parent, const std::vector<std::string>& names) {
  HostNode* at = parent;
  for (const std::string& n : names) {
    HostNode* c = HostNodeGetFirstChild(at);
    while (c && HostNodeGetName(c).Utf8() != n) c = HostNodeGetNext(c);
    if (!c) return nullptr;
    at = c;
  }
  return static_cast<HostObject*>(at);
}

// Registers those of the plug-in's tags that are not registered yet, with their
// name strings set first: a test that reset the host's resources before the first
// registration would otherwise leave them unregistered for the whole program.
inline void EnsurePluginTags() {
  HostTestSetResourceString(15000, "Vexal Import");
  HostTestSetResourceString(15001, "Vexal New Null");
  HostTestSetResourceString(15002, "Vexal Keep Order");
  HostTestSetResourceString(15003, "Vexal No Update");
  if (!HostFindPlugin(VEXAL_TAG_ID, HOST_PLUGIN_TAG)) RegisterVexalTag();
  if (!HostFindPlugin(NEWNULL_TAG_ID, HOST_PLUGIN_TAG)) RegisterNewNullTag();
  if (!HostFindPlugin(SORT_TAG_ID, HOST_PLUGIN_TAG)) RegisterSortTag();
  if (!HostFindPlugin(UPDATE_TAG_ID, HOST_PLUGIN_TAG)) RegisterUpdateTag();
}

// Chooses object groups as the chooser's OK does (after CollectObjectGroups): each
// (group, kind) as objects or as instances (INSTANCE_KIND_...), and counts them chosen.
inline void ChooseGroups(Memory& m, const std::vector<std::pair<int32_t, int32_t>>& groupKinds) {
  for (const auto& [g, kind] : groupKinds)
    m.ChooseGroup(g, {.object = kind == kInstanceKindObjects, .instance = kind == kInstanceKindInstances});
  m.SetInstanceGroupCount(static_cast<int32_t>(groupKinds.size()));
}

// The index tables and the hierarchy of the loaded scene with the current options,
// without instances, as the driver builds them: group Nulls and polygon objects below
// the root. 0 or the first failure.
inline int32_t BuildImportTree(BuildFixture& f) {
  f.MakeBuilders();
  Memory& m = *f.memory;
  f.context.buildChosenGroups = false;
  if (int32_t r = m.BuildHierarchyTables()) return r;
  Hierarchy h(f.Context());
  return h.BuildHierarchy();
}

// Three materials over two stories, for the passes that run on a built tree:
// Wood in OG and EG, Brick in EG, Glass in OG (one quad each, file order as listed).
// Built with material Nulls, split and the story level, it gives
// Wood{OG{OG :: Wood},EG{EG :: Wood}}, Brick{EG{EG :: Brick}}, Glass{OG{OG :: Glass}}
// (MakeMaterialStoryFixture).
inline scenewriter::Scene MaterialStoryScene() {
  scenewriter::Scene s;
  s.shaders = {{"Wood"}, {"Brick"}, {"Glass"}};
  s.classes = {{0, "Wall"}};
  s.stories = {{0, "OG"}, {0, "EG"}};
  s.layers = {{"L1"}};
  s.elements.resize(2);
  s.elements[0].id = "W0";
  s.elements[1].id = "W1";
  s.elements[1].story = 1;
  const std::pair<int32_t, int32_t> quads[] = {{0, 0}, {0, 1}, {1, 1}, {2, 0}};   // shader, element
  for (const auto& [shader, element] : quads) {
    const auto first = static_cast<int32_t>(s.points.size());
    const double x = 10.0 * first;
    s.points.insert(s.points.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}});
    scenewriter::Polygon p;
    p.shader = shader;
    p.element = element;
    p.points = {first, first + 1, first + 2, first + 3};
    s.polygons.push_back(p);
  }
  return s;
}

// The scene above loaded with the options that give that tree (no UVWs, no layer level).
inline std::unique_ptr<BuildFixture> MakeMaterialStoryFixture() {
  auto f = MakeBuildFixture(MaterialStoryScene());
  ImportOptions& o = f->options();
  o.storyLevel = true;
  o.layerLevel = false;
  o.useUvws = false;
  return f;
}

// Appends a new object of the type as the last child of `parent` (null: the top level
// of the document); a polygon object gets the given point and polygon counts.
inline HostObject* AppendObject(HostDocument* doc, HostObject* parent, int32_t type, const char* name,
                                int32_t points = 0, int32_t polygons = 0) {
  HostObject* o = type == HOST_OBJECT_POLYGON ? HostPolygonObjectAlloc(points, polygons) : HostObjectAlloc(type);
  HostNodeSetName(o, StringFromText(name));
  HostNode* last = nullptr;
  for (HostNode* c = parent ? HostNodeGetFirstChild(parent) : HostDocumentGetFirstObject(doc); c; c = HostNodeGetNext(c))
    last = c;
  HostDocumentInsertObject(doc, o, parent, static_cast<HostObject*>(last), false, true);
  return o;
}
