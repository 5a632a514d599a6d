/*
 * Check how the host's containers, values, gradients, splines, preferences, nodes, undo lists and
 * custom gadgets keep their data. Several tests store something, change the original or the copy
 * and look whether the other side follows, since stored data is copied deeply. Container order and
 * lookup are checked by hand on a few entries, then at length against EntryList, a plain list that
 * takes the same pseudo-random operations and says what the container should hold. The preferences
 * are shared by the process, so their test resets the host around itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "host/HostData.h"
#include "host/HostDialog.h"
#include "host/HostTest.h"

namespace {

HostString U(const char* utf8) { return HostStringFromCString(utf8, HOST_ENC_UTF8); }

std::vector<int32_t> Ids(const HostContainer& c) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < c.Count(); ++i) ids.push_back(c.IdAt(i));
  return ids;
}

// Setting a known id keeps its place, while removing it and setting it again puts it at the end:
// 30, 10, 20 becomes 30, 20, 10. A place outside the entries gives the id -1 or a Nil value.
TEST(HostContainer, KeepsInsertionOrderAndReplacesInPlace) {
  HostContainer c(7);
  HostContainerSetInt(&c, 30, 1);
  HostContainerSetFloat(&c, 10, 2.5);
  HostContainerSetString(&c, 20, U("x"));
  HostContainerSetInt(&c, 30, 3);   // replaced where it stands
  EXPECT_EQ(Ids(c), (std::vector<int32_t>{30, 10, 20}));
  EXPECT_EQ(HostContainerGetInt(&c, 30, 0), 3);
  EXPECT_TRUE(HostContainerRemove(&c, 10));
  EXPECT_FALSE(HostContainerRemove(&c, 10));
  HostContainerSetBool(&c, 10, true);
  EXPECT_EQ(Ids(c), (std::vector<int32_t>{30, 20, 10}));
  EXPECT_EQ(HostContainerGetIdAt(&c, 3), -1);
  EXPECT_EQ(HostContainerGetIdAt(&c, -1), -1);
  EXPECT_EQ(c.ValueAt(5).Type(), HostValueType::Nil);
  HostContainerInit(&c, 9);
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.Id(), 9);
}

TEST(HostContainer, TypedGettersFallBackToDefault) {
  HostContainer c;
  HostContainerSetFloat(&c, 1, 2.5);
  HostContainerSetBool(&c, 2, true);
  HostContainerSetString(&c, 3, U("s"));
  HostContainerSetInt64(&c, 4, int64_t{1} << 40);
  HostContainerSetPath(&c, 5, HostPath::Native("tex"));
  HostContainerSetVector(&c, 6, HostVector{1, 2, 3});
  int marker = 0;
  HostContainerSetPointer(&c, 7, &marker);

  EXPECT_EQ(HostContainerGetInt(&c, 1, -1), -1);       // a float is no int
  EXPECT_EQ(HostContainerGetFloat(&c, 2, -1.0), -1.0);  // nor is a bool a float
  EXPECT_EQ(HostContainerGetInt(&c, 2, -1), 1);         // bools read as integers
  EXPECT_EQ(HostContainerGetFloat(&c, 1, 0), 2.5);
  EXPECT_EQ(HostContainerGetInt64(&c, 4, 0), int64_t{1} << 40);
  EXPECT_EQ(HostContainerGetInt(&c, 4, 0), INT32_MAX);   // clamped, not wrapped
  EXPECT_EQ(HostContainerGetString(&c, 1, U("d")).Utf8(), "d");
  EXPECT_EQ(HostContainerGetString(&c, 3, U("d")).Utf8(), "s");
  EXPECT_EQ(HostContainerGetPath(&c, 5).text, "tex");
  EXPECT_EQ(HostContainerGetPath(&c, 3).text, "");
  EXPECT_EQ(HostContainerGetVector(&c, 6).z, 3);
  EXPECT_EQ(HostContainerGetPointer(&c, 7), &marker);
  EXPECT_EQ(HostContainerGetPointer(&c, 99), nullptr);
  EXPECT_EQ(HostContainerGetBool(nullptr, 1, true), true);
  EXPECT_EQ(HostContainerGetContainerRef(&c, 1), nullptr);
}

// A value's own getters convert between number types, unlike the container getters above, which
// give the default for a float read as an int. What does not fit is clamped, NaN becomes 0, and a
// number asked for a string or a container gives null.
TEST(HostValue, ConvertingGettersNeverOverflow) {
  HostValue v;
  v.SetFloat(1e300);
  EXPECT_EQ(v.GetInt(), INT32_MAX);
  EXPECT_EQ(v.GetInt64(), INT64_MAX);
  v.SetFloat(std::nan(""));
  EXPECT_EQ(v.GetInt(), 0);
  v.SetInt(-3);
  EXPECT_EQ(v.GetFloat(), -3.0);
  EXPECT_TRUE(v.GetBool());
  EXPECT_TRUE(v.GetString().IsNull());
  EXPECT_EQ(v.GetContainer(), nullptr);
}

TEST(HostContainer, CopiesAreDeep) {
  HostContainer inner(5);
  HostContainerSetInt(&inner, 1, 1);
  HostContainer outer;
  HostContainerSetContainer(&outer, 100, &inner);
  HostContainerSetInt(&inner, 1, 2);   // the stored copy does not follow
  EXPECT_EQ(HostContainerGetInt(HostContainerGetContainerRef(&outer, 100), 1, 0), 1);

  HostContainer copy;
  HostContainerCopyInto(&outer, &copy);
  EXPECT_TRUE(copy == outer);
  HostContainerSetInt(HostContainerGetWritableContainer(&copy, 100), 1, 9);
  EXPECT_EQ(HostContainerGetInt(HostContainerGetContainerRef(&outer, 100), 1, 0), 1);
  EXPECT_FALSE(copy == outer);

  // Storing a sub-container back under its own id, as preset saving does.
  HostContainer* sub = HostContainerGetWritableContainer(&outer, 100);
  HostContainerSetInt(sub, 2, 22);
  // sub points into the entry that is being replaced, so its content has to be copied before the
  // old value goes. The checks fetch the container anew by its id, and its own id 5 has to survive
  // as well.
  HostContainerSetContainer(&outer, 100, sub);
  EXPECT_EQ(HostContainerGetInt(HostContainerGetContainerRef(&outer, 100), 2, 0), 22);
  EXPECT_EQ(HostContainerGetContainerRef(&outer, 100)->Id(), 5);
}

TEST(HostContainer, EqualityIgnoresOrderButNotValues) {
  HostContainer a, b;
  HostContainerSetInt(&a, 1, 1);
  HostContainerSetString(&a, 2, U("x"));
  HostContainerSetString(&b, 2, U("x"));
  HostContainerSetInt(&b, 1, 1);
  EXPECT_TRUE(a == b);
  HostContainerSetInt64(&b, 1, 1);   // same number, other type
  EXPECT_FALSE(a == b);
}

TEST(HostContainer, SetParameterReachesSubContainers) {
  HostContainer c;
  HostValue v;
  v.SetInt(4);
  // A path names an id for each level, with 0 for the levels not used: {20, 1, 0} is entry 1 in
  // the container under 20. Sub-containers are not made on the way, so that path fails until one
  // is stored.
  EXPECT_TRUE(HostContainerSetParameter(&c, {10, 0, 0}, &v));
  EXPECT_FALSE(HostContainerSetParameter(&c, {20, 1, 0}, &v));   // no container under 20
  HostContainer sub;
  HostContainerSetContainer(&c, 20, &sub);
  EXPECT_TRUE(HostContainerSetParameter(&c, {20, 1, 0}, &v));
  EXPECT_EQ(HostContainerGetInt(HostContainerGetContainerRef(&c, 20), 1, 0), 4);
  EXPECT_FALSE(HostContainerSetParameter(&c, {10, 0, 0}, nullptr));
}

// A plain list of entries, as a container keeps them: lookups find an id's first entry.
class EntryList {
 public:
  const int32_t* Find(int32_t id) const {
    for (const auto& [key, value] : entries)
      if (key == id) return &value;
    return nullptr;
  }
  void Set(int32_t id, int32_t v) {
    for (auto& [key, value] : entries)
      if (key == id) return void(value = v);
    entries.emplace_back(id, v);
  }
  // Takes out the first entry with the id, so that a later one with the same id is found from then
  // on. It returns right after erase, which invalidates the iterator.
  bool Remove(int32_t id) {
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->first == id) return entries.erase(it), true;
    return false;
  }
  // Does not look for the id, so it can make repeats. Places outside the list are clamped: -2
  // inserts at the front, size + 2 at the end.
  void InsertAt(int32_t index, int32_t id, int32_t v) {
    const auto at = std::clamp(index, 0, static_cast<int32_t>(entries.size()));
    entries.insert(entries.begin() + at, {id, v});
  }
  std::vector<std::pair<int32_t, int32_t>> entries;
};

// The container holds what the list holds, in its order, and finds what it finds.
void ExpectHolds(const HostContainer& c, const EntryList& list, int32_t idsFrom, int32_t idsTo) {
  // The count comes first and is fatal, so the loop below cannot run past the end of the list.
  ASSERT_EQ(c.Count(), static_cast<int32_t>(list.entries.size()));
  for (int32_t i = 0; i < c.Count(); ++i) {
    ASSERT_EQ(c.IdAt(i), list.entries[static_cast<size_t>(i)].first) << "at " << i;
    ASSERT_EQ(c.ValueAt(i).GetInt(), list.entries[static_cast<size_t>(i)].second) << "at " << i;
  }
  // Each id's first entry, found in one pass: a scan of the list per id made the test
  // cost its ids times its entries at every step.
  std::vector<const int32_t*> first(static_cast<size_t>(idsTo - idsFrom + 1), nullptr);
  // Going backwards lets earlier entries overwrite later ones, which leaves the first entry of
  // each id. Ids outside the range are skipped and left to the caller.
  for (auto entry = list.entries.rbegin(); entry != list.entries.rend(); ++entry)
    if (entry->first >= idsFrom && entry->first <= idsTo)
      first[static_cast<size_t>(entry->first - idsFrom)] = &entry->second;
  for (int32_t id = idsFrom; id <= idsTo; ++id) {
    const int32_t* expected = first[static_cast<size_t>(id - idsFrom)];
    ASSERT_EQ(HostContainerHas(&c, id), expected != nullptr) << "id " << id;
    if (expected) {
      ASSERT_EQ(HostContainerGetInt(&c, id, -1), *expected) << "id " << id;
    }
  }
}

// Containers large enough to look their ids up by an index, against a plain list: a
// fixed mix of sets (new ids go to the end, known ones are replaced where they stand),
// removals, insertions by place that repeat ids (a lookup finds the first, and after
// its removal the next), copies and moves, clearing, growing past the size where the
// index is made and shrinking below it again. Ids span the whole int32 range at its ends.
TEST(HostContainer, LargeContainersFindTheirIdsAndKeepTheirOrder) {
  HostContainer c(3);
  EntryList list;
  uint32_t seed = 12345;
  // A fixed seed gives the same run each time. The unsigned product wraps modulo 2^32, and the
  // shift drops the low bits, which repeat soonest in such generators.
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  // Ids from a small range, so that they repeat, and the extremes.
  const auto pickId = [&] {
    // 0 and 1 give the extremes, and 2 to 409 give -198 to 209. The checks ask for -201 to 210, so
    // a few ids that are not stored at any step are looked up too.
    const uint32_t r = next() % 410;
    return r == 0 ? INT32_MIN : r == 1 ? INT32_MAX : static_cast<int32_t>(r) - 200;
  };
  for (int32_t step = 0; step < 4000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int32_t id = pickId();
    // Picks the action: a set below the limit chosen next, then removals up to 91, insertions from
    // 92 to 96 and copies from 97 to 99. Before step 1500 that makes 80 sets to 12 removals in a
    // hundred, and from there to step 2300 it is 5 to 87.
    const uint32_t op = next() % 100;
    // Growing, then shrinking to a few entries, then both; emptied once on the way.
    const uint32_t sets = step < 1500 ? 80 : step < 2300 ? 5 : 55;
    if (step == 3300) {
      HostContainerInit(&c, 3);
      list.entries.clear();
    } else if (op < sets) {
      HostContainerSetInt(&c, id, step);
      list.Set(id, step);
    } else if (op < 92) {
      // Mostly an id it holds, else any.
      const bool held = !list.entries.empty() && next() % 4 != 0;
      const int32_t gone = held ? list.entries[next() % list.entries.size()].first : id;
      EXPECT_EQ(HostContainerRemove(&c, gone), list.Remove(gone));
    } else if (op < 97) {
      // Runs from -2 to size + 2, so places outside either end are tried as well.
      const auto index = static_cast<int32_t>(next() % (list.entries.size() + 5)) - 2;
      HostValue v;
      v.SetInt(step);
      c.InsertAt(index, id, v);
      list.InsertAt(index, id, step);
    } else {
      // The copy is changed and c is checked against the list as it was; after that the changed
      // copy comes back by move and assignment, and the list follows. Lookups in c then rest on
      // what those operations carried along.
      HostContainer copy(c);
      HostContainerSetInt(&copy, id, -step);  // the copy is a container of its own
      ASSERT_NO_FATAL_FAILURE(ExpectHolds(c, list, -201, 210));
      HostContainer moved(std::move(copy));
      c = moved;
      list.Set(id, -step);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectHolds(c, list, -201, 210));
    // The extremes lie outside the range checked above; a slot for each id between them would take
    // 2^32 pointers.
    ASSERT_EQ(HostContainerGetInt(&c, INT32_MIN, -1), list.Find(INT32_MIN) ? *list.Find(INT32_MIN) : -1);
    ASSERT_EQ(HostContainerGetInt(&c, INT32_MAX, -1), list.Find(INT32_MAX) ? *list.Find(INT32_MAX) : -1);
  }
}

HostGradient MakeGradient() {
  // Two knots, one data entry and an alpha gradient with a knot of its own, so that a shallow or
  // partial copy shows at some level.
  HostGradient g;
  HostGradientKnot k;
  k.position = 0.25;
  EXPECT_EQ(HostGradientInsertKnot(&g, k), 0);
  k.position = 0.75;
  k.colour = {0, 0.5, 1};
  EXPECT_EQ(HostGradientInsertKnot(&g, k), 1);
  HostValue interpolation;
  interpolation.SetInt(3);
  EXPECT_TRUE(HostGradientSetData(&g, 1000, &interpolation));
  HostGradientInsertKnot(HostGradientGetAlpha(&g), HostGradientKnot{});
  return g;
}

TEST(HostCustomData, GradientValuesHoldDeepCopies) {
  HostGradient g = MakeGradient();
  EXPECT_EQ(g.knots[1].index, 0);   // knots are kept as given
  HostGradient* alpha = HostGradientGetAlpha(&g);
  EXPECT_EQ(HostGradientGetAlpha(&g), alpha);   // made once

  HostValue v;
  // The value keeps a copy of its own, alpha gradient included; held points at that copy and not
  // at g.
  HostValueSetCustomData(&v, HOST_CUSTOMDATA_GRADIENT, &g);
  const auto* held = static_cast<const HostGradient*>(HostValueGetCustomData(&v, HOST_CUSTOMDATA_GRADIENT));
  ASSERT_NE(held, nullptr);
  EXPECT_NE(held, &g);
  EXPECT_TRUE(held->Equals(g));
  ASSERT_NE(held->alpha, nullptr);
  EXPECT_NE(held->alpha.get(), alpha);
  EXPECT_EQ(HostValueGetCustomData(&v, HOST_CUSTOMDATA_SPLINE), nullptr);

  HostValue copy(v);
  EXPECT_TRUE(HostValueEquals(&copy, &v));
  alpha->knots[0].bias = 0.9;   // the original changes, the copies do not
  EXPECT_FALSE(held->Equals(g));
  static_cast<HostGradient*>(copy.GetCustomDataWritable())->knots[0].position = 0.5;
  EXPECT_FALSE(HostValueEquals(&copy, &v));

  // A gradient offered as a spline is not stored, and the old content goes as well, so held is not
  // used after this line.
  HostValueSetCustomData(&v, HOST_CUSTOMDATA_SPLINE, &g);   // the type must match
  EXPECT_EQ(v.Type(), HostValueType::Nil);
}

TEST(HostCustomData, SplineMakeLinearLaysKnotsOnTheDiagonal) {
  HostSpline s;
  s.rangeMin = -1.0;
  s.rangeMax = 3.0;
  // Five knots over -1 to 3 lie (3 + 1) / (5 - 1) = 1 apart, so knot i is at -1 + i.
  ASSERT_TRUE(HostSplineMakeLinear(&s, 5));
  ASSERT_EQ(s.knots.size(), 5u);
  for (int32_t i = 0; i < 5; ++i) {
    const HostSplineKnot* k = HostSplineGetKnot(&s, i);
    ASSERT_NE(k, nullptr);
    EXPECT_DOUBLE_EQ(k->position.x, -1.0 + i);
    EXPECT_EQ(k->position.x, k->position.y);
    EXPECT_EQ(k->tangentLeft.x, 0.0);
    EXPECT_EQ(k->interpolation, HOST_SPLINE_INTERP_LINEAR);
  }
  EXPECT_EQ(HostSplineGetKnot(&s, 5), nullptr);
  EXPECT_EQ(HostSplineGetKnot(&s, -1), nullptr);
  // One knot leaves no gap to divide the range by; it goes to rangeMin. A count of 0 is refused
  // and leaves that knot in place.
  ASSERT_TRUE(HostSplineMakeLinear(&s, 1));
  EXPECT_EQ(s.knots[0].position.x, -1.0);
  EXPECT_FALSE(HostSplineMakeLinear(&s, 0));
  EXPECT_EQ(s.knots.size(), 1u);

  std::unique_ptr<HostCustomData> clone = s.Clone();
  EXPECT_TRUE(clone->Equals(s));
  s.knots[0].tangentRight.x = 1;
  EXPECT_FALSE(clone->Equals(s));
  EXPECT_FALSE(clone->Equals(HostGradient()));
}

TEST(HostPrefs, StoredAsCopies) {
  HostTestReset();
  EXPECT_EQ(HostGetPluginPrefs(1027288), nullptr);
  HostContainer prefs;
  HostContainerSetInt(&prefs, 1006, 1);
  HostSetPluginPrefs(1027288, &prefs);
  HostContainerSetInt(&prefs, 1006, 2);   // the host keeps what was stored
  // This is the host's own container and not a copy, so the write below changes the stored
  // preferences.
  HostContainer* held = HostGetPluginPrefs(1027288);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(HostContainerGetInt(held, 1006, 0), 1);
  // Edits through the host's container stay, and storing it onto itself is safe.
  HostContainerSetInt(held, 1008, 1010);
  HostSetPluginPrefs(1027288, held);
  EXPECT_EQ(HostContainerGetInt(HostGetPluginPrefs(1027288), 1008, 0), 1010);
  EXPECT_EQ(HostGetPluginPrefs(1027287), nullptr);
  HostSetPluginPrefs(1027288, nullptr);
  EXPECT_EQ(HostGetPluginPrefs(1027288), nullptr);
  HostTestReset();
}

TEST(HostNode, ParametersLiveInTheDataContainer) {
  HostNode* node = HostNodeAlloc(5140);
  HostValue v;
  v.SetString(U("Roof"));
  EXPECT_TRUE(HostNodeSetParameter(node, {900, 0, 0}, &v, 0));
  EXPECT_EQ(HostContainerGetString(HostNodeGetDataContainer(node), 900, HostString()).Utf8(), "Roof");
  HostValue out;
  EXPECT_TRUE(HostNodeGetParameter(node, {900, 0, 0}, &out, 0));
  EXPECT_TRUE(out.Equals(v));
  // A failed read clears out, which still held Roof from the read before.
  EXPECT_FALSE(HostNodeGetParameter(node, {901, 0, 0}, &out, 0));
  EXPECT_EQ(out.Type(), HostValueType::Nil);
  EXPECT_FALSE(HostNodeSetParameter(nullptr, {900, 0, 0}, &v, 0));
  HostNodeFree(node);
}

TEST(HostDocument, UndoEntriesRecordTheirGroup) {
  HostDocument* doc = HostDocumentAlloc();
  // The document keeps pointers to the nodes, as the comparison below shows, so they have to live
  // until it is freed.
  HostNode a(5100), b(5100);
  // No group is open yet, so this entry gets group -1. The outer start opens group 0, the nested
  // one stays in it, and the first end closes just the inner level. The start after that opens
  // group 1, which makes two groups.
  EXPECT_TRUE(HostDocumentAddUndo(doc, HOST_UNDO_CHANGE, &a, 0));
  EXPECT_TRUE(HostDocumentStartUndo(doc));
  EXPECT_TRUE(HostDocumentAddUndo(doc, HOST_UNDO_NEW, &a, 0));
  EXPECT_TRUE(HostDocumentStartUndo(doc));   // nested: same group
  EXPECT_TRUE(HostDocumentAddUndo(doc, HOST_UNDO_DELETE, &b, 0));
  EXPECT_TRUE(HostDocumentEndUndo(doc));
  EXPECT_TRUE(doc->undoOpen);
  EXPECT_TRUE(HostDocumentEndUndo(doc));
  EXPECT_FALSE(HostDocumentEndUndo(doc));
  EXPECT_TRUE(HostDocumentStartUndo(doc));
  EXPECT_TRUE(HostDocumentAddUndo(doc, HOST_UNDO_CHANGE, &b, 0));
  EXPECT_TRUE(HostDocumentEndUndo(doc));
  // Refused and not recorded: the list below has four entries.
  EXPECT_FALSE(HostDocumentAddUndo(doc, HOST_UNDO_CHANGE, nullptr, 0));

  const std::vector<std::tuple<int32_t, HostNode*, int32_t>> expected = {
      {HOST_UNDO_CHANGE, &a, -1}, {HOST_UNDO_NEW, &a, 0}, {HOST_UNDO_DELETE, &b, 0}, {HOST_UNDO_CHANGE, &b, 1}};
  ASSERT_EQ(doc->undo.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(doc->undo[i].type, std::get<0>(expected[i]));
    EXPECT_EQ(doc->undo[i].node, std::get<1>(expected[i]));
    EXPECT_EQ(doc->undo[i].group, std::get<2>(expected[i]));
  }
  EXPECT_EQ(doc->undoGroups, 2);
  HostFreeDocument(doc);
}

TEST(HostDialog, HyperlinkReachesItsGadgetOnly) {
  HostDialog* dialog = HostDialogAlloc();
  HostCustomGui* link = HostDialogAddCustomGui(dialog, 100, HOST_CUSTOMGUI_HYPERLINK);
  // A gadget of another type under its own id. The lookup matches both id and type, so 101 is not
  // found as a hyperlink, and 102 does not exist.
  HostDialogAddCustomGui(dialog, 101, 12345);
  EXPECT_EQ(HostDialogFindCustomGui(dialog, 100, HOST_CUSTOMGUI_HYPERLINK), link);
  EXPECT_EQ(HostDialogFindCustomGui(dialog, 101, HOST_CUSTOMGUI_HYPERLINK), nullptr);
  EXPECT_EQ(HostDialogFindCustomGui(dialog, 102, HOST_CUSTOMGUI_HYPERLINK), nullptr);
  HostHyperlinkSetLink(link, U("https://example.invalid/manual"), U("Manual"));
  EXPECT_EQ(link->link.Utf8(), "https://example.invalid/manual");
  EXPECT_EQ(link->text.Utf8(), "Manual");
  HostDialogFree(dialog);
}

}  // namespace
