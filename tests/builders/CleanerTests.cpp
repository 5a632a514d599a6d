// The clean-up passes and the Cleaner command: what each pass removes, empties or
// keeps, its counters and undo entries, protected parts of an update, a selection
// holding an object and its descendant, and the registration of the tool commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BuildFixture.h"
#include "TestPaths.h"
#include "VEXAL_import_c4d_Cleaner.h"
#include "VEXAL_import_c4d_Sorter.h"
#include "host/HostBitmap.h"
#include "host/HostCore.h"
#include "host/HostHost.h"

namespace {

// Checks the clean-up passes on small hand-made trees and on a real import, then the Cleaner
// command that cleans a selection, and last the registration of the tool commands. A pass test
// builds a tree, runs a CleanupPass on it and compares three things: the tree that is left, the
// pass's counters and the document's undo entries. The counters keep their values from one call to
// the next on the same pass, so cases that need them from zero make a new one. The document is
// shared within a test, so its undo list has to be emptied wherever earlier entries would spoil a
// count.
void Tag(HostObject* object, int32_t type) { ASSERT_NE(HostObjectMakeTag(object, type, nullptr), nullptr); }
// The Cleaner works on the objects that carry this bit; without it a run leaves the tree alone.
void Select(HostObject* object) { HostNodeChangeBit(object, HOST_BIT_ACTIVE, HOST_BITMODE_SET); }

int32_t UndoCount(const HostDocument* doc, int32_t type) {
  return static_cast<int32_t>(
      std::count_if(doc->undo.begin(), doc->undo.end(), [type](const HostUndoEntry& e) { return e.type == type; }));
}

// Polygon objects below `object` (not itself), depth first.
void PolygonObjects(HostNode* object, std::vector<HostObject*>* out) {
  for (HostNode* c = HostNodeGetFirstChild(object); c; c = HostNodeGetNext(c)) {
    if (HostNodeGetType(c) == HOST_OBJECT_POLYGON) out->push_back(static_cast<HostObject*>(c));
    PolygonObjects(c, out);
  }
}

// Counts the object itself as well as everything below it, and at most one tag of the type per
// object, because only index 0 is looked up.
int32_t TagsBelow(const HostNode* object, int32_t type) {
  int32_t n = HostObjectGetTag(static_cast<const HostObject*>(object), type, 0) ? 1 : 0;
  for (const HostNode* c = HostNodeGetFirstChild(object); c; c = HostNodeGetNext(c)) n += TagsBelow(c, type);
  return n;
}

class CleanerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
    EnsurePluginTags();
    doc = HostDocumentAlloc();
  }
  void TearDown() override { HostFreeDocument(doc); }

  // A null parent puts the object at the top level of the document. With the default counts a
  // polygon object is empty, which is what the passes look for.
  HostObject* Add(HostObject* parent, int32_t type, const char* name, int32_t points = 0, int32_t polygons = 0) {
    return AppendObject(doc, parent, type, name, points, polygons);
  }

  // Root{G{E,P0},U,Pp,Cam,H{Full}}: G, E and H are the import's Nulls, U the user's;
  // P0 is empty, Pp has points only, Full has points and a polygon.
  HostObject* MixedTree() {
    HostObject* root = Add(nullptr, HOST_OBJECT_NULL, "Root");
    HostObject* g = Add(root, HOST_OBJECT_NULL, "G");
    Tag(g, NEWNULL_TAG_ID);
    Tag(Add(g, HOST_OBJECT_NULL, "E"), NEWNULL_TAG_ID);
    Add(g, HOST_OBJECT_POLYGON, "P0");
    Add(root, HOST_OBJECT_NULL, "U");
    Add(root, HOST_OBJECT_POLYGON, "Pp", 3, 0);
    Add(root, HOST_OBJECT_CAMERA, "Cam");
    HostObject* h = Add(root, HOST_OBJECT_NULL, "H");
    Tag(h, NEWNULL_TAG_ID);
    Add(h, HOST_OBJECT_POLYGON, "Full", 4, 1);
    return root;
  }

  HostDocument* doc = nullptr;
};

