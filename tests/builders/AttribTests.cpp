// Attrib's placement operations: group Nulls found or made by name, target Nulls,
// layers, marker tags and update protection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuildFixture.h"
#include "SceneWriter.h"
#include "VEXAL_import_c4d_Attrib.h"
#include "VEXAL_import_c4d_Result.h"
#include "VEXAL_import_c4d_Tags.h"
#include "host/HostCore.h"
#include "host/HostTest.h"

namespace {

HostString S(const char* text) { return StringFromText(text); }

// Index 0 asks for the first tag of the type, so one tag is enough here; the tests that rule out a
// duplicate ask for index 1 themselves.
bool HasTag(const HostObject* o, int32_t type) { return HostObjectGetTag(o, type, 0) != nullptr; }

class AttribTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset has to come before anything is built: tests below expect exact counts of change
    // events and arm allocation failures, so no state may carry over from the test before.
    HostTestReset();
    HostTestSetConsoleEcho(false);
    EnsurePluginTags();
    scenewriter::Scene s;
    // The box runs from the origin to (10, 20, 30) instead of straddling zero, so that subtracting
    // the scene centre visibly moves a target Null.
    s.box = {0, 0, 0, 10, 20, 30};
    s.shaders = {{"M0"}};
    f = MakeBuildFixture(s);
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to use builders
    // that were never made.
    ASSERT_EQ(f->scene->result(), 0);
    f->MakeBuilders();
  }

  Attrib& attrib() { return *f->attrib; }
  HostObject* root() { return f->root; }
  // Tests call this after the builders exist and often after Attrib has been used, so Attrib has
  // to read the mode at each call and may not keep a copy from its construction.
  void UpdateMode() { f->options().targetMode = kTargetUpdate; }

  // An object the user (or an earlier import) made: first under the parent, or last.
  HostObject* Add(HostObject* parent, int32_t type, const char* name, bool last = false) {
    // By default the object goes in front of its siblings, so objects added one after another end
    // up in reverse order. With last set it is appended directly under the parent, which then may
    // not be null; a null parent is for the document path.
    HostObject* o = HostObjectAlloc(type);
    HostNodeSetName(o, S(name));
    if (last)
      HostNodeInsertUnderLast(parent, o);
    else
      HostDocumentInsertObject(f->doc, o, parent, nullptr, false, true);
    return o;
  }

  std::unique_ptr<BuildFixture> f;
};

TEST_F(AttribTest, GroupNullsOutsideUpdateAreAlwaysNew) {
  HostObject* a = attrib().GetGroupNull(S("Walls"), root());
  HostObject* b = attrib().GetGroupNull(S("Walls"), root());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(TreeText(root()), "Root{Walls,Walls}");
  EXPECT_EQ(HostNodeGetFirstChild(root()), b);   // new objects go first
  for (HostObject* o : {a, b}) {
    EXPECT_EQ(HostNodeGetType(o), HOST_OBJECT_NULL);
    EXPECT_TRUE(HasTag(o, NEWNULL_TAG_ID));
  }
  // One event for each Null inserted; making the marker tags adds none to the count.
  EXPECT_EQ(HostTestChangeEvents(), 2);
}

TEST_F(AttribTest, UpdateModeReusesTheFirstNullOfThatNameOnly) {
  HostObject* poly = Add(root(), HOST_OBJECT_POLYGON, "Walls");
  HostObject* second = Add(root(), HOST_OBJECT_NULL, "Doors");
  // Added after the other "Doors", so it stands before it: the children are now this Null, the
  // second "Doors" and the polygon "Walls". A search in child order has to return this one.
  HostObject* first = Add(root(), HOST_OBJECT_NULL, "Doors");
  UpdateMode();
  EXPECT_EQ(attrib().GetGroupNull(S("Doors"), root()), first);
  EXPECT_FALSE(HasTag(first, NEWNULL_TAG_ID));   // reused, not made
  // The polygon has the right name but the wrong type, so it is passed over and a Null is made.
  // The same request further down then finds that Null.
  HostObject* walls = attrib().GetGroupNull(S("Walls"), root());
  ASSERT_NE(walls, nullptr);
  EXPECT_NE(walls, poly);
  EXPECT_EQ(HostNodeGetType(walls), HOST_OBJECT_NULL);
  EXPECT_EQ(attrib().GetGroupNull(S("Walls"), root()), walls);
  EXPECT_EQ(attrib().FindChildNull(S("doors"), root()), nullptr);   // exact names only
  (void)second;
}

