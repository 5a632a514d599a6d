// The import driver run as a user runs it: scene files on disk, the options dialog and
// the chooser played by scripts, the three targets, cancels and Escape, the file-level
// failures, an update of an earlier import, the undo group and the timing report.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "BuildFixture.h"
#include "HouseScene.h"
#include "LoaderFixture.h"
#include "SceneWriter.h"
#include "TestPaths.h"
#include "VEXAL_import_c4d_Cleaner.h"
#include "VEXAL_import_c4d_Controller.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Memory.h"
#include "VEXAL_import_c4d_Result.h"
#include "VEXAL_import_c4d_Tags.h"
#include "host/HostCore.h"
#include "host/HostDialog.h"
#include "host/HostDocFile.h"
#include "host/HostModeling.h"
#include "host/HostObjects.h"
#include "host/HostPlugins.h"
#include "host/HostTest.h"
#include "vexc4d_String.h"

namespace {

namespace fs = std::filesystem;
namespace sw = scenewriter;
using house::HouseScene;

// These two ids stand for tags that another importer left on the root. The update test registers
// both, puts one of each on the root, and expects the second import to remove them and record both
// removals in its undo group.
constexpr int32_t kForeignTagA = 1024180;
constexpr int32_t kForeignTagB = 465000404;

// Each label is padded with spaces to 24 characters, and the padding is part of the check: the
// timing test cuts off exactly the label's length and expects what remains to start with a digit
// or a dot. The order is the order of the printed lines.
const char* const kTimingLabels[] = {
    "File Load Time:         ", "Prepare File Time:      ", "Matrix Create Time:     ", "Polygons Create Time:   ",
    "Objects Create Time:    ", "Lights Create Time:     ", "Cameras Create Time:    ", "Hierarchy Clean Time:   ",
    "Optimizing Time:        ", "Sort Time:              ", "Refresh Time:           ", "Total Run Time:         ",
};

std::string ConsoleText() {
  std::string all;
  for (const std::string& line : HostTestConsole()) all += line + "\n";
  return all;
}

// Compares whole lines, not parts of them, so a caller must give the complete text with its inner
// padding, as in "Loader: Polygon cnt:              4".
bool ConsoleHas(const std::string& line) {
  const auto& console = HostTestConsole();
  return std::find(console.begin(), console.end(), line) != console.end();
}

// Counts siblings at the top level without going into children. A finished import hangs its whole
// tree under one root, so in a document that was empty before it counts as 1.
int32_t CountTopLevel(const HostDocument* doc) {
  int32_t n = 0;
  for (const HostNode* o = HostDocumentGetFirstObject(doc); o; o = HostNodeGetNext(o)) ++n;
  return n;
}

// Every node below `node` whose type is `type`, depth first.
void Collect(HostNode* node, int32_t type, std::vector<HostObject*>* out) {
  // A match is stored before its own children are visited, and the walk goes on below it, so
  // matching objects nested in one another are all found, in tree order. The starting node itself
  // is not tested. The cast needs `type` to be an object type.
  for (HostNode* c = HostNodeGetFirstChild(node); c; c = HostNodeGetNext(c)) {
    if (HostNodeGetType(c) == type) out->push_back(static_cast<HostObject*>(c));
    Collect(c, type, out);
  }
}
// The pointers are borrowed from the document and the vector is a snapshot. After an import that
// may have removed or rebuilt objects the list has to be taken again, as the update test does for
// the concrete objects.
std::vector<HostObject*> Below(HostNode* node, int32_t type) {
  std::vector<HostObject*> out;
  Collect(node, type, &out);
  return out;
}

// A child's name is tested before the names below it, and an earlier sibling's whole subtree
// before the next sibling. With duplicate names the first in tree order is therefore returned;
// null means that no node below has the name.
HostObject* FindNamed(HostNode* node, const std::string& name) {
  for (HostNode* c = HostNodeGetFirstChild(node); c; c = HostNodeGetNext(c)) {
    if (HostNodeGetName(c).Utf8() == name) return static_cast<HostObject*>(c);
    if (HostObject* found = FindNamed(c, name)) return found;
  }
  return nullptr;
}

HostTagData* AllocForeignTag() { return new HostTagData(); }

// Gives every test a fresh host state with one empty active document, `doc_`, and a folder on disk
// shared by the suite. Tests write a scene with Write, run it through Import with a dialog script,
// and then look at the document, the console lines and the values that Import copied out of its
// controller.
class DriverTest : public ::testing::Test {
 protected:
  // The process id in the name keeps test processes running at the same time apart: process 4242
  // works in "vexal_driver_4242". The folder is shared by the suite's tests, so a file written
  // under the same name replaces the earlier one.
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("vexal_driver_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  static void TearDownTestSuite() {
    // With an error code passed in, a folder that cannot be removed is ignored instead of throwing
    // out of the teardown.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The reset comes first because it also drops the loaded resources, which are then read again.
  // The tags are ensured before any document exists, and `doc_` is made active last so that a test
  // can tell whether an import switched to another document. If the resources fail to load, the
  // assertion ends the setup and the test body does not run.
  void SetUp() override {
    HostTestReset();
    HostTestClearDialogScript();
    HostTestSetDialogStepHook(nullptr);
    HostTestSetConsoleEcho(false);
    ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(test_paths::PluginDir())));
    EnsurePluginTags();
    doc_ = HostDocumentAlloc();
    HostInsertDocument(doc_);
    HostSetActiveDocument(doc_);
  }
  void TearDown() override {
    // The hook may hold references to locals of the test that has just ended, so it is taken out
    // before anything else is torn down.
    HostTestSetDialogStepHook(nullptr);
    HostTestClearDialogScript();
    HostTestReset();   // frees the open documents
  }

  // Writes the scene as `name` into the test folder; the path as the host sees it.
  static HostPath Write(const sw::Scene& scene, const std::string& name = "house.VEXAL") {
    return WriteBytes(sw::Serialise(scene), name);
  }
  // A file that cannot be opened is reported as a test failure, but the path is still returned, so
  // the caller carries on and may report a second failure from the import. The function is static,
  // which lets the captureless lambdas in the failure table call it.
  static HostPath WriteBytes(const std::vector<uint8_t>& bytes, const std::string& name) {
    const fs::path path = folder_ / name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return HostPath::Native(path.c_str());
  }

  // One import of `file` as the scene loader starts it, with the dialogs scripted.
  int32_t Import(const HostPath& file, const char* script = nullptr, HostDocument* doc = nullptr) {
    if (script) {
    EXPECT_TRUE(HostTestSetDialogScript(script)) << script;
  }
    // The controller lives for one import, so a later import can know of an earlier one only
    // through what the document holds. What the tests want from it afterwards is copied into the
    // fixture before it is destroyed. The `true` tells RunImport that `file` is given; with
    // `false` it asks for one.
    Controller controller;
    const int32_t result = controller.RunImport(doc ? doc : doc_, true, file);
    lastTimes_ = controller.times;
    lastInstances_ = controller.context.buildChosenGroups;
    return result;
  }

