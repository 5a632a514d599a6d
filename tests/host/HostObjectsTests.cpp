/*
 * Exercises the host's node tree through its C-style calls: nodes are allocated, placed in lists,
 * cloned, overwritten and freed, and the resulting order, ownership and links are checked. Most
 * tests share a fixture that gives each one its own document, which the host does not count as
 * open, and clears the host's global state before and after. Small helpers turn sibling and tag
 * lists into strings, so one comparison covers order, content and length. Ownership decides the
 * cleanup: a node that was inserted goes with its parent or document, while a node that stays
 * loose is freed by the test. Serials serve as weak references and stop resolving once their node
 * is gone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/HostObjects.h"
#include "host/HostTest.h"

namespace {

HostString U(const char* utf8) { return HostStringFromCString(utf8, HOST_ENC_UTF8); }

// The node comes back loose, so the caller has to insert or free it. The allocation is not checked
// before the name is set, which is why tests that arm an allocation failure call this first and
// arm afterwards.
HostObject* Named(int32_t type, const char* name) {
  HostObject* object = HostObjectAlloc(type);
  HostNodeSetName(object, U(name));
  return object;
}

// Names of a sibling list, in order.
std::string Names(const HostNode* first) {
  std::string out;
  // The blank goes in only when there is text already, so a list of b and d gives "b d" without a
  // leading blank. An empty or null list gives an empty string.
  for (const HostNode* n = first; n; n = HostNodeGetNext(n)) out += (out.empty() ? "" : " ") + n->name.Utf8();
  return out;
}

// Lists types rather than names, as decimal numbers, so the expected strings in the tests spell
// out the numeric values of the tag constants.
std::string TagTypes(const HostObject* object) {
  std::string out;
  for (const HostTag* t = HostObjectGetFirstTag(object); t; t = HostTagGetNext(t))
    out += (out.empty() ? "" : " ") + std::to_string(t->Type());
  return out;
}

// Owns one document per test. Objects added to it need no cleanup of their own, because they go
// with the document in TearDown.
class HostObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset has to come before the allocation: documents count for the failure switch as well,
    // so a switch still armed from earlier could make this allocation fail.
    HostTestReset();
    doc_ = HostDocumentAlloc();
  }
  void TearDown() override {
    // The host does not hold this document, so the reset below would not free it. The reset then
    // closes whatever documents the test handed to the host and disarms a leftover failure switch.
    HostFreeDocument(doc_);
    HostTestReset();
  }
  // Without a predecessor the object lands at the front, so repeated calls build the list in
  // reverse; pass the previous object to append. EXPECT is used since gtest's ASSERT macros return
  // without a value and cannot stand in a function that returns a pointer.
  HostObject* AddTop(const char* name, HostObject* pred = nullptr) {
    HostObject* object = Named(HOST_OBJECT_NULL, name);
    EXPECT_TRUE(HostDocumentInsertObject(doc_, object, nullptr, pred, true, true));
    return object;
  }
  HostDocument* doc_ = nullptr;
};

TEST_F(HostObjectsTest, InsertionWithoutPredecessorGoesFirst) {
  HostObject* a = AddTop("a");
  AddTop("b");                        // no predecessor: before a
  AddTop("c", a);                     // after a
  HostObject* d = Named(HOST_OBJECT_NULL, "d");
  ASSERT_TRUE(HostNodeInsertBefore(a, d));
  // Step by step: "a", then "b a", then "b a c", and d goes directly before a, giving "b d a c".
  EXPECT_EQ(Names(HostDocumentGetFirstObject(doc_)), "b d a c");

  HostObject* x = Named(HOST_OBJECT_NULL, "x");
  HostObject* y = Named(HOST_OBJECT_NULL, "y");
  HostObject* z = Named(HOST_OBJECT_NULL, "z");
  // With a parent and no predecessor, x becomes the first child. y is then put at the end and z at
  // the front, hence "z x y".
  ASSERT_TRUE(HostDocumentInsertObject(doc_, x, a, nullptr, false, false));
  ASSERT_TRUE(HostNodeInsertUnderLast(a, y));
  ASSERT_TRUE(HostNodeInsertUnder(a, z));
  EXPECT_EQ(Names(HostNodeGetFirstChild(a)), "z x y");
  // Putting z at the front must leave the tail pointer alone, or the next insertion at the end
  // would start from the wrong node.
  EXPECT_EQ(a->lastChild, y);
  EXPECT_EQ(HostNodeGetPrev(HostNodeGetFirstChild(a)), nullptr);

  // List heads are no parents; real parents are.
  EXPECT_EQ(HostNodeGetParent(a), nullptr);
  EXPECT_EQ(HostNodeGetParent(x), a);
  // The raw field does point at the document's list head. Code that follows parent directly
  // therefore meets a node that HostNodeGetParent reports as null.
  EXPECT_EQ(a->parent, doc_->objects.get());
}

// A refused insertion changes no ownership. That is why tag, root and the second document are
// still freed by hand at the end, while leaf goes with root and b with a.
TEST_F(HostObjectsTest, InsertRefusesNodesThatSitSomewhereOrWouldLoop) {
  HostObject* a = AddTop("a");
  HostObject* b = Named(HOST_OBJECT_NULL, "b");
  ASSERT_TRUE(HostNodeInsertUnder(a, b));
  EXPECT_FALSE(HostDocumentInsertObject(doc_, a, nullptr, nullptr, true, true));   // already inserted
  // b already sits under a and is also its own target, so either rule is enough to refuse this.
  EXPECT_FALSE(HostNodeInsertUnder(b, b));

  HostObject* root = Named(HOST_OBJECT_NULL, "root");   // a free subtree root ...
  HostObject* leaf = Named(HOST_OBJECT_NULL, "leaf");
  ASSERT_TRUE(HostNodeInsertUnder(root, leaf));
  // root sits nowhere, so the rule against placed nodes does not apply and the ancestor check
  // alone has to refuse this. Accepting it would close a cycle that no walk over the tree could
  // leave.
  EXPECT_FALSE(HostNodeInsertUnder(leaf, root));        // ... cannot go below itself
  HostTag* tag = HostTagAlloc(HOST_TAG_PHONG);
  EXPECT_FALSE(HostNodeInsertUnder(root, tag));          // tags go into tag lists
  EXPECT_FALSE(HostNodeInsertAfter(leaf, tag));
  HostDocument* other = HostDocumentAlloc();
  EXPECT_FALSE(HostNodeInsertUnder(root, other));
  EXPECT_FALSE(HostNodeInsertAfter(root, leaf));          // root sits nowhere
  HostFreeDocument(other);
  HostNodeFree(tag);
  HostNodeFree(root);
}

// A subtree is built loose, inserted and taken out again. The document pointer has to reach
// children and their tags each time, not just the node that was passed in.
TEST_F(HostObjectsTest, DocumentFieldFollowsInsertAndRemove) {
  HostObject* a = Named(HOST_OBJECT_NULL, "a");
  HostObject* child = Named(HOST_OBJECT_POLYGON, "child");
  ASSERT_TRUE(HostNodeInsertUnder(a, child));
  HostTag* tag = HostObjectMakeTag(child, HOST_TAG_PHONG, nullptr);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->document, nullptr);

  ASSERT_TRUE(HostDocumentInsertObject(doc_, a, nullptr, nullptr, true, true));
  // The element type is spelled out because the braces mix object and tag pointers, from which no
  // common type could be deduced.
  for (HostNode* n : std::vector<HostNode*>{a, child, tag}) EXPECT_EQ(n->document, doc_);
  HostTag* later = HostObjectMakeTag(child, HOST_TAG_UVW, tag);   // tags made inside the tree too
  EXPECT_EQ(later->document, doc_);

  // Removal only detaches. The test owns a again afterwards, and the final free takes the child
  // and both tags with it.
  HostNodeRemove(a);
  for (HostNode* n : std::vector<HostNode*>{a, child, tag, later}) EXPECT_EQ(n->document, nullptr);
  EXPECT_EQ(HostDocumentGetFirstObject(doc_), nullptr);
  EXPECT_EQ(HostNodeGetFirstChild(a), child);   // the subtree stays together
  HostNodeFree(a);
}

// Frees an inserted object while a container link, two link values and a layer setting still refer
// to its subtree. All references read afterwards must give null instead of a dangling pointer.
TEST_F(HostObjectsTest, FreeTakesTheSubtreeAndTagsAndLinksGoWeak) {
  HostObject* keep = AddTop("keep");
  HostObject* a = AddTop("a");
  HostObject* child = Named(HOST_OBJECT_POLYGON, "child");
  ASSERT_TRUE(HostNodeInsertUnder(a, child));
  HostTag* tag = HostObjectMakeTag(child, HOST_TAG_UVW, nullptr);
  // Serials are read while the nodes are alive; after the free the pointers can no longer be
  // followed, but a serial can still be looked up.
  const std::vector<uint64_t> serials = {a->Serial(), child->Serial(), tag->Serial()};

  HostContainerSetLink(&keep->data, 1001, child);
  HostValue link;
  HostValueSetLink(&link, a);
  HostValue same;
  HostValueSetLink(&same, a);
  EXPECT_EQ(link.Type(), HostValueType::Link);
  // Two link values are equal when they name the same node, even though they were set separately.
  EXPECT_TRUE(HostValueEquals(&link, &same));
  EXPECT_EQ(link.GetInt(), 0);   // a link is no number
  EXPECT_EQ(HostContainerGetLink(&keep->data, 1001), child);
  EXPECT_EQ(HostValueGetLink(&link), a);
  HostNodeSetLayer(keep, child);

  // a is still in the document here, so freeing it also has to unlink it from its siblings; the
  // list then holds just "keep".
  HostNodeFree(a);
  EXPECT_EQ(Names(HostDocumentGetFirstObject(doc_)), "keep");
  for (uint64_t serial : serials) EXPECT_EQ(HostNodeFromSerial(serial), nullptr);
  EXPECT_EQ(HostContainerGetLink(&keep->data, 1001), nullptr);
  EXPECT_EQ(HostValueGetLink(&link), nullptr);
  EXPECT_EQ(HostNodeGetLayer(keep), nullptr);
  // An id that was never set and the serial 0 both give null, the same answer as a link whose
  // target has died. Callers cannot tell these cases apart by the result.
  EXPECT_EQ(HostContainerGetLink(&keep->data, 999), nullptr);
  EXPECT_EQ(HostNodeFromSerial(0), nullptr);
}

// The parent has automatic storage, so its destructor has to free the heap-allocated child at the
// closing brace. Such a node must not be passed to HostNodeFree.
TEST_F(HostObjectsTest, NodesOnTheStackFreeTheirChildren) {
  uint64_t childSerial = 0;
  {
    HostNode parent(HOST_OBJECT_NULL);
    HostObject* child = Named(HOST_OBJECT_NULL, "child");
    ASSERT_TRUE(HostNodeInsertUnder(&parent, child));
    // Kept outside the block, because the child pointer dangles as soon as the parent is
    // destroyed.
    childSerial = child->Serial();
    // Nodes on the stack are registered for lookup by serial as well, so links can point to them
    // during their lifetime.
    EXPECT_EQ(HostNodeFromSerial(parent.Serial()), &parent);
  }
  EXPECT_EQ(HostNodeFromSerial(childSerial), nullptr);
}

TEST_F(HostObjectsTest, TagListOrderLookupAndRemoval) {
  HostObject* object = AddTop("o");
  HostTag* phong = HostObjectMakeTag(object, HOST_TAG_PHONG, nullptr);
  HostTag* uvw = HostObjectMakeTag(object, HOST_TAG_UVW, nullptr);        // first
  HostTag* uvw2 = HostObjectMakeTag(object, HOST_TAG_UVW, phong);        // after phong
  HostTag* texture = HostTextureTagAlloc();
  ASSERT_TRUE(HostObjectInsertTag(object, texture, HostObjectGetLastTag(object)));
  HostTag* normal = HostTagAlloc(HOST_TAG_NORMAL);
  ASSERT_TRUE(HostNodeInsertBefore(phong, normal));
  // The list grows as uvw phong, then uvw phong uvw2, then texture at the end, then normal before
  // phong. The string thus reads uvw, normal, phong, uvw2, texture.
  EXPECT_EQ(TagTypes(object), "5671 5711 5612 5671 5616");
  EXPECT_EQ(HostObjectGetFirstTag(object), uvw);
  EXPECT_EQ(HostObjectGetLastTag(object), texture);
  // The index counts only tags of the requested type, starting at 0. uvw2 is fourth in the whole
  // list but number 1 among the UVW tags, and number 2 does not exist.
  EXPECT_EQ(HostObjectGetTag(object, HOST_TAG_UVW, 1), uvw2);
  EXPECT_EQ(HostObjectGetTag(object, HOST_TAG_UVW, 2), nullptr);
  EXPECT_EQ(uvw2->object, object);

  HostObject* other = AddTop("other");
  EXPECT_FALSE(HostObjectInsertTag(other, texture, nullptr));   // it sits on object
  // A predecessor from another object makes the call fail outright; it does not fall back to the
  // front of the list.
  EXPECT_EQ(HostObjectMakeTag(other, HOST_TAG_PHONG, phong), nullptr);   // pred of another object

  EXPECT_TRUE(HostObjectRemoveTag(object, HOST_TAG_UVW, 0));
  // Removing number 0 renumbers the rest: uvw2 is now number 0, so there is no number 1 left to
  // remove.
  EXPECT_FALSE(HostObjectRemoveTag(object, HOST_TAG_UVW, 1));
  // Detaches the tag without freeing it, so the same tag can go onto the other object below and
  // take on that object's document again.
  HostNodeRemove(texture);
  EXPECT_EQ(TagTypes(object), "5711 5612 5671");
  EXPECT_EQ(HostObjectGetLastTag(object), uvw2);
  ASSERT_TRUE(HostObjectInsertTag(other, static_cast<HostTag*>(texture), nullptr));
  EXPECT_EQ(texture->document, doc_);
}

TEST_F(HostObjectsTest, PhongTagIsAddedUpdatedAndRemoved) {
  HostObject* object = AddTop("o");
  ASSERT_TRUE(HostObjectSetPhong(object, true, true, 0.5));
  // The second call has to reuse the existing tag. Adding another would leave two phong tags,
  // which the lookup of number 1 below would find.
  ASSERT_TRUE(HostObjectSetPhong(object, true, false, 0.25));
  ASSERT_NE(HostObjectGetTag(object, HOST_TAG_PHONG, 0), nullptr);
  EXPECT_EQ(HostObjectGetTag(object, HOST_TAG_PHONG, 1), nullptr);
  // A reference into the tag itself, so it must not be used after the call below that removes the
  // phong tag.
  const HostContainer& data = HostObjectGetTag(object, HOST_TAG_PHONG, 0)->data;
  // The fallbacks differ from the expected values (true against false, 0 against 0.25), so a
  // missing entry cannot pass for a stored one.
  EXPECT_FALSE(HostContainerGetBool(&data, 1000, true));
  EXPECT_EQ(HostContainerGetFloat(&data, 1001, 0), 0.25);
  EXPECT_TRUE(HostObjectSetPhong(object, false, false, 0));
  EXPECT_EQ(HostObjectGetFirstTag(object), nullptr);

  HostObject* bare = Named(HOST_OBJECT_NULL, "bare");
  // Arms the very next allocation to fail. bare has no phong tag yet, so the call needs a new one
  // and has to report failure.
  HostTestFailNodeAllocAt(1);
  EXPECT_FALSE(HostObjectSetPhong(bare, true, true, 0.5));
  HostNodeFree(bare);
}

TEST_F(HostObjectsTest, PolygonCountsKeepEntriesAndZeroFill) {
  HostPolygonObject* poly = HostPolygonObjectAlloc(2, 1);
  ASSERT_NE(poly, nullptr);
  // The last point and the only polygon are filled before growing to 4 and 2, so the checks can
  // tell kept entries from the zero-filled ones behind them.
  HostPolygonObjectGetPoints(poly)[1] = {1, 2, 3};
  HostPolygonObjectGetPolygons(poly)[0] = {0, 1, 1, 1};
  ASSERT_TRUE(HostPolygonObjectSetCounts(poly, 4, 2));
  EXPECT_EQ(poly->points[1].y, 2);
  EXPECT_EQ(poly->points[3].x, 0);
  EXPECT_EQ(poly->polygons[0].b, 1);
  EXPECT_EQ(poly->polygons[1].d, 0);
  EXPECT_EQ(HostObjectGetTagDataCount(poly, HOST_TAG_POINT), 4);
  EXPECT_EQ(HostObjectGetTagDataCount(poly, HOST_TAG_POLYGON), 2);

  // Counts must lie between 0 and HOST_MAX_ELEMENTS. A refused call changes nothing, which the
  // point count of 4 further down confirms.
  EXPECT_FALSE(HostPolygonObjectSetCounts(poly, -1, 2));
  EXPECT_FALSE(HostPolygonObjectSetCounts(poly, HOST_MAX_ELEMENTS + 1, 0));
  EXPECT_FALSE(HostPolygonObjectResize(poly, 1, 1, 1));   // n-gons are not supported
  EXPECT_EQ(poly->points.size(), 4u);
  ASSERT_TRUE(HostPolygonObjectResize(poly, 0, 0, 0));
  // With no points left the getter gives null, so callers have to check the count before they
  // index.
  EXPECT_EQ(HostPolygonObjectGetPoints(poly), nullptr);
  EXPECT_EQ(HostPolygonObjectAlloc(-1, 0), nullptr);

  // This is a real object of type HOST_OBJECT_NULL, not a null pointer. The polygon calls accept
  // any object and must notice that this one has no points: the setter refuses, the getter gives
  // null and the count is 0.
  HostObject* null = HostObjectAlloc(HOST_OBJECT_NULL);
  EXPECT_FALSE(HostPolygonObjectSetCounts(null, 1, 1));
  EXPECT_EQ(HostPolygonObjectGetPoints(null), nullptr);
  EXPECT_EQ(HostObjectGetTagDataCount(null, HOST_TAG_POINT), 0);
  HostNodeFree(null);
  HostNodeFree(poly);
}

TEST_F(HostObjectsTest, UpdateMessageRefreshesTheBox) {
  HostPolygonObject* poly = HostPolygonObjectAlloc(3, 0);
  // The points are written directly, which leaves the box stale until the update message. Minimum
  // and maximum of each axis come from different points: x spans -4 to 2, y spans -2 to 5 and z
  // spans -6 to 3, so a box taken from one point alone would fail.
  poly->points = {{1, -2, 3}, {-4, 5, 0}, {2, 0, -6}};
  EXPECT_TRUE(HostNodeMessage(poly, HOST_MSG_POINTS_CHANGED, nullptr));
  EXPECT_EQ(poly->boxMax.x, 0);   // only the update message measures
  EXPECT_TRUE(HostNodeMessage(poly, HOST_MSG_UPDATE, nullptr));
  EXPECT_EQ(poly->boxMin.x, -4);
  EXPECT_EQ(poly->boxMin.y, -2);
  EXPECT_EQ(poly->boxMin.z, -6);
  EXPECT_EQ(poly->boxMax.x, 2);
  EXPECT_EQ(poly->boxMax.y, 5);
  EXPECT_EQ(poly->boxMax.z, 3);
  // The node records each message in the order sent, including the one that did not touch the box.
  EXPECT_EQ(poly->messages, (std::vector<int32_t>{HOST_MSG_POINTS_CHANGED, HOST_MSG_UPDATE}));
  HostNodeFree(poly);
}

TEST_F(HostObjectsTest, TagDataCountsReadTheFirstUvwAndNormalTags) {
  HostObject* poly = HostPolygonObjectAlloc(0, 3);
  HostUvwTag* uvw = HostUvwTagAlloc(3);
  ASSERT_TRUE(HostObjectInsertTag(poly, uvw, nullptr));
  // A tag of 3 entries takes the indices 0 to 2; 3 and -1 are refused rather than growing the tag.
  EXPECT_TRUE(HostUvwTagSet(uvw, 2, HostUvwStruct{{0.5, 0.5, 0}, {}, {}, {}}));
  EXPECT_FALSE(HostUvwTagSet(uvw, 3, HostUvwStruct{}));
  EXPECT_FALSE(HostUvwTagSet(uvw, -1, HostUvwStruct{}));
  // The cast relies on the allocator making the class that belongs to the type. The new tag goes
  // in front of the UVW tag, which does not disturb the counts, since they look tags up by type.
  auto* normals = static_cast<HostNormalTag*>(HostObjectMakeTag(poly, HOST_TAG_NORMAL, nullptr));
  normals->entries.resize(2);
  EXPECT_EQ(HostObjectGetTagDataCount(poly, HOST_TAG_UVW), 3);
  EXPECT_EQ(HostObjectGetTagDataCount(poly, HOST_TAG_NORMAL), 2);
  EXPECT_EQ(HostObjectGetTagDataCount(poly, HOST_TAG_PHONG), 0);
  HostNodeFree(poly);
}

TEST_F(HostObjectsTest, NodeAllocMakesTheClassOfTheType) {
  // One row for each type to allocate: the category it must report and whether the object must be
  // of the polygon class.
  struct Case {
    int32_t type;
    int32_t category;   // 0: a plain node
    bool polygon;
  };
  const std::vector<Case> cases = {
      {HOST_OBJECT_POLYGON, HOST_BASE_OBJECT, true}, {HOST_OBJECT_LIGHT, HOST_BASE_OBJECT, false},
      {HOST_OBJECT_CAMERA, HOST_BASE_OBJECT, false}, {HOST_OBJECT_INSTANCE, HOST_BASE_OBJECT, false},
      {5199, HOST_BASE_OBJECT, false},               {HOST_TAG_PHONG, HOST_BASE_TAG, false},
      {HOST_TAG_TARGET, HOST_BASE_TAG, false},       {HOST_MATERIAL_STANDARD, HOST_BASE_MATERIAL, false},
      {5704, HOST_BASE_MATERIAL, false},             {HOST_SHADER_BITMAP, HOST_BASE_SHADER, false},
      {HOST_SHADER_LAYER, HOST_BASE_SHADER, false},  {HOST_LAYER, 0, false},
      {1028632, 0, false},
  };
  const std::vector<int32_t> categories = {HOST_BASE_OBJECT, HOST_BASE_TAG, HOST_BASE_MATERIAL, HOST_BASE_SHADER};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    HostNode* node = HostNodeAlloc(c.type);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(HostNodeGetType(node), c.type);
    EXPECT_TRUE(HostNodeIsInstanceOf(node, c.type));
    // Checks all four categories for each row, so a node must match its own and none of the
    // others. A row with category 0 must match none.
    for (int32_t category : categories) EXPECT_EQ(HostNodeIsInstanceOf(node, category), category == c.category);
    // Looks at the C++ class behind the pointer, not the type number, because other code casts on
    // the strength of the type.
    EXPECT_EQ(dynamic_cast<HostPolygonObject*>(node) != nullptr, c.polygon);
    HostNodeFree(node);
  }
  HostNode* uvw = HostNodeAlloc(HOST_TAG_UVW);
  EXPECT_NE(dynamic_cast<HostUvwTag*>(uvw), nullptr);
  HostNode* view = HostNodeAlloc(HOST_VIEW);
  EXPECT_NE(dynamic_cast<HostView*>(view), nullptr);
  HostNodeFree(uvw);
  HostNodeFree(view);
  EXPECT_EQ(HostTagAlloc(1028463), nullptr);   // an unregistered plug-in tag
  // HostNodeAlloc accepts this type, but the tag allocator refuses what is not a tag.
  EXPECT_EQ(HostTagAlloc(HOST_MATERIAL_STANDARD), nullptr);
}

// Clones an object that carries points, a link, tags and children, then changes the copy to prove
// that nothing is shared with the original.
TEST_F(HostObjectsTest, CloneIsDeepAndKeepsLinkTargets) {
  HostObject* target = AddTop("target");
  HostPolygonObject* poly = HostPolygonObjectAlloc(2, 1);
  HostNodeSetName(poly, U("poly"));
  poly->points[1] = {7, 8, 9};
  poly->position = {1, 2, 3};
  HostNodeChangeBit(poly, HOST_BIT_ACTIVE, HOST_BITMODE_SET);
  // The target lies outside the cloned subtree, so the copy has to keep linking to this very
  // object.
  HostContainerSetLink(&poly->data, 50, target);
  HostContainerSetInt(&poly->data, 51, 5);
  HostUvwTag* uvw = HostUvwTagAlloc(1);
  uvw->entries[0].c = {0.25, 0.75, 0};
  HostObjectInsertTag(poly, uvw, nullptr);
  HostObjectMakeTag(poly, HOST_TAG_PHONG, uvw);
  HostObject* child = Named(HOST_OBJECT_LIGHT, "child");
  HostNodeInsertUnder(poly, child);
  HostNodeInsertUnderLast(poly, Named(HOST_OBJECT_CAMERA, "child2"));
  // poly is placed in the document before cloning, so the null document and parent of the copy
  // show that a clone does not inherit its place.
  ASSERT_TRUE(HostDocumentInsertObject(doc_, poly, nullptr, target, true, true));

  auto* copy = dynamic_cast<HostPolygonObject*>(HostNodeClone(poly, 0));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->Serial(), poly->Serial());
  EXPECT_EQ(copy->name.Utf8(), "poly");
  EXPECT_EQ(copy->points[1].z, 9);
  EXPECT_EQ(copy->position.y, 2);
  EXPECT_TRUE(HostNodeTestBit(copy, HOST_BIT_ACTIVE));
  EXPECT_EQ(HostContainerGetLink(&copy->data, 50), target);
  EXPECT_EQ(HostContainerGetInt(&copy->data, 51, 0), 5);
  EXPECT_EQ(TagTypes(copy), "5671 5612");
  auto* uvwCopy = static_cast<HostUvwTag*>(HostObjectGetFirstTag(copy));
  EXPECT_NE(uvwCopy, uvw);
  // The tag's back pointer must name the copy; if it still named poly, the cloned tag would lead
  // back to the original.
  EXPECT_EQ(uvwCopy->object, copy);
  EXPECT_EQ(uvwCopy->entries[0].c.y, 0.75);
  EXPECT_EQ(Names(HostNodeGetFirstChild(copy)), "child child2");
  EXPECT_EQ(HostNodeGetParent(HostNodeGetFirstChild(copy)), copy);
  EXPECT_NE(HostNodeGetFirstChild(copy), child);
  EXPECT_EQ(copy->document, nullptr);          // not inserted anywhere
  EXPECT_EQ(HostNodeGetParent(copy), nullptr);

  copy->points[1].z = 0;                       // the original does not follow
  HostContainerSetInt(&copy->data, 51, 6);
  EXPECT_EQ(poly->points[1].z, 9);
  EXPECT_EQ(HostContainerGetInt(&poly->data, 51, 0), 5);
  HostNodeFree(copy);
  // Freeing the copy must leave the original's children in place, which fails if the two trees
  // share any child.
  EXPECT_EQ(Names(HostNodeGetFirstChild(poly)), "child child2");
  // Documents cannot be cloned; the call gives null.
  EXPECT_EQ(HostNodeClone(doc_, 0), nullptr);
}

// Copying onto an existing node brings back what it held, tags included, while the node
// keeps its identity, its place and its children, so links to it still reach it.
TEST_F(HostObjectsTest, CopyToRestoresStateInPlaceAndKeepsIdentity) {
  HostObject* target = AddTop("target");
  HostPolygonObject* poly = HostPolygonObjectAlloc(2, 1);
  HostNodeSetName(poly, U("poly"));
  poly->points[1] = {7, 8, 9};
  poly->position = {1, 2, 3};
  HostContainerSetInt(&poly->data, 51, 5);
  HostUvwTag* uvw = HostUvwTagAlloc(1);
  uvw->entries[0].c = {0.25, 0.75, 0};
  HostObjectInsertTag(poly, uvw, nullptr);
  ASSERT_TRUE(HostDocumentInsertObject(doc_, poly, nullptr, target, true, true));
  HostNodeInsertUnder(poly, Named(HOST_OBJECT_NULL, "child"));
  // The snapshot is loose and separate, so the changes below do not reach it and the test has to
  // free it.
  auto* saved = dynamic_cast<HostPolygonObject*>(HostNodeClone(poly, 0));
  ASSERT_NE(saved, nullptr);
  HostValue link;
  HostValueSetLink(&link, poly);

  // What an update does to an object it reuses.
  ASSERT_TRUE(HostPolygonObjectResize(poly, 0, 0, 0));
  poly->position = {};
  HostNodeSetName(poly, U("renamed"));
  HostContainerSetInt(&poly->data, 51, 6);
  HostObjectRemoveTag(poly, HOST_TAG_UVW, 0);
  HostObjectMakeTag(poly, HOST_TAG_PHONG, nullptr);

  ASSERT_TRUE(HostNodeCopyTo(saved, poly, 0));
  EXPECT_EQ(HostValueGetLink(&link), poly);
  EXPECT_EQ(HostNodeGetPrev(poly), target);
  // The snapshot has a cloned child of its own. Copying back must not add it, so the name appears
  // once, not as "child child".
  EXPECT_EQ(Names(HostNodeGetFirstChild(poly)), "child");
  EXPECT_EQ(poly->name.Utf8(), "poly");
  ASSERT_EQ(poly->points.size(), 2u);
  EXPECT_EQ(poly->points[1].z, 9);
  EXPECT_EQ(poly->position.y, 2);
  EXPECT_EQ(HostContainerGetInt(&poly->data, 51, 0), 5);
  // Tags are replaced, not merged: the phong tag added since the snapshot disappears and a UVW tag
  // is back.
  EXPECT_EQ(TagTypes(poly), "5671");
  auto* uvwBack = static_cast<HostUvwTag*>(HostObjectGetFirstTag(poly));
  // The tag came from saved, but its back pointer has to name the object that now carries it.
  EXPECT_EQ(uvwBack->object, poly);
  EXPECT_EQ(uvwBack->entries[0].c.y, 0.75);
  EXPECT_EQ(TagTypes(saved), "5671") << "the source keeps its own tags";

  HostObject* null = Named(HOST_OBJECT_NULL, "null");
  // Refused are a destination of another type, a node copied onto itself and a null source. The
  // unchanged name below shows that a refused copy does not touch the destination.
  EXPECT_FALSE(HostNodeCopyTo(saved, null, 0)) << "another kind of node";
  EXPECT_FALSE(HostNodeCopyTo(poly, poly, 0));
  EXPECT_FALSE(HostNodeCopyTo(nullptr, poly, 0));
  EXPECT_EQ(null->name.Utf8(), "null");
  HostNodeFree(null);
  HostNodeFree(saved);
}

// A material's links to its own shaders (its data, a channel, a layer shader's layers, a
// variation layer) must name the copy's shaders: the original goes when its document does.
TEST_F(HostObjectsTest, CloneRedirectsEveryLinkIntoTheClonedTree) {
  // Builds material > layer shader > texture and material > variation > varied, with one outside
  // object as a contrast. The insertion order matters, because the copies are found below by
  // position.
  HostObject* outside = AddTop("outside");
  HostMaterial* material = HostMaterialAlloc(HOST_MATERIAL_STANDARD);
  HostNode* layerShader = HostShaderAlloc(HOST_SHADER_LAYER);
  HostNode* texture = HostShaderAlloc(5833);
  HostNode* variation = HostShaderAlloc(1033825);
  HostNode* varied = HostShaderAlloc(5832);
  HostNodeInsertUnder(material, layerShader);
  HostNodeInsertUnder(layerShader, texture);
  HostNodeInsertUnderLast(material, variation);
  HostNodeInsertUnder(variation, varied);
  HostContainerSetLink(&material->data, 100, texture);
  HostContainerSetLink(&material->data, 101, outside);
  HostContainer nested;
  HostContainerSetLink(&nested, 1, layerShader);
  // Puts a link one container deeper, so redirecting only the top-level entries of the data would
  // miss it.
  HostContainerSetContainer(&material->data, 102, &nested);
  ASSERT_FALSE(material->channels.empty());
  HostContainerSetLink(&material->channels[0].settings, 3, variation);
  HostLayerList layers;
  layers.layers.emplace_back();
  layers.layers[0].type = 2;
  layers.layers[0].hasLink = true;
  // This link is a bare serial inside custom data, not a link value, so it needs its own handling
  // during the clone.
  layers.layers[0].linkSerial = texture->Serial();
  HostValue list;
  list.SetCustomData(layers);
  layerShader->data.Set(200, list);
  auto* variationShader = static_cast<HostShader*>(variation);
  variationShader->hasVariationLayers = true;
  variationShader->variationLayers = {{varied->Serial(), true, 0.5}, {outside->Serial(), true, 1.0}};

  // A snapshot that is copied back onto the originals keeps naming them.
  HostNode* snapshot = HostNodeClone(material, HOST_CLONE_KEEP_LINKS);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(HostContainerGetLink(&snapshot->data, 100), texture);
  HostNodeFree(snapshot);

  auto* copy = static_cast<HostMaterial*>(HostNodeClone(material, 0));
  ASSERT_NE(copy, nullptr);
  // The original goes before any check. A link that still named one of its shaders would now
  // resolve to null instead of to the copy's shader.
  HostNodeFree(material);

  HostNode* layerCopy = HostNodeGetFirstChild(copy);
  HostNode* textureCopy = HostNodeGetFirstChild(layerCopy);
  auto* variationCopy = static_cast<HostShader*>(HostNodeGetNext(layerCopy));
  HostNode* variedCopy = HostNodeGetFirstChild(variationCopy);
  EXPECT_EQ(HostContainerGetLink(&copy->data, 100), textureCopy);
  EXPECT_EQ(HostContainerGetLink(&copy->data, 101), outside);   // outside the tree: kept
  EXPECT_EQ(HostContainerGetLink(HostContainerGetContainerRef(&copy->data, 102), 1), layerCopy);
  EXPECT_EQ(HostContainerGetLink(&copy->channels[0].settings, 3), variationCopy);
  const auto* listCopy = dynamic_cast<const HostLayerList*>(layerCopy->data.Find(200)->GetCustomData());
  ASSERT_NE(listCopy, nullptr);
  EXPECT_EQ(listCopy->layers[0].linkSerial, textureCopy->Serial());
  ASSERT_EQ(variationCopy->variationLayers.size(), 2u);
  EXPECT_EQ(variationCopy->variationLayers[0].shaderSerial, variedCopy->Serial());
  // Variation layers follow a stricter rule than container links: a shader outside the tree is
  // cleared to 0 here, whereas the container link to the same object was kept above.
  EXPECT_EQ(variationCopy->variationLayers[1].shaderSerial, 0u);   // not one of its own shaders
  HostNodeFree(copy);
}

TEST_F(HostObjectsTest, LayersSitUnderTheLayerRootAndAreLinkedWeakly) {
  HostNode* root = HostDocumentGetLayerRoot(doc_);
  ASSERT_NE(root, nullptr);
  HostNode* walls = HostLayerAlloc();
  HostNode* roof = HostLayerAlloc();
  HostNodeSetName(walls, U("Walls"));
  HostNodeSetName(roof, U("Roof"));
  ASSERT_TRUE(HostNodeInsertUnder(root, walls));
  ASSERT_TRUE(HostNodeInsertUnder(root, roof));
  // Each layer goes in at the front, so the one inserted last comes first.
  EXPECT_EQ(Names(HostListHeadGetFirst(root)), "Roof Walls");
  // The layer root acts as a list head, so a top-level layer reports no parent although it was
  // inserted under the root.
  EXPECT_EQ(HostNodeGetParent(walls), nullptr);
  EXPECT_EQ(walls->document, doc_);
  EXPECT_EQ(HostNodeGetType(walls), HOST_LAYER);

  HostObject* object = AddTop("o");
  HostNodeSetLayer(object, walls);
  EXPECT_EQ(HostNodeGetLayer(object), walls);
  HostNodeSetLayer(object, nullptr);
  EXPECT_EQ(HostNodeGetLayer(object), nullptr);
  HostNodeSetLayer(object, roof);
  HostNodeFree(roof);
  EXPECT_EQ(HostNodeGetLayer(object), nullptr);
}

TEST_F(HostObjectsTest, ViewsAndTheirSceneCamera) {
  EXPECT_EQ(HostDocumentGetActiveView(doc_), nullptr);
  HostView* view = HostDocumentEnsureView(doc_);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(HostDocumentEnsureView(doc_), view);   // made once
  EXPECT_EQ(HostDocumentGetActiveView(doc_), view);
  HostValue projection;
  ASSERT_TRUE(HostNodeGetParameter(view, {1018, 0, 0}, &projection, 0));
  HostValue zero;
  zero.SetInt(0);
  // Compares whole values, so the parameter has to match an integer 0 made with SetInt rather than
  // merely convert to it.
  EXPECT_TRUE(HostValueEquals(&projection, &zero));

  EXPECT_FALSE(HostViewHasSceneCamera(view));
  HostObject* camera = AddTop("camera");
  HostViewSetSceneCamera(view, camera);
  EXPECT_TRUE(HostViewHasSceneCamera(view));
  EXPECT_EQ(HostViewGetSceneCamera(view), camera);
  HostNodeFree(camera);
  // The view holds its camera weakly. After the free it reports none, and nobody has to clear the
  // setting first.
  EXPECT_FALSE(HostViewHasSceneCamera(view));
  EXPECT_EQ(HostViewGetSceneCamera(view), nullptr);
}

TEST_F(HostObjectsTest, ActiveObjectsWithAndWithoutSelectedChildren) {
  //  a*  (b*  (c*))  d   e*
  HostObject* a = AddTop("a");
  HostObject* d = AddTop("d", a);
  AddTop("e", d);
  HostObject* b = Named(HOST_OBJECT_NULL, "b");
  HostObject* c = Named(HOST_OBJECT_NULL, "c");
  HostNodeInsertUnder(a, b);
  HostNodeInsertUnder(b, c);
  HostObject* dChild = Named(HOST_OBJECT_NULL, "f");
  HostNodeInsertUnder(d, dChild);
  // e has no variable of its own and is reached as the sibling after d. b is set here too, so the
  // toggle below switches it off again.
  for (HostObject* o : {a, b, c, dChild, static_cast<HostObject*>(HostNodeGetNext(d))})
    HostNodeChangeBit(o, HOST_BIT_ACTIVE, HOST_BITMODE_SET);
  HostNodeChangeBit(b, HOST_BIT_ACTIVE, HOST_BITMODE_TOGGLE);   // b is not selected
  HostNodeChangeBit(d, HOST_BIT_TREE_SELECTED, HOST_BITMODE_SET);   // another bit: not selected

  // Flag 0 lists every selected object in tree order: a, c, f, e. Flag 1 leaves out anything below
  // a selected object: c goes because of a, even though b between them is not selected, while f
  // stays because d is not selected.
  const std::vector<std::pair<int32_t, std::string>> cases = {{0, "a c f e"}, {1, "a f e"}};
  for (const auto& [flags, expected] : cases) {
    std::string names;
    for (HostObject* o : HostDocumentGetActiveObjects(doc_, flags)) names += (names.empty() ? "" : " ") + o->name.Utf8();
    EXPECT_EQ(names, expected) << "flags " << flags;
  }
  EXPECT_FALSE(HostNodeTestBit(d, HOST_BIT_ACTIVE));
  EXPECT_FALSE(HostNodeTestBit(d, 32));
}

TEST_F(HostObjectsTest, MaterialsChannelsAndShaders) {
  HostMaterial* standard = HostMaterialAlloc(HOST_MATERIAL_STANDARD);
  // A standard material has the channels 0 to 12, and each one's id equals its number; 13 is out
  // of range.
  for (int32_t channel = 0; channel <= 12; ++channel) {
    HostChannel* c = HostMaterialGetChannel(standard, channel);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id, channel);
  }
  EXPECT_EQ(HostMaterialGetChannel(standard, 13), nullptr);
  HostContainer settings;
  HostContainerSetFloat(&settings, 2000, 0.5);
  HostChannelSetData(HostMaterialGetChannel(standard, 6), settings);
  HostContainer back = HostChannelGetData(HostMaterialGetChannel(standard, 6));
  EXPECT_EQ(HostContainerGetFloat(&back, 2000, 0), 0.5);
  // A channel that was never written gives an empty container, and writing channel 6 must not
  // spill into channel 0.
  EXPECT_EQ(HostChannelGetData(HostMaterialGetChannel(standard, 0)).Count(), 0);
  HostMaterialUpdate(standard, true, true);
  EXPECT_EQ(standard->updates, 1);

  HostMaterial* other = HostMaterialAlloc(1011158);
  EXPECT_EQ(HostMaterialGetChannel(other, 0), nullptr);
  EXPECT_TRUE(HostNodeIsInstanceOf(other, HOST_BASE_MATERIAL));

  // Shaders append below materials and shaders only.
  HostNode* layer = HostShaderAlloc(HOST_SHADER_LAYER);
  HostNode* first = HostShaderAlloc(HOST_SHADER_BITMAP);
  HostNode* second = HostShaderAlloc(1033825);
  EXPECT_TRUE(HostNodeIsInstanceOf(second, HOST_BASE_SHADER));
  // Shaders are appended, unlike HostNodeInsertUnder, which puts a node first. Hence first stays
  // ahead of second below.
  ASSERT_TRUE(HostNodeInsertShader(standard, layer));
  ASSERT_TRUE(HostNodeInsertShader(layer, first));
  ASSERT_TRUE(HostNodeInsertShader(layer, second));
  EXPECT_EQ(HostNodeGetFirstChild(layer), first);
  EXPECT_EQ(HostNodeGetNext(first), second);
  HostObject* object = Named(HOST_OBJECT_NULL, "o");
  HostNode* loose = HostShaderAlloc(HOST_SHADER_BITMAP);
  EXPECT_FALSE(HostNodeInsertShader(object, loose));

  // The document's list: no predecessor first, else after it; names match exactly.
  HostNodeSetName(standard, U("Brick"));
  HostNodeSetName(other, U("brick"));
  HostMaterial* third = HostMaterialAlloc(HOST_MATERIAL_STANDARD);
  HostNodeSetName(third, U("Glass"));
  ASSERT_TRUE(HostDocumentInsertMaterial(doc_, standard, nullptr));
  ASSERT_TRUE(HostDocumentInsertMaterial(doc_, other, nullptr));
  ASSERT_TRUE(HostDocumentInsertMaterial(doc_, third, other));
  // standard goes in first, other is put before it and third goes right after other, so the order
  // is other, third, standard.
  EXPECT_EQ(Names(HostDocumentGetFirstMaterial(doc_)), "brick Glass Brick");
  EXPECT_EQ(HostDocumentFindMaterial(doc_, U("Brick")), standard);
  EXPECT_EQ(HostDocumentFindMaterial(doc_, U("brick")), other);
  EXPECT_EQ(HostDocumentFindMaterial(doc_, U("Bric")), nullptr);
  // The shader sits two levels below the material and was placed before the material joined the
  // document, so the insertion has to pass the document on through nested shaders.
  EXPECT_EQ(first->document, doc_);   // shaders follow their material
  // Just these two were never inserted; the materials and their shaders go with the document.
  HostNodeFree(object);
  HostNodeFree(loose);
}

TEST_F(HostObjectsTest, FailureInjectionRefusesTheNthAllocationOfAnyKind) {
  // One entry for each way to allocate a node. Wrapping them all as functions that return
  // HostNode* lets the same loop check them.
  const std::vector<std::pair<const char*, std::function<HostNode*()>>> allocators = {
      {"node", [] { return HostNodeAlloc(HOST_OBJECT_NULL); }},
      {"object", [] { return HostObjectAlloc(HOST_OBJECT_LIGHT); }},
      {"polygon object", [] { return HostPolygonObjectAlloc(1, 1); }},
      {"tag", [] { return HostTagAlloc(HOST_TAG_PHONG); }},
      {"uvw tag", [] { return HostUvwTagAlloc(1); }},
      {"texture tag", [] { return HostTextureTagAlloc(); }},
      {"material", [] { return HostMaterialAlloc(HOST_MATERIAL_STANDARD); }},
      {"shader", [] { return HostShaderAlloc(HOST_SHADER_BITMAP); }},
      {"layer", [] { return HostLayerAlloc(); }},
      {"document", [] { return HostDocumentAlloc(); }},
  };
  for (const auto& [what, alloc] : allocators) {
    SCOPED_TRACE(what);
    // Counting starts afresh with this call. Only the second allocation fails and the third works
    // again, so the switch fires once and does not stay on.
    HostTestFailNodeAllocAt(2);
    HostNode* first = alloc();
    HostNode* second = alloc();
    HostNode* third = alloc();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    HostNodeFree(first);
    HostNodeFree(third);
  }
  // Making a tag on an object and cloning count too; the reset clears the switch.
  HostObject* object = Named(HOST_OBJECT_NULL, "o");
  HostTestFailNodeAllocAt(1);
  EXPECT_EQ(HostObjectMakeTag(object, HOST_TAG_PHONG, nullptr), nullptr);
  // A failed allocation must leave the object as it was, without a half-inserted tag.
  EXPECT_EQ(HostObjectGetFirstTag(object), nullptr);
  HostTestFailNodeAllocAt(1);
  EXPECT_EQ(HostNodeClone(object, 0), nullptr);
  // Armed but never used: the reset right after it has to disarm it, otherwise the next allocation
  // would give null. The loose object survives the reset and is still freed by hand.
  HostTestFailNodeAllocAt(1);
  HostTestReset();
  HostNode* after = HostNodeAlloc(HOST_OBJECT_NULL);
  EXPECT_NE(after, nullptr);
  HostNodeFree(after);
  HostNodeFree(object);
}

TEST_F(HostObjectsTest, HostDocumentListActiveDocumentAndReset) {
  HostDocument* first = HostDocumentAlloc();
  HostDocument* second = HostDocumentAlloc();
  HostDocument* third = HostDocumentAlloc();
  EXPECT_EQ(HostGetActiveDocument(), nullptr);
  // Documents are appended in the order they are opened, unlike objects inserted without a
  // predecessor, and the first one stays active when more are opened.
  HostInsertDocument(first);
  HostInsertDocument(second);
  HostInsertDocument(third);
  HostInsertDocument(second);   // already open: nothing happens
  EXPECT_EQ(HostGetActiveDocument(), first);   // the first one opened
  EXPECT_EQ(HostGetFirstDocument(), first);
  EXPECT_EQ(HostGetNextDocument(first), second);
  EXPECT_EQ(HostNodeGetNext(second), third);   // documents are walked as nodes too
  EXPECT_EQ(HostGetNextDocument(third), nullptr);
  EXPECT_EQ(HostGetNextDocument(doc_), nullptr);   // not open
  EXPECT_TRUE(HostNodeMessage(second, HOST_MSG_UPDATE, nullptr));

  HostSetActiveDocument(third);
  HostSetActiveDocument(doc_);   // not open: ignored
  EXPECT_EQ(HostGetActiveDocument(), third);
  // third was the active document, so the host falls back to the first in its list. second is now
  // the last, with nothing after it.
  HostKillDocument(third);
  EXPECT_EQ(HostGetActiveDocument(), first);
  EXPECT_EQ(HostGetNextDocument(second), nullptr);

  HostObject* object = Named(HOST_OBJECT_NULL, "o");
  HostDocumentInsertObject(second, object, nullptr, nullptr, true, true);
  // Serials are saved before the reset, because the reset frees both nodes and neither pointer may
  // be followed afterwards.
  const uint64_t objectSerial = object->Serial();
  const uint64_t secondSerial = second->Serial();
  HostTestReset();   // the host closes what it holds
  EXPECT_EQ(HostGetFirstDocument(), nullptr);
  EXPECT_EQ(HostGetActiveDocument(), nullptr);
  EXPECT_EQ(HostNodeFromSerial(objectSerial), nullptr);
  EXPECT_EQ(HostNodeFromSerial(secondSerial), nullptr);
  // Only documents handed to the host are closed by the reset, so the fixture's own document
  // survives and TearDown can still free it.
  EXPECT_EQ(HostNodeFromSerial(doc_->Serial()), doc_);   // never handed to the host
}

TEST_F(HostObjectsTest, DocumentNameFolderAndSettings) {
  HostSetDocumentName(doc_, U("House"));
  EXPECT_EQ(HostGetDocumentName(doc_).Utf8(), "House");
  EXPECT_EQ(HostGetDocumentFolder(doc_).text, "");

  HostContainer* general = HostDocumentGetSettings(doc_, 0);
  ASSERT_NE(general, nullptr);
  // Writes a marker that is read back after other settings were requested, to show that creating
  // those neither moves nor clears this container.
  HostContainerSetInt(general, 1, 1);
  HostContainer* units = HostDocumentGetSettings(doc_, 2);
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(units->Id(), 2);
  EXPECT_EQ(HostDocumentGetSettings(doc_, HOST_MAX_SETTINGS - 1)->Id(), HOST_MAX_SETTINGS - 1);
  EXPECT_EQ(HostDocumentGetSettings(doc_, 0), general);   // made once, and it stays put
  EXPECT_EQ(HostContainerGetInt(general, 1, 0), 1);
  // Valid indices run from 0 to HOST_MAX_SETTINGS - 1; anything outside gives null.
  EXPECT_EQ(HostDocumentGetSettings(doc_, -1), nullptr);
  EXPECT_EQ(HostDocumentGetSettings(doc_, HOST_MAX_SETTINGS), nullptr);
}

TEST_F(HostObjectsTest, NamesAnnouncedOnRequestAndBitModes) {
  HostObject* object = Named(HOST_OBJECT_NULL, "quiet");
  // The last argument asks for the name message. Naming the object at creation did not ask for it,
  // so exactly one message is recorded.
  HostNodeSetName(object, U("loud"), 1);
  EXPECT_EQ(HostNodeGetName(object).Utf8(), "loud");
  EXPECT_EQ(object->messages, std::vector<int32_t>{HOST_MSG_NAME_CHANGED});
  // The steps run in order on one object, each starting from the state the last one left: setting
  // twice stays on, the toggles go off and on, and clearing ends with off.
  const std::vector<std::pair<int32_t, bool>> modes = {
      {HOST_BITMODE_SET, true}, {HOST_BITMODE_SET, true}, {HOST_BITMODE_TOGGLE, false}, {HOST_BITMODE_TOGGLE, true}, {HOST_BITMODE_CLEAR, false}};
  for (const auto& [mode, expected] : modes) {
    HostNodeChangeBit(object, HOST_BIT_TREE_SELECTED, mode);
    EXPECT_EQ(HostNodeTestBit(object, HOST_BIT_TREE_SELECTED), expected);
  }
  HostNodeFree(object);
}

}  // namespace

// Runs outside the fixture, since a loose light needs no document; the test has to free it itself.
TEST(HostObjectDefaults, ANewLightIsAWhiteOmniLightOfFullIntensity) {
  HostObject* light = HostObjectAlloc(HOST_OBJECT_LIGHT);
  ASSERT_NE(light, nullptr);
  const HostContainer* data = HostNodeGetDataContainer(light);
  // Both fallbacks here, -1 and 0.0, differ from the expected defaults, so an entry that the
  // allocation failed to fill in would be noticed.
  EXPECT_EQ(HostContainerGetInt(data, 90002, -1), 0);
  EXPECT_EQ(HostContainerGetVector(data, 90000).y, 1.0);
  EXPECT_EQ(HostContainerGetFloat(data, 90001, 0.0), 1.0);
  HostNodeFree(light);
}
