// The Sorter: the name order, which children a list sort moves and which keep their
// places, the tree sort of a built import limited to its own Nulls, failures that
// must leave the tree as it was, and the command over one or several selected objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "BuildFixture.h"
#include "VEXAL_import_c4d_Result.h"
#include "VEXAL_import_c4d_Sorter.h"
#include "host/HostCore.h"
#include "host/HostHost.h"
#include "host/HostDialog.h"

namespace {

// A null pointer gives a default-constructed HostString instead of a converted text, so the cases
// below can set a missing name beside an empty one and show that neither sorts before the other.
HostString Name(const char* text) { return text ? StringFromUtf8(text) : HostString(); }

void Select(HostObject* object) { HostNodeChangeBit(object, HOST_BIT_ACTIVE, HOST_BITMODE_SET); }

int32_t UndoCount(const HostDocument* doc, int32_t type) {
  return static_cast<int32_t>(
      std::count_if(doc->undo.begin(), doc->undo.end(), [type](const HostUndoEntry& e) { return e.type == type; }));
}

// The names of the document's top-level objects, comma-separated.
std::string TopLevel(const HostDocument* doc) {
  std::string out;
  for (const HostNode* o = HostDocumentGetFirstObject(doc); o; o = HostNodeGetNext(o))
    out += (out.empty() ? "" : ",") + HostNodeGetName(o).Utf8();
  return out;
}

// --- the name order -------------------------------------------------------------------------------

struct NamePair {
  const char* a;   // null: a missing name
  const char* b;
  bool before;
};

// Names compare by character code, not by numeric value: "Wall 10" comes before "Wall 9" because
// '1' is below '9' at the first difference, and "Z" (U+005A) before U+00C4, which in turn comes
// before U+00E9. Equal names give false, as a strict order must.
TEST(SortNames, EmptyFirstThenCharacterCodesThenPrefixes) {
  const NamePair cases[] = {
      {"", "a", true},          {"a", "", false},          {"", "", false},
      {nullptr, "", false},     {nullptr, "a", true},      {"a", nullptr, false},
      {"A", "a", true},         {"a", "A", false},         {"Wall 10", "Wall 9", true},
      {"Wall 9", "Wall 10", false}, {"Wal", "Wall", true},  {"Wall", "Wal", false},
      {"x", "x", false},        {"Z", "\xC3\x84", true},   {"\xC3\xA9", "\xC3\x84", false},
  };
  for (const NamePair& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(missing)") + " < " + (c.b ? c.b : "(missing)"));
    EXPECT_EQ(CompareSortNames(Name(c.a), Name(c.b)), c.before);
    // The SortEntry overload has to agree with the plain one for the same pair; the entry is built
    // from its name alone.
    EXPECT_EQ(CompareSortNames(SortEntry{Name(c.a)}, SortEntry{Name(c.b)}), c.before);
  }
}

class SorterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Host state is shared between tests, so the reset comes first; strings set before it would be
    // lost.
    HostTestReset();
    HostTestSetConsoleEcho(false);
    EnsurePluginTags();
    // Short known texts, which the command tests below compare with the message that was shown.
    HostTestSetResourceString(RESULT_OUT_OF_MEMORY, "out of memory");
    HostTestSetResourceString(RESULT_SORT_PARENTS_DIFFER, "same parent");
    doc = HostDocumentAlloc();
  }
  void TearDown() override { HostFreeDocument(doc); }

  HostObject* Add(HostObject* parent, const char* name) { return AppendObject(doc, parent, HOST_OBJECT_NULL, name); }

  // Children from a list like "+c,#k,b": '#' gives the child a SortTag, '+' a NewNullTag.
  void AddChildren(HostObject* parent, const std::string& list) {
    size_t start = 0;
    // The loop ends after the piece with no comma behind it, so a trailing comma still yields a
    // child: "b,A,a," makes four, the last with an empty name. An empty list would make one
    // unnamed child.
    while (true) {
      const size_t end = list.find(',', start);
      std::string name = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
      std::vector<int32_t> tags;
      // Marks can be combined and come off the front one at a time, so a child's name cannot
      // itself begin with '#' or '+', and the expected texts show the names without them.
      while (!name.empty() && (name[0] == '#' || name[0] == '+')) {
        tags.push_back(name[0] == '#' ? SORT_TAG_ID : NEWNULL_TAG_ID);
        name.erase(0, 1);
      }
      HostObject* child = Add(parent, name.c_str());
      // No value is set on a SortTag made here: '#' relies on the tag's default, which is to keep
      // the order.
      for (const int32_t t : tags) HostObjectMakeTag(child, t, nullptr);
      if (end == std::string::npos) return;
      start = end + 1;
    }
  }

  HostDocument* doc = nullptr;
};

