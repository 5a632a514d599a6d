// The object and instance chooser over the groups of a loaded scene: rows and their
// states, clicks on cells and headers, the column menus, OK and Cancel, and what a
// failing layout or node allocation does. User actions are scripts played by the host.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BuildFixture.h"
#include "LoaderFixture.h"
#include "SceneWriter.h"
#include "TestPaths.h"
#include "VEXAL_import_c4d_DialogBase.h"
#include "VEXAL_import_c4d_DlgInstance.h"
#include "VEXAL_import_c4d_Memory.h"
#include "host/HostCore.h"
#include "host/HostDialog.h"
#include "host/HostTest.h"

namespace {

using scenewriter::Element;
using scenewriter::Scene;

Element Placed(const char* name, int32_t cls) {
  Element e;
  e.cls = cls;
  e.placed = true;
  e.objectName = name;
  e.refSize = {1, 1, 1};
  e.placedSize = {1, 1, 1};
  return e;
}

// Groups in order of their first element: Window (2 elements, class 0), Door (1, class
// 1), Chair (1, class 6), Lamp (3, class 2); one unplaced element between them.
Scene GroupScene() {
  Scene s;
  s.shaders = {{"M0"}};
  for (int32_t c = 0; c < 7; ++c) s.classes.push_back({0, "C" + std::to_string(c)});
  s.stories = {{0, "S0"}};
  s.layers = {{"L0"}};
  s.elements = {Placed("Window", 0), Placed("Door", 1), Element{}, Placed("Window", 0),
                Placed("Chair", 6),  Placed("Lamp", 2), Placed("Lamp", 2), Placed("Lamp", 2)};
  s.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int32_t e = 0; e < static_cast<int32_t>(s.elements.size()); ++e) s.polygons.push_back({0, e, {0, 1, 2}, {}});
  return s;
}

struct States {
  int32_t object, instance, update;
  bool operator==(const States&) const = default;
};
std::ostream& operator<<(std::ostream& os, const States& s) {
  return os << "{" << s.object << ", " << s.instance << ", " << s.update << "}";
}

int32_t Get(HostNode* node, int32_t id) {
  HostValue v;
  HostNodeGetParameter(node, HostDescriptorId{id, 0, 0}, &v, 0);
  return v.GetInt();
}
void Set(HostNode* node, int32_t id, int32_t value) {
  HostValue v;
  v.SetInt(value);
  HostNodeSetParameter(node, HostDescriptorId{id, 0, 0}, &v, 0);
}
States StatesOf(HostNode* node) {
  return {Get(node, CHOOSER_PARAM_OBJECT), Get(node, CHOOSER_PARAM_INSTANCE), Get(node, CHOOSER_PARAM_UPDATE)};
}
void SetStates(HostNode* node, const States& s) {
  Set(node, CHOOSER_PARAM_OBJECT, s.object);
  Set(node, CHOOSER_PARAM_INSTANCE, s.instance);
  Set(node, CHOOSER_PARAM_UPDATE, s.update);
}
bool Selected(HostNode* node) { return HostNodeTestBit(node, HOST_BIT_TREE_SELECTED); }

class ChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTestReset();
    HostTestClearDialogScript();
    HostTestSetConsoleEcho(false);
    ASSERT_TRUE(HostLoadPluginResources(HostPath::Native(test_paths::PluginDir())));
    EnsurePluginTags();   // the update column shows the UpdateTag's icon
    scene = LoadScene(GroupScene());
    ASSERT_EQ(scene->result(), 0);
    context.scene = scene->loader.get();
    context.options = scene->options.get();
    memory = std::make_unique<Memory>(&context);
    ASSERT_EQ(memory->CollectObjectGroups(), 0);
    ASSERT_EQ(memory->ObjectGroups().size(), 4u);
    dialog = std::make_unique<DlgInstance>(memory.get());
  }
  void TearDown() override {
    dialog.reset();
    memory.reset();
    scene.reset();
    HostTestClearDialogScript();
  }

  const ObjectGroup& Group(int32_t g) const { return memory->ObjectGroups()[g]; }

  // Plays the steps on the chooser and closes it as `close` says; the open's result.
  bool Run(const std::string& steps, const char* close = "ok") {
    const std::string script = R"({"dialogs": [{"id": 20000, "close": ")" + std::string(close) +
                               R"(", "steps": [)" + steps + "]}]}";
    EXPECT_TRUE(HostTestSetDialogScript(script.c_str())) << script;
    return HostDialogOpen(dialog.get(), -1, -1, 0, 0, 0, 0);
  }
  // Lays the rows out without opening, so tests can set states the user cannot reach
  // in one step and call the tree's callbacks directly.
  void Build() {
    ASSERT_TRUE(dialog->BuildLayout());
    ASSERT_TRUE(dialog->FillValues());
  }

  std::vector<HostNode*> Nodes() const {
    std::vector<HostNode*> nodes;
    for (HostNode* n = HostNodeGetFirstChild(dialog->RootNode()); n; n = HostNodeGetNext(n)) nodes.push_back(n);
    return nodes;
  }
  HostNode* Node(const char* name) const {
    for (HostNode* n : Nodes()) {
      HostValue v;
      HostNodeGetParameter(n, HostDescriptorId{CHOOSER_PARAM_NAME, 0, 0}, &v, 0);
      if (v.GetString().Utf8() == name) return n;
    }
    return nullptr;
  }
  InstanceTreeItem* Row(const char* name) const {
    for (InstanceTreeItem* r = dialog->RootItem().children.first; r; r = r->next)
      if (r->name.Utf8() == name) return r;
    return nullptr;
  }
  // The rows as the tree view showed them at its last refresh.
  std::vector<std::string> Shown() const {
    std::vector<std::string> names;
    for (const HostTreeRow& r : dialog->TreeView()->rows) names.push_back(r.name.Utf8());
    return names;
  }
  void Click(const char* row, int32_t column) {
    const auto& f = InstanceTreeFunctions::Table();
    EXPECT_TRUE(f.CellClick(const_cast<InstanceTreeItem*>(&dialog->RootItem()), nullptr, Row(row), column,
                            HostTreeMouse{}, false));
  }

  std::unique_ptr<LoadedScene> scene;
  BuildContext context;   // no attrib: nothing is looked up in a document
  std::unique_ptr<Memory> memory;
  std::unique_ptr<DlgInstance> dialog;
};