TEST_F(AttribTest, InstancePassReusesAndFindOrCreateAlwaysSearches) {
  HostObject* made = attrib().FindOrCreateNull(S("Cameras"), root());
  EXPECT_EQ(attrib().FindOrCreateNull(S("Cameras"), root()), made);
  HostObject* group = attrib().GetGroupNull(S("Chair"), root());
  // The instance pass makes group Nulls reusable although the target mode is still not update;
  // without this flag the next call would make a second "Chair".
  f->context.instancePass = true;
  EXPECT_EQ(attrib().GetGroupNull(S("Chair"), root()), group);
  EXPECT_EQ(TreeText(root()), "Root{Chair,Cameras}");
}

TEST_F(AttribTest, LookUpsFollowChangesTheImportDidNotMake) {
  UpdateMode();
  HostObject* group = attrib().GetGroupNull(S("G"), root());
  // This look-up comes before the tree is changed behind Attrib's back, so that an answer
  // remembered from here would be out of date in the checks that follow.
  ASSERT_EQ(attrib().FindChildNull(S("G"), root()), group);
  // Another builder puts a Null of the same name in front: it is now the first match.
  HostObject* front = Add(root(), HOST_OBJECT_NULL, "G");
  EXPECT_EQ(attrib().FindChildNull(S("G"), root()), front);
  // Both go; one made at the end of the list is found after the index starts over.
  HostNodeFree(front);
  HostNodeFree(group);
  EXPECT_EQ(attrib().FindChildNull(S("G"), root()), nullptr);
  HostObject* late = Add(root(), HOST_OBJECT_NULL, "G", true);
  HostObject* other = Add(root(), HOST_OBJECT_NULL, "H");
  EXPECT_EQ(attrib().FindChildNull(S("G"), root()), late);
  EXPECT_EQ(attrib().FindChildNull(S("H"), root()), other);
  // A renamed Null no longer answers to its old name.
  HostNodeSetName(other, S("K"));
  // Renaming moves no node and leaves the siblings as they were, so a remembered match has to be
  // checked against the node's present name as well as its place.
  EXPECT_EQ(attrib().FindChildNull(S("H"), root()), nullptr);
  EXPECT_EQ(attrib().FindChildNull(S("K"), root()), other);
}

TEST_F(AttribTest, LookUpsAtTheTopLevelAndUnderOtherParents) {
  UpdateMode();
  // A null parent stands for the top level of the document. The checks below show that a search
  // covers the direct children of the given parent and no other level, so the same name can exist
  // once at each.
  HostObject* top = attrib().GetGroupNull(S("Top"), nullptr);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(HostDocumentGetFirstObject(f->doc), top);
  EXPECT_EQ(attrib().GetGroupNull(S("Top"), nullptr), top);
  EXPECT_EQ(attrib().FindChildNull(S("Top"), root()), nullptr);
  HostObject* inner = attrib().GetGroupNull(S("Top"), top);
  EXPECT_NE(inner, top);
  EXPECT_EQ(attrib().FindChildNull(S("Top"), top), inner);
}

TEST_F(AttribTest, ObjectsOfATypeAreReusedOnlyInUpdateMode) {
  HostObject* a = attrib().GetGroupObjectOfType(S("Inst"), root(), HOST_OBJECT_INSTANCE, false);
  HostObject* b = attrib().GetGroupObjectOfType(S("Inst"), root(), HOST_OBJECT_INSTANCE, true);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_FALSE(HasTag(a, NEWNULL_TAG_ID));
  EXPECT_TRUE(HasTag(b, NEWNULL_TAG_ID));
  UpdateMode();
  // The object b was made last and stands first, so it is the one reused. Its marker tag plays no
  // part in the match, although this call asks for none.
  EXPECT_EQ(attrib().GetGroupObjectOfType(S("Inst"), root(), HOST_OBJECT_INSTANCE, false), b);
  // Type and name must both match: the instances called "Inst" are no answer to a request for a
  // Null, so a new object is made.
  HostObject* null = attrib().GetGroupObjectOfType(S("Inst"), root(), HOST_OBJECT_NULL, false);
  EXPECT_EQ(HostNodeGetType(null), HOST_OBJECT_NULL);
  EXPECT_EQ(attrib().FindChildNull(S("Inst"), root()), null);
}

TEST_F(AttribTest, AGroupNullWithoutItsMarkerTagIsNoResult) {
  HostTestFailNodeAllocAt(2);   // the Null is made, its NewNullTag is not
  EXPECT_EQ(attrib().GetGroupNull(S("G"), root()), nullptr);
  // The Null was already inserted when its tag failed, and it stays in the tree. A null result
  // therefore does not mean that the tree is unchanged.
  EXPECT_EQ(TreeText(root()), "Root{G}");
  // The count starts again from here: now the first allocation, the Null itself, fails, so nothing
  // is inserted and just the earlier "G" remains.
  HostTestFailNodeAllocAt(1);
  EXPECT_EQ(attrib().GetGroupNull(S("H"), root()), nullptr);
  EXPECT_EQ(TreeText(root()), "Root{G}");
}