// --- one child list --------------------------------------------------------------------------------

struct ListCase {
  const char* what;
  const char* children;
  int32_t parentKeepOrder;   // -1: no SortTag on the parent, else its value
  bool onlyNewNulls;
  const char* sorted;
  // Expected both as the number of change events and as the number of entries the sorter holds
  // afterwards; 0 where the list is left alone.
  int32_t moved;
};

class SortChildrenCases : public SorterTest, public ::testing::WithParamInterface<ListCase> {};

// Sortable children go behind the others, which keep their relative order. For "+c,u2,+a,u1,+b"
// with onlyNewNulls, c, a and b qualify while u2 and u1 stay as they are, giving u2,u1,a,b,c with
// 3 moved. A lone sortable child, such as z in "#d,z,#c,#a", keeps its place instead of going to
// the end.
TEST_P(SortChildrenCases, SortableChildrenGoToTheEndInNameOrder) {
  const ListCase& c = GetParam();
  HostObject* parent = Add(nullptr, "P");
  AddChildren(parent, c.children);
  if (c.parentKeepOrder >= 0) {
    HostTag* tag = HostObjectMakeTag(parent, SORT_TAG_ID, nullptr);
    // Written for false as well as true, because a new SortTag starts out keeping the order. A tag
    // holding false must act as if the parent had none.
    HostContainerSetBool(HostNodeGetDataContainer(tag), SORTTAG_KEEP_ORDER, c.parentKeepOrder == 1);
  }
  // Building the list may raise change events of its own, so the count is taken here and the
  // difference is compared.
  const int32_t events = HostTestChangeEvents();
  ChildSorter sorter(doc, c.onlyNewNulls);
  EXPECT_EQ(sorter.SortChildren(parent), RESULT_OK);
  EXPECT_EQ(TreeText(parent), std::string("P{") + c.sorted + "}");
  EXPECT_EQ(HostTestChangeEvents() - events, c.moved);
  ASSERT_EQ(sorter.EntryCount(), c.moved);
  for (int32_t i = 0; i < sorter.EntryCount(); ++i) EXPECT_TRUE(sorter.Entries()[i].placed);
}

INSTANTIATE_TEST_SUITE_P(
    Sorter, SortChildrenCases,
    ::testing::Values(ListCase{"EmptyNameThenCharacterCodes", "b,A,a,", -1, false, ",A,a,b", 4},
                      ListCase{"NumbersAsText", "Wall 9,Wall 10", -1, false, "Wall 10,Wall 9", 2},
                      ListCase{"ManyEmptyNamesStayTogetherInFront", ",b,,a,,", -1, false, ",,,,a,b", 6},
                      ListCase{"OneSortableAmongTaggedChildrenMovesNothing", "#d,z,#c,#a", -1, false, "d,z,c,a", 0},
                      ListCase{"TaggedChildStaysAhead", "c,#k,b,a", -1, false, "k,a,b,c", 3},
                      ListCase{"ParentThatKeepsOrder", "c,b,a", 1, false, "c,b,a", 0},
                      ListCase{"ParentTagSwitchedOff", "c,b,a", 0, false, "a,b,c", 3},
                      ListCase{"OnlyNewNullsLeavesUserObjectsAhead", "+c,u2,+a,u1,+b", -1, true, "u2,u1,a,b,c", 3}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.what); });

// --- a built import --------------------------------------------------------------------------------

TEST_F(SorterTest, ImportSortOrdersItsOwnNullsAndLeavesTheUsersAhead) {
  auto f = MakeMaterialStoryFixture();
  ASSERT_EQ(f->scene->result(), 0);
  ASSERT_EQ(BuildImportTree(*f), 0);
  // Zeta and Alpha carry no NewNullTag, so this sort must pass them over; they are added against
  // name order so that sorting them would show. They end up ahead of the built Nulls because those
  // are moved to the end.
  AppendObject(f->doc, f->root, HOST_OBJECT_NULL, "Zeta");
  AppendObject(f->doc, f->root, HOST_OBJECT_NULL, "Alpha");
  // The lights group keeps its order, as the light builder tags it.
  HostObject* lights = AppendObject(f->doc, f->root, HOST_OBJECT_NULL, "Lights");
  // The NewNullTag alone would make Lights sortable. Its SortTag then has two effects: Lights
  // itself is not moved, and its children L2 and L1, though tagged as new Nulls, stay in that
  // order.
  HostObjectMakeTag(lights, NEWNULL_TAG_ID, nullptr);
  HostContainerSetBool(HostNodeGetDataContainer(HostObjectMakeTag(lights, SORT_TAG_ID, nullptr)), SORTTAG_KEEP_ORDER,
                       true);
  for (const char* name : {"L2", "L1"}) HostObjectMakeTag(AppendObject(f->doc, lights, HOST_OBJECT_NULL, name), NEWNULL_TAG_ID, nullptr);

  ChildSorter sorter(f->doc, true);
  EXPECT_EQ(sorter.SortTree(f->root), RESULT_OK);
  // The entries are dropped before the tree is read, so the result must hold without them.
  sorter.Clear();
  EXPECT_EQ(TreeText(f->root),
            "Root{Zeta,Alpha,Lights{L2,L1},Brick{EG{EG :: Brick}},Glass{OG{OG :: Glass}},"
            "Wood{EG{EG :: Wood},OG{OG :: Wood}}}");
}