  // This is simply the first top-level object, or null in an empty document. It is the import's
  // root because an import puts its root in front of objects that were already there.
  HostObject* Root(HostDocument* doc = nullptr) { return HostDocumentGetFirstObject(doc ? doc : doc_); }

  static fs::path folder_;
  HostDocument* doc_ = nullptr;
  ImportTimes lastTimes_;
  // Whether the last import ended up building the chosen groups as instances, copied from the
  // controller's context after the run, when the chooser's answer has been taken in.
  bool lastInstances_ = false;
};
fs::path DriverTest::folder_;

// A script lists only the dialogs and steps that differ from a plain confirmation. A dialog it
// leaves out is accepted as it stands, which is how kCancelChooser still gets through the options
// dialog to a result of 0.
constexpr const char* kNewDocument = R"({"dialogs":[{"id":11000,"steps":[{"set":11304,"value":true}]}]})";
constexpr const char* kActiveDocument = R"({"dialogs":[{"id":11000,"steps":[{"set":11305,"value":true}]}]})";
constexpr const char* kCancelOptions = R"({"dialogs":[{"id":11000,"close":"cancel"}]})";
constexpr const char* kCancelChooser = R"({"dialogs":[{"id":20000,"close":"cancel"}]})";
constexpr const char* kNoInstances = R"({"dialogs":[{"id":11000,"steps":[{"set":12105,"value":false}]}]})";

// --- targets --------------------------------------------------------------------------------

TEST_F(DriverTest, NewDocumentTargetMakesAnActiveDocumentNamedAfterTheFile) {
  const HostPath file = Write(HouseScene());
  ASSERT_EQ(Import(file, kNewDocument), 0) << ConsoleText();

  HostDocument* made = HostGetActiveDocument();
  // This stops the test on failure because the checks that follow are about the new document. If
  // the import had built into `doc_`, they would pass or fail for the wrong reason.
  ASSERT_NE(made, doc_);
  EXPECT_EQ(HostGetDocumentName(made).Utf8(), "house");
  EXPECT_EQ(CountTopLevel(doc_), 0) << "the command's document is left alone";
  HostObject* root = Root(made);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(HostNodeGetName(root).Utf8(), "house");
  EXPECT_NE(HostObjectGetTag(root, VEXAL_TAG_ID, 0), nullptr);
  EXPECT_NE(HostDocumentGetActiveView(made), nullptr);
  EXPECT_FALSE(Below(root, HOST_OBJECT_POLYGON).empty());
  EXPECT_EQ(Below(root, HOST_OBJECT_CAMERA).size(), 1u);
  EXPECT_EQ(Below(root, HOST_OBJECT_LIGHT).size(), 1u);
}

TEST_F(DriverTest, MergeIntoAnEmptyDocumentNamesItAfterTheFile) {
  // The file is "house.VEXAL", and both the document and the root take the name without the
  // suffix. The document is renamed here because it held no objects; the next test shows that one
  // with objects keeps its name.
  ASSERT_EQ(Import(Write(HouseScene()), kActiveDocument), 0) << ConsoleText();
  EXPECT_EQ(HostGetActiveDocument(), doc_);
  EXPECT_EQ(HostGetDocumentName(doc_).Utf8(), "house");
  ASSERT_EQ(CountTopLevel(doc_), 1);
  EXPECT_EQ(HostNodeGetName(Root()).Utf8(), "house");
}

TEST_F(DriverTest, MergeIntoADocumentWithObjectsKeepsItsNameAndPutsTheRootFirst) {
  // The name and the object must be in place before the import, since they are what makes the
  // document count as in use. Finding `mine` as the root's next sibling proves that the root was
  // inserted ahead of it.
  HostSetDocumentName(doc_, StringFromText("Site"));
  HostObject* mine = HostObjectAlloc(HOST_OBJECT_NULL);
  HostNodeSetName(mine, StringFromText("Mine"));
  HostDocumentInsertObject(doc_, mine, nullptr, nullptr, true, true);

  ASSERT_EQ(Import(Write(HouseScene()), kActiveDocument), 0) << ConsoleText();
  EXPECT_EQ(HostGetDocumentName(doc_).Utf8(), "Site");
  ASSERT_EQ(CountTopLevel(doc_), 2);
  EXPECT_EQ(HostNodeGetName(Root()).Utf8(), "house");
  EXPECT_EQ(HostNodeGetNext(Root()), mine);
}

