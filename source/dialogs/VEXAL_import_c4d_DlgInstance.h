// The object and instance chooser: one row per group of equally named placed elements
// (the ObjectGroups of the index tables), in which the user decides whether the group
// is built as separate objects or as instances of one base object, and whether its
// "no update" mark stays.
//
// The rows are nodes of the plug-in's node type (1028632) under one root node, shown in
// the host's tree view through InstanceTreeFunctions. The row states live only in the
// node parameters until OK writes them back into the ObjectGroups and counts the chosen
// groups into Memory's instance group count; Cancel leaves the groups as they were.
//
// Use by the import driver: construct over the Memory after CollectObjectGroups found at
// least one group, open it modally (HostDialogOpen), read the groups when it closed
// with OK, delete it. While the dialog exists the host's busy state is 2.
#pragma once

#include <cstdint>
#include <vector>

#include "VEXAL_import_c4d_DialogBase.h"
#include "host/HostCore.h"
#include "host/HostDialog.h"
#include "host/HostString.h"

class Memory;
class HostNode;

// --- ids ----------------------------------------------------------------------------------
constexpr int32_t DLG_INSTANCE = 20000;
constexpr int32_t IDC_INSTANCE_WARNING = 20001;        // user area: the warning picture
constexpr int32_t IDC_INSTANCE_TREE = 20002;           // tree view
constexpr int32_t IDC_INSTANCE_OBJECT_MENU = 20003;    // menu button of the object column
constexpr int32_t IDC_INSTANCE_INSTANCE_MENU = 20004;  // menu button of the instance column
// OK and Cancel: GADGET_OK and GADGET_CANCEL of every layout (DialogBase.h).
// Column titles: object, instance, update, name, type, count.
constexpr int32_t IDS_INSTANCE_COLUMN_OBJECT = 20101;
constexpr int32_t IDS_INSTANCE_COLUMN_INSTANCE = 20102;
constexpr int32_t IDS_INSTANCE_COLUMN_UPDATE = 20103;
constexpr int32_t IDS_INSTANCE_COLUMN_NAME = 20104;
constexpr int32_t IDS_INSTANCE_COLUMN_TYPE = 20105;
constexpr int32_t IDS_INSTANCE_COLUMN_COUNT = 20106;

// Entries of the two column menus.
enum ChooserMenuEntry : int32_t { CHOOSER_MENU_CHECK_ALL = 1, CHOOSER_MENU_UNCHECK_ALL = 2, CHOOSER_MENU_INVERT = 3 };

// The node type whose parameters carry the rows: the plug-in's node ObjNode.
constexpr int32_t OBJ_NODE_ID = 1028632;
// Its parameters, each an integer under {id, 0, 0} except the name.
enum ChooserNodeParam : int32_t {
  CHOOSER_PARAM_ROOT = 1,       // 1 on the root, 0 on a row
  CHOOSER_PARAM_GROUP = 2,      // index of the row's ObjectGroup
  CHOOSER_PARAM_OBJECT = 10,    // object state
  CHOOSER_PARAM_INSTANCE = 11,  // instance state
  CHOOSER_PARAM_UPDATE = 12,    // update state
  CHOOSER_PARAM_NAME = 13,      // the group's name (a string)
  CHOOSER_PARAM_TYPE = 14,      // the group's class index
  CHOOSER_PARAM_COUNT = 15,     // the group's element count (the root: the number of groups)
};
// Row states. Update additionally has 0 (not available: instance off) and 2 (marked
// while instance is off, shown greyed and stored as not marked).
enum ChooserState : int32_t {
  CHOOSER_UPDATE_NONE = 0,
  CHOOSER_OFF = 1,
  CHOOSER_UPDATE_MARKED = 2,
  CHOOSER_ON = 3,
  CHOOSER_ROOT_STATE = 8,
};

// Column ids of the tree.
constexpr int32_t CHOOSER_COLUMN_OBJECT = HostFourCC('c', 'o', 'b', 'j');
constexpr int32_t CHOOSER_COLUMN_INSTANCE = HostFourCC('c', 'i', 'n', 's');
constexpr int32_t CHOOSER_COLUMN_UPDATE = HostFourCC('c', 'u', 'p', 'd');
constexpr int32_t CHOOSER_COLUMN_NAME = HostFourCC('n', 'a', 'm', 'e');
constexpr int32_t CHOOSER_COLUMN_TYPE = HostFourCC('t', 'y', 'p', 'e');
constexpr int32_t CHOOSER_COLUMN_COUNT = HostFourCC('c', 'n', 't', '0');

// Icons of the type column (registered at start from "Vexal_type.tif"): class type 6
// and every other class.
constexpr int32_t CHOOSER_ICON_TYPE6 = 1033710;
constexpr int32_t CHOOSER_ICON_TYPE_OTHER = 1033711;
// The core message that re-sorts the rows after a click.
constexpr int32_t CHOOSER_RESORT_MESSAGE = 604;

class InstanceTreeItem;