// --- failures leave the tree as it was -------------------------------------------------------------------

TEST_F(SorterTest, CountThatDoesNotMatchUnlinksNothing) {
  HostObject* parent = Add(nullptr, "P");
  AddChildren(parent, "c,#k,b,a");
  // Three children are sortable (c, b and a, since k is tagged), so 2 is one too few and 4 one too
  // many. Both passes use the same parent, so the second also depends on the first having left it
  // whole.
  for (const int32_t expected : {2, 4}) {
    SCOPED_TRACE(expected);
    ChildSorter sorter(doc, false);
    EXPECT_EQ(sorter.CollectSortEntries(expected, static_cast<HostObject*>(HostNodeGetFirstChild(parent))),
              RESULT_SORT_COUNT_MISMATCH);
    EXPECT_EQ(TreeText(parent), "P{c,k,b,a}");
    EXPECT_EQ(sorter.EntryCount(), 0);
  }
}

TEST_F(SorterTest, RefusedEntriesEndTheTreeSortBeforeAnythingMoves) {
  HostObject* root = Add(nullptr, "Root");
  AddChildren(Add(root, "B"), "y,x");
  Add(root, "A");
  ChildSorter sorter(doc, false);
  // Set once the tree and the sorter exist, so that the allocation that fails is one made by
  // SortTree. It fails once: the second call succeeds, which also shows that the same sorter can
  // be used again after an error.
  HostTestFailAllocationAt(1);
  EXPECT_EQ(sorter.SortTree(root), RESULT_OUT_OF_MEMORY);
  EXPECT_EQ(TreeText(root), "Root{B{y,x},A}");
  EXPECT_EQ(HostTestAllocationErrors(), 1);
  EXPECT_EQ(sorter.SortTree(root), RESULT_OK);
  EXPECT_EQ(TreeText(root), "Root{A,B{x,y}}");
}

TEST_F(SorterTest, SelectionSortSkipsTaggedObjectsAndRefusesMixedParents) {
  HostObject* p = Add(nullptr, "P");
  AddChildren(p, "c,s2,b,#s0,s1");
  HostObject* s2 = FindByPath(p, {"s2"});
  HostObject* s0 = FindByPath(p, {"s0"});
  HostObject* s1 = FindByPath(p, {"s1"});
  HostObject* other = Add(Add(nullptr, "Q"), "s3");

  ChildSorter sorter(doc, false);
  // A single object has no sibling to be ordered against, so the call succeeds without a move or
  // an undo entry.
  EXPECT_EQ(sorter.SortSelection({s2}, true), RESULT_OK);
  // The third object sits under Q and the others under P; the whole call is refused, not just the
  // odd one out.
  EXPECT_EQ(sorter.SortSelection({s2, s1, other}, true), RESULT_SORT_PARENTS_DIFFER);
  EXPECT_EQ(TreeText(p), "P{c,s2,b,s0,s1}");
  EXPECT_TRUE(doc->undo.empty());

  // The null is passed over and the tagged s0 keeps its place, so s1 and s2 move behind the rest.
  // The unselected c and b are not sorted between themselves.
  EXPECT_EQ(sorter.SortSelection({s2, nullptr, s0, s1}, true), RESULT_OK);
  EXPECT_EQ(TreeText(p), "P{c,b,s0,s1,s2}");
  // One entry for the shared parent covers the moves of both children.
  ASSERT_EQ(doc->undo.size(), 1u);
  EXPECT_EQ(doc->undo[0].type, HOST_UNDO_CHANGE);
  EXPECT_EQ(doc->undo[0].node, p);
}

// --- the Sorter command -----------------------------------------------------------------------------------