// --- RemoveEmptyObjects ---------------------------------------------------------------------

struct RemoveCase {
  const char* what;
  // onlyNewNulls limits the removal to Nulls with a NewNullTag, and polygonsToo lets empty polygon
  // objects go as well.
  bool onlyNewNulls, polygonsToo;
  const char* tree;
  // The counters expected after the pass. kept covers every polygon object left, empty or not: P0,
  // Pp and Full make 3 when polygonsToo is off, and Pp and Full make 2 when it is on.
  int32_t nulls, polygons, kept;
};

class RemoveEmptyObjectsCases : public CleanerTest, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(RemoveEmptyObjectsCases, RemoveWhatTheSwitchesAllowCountAndRecordUndo) {
  const RemoveCase& c = GetParam();
  for (const bool undoable : {false, true}) {
    SCOPED_TRACE(undoable ? "undoable" : "without undo");
    HostObject* root = MixedTree();
    CleanupPass pass;
    pass.document = doc;
    // The result tells whether the object passed in was removed itself. Root keeps children in all
    // the cases, so it is false here.
    EXPECT_FALSE(pass.RemoveEmptyObjects(root, c.onlyNewNulls, c.polygonsToo, undoable));
    EXPECT_EQ(TreeText(root), c.tree);
    EXPECT_EQ(pass.removedNulls, c.nulls);
    EXPECT_EQ(pass.removedPolygonObjects, c.polygons);
    EXPECT_EQ(pass.keptPolygonObjects, c.kept);
    EXPECT_EQ(pass.removedObjects + pass.emptiedPolygonObjects, 0);
    EXPECT_EQ(UndoCount(doc, HOST_UNDO_DELETE), undoable ? c.nulls + c.polygons : 0);
    // The whole list is as long as its delete entries, so the pass records no other kind of undo.
    EXPECT_EQ(doc->undo.size(), static_cast<size_t>(UndoCount(doc, HOST_UNDO_DELETE)));
    // The next round builds the same tree in the same document, and UndoCount reads the whole
    // list, so the old tree and its entries must go first.
    HostNodeFree(root);
    doc->undo.clear();
  }
}

// Removal works from the bottom up, so a Null can become empty during the pass. With
// NewNullsAndEmptyPolygons, E and P0 go and then G, which makes 2 Nulls and 1 polygon object,
// while U has no tag and stays. With AllNullsNoPolygons, E and U go but P0 holds G, which makes 2
// Nulls.
INSTANTIATE_TEST_SUITE_P(
    Cleaner, RemoveEmptyObjectsCases,
    ::testing::Values(
        // The Cleaner's switches: G goes once E and P0 are gone; the user's U goes too.
        RemoveCase{"AllNullsAndEmptyPolygons", false, true, "Root{Pp,Cam,H{Full}}", 3, 1, 2},
        // The import's end-of-run pass: P0 is kept, so G keeps a child; U is the user's.
        RemoveCase{"OnlyNewNulls", true, false, "Root{G{P0},U,Pp,Cam,H{Full}}", 1, 0, 3},
        RemoveCase{"NewNullsAndEmptyPolygons", true, true, "Root{U,Pp,Cam,H{Full}}", 2, 1, 2},
        RemoveCase{"AllNullsNoPolygons", false, false, "Root{G{P0},Pp,Cam,H{Full}}", 2, 0, 3}),
    [](const ::testing::TestParamInfo<RemoveCase>& info) { return std::string(info.param.what); });