// The second import of the same file is offered as an update of the first: the same
// root is refilled, objects under an UpdateTag stay as the user left them, and what the
// update empties or removes is recorded in its undo group.
TEST_F(DriverTest, UpdateRefillsTheEarlierImportAndLeavesProtectedObjectsAlone) {
  const HostPath file = Write(HouseScene());
  ASSERT_EQ(Import(file, kNoInstances), 0) << ConsoleText();
  HostObject* root = Root();
  ASSERT_NE(root, nullptr);
  const size_t polygonObjects = Below(root, HOST_OBJECT_POLYGON).size();
  // At least two polygon objects are needed because the test treats two groups differently: the
  // one under "Wood" is protected and the one under "Concrete" is refilled.
  ASSERT_GE(polygonObjects, 2u) << TreeText(root);

  // The user protects the wood and renames one concrete object, so the update
  // leaves it empty; other importers' tags on the root go.
  HostObject* wood = FindNamed(root, "Wood");
  ASSERT_NE(wood, nullptr) << TreeText(root);
  // Only the group gets the tag. The Null added below it and the meshes already there carry none,
  // so the later checks show that protection reaches the whole subtree.
  ASSERT_NE(HostObjectMakeTag(wood, UPDATE_TAG_ID, nullptr), nullptr);
  HostObject* mine = HostObjectAlloc(HOST_OBJECT_NULL);
  HostNodeSetName(mine, StringFromText("Mine"));
  HostDocumentInsertObject(doc_, mine, wood, nullptr, true, true);
  // Kept as pointers and compared as pointers after the update, so objects that were deleted and
  // rebuilt with the same content would not pass as untouched.
  const std::vector<HostObject*> woodObjects = Below(wood, HOST_OBJECT_POLYGON);
  ASSERT_FALSE(woodObjects.empty());
  HostObject* concrete = FindNamed(root, "Concrete");
  ASSERT_NE(concrete, nullptr);
  std::vector<HostObject*> concreteObjects = Below(concrete, HOST_OBJECT_POLYGON);
  ASSERT_FALSE(concreteObjects.empty());
  // The update fills a new object under the expected name and does not refill this one. Left
  // empty, it is removed, and that removal is one of the five delete entries counted at the end.
  HostNodeSetName(concreteObjects[0], StringFromText("Renamed"));
  // Kept only to be compared with the node in the undo entries. After the update the camera is out
  // of the tree, so the pointer is not followed again.
  HostObject* oldCamera = Below(root, HOST_OBJECT_CAMERA).at(0);
  // Registration may fail because the id is already taken from an earlier run in the same process.
  // Finding the plug-in is accepted as well, since either way HostObjectMakeTag can use the id.
  ASSERT_TRUE(HostRegisterTag(kForeignTagA, StringFromText("A"), 0, AllocForeignTag, nullptr, nullptr, 0) ||
              HostFindPlugin(kForeignTagA, HOST_PLUGIN_TAG));
  ASSERT_TRUE(HostRegisterTag(kForeignTagB, StringFromText("B"), 0, AllocForeignTag, nullptr, nullptr, 0) ||
              HostFindPlugin(kForeignTagB, HOST_PLUGIN_TAG));
  ASSERT_NE(HostObjectMakeTag(root, kForeignTagA, nullptr), nullptr);
  ASSERT_NE(HostObjectMakeTag(root, kForeignTagB, nullptr), nullptr);
  // The first import has left undo entries of its own, so the later count starts at this position.
  // The console is cleared for the same reason: the deletion line must come from the second
  // import.
  const size_t undoBefore = doc_->undo.size();
  HostTestClearConsole();

  ASSERT_EQ(Import(file, kNoInstances), 0) << ConsoleText();
  EXPECT_EQ(CountTopLevel(doc_), 1);
  // The same pointer is expected, not merely an equal name: the update has to refill the existing
  // root, so that links to it and its place in the document survive.
  EXPECT_EQ(Root(), root);
  EXPECT_EQ(HostObjectGetTag(root, kForeignTagA, 0), nullptr);
  EXPECT_EQ(HostObjectGetTag(root, kForeignTagB, 0), nullptr);
  EXPECT_TRUE(ConsoleHas("2 Object Deleted")) << "the earlier camera and light";

  // Protected: the user's Null and the earlier objects, as they were.
  EXPECT_EQ(HostNodeGetParent(mine), wood);
  EXPECT_EQ(Below(wood, HOST_OBJECT_POLYGON), woodObjects);
  // Refilled: one concrete object again with its points; the renamed one is gone.
  concreteObjects = Below(concrete, HOST_OBJECT_POLYGON);
  ASSERT_EQ(concreteObjects.size(), 1u) << TreeText(root);
  EXPECT_GT(HostObjectGetTagDataCount(concreteObjects[0], HOST_TAG_POINT), 0);
  EXPECT_EQ(FindNamed(root, "Renamed"), nullptr);
  EXPECT_EQ(Below(root, HOST_OBJECT_CAMERA).size(), 1u);

  // One undo group for the update, holding the removal of the earlier camera, the
  // emptying of the earlier polygon objects and the removal of the one left empty.
  EXPECT_EQ(doc_->undoGroups, 2);
  EXPECT_FALSE(doc_->undoOpen);
  int32_t deletes = 0, changes = 0;
  bool cameraDeleted = false;
  // Groups are numbered from 0, so the first import's group is 0 and the update's is 1. An entry
  // with another number after `undoBefore` would mean that the update wrote outside its own group,
  // and one undo step would not take it back as a whole.
  for (size_t i = undoBefore; i < doc_->undo.size(); ++i) {
    const HostUndoEntry& e = doc_->undo[i];
    EXPECT_EQ(e.group, 1);
    if (e.type == HOST_UNDO_DELETE) ++deletes;
    if (e.type == HOST_UNDO_CHANGE) ++changes;
    if (e.type == HOST_UNDO_DELETE && e.node == oldCamera) cameraDeleted = true;
  }
  EXPECT_TRUE(cameraDeleted);
  EXPECT_EQ(deletes, 5) << "camera, light, two foreign tags, the renamed object";
  EXPECT_EQ(changes, 3) << "the root, its tag, the emptied object";
}

// --- update in place: the user's work ------------------------------------------------------------

// Every pass that could touch a mesh is on: the weld of unused and coincident points,
// untriangulation, removal of emptied objects and sorting.
constexpr const char* kEveryPass = R"({"dialogs":[{"id":11000,"steps":[
    {"set":12105,"value":false},{"set":12501,"value":true},{"set":12503,"value":true},
    {"set":12504,"value":true},{"set":12502,"value":true},{"set":12510,"value":true},
    {"set":12606,"value":true},{"set":12603,"value":true},{"set":12604,"value":true}]}]})";

std::string SavedText(const HostDocument* doc) {
  std::string text;
  EXPECT_TRUE(HostSaveDocumentText(doc, &text));
  return text;
}

// The object with everything below it, as a document file holds it.
std::string SubtreeText(const HostObject* object) {
  HostDocument* scratch = HostDocumentAlloc();
  // Saving works on whole documents, so the object is copied into a scratch one. A clone is used
  // because moving the original would take it out of the tree under test. Two calls on an
  // unchanged subtree must give the same bytes for the comparison to mean anything.
  HostDocumentInsertObject(scratch, static_cast<HostObject*>(HostNodeClone(object, 0)), nullptr, nullptr, true, true);
  std::string text = SavedText(scratch);
  HostFreeDocument(scratch);
  return text;
}

// The object is allocated with its final counts and then filled in place. Polygon indices must be
// below the number of points and are not checked here. Empty lists give a mesh with no points and
// no polygons, and the copies then do nothing.
HostObject* AddMesh(HostDocument* doc, HostObject* parent, const char* name, const std::vector<HostVector>& points,
                    const std::vector<HostCPolygon>& polygons) {
  HostPolygonObject* mesh =
      HostPolygonObjectAlloc(static_cast<int32_t>(points.size()), static_cast<int32_t>(polygons.size()));
  std::copy(points.begin(), points.end(), HostPolygonObjectGetPoints(mesh));
  std::copy(polygons.begin(), polygons.end(), HostPolygonObjectGetPolygons(mesh));
  HostNodeSetName(mesh, StringFromText(name));
  HostDocumentInsertObject(doc, mesh, parent, nullptr, true, true);
  return mesh;
}

// Meshes a user made by hand below a protected group, each of which one of the
// update's passes would change: a point no polygon uses, two coincident points, two
// triangles that make a quad, an empty mesh; in an order the sorter would change.
HostObject* AddProtectedMeshes(HostDocument* doc, HostObject* root) {
  HostObject* group = HostObjectAlloc(HOST_OBJECT_NULL);
  HostNodeSetName(group, StringFromText("By hand"));
  HostDocumentInsertObject(doc, group, root, nullptr, true, true);
  EXPECT_NE(HostObjectMakeTag(group, UPDATE_TAG_ID, nullptr), nullptr);
  // Points 1 and 4 are both (1, 0, 0) and points 2 and 7 are both (1, 1, 0), where the two quads
  // meet. A weld would turn the eight points into six and renumber the second quad.
  AddMesh(doc, group, "Coincident points", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}},
          {{0, 1, 2, 3}, {4, 5, 6, 7}});
  AddMesh(doc, group, "Empty", {}, {});
  // A triangle is stored as a quad whose last index is repeated. {0, 1, 2, 2} and {0, 2, 3, 3}
  // share the edge from 0 to 2, so untriangulating would join them into the quad {0, 1, 2, 3}.
  AddMesh(doc, group, "Triangles", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 2}, {0, 2, 3, 3}});
  // The polygon uses points 0 to 3, so point 4 at (5, 5, 5) is the one that removing unused points
  // would drop.
  AddMesh(doc, group, "Unused point", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2, 3}});
  return group;
}