TEST_F(ChooserTest, RowsShowEveryGroupWithItsStatesAndTheDialogKeepsTheHostBusy) {
  // As an update import would preselect them: Door as objects, Chair as instances with
  // its protection, Lamp protected with instances off.
  memory->ChooseGroup(1, {.object = true});
  memory->ChooseGroup(2, {.instance = true, .update = true});
  memory->ChooseGroup(3, {.update = true});
  EXPECT_EQ(HostGetBusyState(), 2);
  Build();

  EXPECT_EQ(Shown(), (std::vector<std::string>{"Window", "Door", "Chair", "Lamp"}));
  HostNode* root = dialog->RootNode();
  EXPECT_EQ(Get(root, CHOOSER_PARAM_ROOT), 1);
  EXPECT_EQ(StatesOf(root), (States{8, 8, 8}));
  EXPECT_EQ(Get(root, CHOOSER_PARAM_COUNT), 4);
  const std::vector<HostNode*> nodes = Nodes();
  ASSERT_EQ(nodes.size(), 4u);
  const States expected[] = {{1, 1, 0}, {3, 1, 0}, {1, 3, 3}, {1, 1, 2}};
  const int32_t counts[] = {2, 1, 1, 3};
  const int32_t classes[] = {0, 1, 6, 2};
  for (int32_t g = 0; g < 4; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(Get(nodes[g], CHOOSER_PARAM_ROOT), 0);
    EXPECT_EQ(Get(nodes[g], CHOOSER_PARAM_GROUP), g);
    EXPECT_EQ(StatesOf(nodes[g]), expected[g]);
    EXPECT_EQ(Get(nodes[g], CHOOSER_PARAM_COUNT), counts[g]);
    EXPECT_EQ(Get(nodes[g], CHOOSER_PARAM_TYPE), classes[g]);
  }

  HostTreeView* view = dialog->TreeView();
  ASSERT_EQ(view->columns, 6);
  const int32_t columns[] = {CHOOSER_COLUMN_OBJECT, CHOOSER_COLUMN_INSTANCE, CHOOSER_COLUMN_UPDATE,
                             CHOOSER_COLUMN_NAME,   CHOOSER_COLUMN_TYPE,     CHOOSER_COLUMN_COUNT};
  const int32_t widths[] = {20, 20, 20, 170, 20, 50};
  for (int32_t c = 0; c < 6; ++c) {
    EXPECT_EQ(view->layout.IdAt(c), columns[c]);
    EXPECT_EQ(view->widths[columns[c]], widths[c]);
  }
  EXPECT_EQ(view->layout.ValueAt(3).GetInt(), HOST_COLUMN_TREE);

  // The warning picture is loaded from the plug-in's res folder and bound to its gadget.
  HostGadget* warning = HostDialogFindGadget(dialog.get(), IDC_INSTANCE_WARNING);
  ASSERT_TRUE(warning && warning->userArea);
  const auto* area = dynamic_cast<ImageArea*>(warning->userArea);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(HostBitmapGetWidth(area->bitmap), 32);
  EXPECT_EQ(warning->userArea->attachFlags, 4);

  dialog.reset();
  EXPECT_EQ(HostGetBusyState(), 3);
}

TEST_F(ChooserTest, OkWritesEveryRowBackAndCountsTheChosenGroups) {
  memory->ChooseGroup(3, {.update = true});   // protected, but with instances off: stored as not protected
  memory->SetInstanceGroupCount(1);
  EXPECT_TRUE(Run(R"({"tree": 20002, "click": {"row": "Door", "column": "cobj"}},
                     {"tree": 20002, "click": {"row": "Chair", "column": "cins"}},
                     {"tree": 20002, "click": {"row": "Chair", "column": "cupd"}})"));
  EXPECT_TRUE(HostTestDialogScriptReport().empty());
  const bool object[] = {false, true, false, false};
  const bool instance[] = {false, false, true, false};
  const bool update[] = {false, false, true, false};
  for (int32_t g = 0; g < 4; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(Group(g).object, object[g]);
    EXPECT_EQ(Group(g).instance, instance[g]);
    EXPECT_EQ(Group(g).update, update[g]);
  }
  // Counted on top of what the tables held.
  EXPECT_EQ(memory->InstanceGroupCount(), 3);
}

TEST_F(ChooserTest, CancelLeavesEveryGroupAsItWas) {
  memory->ChooseGroup(2, {.instance = true, .update = true});
  for (const char* close : {"cancel", "window"}) {
    SCOPED_TRACE(close);
    EXPECT_FALSE(Run(R"({"tree": 20002, "click": {"row": "Window", "column": "cobj"}},
                        {"tree": 20002, "click": {"row": "Chair", "column": "cobj"}},
                        {"menu": 20004, "entry": 1})",
                     close));
    EXPECT_FALSE(Group(0).object);
    EXPECT_TRUE(Group(2).instance && Group(2).update && !Group(2).object);
    EXPECT_FALSE(Group(3).instance);
    EXPECT_EQ(memory->InstanceGroupCount(), 0);
  }
}