TEST_F(CleanerTest, ObjectThatEndsEmptyIsRemovedItselfAndReported) {
  HostObject* top = Add(nullptr, HOST_OBJECT_NULL, "Top");
  Add(Add(top, HOST_OBJECT_NULL, "A"), HOST_OBJECT_POLYGON, "P0");
  CleanupPass pass;
  // P0 goes first, which empties A, and that empties Top. After a true result the pointer passed
  // in must not be used again. The pass has no document here, as no undo is asked for.
  EXPECT_TRUE(pass.RemoveEmptyObjects(top, false, true, false));
  EXPECT_EQ(HostDocumentGetFirstObject(doc), nullptr);
  EXPECT_EQ(pass.removedNulls, 2);
  EXPECT_EQ(pass.removedPolygonObjects, 1);
}

// --- RemoveEmptyPolygonObjects and the root of ClearPreviousImport -------------------------------

TEST_F(CleanerTest, EmptyPolygonObjectsGoAtEveryDepthButNeverTheObjectItself) {
  HostObject* root = Add(nullptr, HOST_OBJECT_NULL, "Root");
  HostObject* a = Add(root, HOST_OBJECT_NULL, "A");
  Add(a, HOST_OBJECT_POLYGON, "P0");
  Add(a, HOST_OBJECT_POLYGON, "Q", 4, 1);
  // Points without polygons are enough to count as not empty, so Pts stays beside Q.
  Add(a, HOST_OBJECT_POLYGON, "Pts", 4, 0);
  Add(root, HOST_OBJECT_POLYGON, "P1");
  HostObject* lone = Add(nullptr, HOST_OBJECT_POLYGON, "Lone");

  CleanupPass pass;
  pass.document = doc;
  pass.RemoveEmptyPolygonObjects(root, true);
  // Lone is empty, but it is the object passed in, and this pass removes only what lies below
  // that. P0 and P1 alone make up the count of 2.
  pass.RemoveEmptyPolygonObjects(lone);
  EXPECT_EQ(TreeText(root), "Root{A{Q,Pts}}");
  EXPECT_EQ(HostNodeGetNext(root), lone);
  EXPECT_EQ(pass.removedPolygonObjects, 2);
  EXPECT_EQ(pass.removedNulls, 0);
  EXPECT_EQ(UndoCount(doc, HOST_UNDO_DELETE), 2);
}

// The root is the user's target for the import, so clearing touches only what is below it. The
// polygon root keeps its own polygon and is not counted as emptied, and the lamp is the one object
// removed.
TEST_F(CleanerTest, ClearingKeepsItsRootWhateverItsTypeAndTags) {
  for (const int32_t type : {HOST_OBJECT_CAMERA, HOST_OBJECT_POLYGON}) {
    HostObject* root = Add(nullptr, type, "Root", 4, 1);
    Tag(root, UPDATE_TAG_ID);   // a protected root is still cleared below
    Add(root, HOST_OBJECT_LIGHT, "Lamp");
    CleanupPass pass;
    pass.ClearPreviousImport(root, true, false);
    EXPECT_EQ(TreeText(root), "Root");
    EXPECT_EQ(HostObjectGetTagDataCount(root, HOST_TAG_POLYGON), type == HOST_OBJECT_POLYGON ? 1 : 0);
    EXPECT_EQ(pass.removedObjects, 1);
    EXPECT_EQ(pass.emptiedPolygonObjects, 0);
    HostNodeFree(root);
  }
}

// --- an update on a built import ---------------------------------------------------------------