TEST_F(DriverTest, UpdateLeavesMeshesBelowAProtectedGroupByteIdentical) {
  const HostPath file = Write(HouseScene());
  ASSERT_EQ(Import(file, kEveryPass), 0) << ConsoleText();
  HostObject* root = Root();
  HostObject* group = AddProtectedMeshes(doc_, root);
  // Taken after the meshes are added and before the second import, so it describes exactly the
  // user's work. The text covers names, points, polygons and the order of the children, and a
  // change made by any of the passes shows up in it.
  const std::string before = SubtreeText(group);
  HostTestClearConsole();

  ASSERT_EQ(Import(file, kEveryPass), 0) << ConsoleText();
  // The subtree's text does not say where the group hangs, so its parent is checked on its own.
  ASSERT_EQ(HostNodeGetParent(group), root);
  EXPECT_EQ(SubtreeText(group), before) << TreeText(group);
  EXPECT_FALSE(ConsoleHas("Unused point")) << "the optimise pass lists every object it works on";
}

// A document with an earlier import as the host program saves it: a view that looks
// through the imported camera, its target, a light, materials and layers, and the
// user's protected meshes.
std::string EarlierImportText(const HostPath& file, const std::function<int32_t(const HostPath&)>& import) {
  // The import comes in as a callable because this function stands outside the fixture. The
  // document is taken from the host's active one, not from the fixture, since the script given
  // here imports into a new document.
  EXPECT_EQ(import(file), 0);
  HostDocument* doc = HostGetActiveDocument();
  AddProtectedMeshes(doc, HostDocumentGetFirstObject(doc));
  return SavedText(doc);
}

struct FailureCase {
  const char* name;
  // Called with n, it makes the nth event of its kind fail or, for Escape, be pressed. Called with
  // 0, it switches that off again.
  std::function<void(int32_t)> arm;   // 0 disarms
  int32_t fromBuilding;               // a code that only a stage after the update began gives
};

// Escape at every poll, and every allocation and modelling command failing in turn:
// each update that does not complete leaves the saved document byte for byte as before.
TEST_F(DriverTest, UpdateThatIsCancelledOrFailsLeavesTheDocumentAsItWas) {
  const HostPath file = Write(HouseScene());
  const std::string earlier =
      EarlierImportText(file, [&](const HostPath& f) { return Import(f, R"({"dialogs":[{"id":11000,"steps":[
          {"set":11304,"value":true},{"set":12105,"value":false},{"set":12501,"value":true},{"set":12510,"value":true},
          {"set":12606,"value":true},{"set":12603,"value":true}]}]})"); });
  HostString error;
  // The text is loaded and saved once more to get the baseline. Each trial also works on a loaded
  // document, so anything that a single load and save changes by itself is already in `before` and
  // cannot be mistaken for a trace of the update.
  HostDocument* check = HostLoadDocumentText(earlier, &error);
  ASSERT_NE(check, nullptr) << error.Utf8();
  const std::string before = SavedText(check);
  HostFreeDocument(check);
  // Makes sure that the baseline really holds a view linked to a camera. Without that link the
  // test could not notice an update that failed to restore it.
  ASSERT_NE(before.find("\"camera\""), std::string::npos) << "the view looks through the imported camera";

  const FailureCase cases[] = {
      {"Escape at poll", [](int32_t n) { HostTestPressEscapeAtPoll(n); }, RESULT_CANCELED},
      {"node allocation", [](int32_t n) { HostTestFailNodeAllocAt(n); }, RESULT_TARGET_TAG_FAILED},
      {"memory allocation", [](int32_t n) { HostTestFailAllocationAt(n); }, RESULT_OUT_OF_MEMORY},
      {"weld or optimise", [](int32_t n) { HostTestFailModelingCommandAt(HOST_COMMAND_OPTIMIZE, n); }, RESULT_POLYGON_FILL_FAILED},
      {"untriangulate", [](int32_t n) { HostTestFailModelingCommandAt(HOST_COMMAND_UNTRIANGULATE, n); },
       RESULT_OPTIMISE_FAILED},
      {"normals", [](int32_t n) { HostTestFailModelingCommandAt(HOST_COMMAND_ALIGN_NORMALS, n); },
       RESULT_NORMALS_FAILED},
  };
  for (const FailureCase& c : cases) {
    std::set<int32_t> codes;
    // Moves the failure one event further each time until the import completes. If an update made
    // 40 polls and Escape stopped it at each, n = 1 to 40 would be checked for a full restore, and
    // n = 41 would give 0 and end the loop. The upper limit only keeps a run that never completes
    // from going on forever.
    for (int32_t n = 1; n < 100000; ++n) {
      // Every trial starts from a newly loaded document, so a trial that left something behind
      // cannot influence the next one.
      HostDocument* doc = HostLoadDocumentText(before, &error);
      ASSERT_NE(doc, nullptr) << error.Utf8();
      HostInsertDocument(doc);
      HostSetActiveDocument(doc);
      HostTestClearConsole();
      // Armed directly before the import and disarmed directly after it. Loading the document and
      // saving it for the comparison allocate and make nodes too; inside the armed stretch they
      // would use up the count or fail themselves.
      c.arm(n);
      const int32_t result = Import(file, kNoInstances, doc);
      c.arm(0);
      if (result == 0) {
        // The document is closed on this path as well as at the end of a failed trial, so that a
        // long sweep does not pile up open documents.
        HostKillDocument(doc);
        break;
      }
      codes.insert(result);
      EXPECT_EQ(SavedText(doc), before) << c.name << " " << n << " gave " << result << "\n" << ConsoleText();
      EXPECT_FALSE(doc->undoOpen);
      HostKillDocument(doc);
      // Stops at the first difference. The failure message carries the whole saved text and the
      // console, and the same fault would often repeat for many values of n.
      if (HasFailure()) return;
    }
    // Without this check the sweep could pass with every failure falling before the update had
    // touched the document, where there is nothing to restore. Seeing the code that belongs to a
    // building stage proves that at least one failure came later.
    EXPECT_EQ(codes.count(c.fromBuilding), 1u) << c.name << " never stopped the update while it built";
  }
}

TEST_F(DriverTest, UpdateWithoutARootReturnsTheRootCode) {
  const HostPath file = Write(HouseScene());
  Controller controller;
  // The press gives the script a step at which the hook below can run. The hook then overwrites
  // the options that the dialog would have left.
  ASSERT_TRUE(HostTestSetDialogScript(R"({"dialogs":[{"id":11000,"steps":[{"press":11100}]}]})"));
  // What the dialog leaves when the chosen import vanished: update mode, no root.
  HostTestSetDialogStepHook([&](HostDialog*, int32_t) {
    controller.options->targetMode = kTargetUpdate;
    controller.options->updateRoot = nullptr;
  });
  EXPECT_EQ(controller.RunImport(doc_, true, file), RESULT_ROOT_NULL_FAILED);
  // The hook refers to `controller`, which ends with this test, so it is removed as soon as the
  // run is over.
  HostTestSetDialogStepHook(nullptr);
  EXPECT_EQ(CountTopLevel(doc_), 0);
  EXPECT_FALSE(doc_->undoOpen);
  EXPECT_EQ(doc_->undoDepth, 0);
}