TEST_F(ChooserTest, OkWithNothingChosenCountsNoGroup) {
  EXPECT_TRUE(Run(""));
  for (int32_t g = 0; g < 4; ++g) EXPECT_FALSE(Group(g).object || Group(g).instance || Group(g).update);
  EXPECT_EQ(memory->InstanceGroupCount(), 0);
}

TEST_F(ChooserTest, CellClicksFollowTheStateRules) {
  Build();
  struct Case {
    States before;
    int32_t column;
    States after;
  };
  const Case cases[] = {
      {{1, 3, 3}, CHOOSER_COLUMN_OBJECT, {3, 1, 0}},     // objects switch instances off
      {{3, 1, 0}, CHOOSER_COLUMN_OBJECT, {1, 1, 0}},
      {{3, 1, 3}, CHOOSER_COLUMN_INSTANCE, {1, 3, 3}},   // a kept protection stays
      {{3, 1, 0}, CHOOSER_COLUMN_INSTANCE, {1, 3, 1}},
      {{1, 1, 1}, CHOOSER_COLUMN_INSTANCE, {1, 3, 1}},
      {{1, 1, 2}, CHOOSER_COLUMN_INSTANCE, {1, 3, 1}},
      {{1, 3, 3}, CHOOSER_COLUMN_INSTANCE, {1, 1, 0}},
      {{1, 3, 3}, CHOOSER_COLUMN_UPDATE, {1, 3, 1}},
      {{1, 3, 1}, CHOOSER_COLUMN_UPDATE, {1, 3, 3}},
      {{1, 1, 2}, CHOOSER_COLUMN_UPDATE, {1, 1, 2}},     // no protection without instances
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.before << " column " << c.column);
    SetStates(Node("Door"), c.before);
    Click("Door", c.column);
    EXPECT_EQ(StatesOf(Node("Door")), c.after);
  }
  // A selected row takes over the protection the clicked row kept.
  SetStates(Node("Door"), {3, 1, 3});
  SetStates(Node("Lamp"), {1, 1, 0});
  HostNodeChangeBit(Node("Lamp"), HOST_BIT_TREE_SELECTED, HOST_BITMODE_SET);
  Click("Door", CHOOSER_COLUMN_INSTANCE);
  EXPECT_EQ(StatesOf(Node("Lamp")), (States{1, 3, 3}));
  EXPECT_FALSE(Selected(Node("Lamp")));
  // Clicks on the other columns and right clicks are left to the host.
  const auto& f = InstanceTreeFunctions::Table();
  void* root = const_cast<InstanceTreeItem*>(&dialog->RootItem());
  const std::vector<int32_t> before = HostTestCoreMessages();
  for (int32_t column : {CHOOSER_COLUMN_NAME, CHOOSER_COLUMN_TYPE, CHOOSER_COLUMN_COUNT})
    EXPECT_FALSE(f.CellClick(root, nullptr, Row("Door"), column, HostTreeMouse{}, false));
  EXPECT_FALSE(f.CellClick(root, nullptr, Row("Door"), CHOOSER_COLUMN_OBJECT, HostTreeMouse{}, true));
  EXPECT_EQ(HostTestCoreMessages().size(), before.size());
}