// The driver's passes over an earlier import before and after an update: clear it
// (protected parts untouched), drop what the update left empty, keep the earlier
// Nulls as the user's, then let the Cleaner remove them.
TEST_F(CleanerTest, UpdateClearsEmptiesAndRemovesWithUndoAndSparesProtectedGroup) {
  auto f = MakeMaterialStoryFixture();
  ASSERT_EQ(f->scene->result(), 0);
  ASSERT_EQ(BuildImportTree(*f), 0);
  HostObject* root = f->root;
  ASSERT_EQ(TreeText(root), "Root{Glass{OG{OG :: Glass}},Brick{EG{EG :: Brick}},Wood{EG{EG :: Wood},OG{OG :: Wood}}}");
  // The import lives in the fixture's own document, so undo is read from d here, while the test
  // class's doc stays unused.
  HostDocument* d = f->doc;

  CleanupPass pass;
  pass.document = d;
  // Makes sure there are tags to remove, or the zero checked after the removal would prove
  // nothing.
  ASSERT_GT(TagsBelow(root, NEWNULL_TAG_ID), 0);
  pass.RemoveNewNullTags(root);
  EXPECT_EQ(TagsBelow(root, NEWNULL_TAG_ID), 0);

  // The user protects Glass and adds cameras, one inside the protected group.
  HostObject* glass = FindByPath(root, {"Glass"});
  // The tag on Glass protects everything below it too: both its polygon object and the camera Kept
  // survive the clearing.
  Tag(glass, UPDATE_TAG_ID);
  AppendObject(d, root, HOST_OBJECT_CAMERA, "Cam");
  AppendObject(d, FindByPath(root, {"Wood", "EG"}), HOST_OBJECT_CAMERA, "Cam2");
  AppendObject(d, glass, HOST_OBJECT_CAMERA, "Kept");
  HostObject* kept = FindByPath(root, {"Glass", "OG", "OG :: Glass"});

  std::vector<HostObject*> polygons;
  // The pointers are collected before the clearing and stay usable after it, because polygon
  // objects are emptied there and not removed. Their messages are wiped so that later counts come
  // from the pass alone.
  PolygonObjects(root, &polygons);
  for (HostObject* p : polygons) p->messages.clear();
  d->undo.clear();   // the build's own entries

  // One undo group spans the clearing and the removal of empty polygon objects, which is why each
  // entry checked further down belongs to group 0.
  HostDocumentStartUndo(d);
  pass.ClearPreviousImport(root, true, true);
  EXPECT_EQ(TreeText(root),
            "Root{Glass{OG{OG :: Glass},Kept},Brick{EG{EG :: Brick}},Wood{EG{EG :: Wood},OG{OG :: Wood}}}");
  for (HostObject* p : polygons) {
    SCOPED_TRACE(HostNodeGetName(p).Utf8());
    const bool isKept = p == kept;
    EXPECT_EQ(HostObjectGetTagDataCount(p, HOST_TAG_POINT), isKept ? 4 : 0);
    EXPECT_EQ(HostObjectGetTagDataCount(p, HOST_TAG_POLYGON), isKept ? 1 : 0);
    // Each emptied object is told exactly once that its points changed, and the protected one
    // hears nothing.
    EXPECT_EQ(std::count(p->messages.begin(), p->messages.end(), HOST_MSG_POINTS_CHANGED), isKept ? 0 : 1);
  }
  // Of the four polygon objects one is protected, so 3 are emptied, each with a change entry. Cam
  // and Cam2 are removed, each with a delete entry.
  EXPECT_EQ(pass.emptiedPolygonObjects, 3);
  EXPECT_EQ(pass.removedObjects, 2);
  EXPECT_EQ(UndoCount(d, HOST_UNDO_CHANGE), 3);
  EXPECT_EQ(UndoCount(d, HOST_UNDO_DELETE), 2);

  // The update filled nothing: what it emptied goes, with undo.
  pass.RemoveEmptyPolygonObjects(root, true);
  HostDocumentEndUndo(d);
  EXPECT_EQ(TreeText(root), "Root{Glass{OG{OG :: Glass},Kept},Brick{EG},Wood{EG,OG}}");
  EXPECT_EQ(pass.removedPolygonObjects, 3);
  // The 2 cameras from the clearing and the 3 polygon objects from this pass add up to 5. The
  // Nulls left empty stay for now.
  EXPECT_EQ(UndoCount(d, HOST_UNDO_DELETE), 5);
  for (const HostUndoEntry& e : d->undo) EXPECT_EQ(e.group, 0);

  // The earlier Nulls carry no NewNullTag any more: the import keeps them.
  pass.RemoveEmptyObjects(root, true, false, false);
  EXPECT_EQ(pass.removedNulls, 0);
  EXPECT_EQ(pass.keptPolygonObjects, 1);

  Select(root);
  HostTestClearConsole();
  EXPECT_TRUE(Cleaner().Run(d));
  // The Cleaner takes Nulls with or without the tag: EG and then Brick, then EG, OG and Wood, 5 in
  // all. Glass still holds objects and stays, and so does the selected root above it.
  EXPECT_EQ(TreeText(root), "Root{Glass{OG{OG :: Glass},Kept}}");
  EXPECT_EQ(HostTestConsole().at(1), "Removed empty Null Objects:   5");
}