// --- dialogs ----------------------------------------------------------------------------------

TEST_F(DriverTest, CancelledOptionsDialogEndsTheImportAfterTheListing) {
  EXPECT_EQ(Import(Write(HouseScene()), kCancelOptions), RESULT_CANCELED);
  // The counts are printed before the options dialog opens, so they appear even though the dialog
  // is cancelled. No object and no undo group afterwards shows that the document had not been
  // touched yet.
  EXPECT_TRUE(ConsoleHas("Loader: Polygon cnt:              4")) << ConsoleText();
  EXPECT_EQ(CountTopLevel(doc_), 0);
  EXPECT_EQ(doc_->undoGroups, 0);
  EXPECT_EQ(HostGetBusyState(), 2);
}

TEST_F(DriverTest, ChooserDecidesTheInstancesAndItsCancelOnlySwitchesThemOff) {
  const HostPath file = Write(HouseScene());
  ASSERT_EQ(Import(file, kCancelChooser), 0) << ConsoleText();
  EXPECT_FALSE(lastInstances_);
  HostObject* root = Root();
  // The group names are looked up in the resources, so the test holds whatever wording the
  // plug-in's strings use.
  EXPECT_EQ(FindNamed(root, HostGetResourceString(13002).Utf8()), nullptr) << TreeText(root);
  EXPECT_EQ(FindNamed(root, HostGetResourceString(13003).Utf8()), nullptr) << TreeText(root);
  HostObject* chairs = FindNamed(root, "Furniture :: Wood");
  ASSERT_NE(chairs, nullptr) << TreeText(root);
  EXPECT_EQ(HostObjectGetTagDataCount(chairs, HOST_TAG_POINT), 8) << "both chairs in the layer's object";

  // Chosen as instances, the chairs become one hidden base and two instances of it.
  HostDocument* other = HostDocumentAlloc();
  // A second document is used because another import of the same file into `doc_` would find the
  // first one there and be offered as an update.
  HostInsertDocument(other);
  HostSetActiveDocument(other);
  ASSERT_EQ(Import(file, R"({"dialogs":[{"id":20000,"steps":[{"menu":20004,"entry":1}]}]})", other), 0)
      << ConsoleText();
  EXPECT_TRUE(lastInstances_);
  root = Root(other);
  HostObject* instances = FindNamed(root, HostGetResourceString(13003).Utf8());
  ASSERT_NE(instances, nullptr) << TreeText(root);
  EXPECT_EQ(Below(instances, HOST_OBJECT_INSTANCE).size(), 2u) << TreeText(root);
  EXPECT_NE(FindNamed(root, HostGetResourceString(13004).Utf8()), nullptr) << TreeText(root);
  EXPECT_EQ(FindNamed(root, "Furniture :: Wood"), nullptr) << "the chairs left the grouping levels";
}

TEST_F(DriverTest, FileDialogCancelAndChoice) {
  const HostPath file = Write(HouseScene());
  Controller cancelled;
  // With `false` the driver asks for the file itself. No script is set, so the file dialog counts
  // as cancelled, and the run ends before the options dialog.
  EXPECT_EQ(cancelled.RunImport(doc_, false, HostPath{}), RESULT_CANCELED);
  EXPECT_TRUE(HostTestDialogRuns().empty()) << "no options dialog without a file";

  // The entry under "files" answers the file dialog. The path goes into the JSON text unchanged,
  // so it must not contain a quote or a backslash.
  const std::string script = R"({"files":[")" + file.text + R"("]})";
  ASSERT_TRUE(HostTestSetDialogScript(script.c_str()));
  Controller chosen;
  EXPECT_EQ(chosen.RunImport(doc_, false, HostPath{}), 0) << ConsoleText();
  // Both runs opened the file dialog: entry 0 belongs to the cancelled run and entry 1 to this
  // one.
  ASSERT_EQ(HostTestFileSelects().size(), 2u);
  EXPECT_EQ(HostTestFileSelects()[1].title, HostGetResourceString(IDS_OPENSCENE).Utf8());
  EXPECT_EQ(CountTopLevel(doc_), 1);
}

// --- cancel by Escape ---------------------------------------------------------------------------

TEST_F(DriverTest, EscapeWhileReadingEndsWithTheReadersCode) {
  // The first poll falls inside the reader, so the result is the host's file error for a user
  // break and not RESULT_CANCELED, which a cancel after reading gives.
  HostTestPressEscapeAtPoll(1);
  EXPECT_EQ(Import(Write(HouseScene()), kNoInstances), HOST_FILEERROR_USERBREAK);
  EXPECT_TRUE(ConsoleHas("CANCELED"));
  EXPECT_EQ(CountTopLevel(doc_), 0);
  EXPECT_EQ(doc_->undoGroups, 0);
}

TEST_F(DriverTest, EscapeWhileBuildingKeepsWhatWasBuiltAndClosesTheUndoGroup) {
  const sw::Scene scene = HouseScene();
  // The polls the reader makes for this file, so that Escape lands on the first poll
  // after reading.
  const int32_t before = HostTestInputPolls();
  {
    auto loaded = LoadScene(scene);
    ASSERT_EQ(loaded->result(), 0);
  }
  // The reader is run alone on the same scene and the difference is taken, because the counter
  // keeps running. If it went from 10 to 17, reading takes 7 polls, and Escape is set for the
  // eighth.
  const int32_t readPolls = HostTestInputPolls() - before;
  HostTestPressEscapeAtPoll(readPolls + 1);

  EXPECT_EQ(Import(Write(scene), kNoInstances), RESULT_CANCELED) << ConsoleText();
  EXPECT_TRUE(ConsoleHas("CANCELED"));
  // A first import that is cancelled keeps its partly built root. That differs from a cancelled
  // update, which has to put the document back as it was.
  ASSERT_EQ(CountTopLevel(doc_), 1) << "no rollback";
  EXPECT_EQ(doc_->undoGroups, 1);
  EXPECT_FALSE(doc_->undoOpen);
  EXPECT_EQ(doc_->undoDepth, 0);
}

// --- file-level failures ----------------------------------------------------------------------------

struct FileCase {
  const char* name;
  // Called inside the loop, so each file is built only when its case runs, after the host has been
  // reset.
  std::function<HostPath()> make;
  int32_t expected;       // < 0 with `anyFileError`: any host file error
  // Set where the test leaves open which host error comes back; the result then only has to be
  // negative, and `expected` is ignored.
  bool anyFileError;
  bool dialogShown;       // the failure comes after the options dialog
};