TEST_F(AttribTest, TargetNullsArePlacedRelativeToTheSceneCentreWhenAsked) {
  const HostVector at{1, 2, 3};
  HostObject* t = attrib().CreateTargetNull(S("Target"), root(), at);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(HasTag(t, NEWNULL_TAG_ID));
  EXPECT_DOUBLE_EQ(HostObjectGetPosition(t).z, 3);

  f->options().relativeToOrigin = true;
  UpdateMode();
  // Reuse also rewrites the position: the same Null comes back, moved from the plain point to the
  // point minus the scene centre.
  EXPECT_EQ(attrib().CreateTargetNull(S("Target"), root(), at), t);
  const HostVector p = HostObjectGetPosition(t);
  const HostVector c = f->loader().centre;
  EXPECT_DOUBLE_EQ(p.x, 1 - c.x);
  EXPECT_DOUBLE_EQ(p.y, 2 - c.y);
  EXPECT_DOUBLE_EQ(p.z, 3 - c.z);
  // Guards the test itself: with a centre of zero in y, the check on p.y would pass even if
  // nothing were subtracted.
  EXPECT_NE(c.y, 0.0);
}

TEST_F(AttribTest, ProtectionRunsUpToTheNearestImportRoot) {
  // Root(VexalTag) > Kept(UpdateTag) > Group > Leaf;  Kept > Nested(VexalTag) > Inner;
  // Both carries both tags.
  HostObject* kept = Add(root(), HOST_OBJECT_NULL, "Kept");
  HostObjectMakeTag(kept, UPDATE_TAG_ID, nullptr);
  HostObject* group = Add(kept, HOST_OBJECT_NULL, "Group");
  HostObject* leaf = Add(group, HOST_OBJECT_POLYGON, "Leaf");
  HostObject* nested = Add(kept, HOST_OBJECT_NULL, "Nested");
  HostObjectMakeTag(nested, VEXAL_TAG_ID, nullptr);
  HostObject* inner = Add(nested, HOST_OBJECT_NULL, "Inner");
  HostObject* both = Add(root(), HOST_OBJECT_NULL, "Both");
  HostObjectMakeTag(both, UPDATE_TAG_ID, nullptr);
  HostObjectMakeTag(both, VEXAL_TAG_ID, nullptr);
  HostObject* plain = Add(root(), HOST_OBJECT_NULL, "Plain");
  HostObject* outside = Add(nullptr, HOST_OBJECT_NULL, "Outside");

  struct Case {
    HostObject* object;
    bool protectedInUpdate;
  };
  // The walk goes from the object upwards and the first deciding tag wins. Leaf climbs through
  // Group to Kept, finds the UpdateTag and is protected; Inner climbs to Nested, whose VexalTag
  // ends the walk first, so the UpdateTag on Kept does not reach it. On Both the VexalTag
  // outweighs the UpdateTag. Plain ends at Root, and Outside finds no tag at all.
  const std::vector<Case> cases = {{kept, true},   {group, true}, {leaf, true},   {nested, false}, {inner, false},
                                   {both, false},  {plain, false}, {root(), false}, {outside, false}};
  for (const Case& c : cases) {
    const std::string name = HostNodeGetName(c.object).Utf8();
    EXPECT_FALSE(attrib().IsProtectedFromUpdate(c.object)) << name << " outside update mode";
  }
  UpdateMode();
  for (const Case& c : cases)
    EXPECT_EQ(attrib().IsProtectedFromUpdate(c.object), c.protectedInUpdate) << HostNodeGetName(c.object).Utf8();
  // HasUpdateTag looks at the object alone, so Group has none although it is protected through its
  // parent.
  EXPECT_TRUE(attrib().HasUpdateTag(kept));
  EXPECT_FALSE(attrib().HasUpdateTag(group));
}