// --- the Cleaner command --------------------------------------------------------------------------

TEST_F(CleanerTest, SelectionWithDescendantsIsCleanedOnceInOneClosedUndoGroup) {
  // S{A{B},C} and N{P0} are selected, A inside S too; K has points only.
  HostObject* s = Add(nullptr, HOST_OBJECT_NULL, "S");
  HostObject* a = Add(s, HOST_OBJECT_NULL, "A");
  Add(a, HOST_OBJECT_NULL, "B");
  Add(s, HOST_OBJECT_NULL, "C");
  HostObject* k = Add(nullptr, HOST_OBJECT_POLYGON, "K", 3, 0);
  HostObject* n = Add(nullptr, HOST_OBJECT_NULL, "N");
  Add(n, HOST_OBJECT_POLYGON, "P0");
  // A is selected and also lies inside S, so cleaning S removes it. The command must not visit A
  // again afterwards, or it would work on a removed object.
  for (HostObject* o : {s, a, k, n}) Select(o);
  EXPECT_EQ(Cleaner::QueryState(doc), HOST_CMD_ENABLED);
  // Building the tree may already have raised events or redraws, so only the difference made by
  // the run is compared.
  const int32_t events = HostTestChangeEvents();
  const int32_t redraws = HostTestRedrawRequests();

  EXPECT_TRUE(Cleaner().Run(doc));
  EXPECT_EQ(HostTestRedrawRequests(), redraws + 1);
  EXPECT_EQ(HostDocumentGetFirstObject(doc), k);
  EXPECT_EQ(HostNodeGetNext(k), nullptr);
  // The 5 Nulls are S, A, B, C and N. The report has no line for the removed P0.
  EXPECT_EQ(HostTestConsole(), (std::vector<std::string>{"=====================================",
                                                         "Removed empty Null Objects:   5",
                                                         "=====================================",}));
  EXPECT_EQ(doc->undoGroups, 1);
  EXPECT_FALSE(doc->undoOpen);
  // 5 Nulls and the polygon object P0 give 6 delete entries, and A appears only once among them.
  EXPECT_EQ(UndoCount(doc, HOST_UNDO_DELETE), 6);
  EXPECT_EQ(doc->undo.size(), 6u);
  EXPECT_EQ(HostGetBusyState(), 2);
  EXPECT_EQ(doc->messages, std::vector<int32_t>{HOST_MSG_UPDATE});
  EXPECT_GT(HostTestChangeEvents(), events);
}