TEST_F(SorterTest, TwoTopLevelObjectsMoveInNameOrderToTheEndInOneUndoGroup) {
  Add(nullptr, "q");
  HostObject* zed = Add(nullptr, "Zed");
  Add(nullptr, "m");
  HostObject* alpha = Add(nullptr, "Alpha");
  // Filled out of order on two levels, so that the sort has to go below the direct children of Zed
  // as well.
  AddChildren(Add(zed, "g"), "2,1");
  AddChildren(zed, "c,b");
  Select(zed);
  Select(alpha);
  EXPECT_EQ(Sorter::QueryState(doc), HOST_CMD_ENABLED);
  const int32_t redraws = HostTestRedrawRequests();

  // One run both sorts the tree below each selected object and moves the selected objects among
  // their siblings. The unselected q and m keep their order in front.
  EXPECT_TRUE(Sorter().Run(doc));
  EXPECT_EQ(HostTestRedrawRequests(), redraws + 1);
  EXPECT_EQ(TopLevel(doc), "q,m,Alpha,Zed");
  EXPECT_EQ(TreeText(zed), "Zed{b,c,g{1,2}}");
  EXPECT_EQ(doc->undoGroups, 1);
  EXPECT_FALSE(doc->undoOpen);
  EXPECT_EQ(UndoCount(doc, HOST_UNDO_CHANGE), 2);   // the two objects; top-level objects have no parent
  EXPECT_EQ(HostGetBusyState(), 2);
  EXPECT_EQ(HostTestCoreMessages(), std::vector<int32_t>{SORTER_CORE_MESSAGE});
  EXPECT_EQ(doc->messages, std::vector<int32_t>{HOST_MSG_UPDATE});
  EXPECT_TRUE(HostTestMessages().empty());
}

TEST_F(SorterTest, MixedParentsAreSortedInsideAndWarnedAbout) {
  HostObject* p = Add(nullptr, "P");
  HostObject* s1 = Add(p, "s1");
  AddChildren(s1, "z,y");
  Add(p, "a");
  HostObject* s2 = Add(Add(nullptr, "Q"), "s2");
  AddChildren(s2, "d,c");
  Select(s1);
  Select(s2);

  EXPECT_TRUE(Sorter().Run(doc));
  // Differing parents cost just the step that orders the selected objects among their siblings: s1
  // stays ahead of a, while the children of s1 and s2 are still sorted.
  EXPECT_EQ(TreeText(p), "P{s1{y,z},a}");
  EXPECT_EQ(TreeText(s2), "s2{c,d}");
  ASSERT_EQ(HostTestMessages().size(), 1u);
  EXPECT_EQ(HostTestMessages()[0].text, "same parent");
  EXPECT_EQ(HostTestMessages()[0].style, HOST_MSG_WARNING);
  EXPECT_FALSE(doc->undoOpen);
}

TEST_F(SorterTest, FailedTreeSortIsShownAndTheOtherObjectsAreStillSorted) {
  HostObject* a = Add(nullptr, "A");
  AddChildren(a, "c,b");
  HostObject* b = Add(nullptr, "B");
  AddChildren(b, "z,y");
  Select(a);
  Select(b);
  // The first allocation after this point falls in the tree sort of A, so A keeps c,b; the failure
  // is then used up and B sorts normally.
  HostTestFailAllocationAt(1);

  EXPECT_TRUE(Sorter().Run(doc));
  EXPECT_EQ(TreeText(a), "A{c,b}");
  EXPECT_EQ(TreeText(b), "B{y,z}");
  EXPECT_EQ(TopLevel(doc), "A,B");
  ASSERT_EQ(HostTestMessages().size(), 1u);
  EXPECT_EQ(HostTestMessages()[0].text, "out of memory");
  EXPECT_EQ(HostTestMessages()[0].style, HOST_MSG_ERROR);
  // The undo group has to be closed on the error path too.
  EXPECT_EQ(doc->undoGroups, 1);
  EXPECT_FALSE(doc->undoOpen);
}

TEST_F(SorterTest, NoDocumentOrNoSelectionDoesNothing) {
  // The two idle cases report differently: without a document Run returns false, while a document
  // with nothing selected gives true but opens no undo group and sends no core message.
  EXPECT_FALSE(Sorter().Run(nullptr));
  EXPECT_EQ(Sorter::QueryState(nullptr), 0);
  AddChildren(Add(nullptr, "P"), "b,a");
  EXPECT_EQ(Sorter::QueryState(doc), 0);
  EXPECT_TRUE(Sorter().Run(doc));
  EXPECT_EQ(TreeText(HostDocumentGetFirstObject(doc)), "P{b,a}");
  EXPECT_EQ(doc->undoGroups, 0);
  EXPECT_TRUE(HostTestCoreMessages().empty());
}

}  // namespace