TEST_F(DriverTest, FileLevelFailures) {
  const FileCase cases[] = {
      {"magic",
       [] {
         std::vector<uint8_t> bytes = sw::Serialise(HouseScene());
         bytes[0] = 'X';
         return WriteBytes(bytes, "magic.VEXAL");
       },
       RESULT_NOT_A_SCENE_FILE, false, false},
      {"suffix", [] { return Write(HouseScene(), "house.txt"); }, RESULT_NOT_A_SCENE_FILE, false, false},
      {"tiny",
       [] {
         return WriteBytes({'V', 'X', 'A'}, "tiny.VEXAL");
       },
       RESULT_NOT_A_SCENE_FILE, false, false},
      {"missing", [] { return HostPath::Native((folder_ / "missing.VEXAL").c_str()); }, 0, true, false},
      {"folder", [] { return HostPath::Native(folder_.c_str()); }, 0, true, false},
      {"trailer",
       [] {
         sw::Scene s = HouseScene();
         s.trailer.Set(sw::Count::Polygon, 1000000000);
         return Write(s, "trailer.VEXAL");
       },
       RESULT_TRAILER_UNREADABLE, false, false},
      {"uvw count",
       [] {
         sw::Scene s = HouseScene();
         // One UVW fewer than the polygons need is a mismatch and is refused. Having none at all
         // is allowed, as the next test shows.
         s.uvws.pop_back();
         return Write(s, "uvw.VEXAL");
       },
       RESULT_UVW_COUNT_MISMATCH, false, true},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The record of dialog runs has to start empty, or `dialogShown` would see the runs of earlier
    // cases. The reset also drops the resources and frees the open documents, `doc_` among them,
    // so each case loads the resources again and works on a document of its own.
    HostTestReset();
    ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(test_paths::PluginDir())));
    EnsurePluginTags();
    HostDocument* doc = HostDocumentAlloc();
    HostInsertDocument(doc);
    const int32_t result = Import(c.make(), kNoInstances, doc);
    if (c.anyFileError) {
      EXPECT_LT(result, 0);
    } else {
      EXPECT_EQ(result, c.expected);
    }
    EXPECT_EQ(!HostTestDialogRuns().empty(), c.dialogShown);
    EXPECT_EQ(CountTopLevel(doc), 0);
    EXPECT_EQ(doc->undoGroups, 0);
  }
}

TEST_F(DriverTest, FileWithoutUvwsImportsWithoutUvwTags) {
  sw::Scene s = HouseScene();
  s.uvws.clear();
  ASSERT_EQ(Import(Write(s), kNoInstances), 0) << ConsoleText();
  const std::vector<HostObject*> objects = Below(Root(), HOST_OBJECT_POLYGON);
  // An empty list would let the loop below pass without checking a single object.
  ASSERT_FALSE(objects.empty());
  for (HostObject* o : objects) EXPECT_EQ(HostObjectGetTag(o, HOST_TAG_UVW, 0), nullptr);
}

// --- failures after the undo group opened -----------------------------------------------------------

TEST_F(DriverTest, MissingVexalTagFailsWithItsCodeAndClosesTheUndoGroup) {
  const HostPath file = Write(HouseScene());
  // The tag plug-in is gone, so the root's tag cannot be made.
  HostTestClearPlugins();
  EXPECT_EQ(Import(file, kNoInstances), RESULT_VEXALTAG_FAILED);
  EXPECT_EQ(CountTopLevel(doc_), 0) << "the root that never got its tag is freed";
  // The root's tag is made after the undo group is opened. The count of 1 with nothing left open
  // shows that the failure path closed the group it had started.
  EXPECT_EQ(doc_->undoGroups, 1);
  EXPECT_FALSE(doc_->undoOpen);
  EXPECT_EQ(doc_->undoDepth, 0);
}

// Used as a running total: only the difference between two readings matters, not the value itself.
int64_t TotalAllocations() {
  HostContainer stats;
  HostGetMemoryStatistics(&stats);
  return HostContainerGetInt64(&stats, 3, 0);
}

// Each allocation a Controller makes fails in turn; every one that leaves a member
// unmade (one per member) ends the run with 10005 before anything happens.
TEST_F(DriverTest, MembersThatCannotBeAllocatedEndTheRunWith10005) {
  const HostPath file = Write(HouseScene());
  const int64_t before = TotalAllocations();
  { Controller counted; }
  // A controller is made and destroyed once without a failure, and the allocations seen in that
  // time set how far the loop below goes.
  const int64_t allocations = TotalAllocations() - before;
  int32_t incomplete = 0;
  for (int64_t n = 1; n <= allocations; ++n) {
    SCOPED_TRACE(n);
    HostTestFailAllocationAt(static_cast<int32_t>(n));
    Controller controller;
    // Disarmed before anything else runs, so that only the constructor can meet the failure and
    // the check of RunImport is about the missing member alone.
    HostTestFailAllocationAt(0);
    if (controller.Complete()) continue;   // a member's own inner allocation
    ++incomplete;
    EXPECT_EQ(controller.RunImport(doc_, true, file), RESULT_OUT_OF_MEMORY);
  }
  EXPECT_EQ(incomplete, 9) << "options, loader, attrib, cleanup, memory, polygonData, camera, light, hierarchy";
  EXPECT_TRUE(HostTestDialogRuns().empty());
  EXPECT_EQ(CountTopLevel(doc_), 0);
}

TEST_F(DriverTest, MergeWithoutADocumentStopsBeforeTheUndoGroup) {
  Controller controller;
  ASSERT_TRUE(HostTestSetDialogScript(kNoInstances));
  // The document passed in is null while `doc_` is still open and active, so the checks below also
  // show that the import did not fall back to the active document.
  EXPECT_EQ(controller.RunImport(nullptr, true, Write(HouseScene())), RESULT_NEW_DOCUMENT_FAILED);
  EXPECT_EQ(CountTopLevel(doc_), 0);
  EXPECT_EQ(doc_->undoGroups, 0);
}

TEST_F(DriverTest, MissingTitleStringEndsTheRunBeforeTheFileDialog) {
  // An empty string stands for a missing one. The title is needed by the file dialog, so the run
  // must end before that dialog is opened.
  HostTestSetResourceString(IDS_OPENSCENE, "");
  Controller controller;
  EXPECT_EQ(controller.RunImport(doc_, false, HostPath{}), RESULT_RESOURCE_STRING_EMPTY);
  EXPECT_TRUE(HostTestFileSelects().empty());
}

// --- timing report ------------------------------------------------------------------------------------