TEST_F(ChooserTest, AClickChangesEverySelectedRowTheSameWayAndDeselectsThem) {
  memory->ChooseGroup(3, {.instance = true});   // Lamp: instances on, not protected
  EXPECT_TRUE(Run(R"({"tree": 20002, "selectRow": {"row": "Window", "mode": "new"}},
                     {"tree": 20002, "selectRow": {"row": "Lamp", "mode": "add"}},
                     {"tree": 20002, "click": {"row": "Door", "column": "cins"}},
                     {"tree": 20002, "selectRow": {"row": "Lamp", "mode": "new"}},
                     {"tree": 20002, "selectRow": {"row": "Chair", "mode": "add"}},
                     {"tree": 20002, "click": {"row": "Window", "column": "cupd"}})"));
  // The first click switched Door (not selected) to instances, and with it Window and Lamp.
  // The second, on Window whose protection was off, protected every selected row that
  // builds instances (Lamp; Chair builds none) and Window itself.
  EXPECT_EQ(StatesOf(Node("Window")), (States{1, 3, 3}));
  EXPECT_EQ(StatesOf(Node("Door")), (States{1, 3, 1}));
  EXPECT_EQ(StatesOf(Node("Chair")), (States{1, 1, 0}));
  EXPECT_EQ(StatesOf(Node("Lamp")), (States{1, 3, 3}));
  for (HostNode* n : Nodes()) EXPECT_FALSE(Selected(n));
  EXPECT_TRUE(Group(0).update && Group(3).update && !Group(1).update);
}

TEST_F(ChooserTest, ADoubleClickSwapsObjectsAndInstances) {
  memory->ChooseGroup(2, {.instance = true, .update = true});
  EXPECT_TRUE(Run(R"({"tree": 20002, "doubleClick": {"row": "Window", "column": "name"}},
                     {"tree": 20002, "doubleClick": {"row": "Chair", "column": "name"}})"));
  EXPECT_TRUE(Group(0).instance && Group(0).update && !Group(0).object);
  EXPECT_TRUE(Group(2).object && !Group(2).instance && !Group(2).update);
}

TEST_F(ChooserTest, HeaderClicksSortRowsWithTheirStatesAndSelection) {
  // Door is chosen and selected; its row content must travel with its name.
  memory->ChooseGroup(1, {.object = true});
  const std::vector<std::vector<std::string>> expected = {
      {"Chair", "Door", "Lamp", "Window"},   // name, ascending
      {"Window", "Lamp", "Door", "Chair"},   // name again: descending
      {"Lamp", "Window", "Chair", "Door"},   // count, descending; equal counts by name
      {"Chair", "Door", "Window", "Lamp"},   // count again: ascending
  };
  std::vector<std::vector<std::string>> shown;
  HostTestSetDialogStepHook([&](HostDialog*, int32_t step) {
    if (step > 0) shown.push_back(Shown());
  });
  EXPECT_TRUE(Run(R"({"tree": 20002, "selectRow": {"row": "Door"}},
                     {"tree": 20002, "header": {"column": "name"}},
                     {"tree": 20002, "header": {"column": "name"}},
                     {"tree": 20002, "header": {"column": "cnt0"}},
                     {"tree": 20002, "header": {"column": "cnt0"}},
                     {"tree": 20002, "header": {"column": "cobj", "channel": 2}},
                     {"tree": 20002, "header": {"column": "cobj", "double": true}})"));
  HostTestSetDialogStepHook(nullptr);
  ASSERT_EQ(shown.size(), 6u);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(shown[i], expected[i]) << "header click " << i;
  EXPECT_EQ(shown[5], expected[3]);   // neither a right nor a double click sorts

  const InstanceTreeList& rows = dialog->RootItem().children;
  EXPECT_EQ(rows.sortColumn, CHOOSER_COLUMN_COUNT);
  EXPECT_EQ(rows.sortDirection, 1);
  HostNode* door = Node("Door");
  EXPECT_EQ(Get(door, CHOOSER_PARAM_GROUP), 1);
  EXPECT_EQ(Get(door, CHOOSER_PARAM_COUNT), 1);
  EXPECT_EQ(StatesOf(door), (States{3, 1, 0}));
  EXPECT_TRUE(Selected(door));
  for (HostNode* n : Nodes())
    if (n != door) {
      EXPECT_FALSE(Selected(n));
    }
  // OK still writes each row's states into its own group.
  EXPECT_TRUE(Group(1).object);
  EXPECT_FALSE(Group(0).object || Group(2).object || Group(3).object);
  EXPECT_EQ(memory->InstanceGroupCount(), 1);
}

TEST_F(ChooserTest, ColumnMenusSetEveryRowAndKeepTheProtection) {
  struct Case {
    int32_t menu, entry;
    States door;   // Door starts as {1, 3, 3}, the others as {1, 1, 0}
    States others;
  };
  const Case cases[] = {
      {20003, 1, {3, 1, 3}, {3, 1, 0}}, {20003, 2, {1, 3, 3}, {1, 1, 0}}, {20003, 3, {3, 1, 3}, {3, 1, 0}},
      {20004, 1, {1, 3, 3}, {1, 3, 0}}, {20004, 2, {1, 1, 3}, {1, 1, 0}}, {20004, 3, {1, 1, 3}, {1, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.menu << " entry " << c.entry);
    Build();
    SetStates(Node("Door"), {1, 3, 3});
    const int32_t refreshes = dialog->TreeView()->refreshes;
    HostContainer msg;
    HostContainerSetInt(&msg, HOST_MSG_ACTION_VALUE, c.entry);
    EXPECT_TRUE(dialog->OnCommand(c.menu, msg));
    EXPECT_EQ(StatesOf(Node("Door")), c.door);
    for (const char* other : {"Window", "Chair", "Lamp"}) EXPECT_EQ(StatesOf(Node(other)), c.others) << other;
    EXPECT_EQ(dialog->TreeView()->refreshes, refreshes + 1);
  }
}

TEST_F(ChooserTest, ScriptStepsOutsideTheTreeAndMenusAreRefused) {
  EXPECT_TRUE(Run(R"({"tree": 20002, "click": {"row": 4, "column": "cobj"}},
                     {"tree": 20002, "click": {"row": -1, "column": "cobj"}},
                     {"tree": 20002, "click": {"row": "Sofa", "column": "cobj"}},
                     {"tree": 20002, "click": {"row": 0, "column": "xxxx"}},
                     {"menu": 20003, "entry": 4},
                     {"menu": 20004, "entry": 0},
                     {"tree": 20003, "click": {"row": 0, "column": "cobj"}})"));
  EXPECT_EQ(HostTestDialogScriptReport().size(), 7u);
  for (int32_t g = 0; g < 4; ++g) EXPECT_FALSE(Group(g).object || Group(g).instance);
  EXPECT_EQ(memory->InstanceGroupCount(), 0);
}

TEST_F(ChooserTest, CellsAndHeadersAreDrawnFromTheRowStates) {
  // The type icons as the plug-in's start registers them; the second one with alpha.
  HostBitmap types;
  types.width = 32;
  types.height = 16;
  types.pixels.assign(32 * 16 * 4, 255);
  ASSERT_TRUE(HostRegisterIcon(CHOOSER_ICON_TYPE6, &types, 0, 0, 16, 16, 0));
  ASSERT_TRUE(HostRegisterIcon(CHOOSER_ICON_TYPE_OTHER, &types, 16, 0, 16, 16, 1));
  memory->ChooseGroup(2, {.instance = true, .update = true});
  Build();
  HostNodeChangeBit(Node("Lamp"), HOST_BIT_TREE_SELECTED, HOST_BITMODE_SET);
  HostTreeView* view = dialog->TreeView();
  HostTreeViewRefresh(view);
  const std::vector<HostDrawCall>& calls = view->area->calls;

  std::vector<const HostDrawCall*> icons;
  std::vector<std::pair<std::string, int32_t>> texts;   // text and the colour set before it
  int32_t colour = 0;
  for (const HostDrawCall& c : calls) {
    if (c.kind == HostDrawKind::Bitmap) icons.push_back(&c);
    if (c.kind == HostDrawKind::SetTextColor) colour = c.a[0];
    if (c.kind == HostDrawKind::Text) texts.emplace_back(c.text.Utf8(), colour);
  }
  // Four icons a row (object, instance, update, type): mode 257 normal, 259 greyed, +512
  // with alpha; the source is the icon's region.
  ASSERT_EQ(icons.size(), 16u);
  const int32_t modes[4][4] = {
      {259, 259, 259, 769},   // Window: nothing chosen, class 0
      {259, 259, 259, 769},   // Door
      {259, 257, 257, 257},   // Chair: instances, protected, class 6
      {259, 259, 259, 769},   // Lamp
  };
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(icons[4 * r + c]->a[8], modes[r][c]) << "row " << r << " icon " << c;
  EXPECT_EQ(icons[4 * 2 + 3]->a[4], 0);    // Chair's type icon from the left half
  EXPECT_EQ(icons[4 * 0 + 3]->a[4], 16);   // Window's from the right half
  // Centred at 16 × 16 in the 20-pixel cells: the third column starts at 40.
  const HostTreeRow& chair = view->rows[2];
  const HostDrawCall& update = *icons[4 * 2 + 2];
  EXPECT_EQ(update.a[0], 40 + 2);
  EXPECT_EQ(update.a[1], chair.y + (chair.height - 16) / 2);
  EXPECT_EQ(update.a[2], 16);
  EXPECT_EQ(update.a[3], 16);

  // Counts as text, in the selected colour for the selected row; headers with their titles.
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"O", 1003}, {"I", 1003}, {"U", 1003}, {" Object name", 1003}, {"T", 1003}, {"Count", 1003},
      {"Window", 1003}, {"2", 1003}, {"Door", 1003}, {"1", 1003}, {"Chair", 1003}, {"1", 1003},
      {"Lamp", 1003}, {"3", 1157}};
  EXPECT_EQ(texts, expected);
  // The first header: filled, then framed light at top and left, dark at right and bottom.
  std::vector<std::vector<int32_t>> frame;
  for (const HostDrawCall& c : calls) {
    if (c.kind == HostDrawKind::Rectangle || c.kind == HostDrawKind::Line) frame.push_back({c.a[0], c.a[1], c.a[2], c.a[3]});
    if (frame.size() == 5) break;
  }
  const std::vector<std::vector<int32_t>> header = {{0, 0, 19, 16}, {0, 0, 19, 0}, {0, 0, 0, 16}, {19, 0, 19, 16},
                                                    {0, 16, 19, 16}};
  EXPECT_EQ(frame, header);
}

TEST_F(ChooserTest, TheContextMenuLosesTheHostsExpandAndCollapse) {
  EXPECT_TRUE(Run(R"({"tree": 20002, "contextMenu": {"row": 0, "column": "name"}})"));
  const HostContainer& menu = dialog->TreeView()->lastContextMenu;
  EXPECT_FALSE(HostContainerHas(&menu, HOST_TREEMENU_EXPAND));
  EXPECT_FALSE(HostContainerHas(&menu, HOST_TREEMENU_COLLAPSE));
}

TEST_F(ChooserTest, ALayoutWithoutTreeOrARefusedNodeKeepsTheGroupsAndCountsNone) {
  memory->ChooseGroup(2, {.instance = true});
  struct Case {
    const char* name;
    const char* layout;   // null: the plug-in's own
    int32_t failNode;     // 0: none
  };
  const Case cases[] = {
      {"no tree gadget", R"({"id": 20000, "gadgets": [{"kind": "button", "id": 11100}]})", 0},
      {"no layout at all", R"({"id": 20000, "gadgets": 5})", 0},
      {"root node refused", nullptr, 1},
      {"row node refused", nullptr, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog = std::make_unique<DlgInstance>(memory.get());
    HostTestSetDialogLayout(20000, c.layout ? c.layout : "");
    if (c.failNode) HostTestFailNodeAllocAt(c.failNode);
    EXPECT_FALSE(Run(""));
    HostTestFailNodeAllocAt(0);
    HostTestSetDialogLayout(20000, "");
    EXPECT_TRUE(Group(2).instance);
    EXPECT_EQ(memory->InstanceGroupCount(), 0);
  }
}

}  // namespace