TEST_F(CleanerTest, NothingToCleanOrNothingSelected) {
  EXPECT_FALSE(Cleaner().Run(nullptr));
  EXPECT_EQ(Cleaner::QueryState(nullptr), 0);
  HostObject* k = Add(nullptr, HOST_OBJECT_POLYGON, "K", 3, 0);
  EXPECT_EQ(Cleaner::QueryState(doc), 0);
  // With a document but no selection the run succeeds, yet prints nothing and opens no undo group.
  // Only a missing document makes it return false.
  EXPECT_TRUE(Cleaner().Run(doc));
  EXPECT_TRUE(HostTestConsole().empty());
  EXPECT_EQ(doc->undoGroups, 0);

  // A selected polygon object with points is kept; nothing is announced.
  Select(k);
  EXPECT_TRUE(Cleaner().Run(doc));
  EXPECT_EQ(HostDocumentGetFirstObject(doc), k);
  // A selection is enough for the report and for one closed undo group, even when nothing is
  // removed, but the update message is sent only after a real change.
  EXPECT_TRUE(doc->messages.empty());
  EXPECT_EQ(HostTestConsole().at(1), "Removed empty Null Objects:   0");
  EXPECT_EQ(doc->undoGroups, 1);
  EXPECT_FALSE(doc->undoOpen);
}

// --- registration of the tool commands --------------------------------------------------------------

struct CommandCase {
  const char* what;
  std::function<bool()> reg;
  int32_t id, nameId, helpId;
  const char* nameSymbol;
  const char* helpSymbol;
  // The dynamic_cast in these checks gives null for a missing callback as well as for another
  // command's, so either one fails the test.
  std::function<bool(HostCommandData*)> isOurs;
};

class ToolCommandRegistration : public ::testing::TestWithParam<CommandCase> {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestSetConsoleEcho(false);
  }
  void TearDown() override {
    // Other tests of the program rely on the plug-in's tags.
    HostTestClearPlugins();
    EnsurePluginTags();
  }
};

TEST_P(ToolCommandRegistration, NeedsHelpThenNameAndTakesItsIcon) {
  const CommandCase& c = GetParam();
  HostTestClearPlugins();
  // No strings are loaded yet, so registration stops at the help text, which it looks up before
  // the name. Once the help text is there, the second try gets as far as the name and stops again.
  EXPECT_FALSE(c.reg());
  HostTestSetResourceString(c.helpId, "help");
  EXPECT_FALSE(c.reg());
  // The order of the two lines shows the order of the lookups, and a failed try registers nothing.
  EXPECT_EQ(HostTestConsole(), (std::vector<std::string>{std::string("Vexal failed to load str: ") + c.helpSymbol,
                                                         std::string("Vexal failed to load str: ") + c.nameSymbol}));
  EXPECT_FALSE(HostFindPlugin(c.id, HOST_PLUGIN_COMMAND));

  // Loads the plug-in's own resources, after which the same call succeeds.
  ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(test_paths::PluginDir())));
  // An empty name on both sides would let the comparison of names pass without meaning.
  ASSERT_FALSE(HostGetResourceString(c.nameId).Utf8().empty());
  EXPECT_TRUE(c.reg());
  EXPECT_EQ(HostPluginName(c.id).Utf8(), HostGetResourceString(c.nameId).Utf8());
  EXPECT_EQ(HostPluginHelp(c.id).Utf8(), HostGetResourceString(c.helpId).Utf8());
  const HostBitmap* icon = HostPluginIcon(c.id);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(HostBitmapGetWidth(icon), 32);
  EXPECT_TRUE(c.isOurs(HostGetCommandCallback(c.id)));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ToolCommandRegistration,
    ::testing::Values(CommandCase{"Cleaner", RegisterCleaner, CLEANER_PLUGIN_ID, IDS_CLEANERNAME, IDS_CLEANERSTATUS,
                                  "IDS_CLEANERNAME", "IDS_CLEANERSTATUS",
                                  [](HostCommandData* d) { return dynamic_cast<Cleaner*>(d) != nullptr; }},
                      CommandCase{"Sorter", RegisterSorter, SORTER_PLUGIN_ID, IDS_SORTERNAME, IDS_SORTERSTATUS,
                                  "IDS_SORTERNAME", "IDS_SORTERSTATUS",
                                  [](HostCommandData* d) { return dynamic_cast<Sorter*>(d) != nullptr; }}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.what); });

}  // namespace