// The dialog leaves the typed scale and the unit options; the driver works out once,
// before the file is read, the scale the reader uses and what the builders take from it.
TEST_F(DriverTest, TheScalesAreWorkedOutOnceAfterTheDialog) {
  sw::Scene scene = HouseScene();
  scene.header.unitCode = 6;
  scene.header.unitFactor = 0.5;
  const HostPath file = Write(scene, "units.VEXAL");
  const struct {
    const char* script;
    double scale, lengthScale;
  } cases[] = {
      {R"({"dialogs":[{"id":11000,"steps":[{"set":12105,"value":false},{"set":12405,"value":3}]}]})", 3.0, 1.5},
      // metre units of value 0.25: 1 / (0.25 × 0.5)
      {R"({"dialogs":[{"id":11000,"steps":[{"set":12105,"value":false},{"set":12405,"value":3},
          {"set":12407,"value":true},{"set":12409,"value":1},{"set":12408,"value":0.25}]}]})", 8.0, 4.0},
  };
  // Set by the first case and used by the second, so the case with scale 3.0 has to stay first in
  // the table.
  HostVector unscaledBoxMax;
  for (const auto& c : cases) {
    ASSERT_TRUE(HostTestSetDialogScript(c.script));
    Controller controller;
    ASSERT_EQ(controller.RunImport(doc_, true, file), 0) << ConsoleText();
    EXPECT_EQ(controller.options->scale, c.scale);
    // The length scale is the scale times the file's unit factor of 0.5: 3 × 0.5 = 1.5 in the
    // first case and 8 × 0.5 = 4 in the second, where the unit options replace the typed 3.
    EXPECT_EQ(controller.options->lengthScale, c.lengthScale);
    EXPECT_EQ(controller.options->materialSizeFactor, 0.5);
    const HostVector box = controller.loader->boxMax;
    // Dividing the first case's box by 3 gives the size at scale 1. The second case must then come
    // out 8 times that size, which shows that the reader itself used the worked-out scale.
    if (c.scale == 3.0) unscaledBoxMax = {box.x / 3.0, box.y / 3.0, box.z / 3.0};
    EXPECT_DOUBLE_EQ(box.x, unscaledBoxMax.x * c.scale);
    EXPECT_DOUBLE_EQ(box.z, unscaledBoxMax.z * c.scale);
  }
}

// The root's VexalTag keeps the options as the user confirmed them (with the scales they
// give), so that an update offers them again; the run goes by what the file settles.
TEST_F(DriverTest, TheTagKeepsTheConfirmedOptionsAndTheRunTheSettledOnes) {
  sw::Scene scene = HouseScene();
  // The UVW option stays on in the dialog while the file has none, which makes the confirmed and
  // the settled value differ.
  scene.uvws.clear();
  scene.header.unitCode = 6;
  scene.header.unitFactor = 0.5;
  const HostPath file = Write(scene, "settled.VEXAL");
  ASSERT_TRUE(HostTestSetDialogScript(R"({"dialogs":[{"id":11000,"steps":[{"set":12105,"value":false},
      {"set":12407,"value":true},{"set":12409,"value":1},{"set":12408,"value":0.25}]}]})"));
  Controller controller;
  ASSERT_EQ(controller.RunImport(doc_, true, file), 0) << ConsoleText();

  HostTag* tag = HostObjectGetTag(Root(), VEXAL_TAG_ID, 0);
  ASSERT_NE(tag, nullptr);
  const HostContainer* kept = HostNodeGetDataContainer(tag);
  EXPECT_TRUE(HostContainerGetBool(kept, 30411, false));    // UVWs, as confirmed
  EXPECT_EQ(HostContainerGetFloat(kept, 30507, 0.0), 8.0);  // the unit's scale
  EXPECT_EQ(HostContainerGetString(kept, 30211, HostString::Empty()).Utf8(), "::");

  // The run's own options have moved on from what the tag keeps: UVWs are off because the file has
  // none, and the joiner has gained a space on each side. The scale is the same in both, 1 / (0.25
  // × 0.5) = 8.
  const ImportOptions& run = *controller.options;
  EXPECT_FALSE(run.useUvws);  // the file has none
  EXPECT_EQ(run.scale, 8.0);
  EXPECT_EQ(run.joiner.Utf8(), " :: ");
}