// An intrusive, doubly linked list of rows with the sort state the tree shows for it.
struct InstanceTreeList {
  InstanceTreeItem* first = nullptr;
  InstanceTreeItem* last = nullptr;
  int32_t sortDirection = 0;   // 1 ascending, -1 descending, 0 unsorted
  int32_t sortColumn = 0;      // a column id

  void Append(InstanceTreeItem* item);   // unlinks it from any other list first
  void Remove(InstanceTreeItem* item);   // relinks its neighbours; nothing for a stranger
  void Clear(bool deleteRows);           // unlinks every row, deleting it when asked
  int32_t Count() const;
};

// One row of the tree: its place in its owner's list, its own (always empty) child
// list, its node, whether it is open and a copy of its name.
class InstanceTreeItem {
 public:
  InstanceTreeItem() = default;
  // Empties the child list (deleting those rows) and leaves its owner.
  ~InstanceTreeItem();
  InstanceTreeItem(const InstanceTreeItem&) = delete;
  InstanceTreeItem& operator=(const InstanceTreeItem&) = delete;

  InstanceTreeItem* next = nullptr;
  InstanceTreeItem* prev = nullptr;
  InstanceTreeList* owner = nullptr;
  InstanceTreeList children;
  HostNode* node = nullptr;
  bool open = false;
  HostString name;
};

// The tree view's callback table for the chooser. The root handed to every operation is
// the dialog's root row; rows are InstanceTreeItems. One constant object serves every
// chooser (InstanceTreeFunctions::Table()).
class InstanceTreeFunctions final : public HostTreeViewFunctions {
 public:
  static const InstanceTreeFunctions& Table();

  void* FirstItem(void* root, void* userData) const override;
  void* FirstChild(void* root, void* userData, void* item) const override;
  void* NextItem(void* root, void* userData, void* item) const override;
  void* PrevItem(void* root, void* userData, void* item) const override;
  int32_t ColumnWidth(void* root, void* userData, void* item, int32_t column, HostUserArea* area) const override;
  int32_t LineHeight(void* root, void* userData, void* item, HostUserArea* area) const override;
  int32_t CellSize(void* root, void* userData, void* item, int32_t column, HostUserArea* area) const override;
  void DrawCell(void* root, void* userData, void* item, int32_t column, const HostTreeDraw& draw,
                const HostValue& background) const override;
  bool DrawHeader(void* root, void* userData, int32_t column, const HostTreeDraw& draw) const override;
  bool IsSelected(void* root, void* userData, void* item) const override;
  void Select(void* root, void* userData, void* item, int32_t mode) const override;
  bool IsOpen(void* root, void* userData, void* item) const override;
  void SetOpen(void* root, void* userData, void* item, bool open) const override;
  HostString ItemName(void* root, void* userData, void* item) const override;
  intptr_t ItemId(void* root, void* userData, void* item) const override;
  void ContextMenu(void* root, void* userData, void* item, int32_t column, HostContainer* menu) const override;
  int32_t SortDirection(void* root, void* userData, int32_t column) const override;
  bool CellClick(void* root, void* userData, void* item, int32_t column, const HostTreeMouse& mouse,
                 bool rightButton) const override;
  // A double click swaps the row between objects and instances.
  bool DoubleClick(void* root, void* userData, void* item, int32_t column, const HostTreeMouse& mouse) const override;
  bool HeaderClick(void* root, void* userData, int32_t column, int32_t channel, bool doubleClick) const override;

  static bool SwapObjectInstance(InstanceTreeItem* row);
};

class DlgInstance final : public HostDialog {
 public:
  // Borrows the index tables; they must outlive the dialog.
  explicit DlgInstance(Memory* indexTables);
  ~DlgInstance() override;

  bool BuildLayout() override;
  bool FillValues() override;
  bool OnCoreMessage(int32_t id, const HostContainer& msg) override;
  bool OnCommand(int32_t id, const HostContainer& msg) override;

  // For tests and the driver: the root node with one child node per row, in row order.
  HostNode* RootNode() const { return rootNode_; }
  HostTreeView* TreeView() const { return treeView_; }
  const InstanceTreeItem& RootItem() const { return rootItem_; }

 private:
  void ReleaseRows();
  bool BuildInstanceTree(InstanceTreeItem* parent, HostNode* node);
  bool RebuildRows();
  InstanceTreeItem* FindRow(HostNode* node) const;
  template <class Before>
  void SortRows(Before before);
  void SortRowsByParameter(int32_t parameter, int32_t direction);
  void SortRowsByName(int32_t direction);
  void SetAllRows(int32_t parameter, int32_t value, int32_t other, int32_t otherValue);
  void CheckAllRows(int32_t parameter);
  void UncheckAllRows(int32_t parameter);
  void InvertRows(int32_t parameter);
  void RunColumnMenu(int32_t parameter, int32_t entry);
  void Confirm();
  void Refresh();

  Memory* indexTables_;
  HostTreeView* treeView_ = nullptr;
  HostNode* rootNode_ = nullptr;       // owned: freed with the dialog
  InstanceTreeItem rootItem_;
  std::vector<InstanceTreeItem*> itemIndex_;   // owned rows, sorted by node pointer
  ImageArea warningArea_;
};