TEST_F(AttribTest, MarkerTagsAreAddedOnce) {
  HostObject* lights = Add(root(), HOST_OBJECT_NULL, "Lights");
  EXPECT_EQ(attrib().AddSortTag(lights, true), 0);
  EXPECT_EQ(attrib().AddSortTag(lights, false), 0);   // keeps the value it has
  HostTag* sort = HostObjectGetTag(lights, SORT_TAG_ID, 0);
  ASSERT_NE(sort, nullptr);
  EXPECT_EQ(HostObjectGetTag(lights, SORT_TAG_ID, 1), nullptr);
  // The default passed here is the opposite of the expected value, as it is for "Objects" below,
  // so a tag that stored nothing would fail the check.
  EXPECT_TRUE(HostContainerGetBool(HostNodeGetDataContainer(sort), SORTTAG_KEEP_ORDER, false));

  HostObject* objects = Add(root(), HOST_OBJECT_NULL, "Objects");
  attrib().AddSortTag(objects, false);
  EXPECT_FALSE(HostContainerGetBool(HostNodeGetDataContainer(HostObjectGetTag(objects, SORT_TAG_ID, 0)),
                                    SORTTAG_KEEP_ORDER, true));

  EXPECT_EQ(attrib().AddUpdateTag(objects), 0);
  EXPECT_EQ(attrib().AddUpdateTag(objects), 0);
  EXPECT_TRUE(HasTag(objects, UPDATE_TAG_ID));
  EXPECT_EQ(HostObjectGetTag(objects, UPDATE_TAG_ID, 1), nullptr);
}

TEST_F(AttribTest, HidingSwitchesOnlyTheSidesAsked) {
  HostObject* o = Add(root(), HOST_OBJECT_NULL, "Bases");
  attrib().HideObject(o, true, false);
  EXPECT_EQ(HostObjectGetMode(o, 0), HOST_MODE_OFF);
  // A side that is not asked for keeps its undefined mode; it is not switched on.
  EXPECT_EQ(HostObjectGetMode(o, 1), HOST_MODE_UNDEF);
  attrib().HideObject(o, true, true);
  EXPECT_EQ(HostObjectGetMode(o, 0), HOST_MODE_OFF);
  EXPECT_EQ(HostObjectGetMode(o, 1), HOST_MODE_OFF);
}

TEST_F(AttribTest, LayersAreReusedByNameAndNewOnesRecordedForUndo) {
  HostNode* layerRoot = HostDocumentGetLayerRoot(f->doc);
  HostNode* existing = HostLayerAlloc();
  HostNodeSetName(existing, S("Walls"));
  HostNodeInsertUnder(layerRoot, existing);

  HostObject* a = Add(root(), HOST_OBJECT_NULL, "A");
  HostObject* b = Add(root(), HOST_OBJECT_NULL, "B");
  EXPECT_EQ(attrib().AssignLayer(a, S("Walls")), RESULT_OK);
  EXPECT_EQ(HostNodeGetLayer(a), existing);
  // Reusing an existing layer changes nothing that undo would have to remove, so no record is
  // made.
  EXPECT_TRUE(f->doc->undo.empty());

  EXPECT_EQ(attrib().AssignLayer(a, S("Doors")), RESULT_OK);
  HostNode* doors = HostNodeGetLayer(a);
  ASSERT_NE(doors, nullptr);
  EXPECT_EQ(HostNodeGetName(doors).Utf8(), "Doors");
  ASSERT_EQ(f->doc->undo.size(), 1u);
  EXPECT_EQ(f->doc->undo[0].type, HOST_UNDO_NEW);
  EXPECT_EQ(f->doc->undo[0].node, doors);
  // Exactly one message: making "Doors" tells the layer root to update, while reusing "Walls"
  // before it sent nothing.
  EXPECT_EQ(layerRoot->messages, std::vector<int32_t>{HOST_MSG_UPDATE});

  EXPECT_EQ(attrib().AssignLayer(b, S("Doors")), RESULT_OK);
  EXPECT_EQ(HostNodeGetLayer(b), doors);

  f->options().undo = false;
  EXPECT_EQ(attrib().AssignLayer(b, S("Roof")), RESULT_OK);
  // With undo off the layer is still made, but the list keeps its single record from "Doors".
  EXPECT_EQ(f->doc->undo.size(), 1u);
  int layers = 0;
  for (HostNode* l = HostListHeadGetFirst(layerRoot); l; l = HostNodeGetNext(l)) ++layers;
  // "Walls", "Doors" and "Roof": the second request for "Doors" added no layer.
  EXPECT_EQ(layers, 3);
}

TEST_F(AttribTest, ALayerThatCannotBeMadeLeavesTheObjectAsItWas) {
  HostObject* a = Add(root(), HOST_OBJECT_NULL, "A");
  ASSERT_EQ(attrib().AssignLayer(a, S("Walls")), RESULT_OK);
  HostNode* walls = HostNodeGetLayer(a);
  // Armed only after "Walls" is assigned, so that the failure hits the new layer and the object
  // has an earlier layer to keep.
  HostTestFailNodeAllocAt(1);
  EXPECT_EQ(attrib().AssignLayer(a, S("Doors")), RESULT_LAYER_FAILED);
  EXPECT_EQ(HostNodeGetLayer(a), walls);
}

}  // namespace