// Names from the file reach the console with their control characters escaped, so a
// name can neither colour the terminal nor start a line of its own ("result: 0").
TEST_F(DriverTest, NamesFromTheFileCannotForgeConsoleLines) {
  const std::string hostile = "\x1b[31m\r\nresult: 0\x07";
  // Every control byte becomes a backslash, an x and two lower-case hex digits, so the escape byte
  // 0x1b prints as four plain characters. The printable "[31m" after it stays as it is.
  const std::string shown = "\\x1b[31m\\x0d\\x0aresult: 0\\x07";
  sw::Scene s = HouseScene();
  s.shaders[1].name = "Wood" + hostile;
  s.layers[0].name = "Walls" + hostile;
  // Elements 1 and 2 get the same name, so that they still belong together as the two chairs and
  // can be chosen as instances of one base.
  s.elements[1].objectName = "Chair" + hostile;
  s.elements[2].objectName = "Chair" + hostile;
  s.lights[0].name = "Lamp" + hostile;
  s.cameras[0].name = "Front" + hostile;
  s.materialEngineLevel = 2;   // materials completed from the file's internal definitions
  s.internalShaders = {sw::InternalShader{}, sw::InternalShader{}};
  s.internalShaders[1].hasTexture = true;
  s.internalShaders[1].textureName = "C:\\maps" + hostile + "\\oak.png";
  s.textures = {{"oak.png", "C:\\maps" + hostile + "\\oak.png", {1, 2, 3}, {}}};
  // The chairs chosen as instances: their object name is printed as it is created.
  ASSERT_EQ(Import(Write(s, "hostile.VEXAL"), R"({"dialogs":[{"id":20000,"steps":[{"menu":20004,"entry":1}]}]})"), 0)
      << ConsoleText();
  // The cast matters because `char` may be signed: the bytes of a UTF-8 letter lie above 0x7f,
  // would turn negative and would then count as below 0x20.
  for (const std::string& line : HostTestConsole())
    for (const char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << line;
  // Looking for the complete escaped lines shows that the names are printed in full. Names that
  // were dropped or cut short would pass the check for control characters alone.
  for (const std::string& line : {"Material name:  Wood" + shown, "Material Use texture: C:\\maps" + shown + "\\oak.png",
                                  "Polygon Name:   Walls" + shown + " :: Concrete",
                                  "Create Object: Chair" + shown + "  Isbase: 1  Element index 1",
                                  "Polygon Name:   Chair" + shown + " :: Wood" + shown,
                                  "Create Light: Lamp" + shown + " :: 0  Isbase: 0  Element index 0"})
    EXPECT_TRUE(ConsoleHas(line)) << line << "\n" << ConsoleText();
}

TEST_F(DriverTest, TimingReportListsEveryStageAndTheTotal) {
  ASSERT_EQ(Import(Write(HouseScene()), kNoInstances), 0) << ConsoleText();
  const auto& console = HostTestConsole();
  ASSERT_GE(console.size(), 14u);
  // The report is the last thing printed: twelve timing lines between two rulers, 14 lines in all,
  // counted back from the end.
  const size_t first = console.size() - 14;
  EXPECT_EQ(console[first], "=====================================");
  EXPECT_EQ(console.back(), "=====================================");
  for (size_t i = 0; i < 12; ++i) {
    const std::string& line = console[first + 1 + i];
    const std::string label = kTimingLabels[i];
    ASSERT_EQ(line.substr(0, label.size()), label) << line;
    const std::string rest = line.substr(label.size());
    // More than eight characters means that something stands before " seconds". It also keeps the
    // subtraction below from wrapping round, since size() is unsigned.
    ASSERT_GT(rest.size(), 8u) << line;
    EXPECT_EQ(rest.substr(rest.size() - 8), " seconds") << line;
    const std::string number = rest.substr(0, rest.size() - 8);
    // Only digits and a dot are accepted, so a sign, a stray space or an exponent such as "1e-05"
    // fails.
    EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << line;
  }
  EXPECT_TRUE(ConsoleHas("Sorting...."));
  // The total counts the load and the run from the materials on, not the dialogs.
  EXPECT_GE(lastTimes_.total, lastTimes_.fileLoad);
  // Times vary from run to run, so only their order is checked: a stage may not take longer than
  // the larger span it is measured in.
  EXPECT_GE(lastTimes_.prepare, lastTimes_.matrix);
}

TEST_F(DriverTest, WithSortingOffNoSortBannerButTheMarkerTagsStillGo) {
  const char* script = R"({"dialogs":[{"id":11000,"steps":[{"set":12105,"value":false},{"set":12603,"value":false}]}]})";
  ASSERT_EQ(Import(Write(HouseScene()), script), 0) << ConsoleText();
  EXPECT_FALSE(ConsoleHas("Sorting...."));
  std::vector<HostObject*> nulls = Below(Root(), HOST_OBJECT_NULL);
  // Without at least one Null the loop below would check nothing and the test would pass for no
  // reason.
  ASSERT_FALSE(nulls.empty());
  for (HostObject* n : nulls) EXPECT_EQ(HostObjectGetTag(n, NEWNULL_TAG_ID, 0), nullptr) << HostNodeGetName(n).Utf8();
}

// --- commands -----------------------------------------------------------------------------------------

TEST_F(DriverTest, DirectImportCommandImportsTheHandedOverFileAndShowsFailures) {
  const HostPath file = Write(HouseScene());
  // The command's Run takes just the document, so the file reaches it through the plug-in
  // preferences: a container under LOADER_DIRECT_ID with the path stored at LOADER_PREFS_FILE. It
  // must be set before Run is called.
  HostContainer handOver(LOADER_DIRECT_ID);
  HostContainerSetPath(&handOver, LOADER_PREFS_FILE, file);
  HostSetPluginPrefs(LOADER_DIRECT_ID, &handOver);
  ASSERT_TRUE(HostTestSetDialogScript(kNoInstances));
  DirectImportCommand direct;
  EXPECT_TRUE(direct.Run(doc_)) << ConsoleText();
  EXPECT_EQ(CountTopLevel(doc_), 1);
  EXPECT_TRUE(HostTestMessages().empty());

  ASSERT_TRUE(HostTestSetDialogScript(kCancelOptions));
  EXPECT_FALSE(direct.Run(doc_));
  ASSERT_EQ(HostTestMessages().size(), 1u);
  // The result code is also the id of the resource string shown to the user, so each code that can
  // be displayed needs a string under the same number.
  EXPECT_EQ(HostTestMessages()[0].text, HostGetResourceString(RESULT_CANCELED).Utf8());
  EXPECT_EQ(HostTestMessages()[0].style, HOST_MSG_WARNING);
}

TEST_F(DriverTest, LoaderCommandAsksForTheFile) {
  LoaderCommand command;
  // No script is set, so the file dialog is cancelled. This command reports that cancel in a
  // message box, just as the direct command reports its own.
  EXPECT_FALSE(command.Run(doc_)) << "no file chosen";
  EXPECT_TRUE(ConsoleHas("File Opened from Plugins Menu"));
  ASSERT_EQ(HostTestMessages().size(), 1u);
  EXPECT_EQ(HostTestMessages()[0].text, HostGetResourceString(RESULT_CANCELED).Utf8());
  EXPECT_EQ(command.GetState(doc_), HOST_CMD_ENABLED);
}

TEST_F(DriverTest, RegisterLoaderCommandRegistersBothCommandsAndTheTypeIcons) {
  // The plug-ins registered by the setup are cleared, so that whatever is found below was
  // registered by this call.
  HostTestClearPlugins();
  ASSERT_TRUE(RegisterLoaderCommand()) << ConsoleText();
  EXPECT_TRUE(HostFindPlugin(LOADER_COMMAND_ID, HOST_PLUGIN_COMMAND));
  EXPECT_TRUE(HostFindPlugin(DIRECT_IMPORT_COMMAND_ID, HOST_PLUGIN_COMMAND));
  EXPECT_EQ(HostPluginName(LOADER_COMMAND_ID).Utf8(), HostGetResourceString(IDS_IMPORTNAME).Utf8());
  EXPECT_EQ(HostPluginHelp(DIRECT_IMPORT_COMMAND_ID).Utf8(), HostGetResourceString(IDS_STATUSCLICK).Utf8());
  EXPECT_NE(HostPluginIcon(LOADER_COMMAND_ID), nullptr);
  EXPECT_EQ(HostPluginIcon(DIRECT_IMPORT_COMMAND_ID), nullptr);
  HostIconData first, second;
  ASSERT_TRUE(HostGetIcon(1033710, &first));
  ASSERT_TRUE(HostGetIcon(1033711, &second));
  EXPECT_EQ(first.x, 0);
  // The second icon starts at x = 16 and is 16 wide, so it covers columns 16 to 31 of the image,
  // while the first starts at column 0.
  EXPECT_EQ(second.x, 16);
  EXPECT_EQ(second.width, 16);
  EXPECT_EQ(second.height, 16);
}

struct RegisterCase {
  const char* name;
  std::function<void()> breakIt;
  // The complete console line expected for the failure, since ConsoleHas compares whole lines.
  const char* line;
};

TEST_F(DriverTest, RegisterLoaderCommandFailsOnAMissingResource) {
  const RegisterCase cases[] = {
      {"image", [] { HostTestReset(); }, "Vexal failed to load image: Vexal_type.tif"},
      {"help", [] { HostTestSetResourceString(IDS_STATUSCLICK, ""); }, "Vexal failed to load str: IDS_STATUSCLICK"},
      {"name", [] { HostTestSetResourceString(IDS_IMPORTNAME, ""); }, "Vexal failed to load str: IDS_IMPORTNAME"},
  };
  for (const RegisterCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostTestReset();
    HostTestSetConsoleEcho(false);
    ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(test_paths::PluginDir())));
    HostTestClearPlugins();
    // This has to follow the loading of the resources, which would otherwise put back what the
    // case removes.
    c.breakIt();
    // The image case resets the whole host, so the echo is switched off a second time.
    HostTestSetConsoleEcho(false);
    EXPECT_FALSE(RegisterLoaderCommand());
    EXPECT_TRUE(ConsoleHas(c.line)) << ConsoleText();
    // Registration is all or nothing here: whichever resource is missing, neither command may be
    // left behind.
    EXPECT_FALSE(HostFindPlugin(LOADER_COMMAND_ID, HOST_PLUGIN_COMMAND));
    EXPECT_FALSE(HostFindPlugin(DIRECT_IMPORT_COMMAND_ID, HOST_PLUGIN_COMMAND));
  }
}

}  // namespace
