/*
 * Shows the object groups of an import as rows whose object, instance and update choices can be
 * clicked, sorted and set by column. FillValues makes a host node per group that holds the states,
 * and a tree row that points at the node; the tree callbacks read and change the nodes through the
 * rows. Cell and header clicks post CHOOSER_RESORT_MESSAGE, on which OnCoreMessage sorts and
 * redraws. The edits stay in the nodes until Confirm copies them into the groups on OK. Rows do
 * not own their nodes, so they are released first.
 */
#include "VEXAL_import_c4d_DlgInstance.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "VEXAL_import_c4d_Memory.h"
#include "VEXAL_import_c4d_Progress.h"
#include "VEXAL_import_c4d_Tags.h"
#include "host/HostObjects.h"
#include "vexc4d_String.h"

namespace {

constexpr int32_t kIconSize = 16;
constexpr int32_t kColumnCount = 6;
// The host's icon of an object type has the type's id.
constexpr int32_t ICON_NULL = HOST_OBJECT_NULL;
constexpr int32_t ICON_INSTANCE = HOST_OBJECT_INSTANCE;
constexpr int32_t CLASS_TYPE_WITH_OWN_ICON = 6;
constexpr int32_t FONT_BOLD = 1;
constexpr const char* kWideText = "8888";
constexpr const char* kWarningImage = "Vexal_warning.tif";

InstanceTreeItem* Row(void* item) { return static_cast<InstanceTreeItem*>(item); }

HostDescriptorId Param(int32_t id) { return HostDescriptorId{id, 0, 0}; }

int32_t GetInt(HostNode* node, int32_t id) {
  HostValue v;
  HostNodeGetParameter(node, Param(id), &v, 0);
  return v.GetInt();
}

void SetInt(HostNode* node, int32_t id, int32_t value) {
  HostValue v;
  v.SetInt(value);
  HostNodeSetParameter(node, Param(id), &v, 0);
}

HostString GetName(HostNode* node) {
  HostValue v;
  HostNodeGetParameter(node, Param(CHOOSER_PARAM_NAME), &v, 0);
  return v.GetString();
}

void SetName(HostNode* node, const HostString& name) {
  HostValue v;
  v.SetString(name);
  HostNodeSetParameter(node, Param(CHOOSER_PARAM_NAME), &v, 0);
}

// Compares with CHOOSER_ON exactly instead of testing for non-zero, because the update parameter
// has more than two states and a row whose mark is greyed or not available must not read as on.
bool IsOn(HostNode* node, int32_t id) { return GetInt(node, id) == CHOOSER_ON; }

bool IsSelectedNode(const HostNode* node) { return HostNodeTestBit(node, HOST_BIT_TREE_SELECTED); }

// The rows of the tree are the root node's children.
template <class Visit>
void ForEachChild(HostNode* parent, Visit visit) {
  // The next sibling is read after the visit, so a visitor may change parameters and bits but must
  // not unlink or free the child. A null parent counts as having no rows, which lets callers pass
  // a root node that was not made.
  for (HostNode* child = parent ? HostNodeGetFirstChild(parent) : nullptr; child; child = HostNodeGetNext(child))
    visit(child);
}

// The selected siblings of a row, the row itself included when it is selected.
std::vector<HostNode*> SelectedSiblings(HostNode* node) {
  std::vector<HostNode*> selected;
  HostNode* parent = HostNodeGetParent(node);
  if (!parent) {
    if (IsSelectedNode(node)) selected.push_back(node);
    return selected;
  }
  ForEachChild(parent, [&selected](HostNode* child) {
    if (IsSelectedNode(child)) selected.push_back(child);
  });
  return selected;
}

bool IsIconColumn(int32_t column) {
  return column == CHOOSER_COLUMN_OBJECT || column == CHOOSER_COLUMN_INSTANCE || column == CHOOSER_COLUMN_UPDATE ||
         column == CHOOSER_COLUMN_TYPE;
}

// Draws a registered or built-in icon into the cell, centred at 16 × 16 when the cell is larger.
void DrawIcon(const HostTreeDraw& draw, const HostValue& background, int32_t iconId, bool normal) {
  HostIconData icon;
  if (!HostGetIcon(iconId, &icon)) return;
  // A 20-wide cell at x 100 gives x 102 and width 16. A cell smaller than 16 keeps its own
  // position and size, which then become the target size of the drawing.
  int32_t x = draw.x, y = draw.y, w = draw.width, h = draw.height;
  if (w > kIconSize) {
    x += (w - kIconSize) / 2;
    w = kIconSize;
  }
  if (h > kIconSize) {
    y += (h - kIconSize) / 2;
    h = kIconSize;
  }
  HostUserAreaSetPenValue(draw.area, background);
  // Bit 0 of the icon's flags adds the alpha mode to either base mode: a greyed icon with that bit
  // set is drawn with 259 + 512 = 771.
  const int32_t mode = (normal ? DRAW_NORMAL : DRAW_GREYED) + ((icon.flags & 1) ? DRAW_ALPHA : 0);
  HostUserAreaDrawBitmap(draw.area, icon.bitmap, x, y, w, h, icon.x, icon.y, icon.width, icon.height, mode);
}

HostString ColumnTitle(int32_t column) {
  switch (column) {
    case CHOOSER_COLUMN_OBJECT: return HostGetResourceString(IDS_INSTANCE_COLUMN_OBJECT);
    case CHOOSER_COLUMN_INSTANCE: return HostGetResourceString(IDS_INSTANCE_COLUMN_INSTANCE);
    case CHOOSER_COLUMN_UPDATE: return HostGetResourceString(IDS_INSTANCE_COLUMN_UPDATE);
    case CHOOSER_COLUMN_NAME: return StringFromText(" ") + HostGetResourceString(IDS_INSTANCE_COLUMN_NAME);
    case CHOOSER_COLUMN_TYPE: return HostGetResourceString(IDS_INSTANCE_COLUMN_TYPE);
    case CHOOSER_COLUMN_COUNT: return HostGetResourceString(IDS_INSTANCE_COLUMN_COUNT);
    default: return HostString::Empty();
  }
}

// The integer parameter a column sorts by; 0 for the name column and unknown ones.
int32_t SortParameter(int32_t column) {
  switch (column) {
    case CHOOSER_COLUMN_OBJECT: return CHOOSER_PARAM_OBJECT;
    case CHOOSER_COLUMN_INSTANCE: return CHOOSER_PARAM_INSTANCE;
    case CHOOSER_COLUMN_UPDATE: return CHOOSER_PARAM_UPDATE;
    case CHOOSER_COLUMN_TYPE: return CHOOSER_PARAM_TYPE;
    case CHOOSER_COLUMN_COUNT: return CHOOSER_PARAM_COUNT;
    default: return 0;
  }
}

// Everything a row shows, which moves with it when the rows are sorted.
constexpr int32_t kRowParams[] = {CHOOSER_PARAM_ROOT,     CHOOSER_PARAM_GROUP,  CHOOSER_PARAM_OBJECT,
                                  CHOOSER_PARAM_INSTANCE, CHOOSER_PARAM_UPDATE, CHOOSER_PARAM_TYPE,
                                  CHOOSER_PARAM_COUNT};
constexpr size_t kRowParamCount = sizeof kRowParams / sizeof kRowParams[0];

// The content of one row while SortRows reorders it. The group index is among the values, so after
// a sort Confirm still writes the states into the group they were chosen for, although the node
// now holds another row's content.
struct RowContent {
  int32_t values[kRowParamCount] = {};
  HostString name;
  bool selected = false;

  int32_t Value(int32_t parameter) const {
    for (size_t i = 0; i < kRowParamCount; ++i)
      if (kRowParams[i] == parameter) return values[i];
    return 0;
  }
};

RowContent ReadRow(HostNode* node) {
  RowContent row;
  for (size_t i = 0; i < kRowParamCount; ++i) row.values[i] = GetInt(node, kRowParams[i]);
  row.name = GetName(node);
  row.selected = IsSelectedNode(node);
  return row;
}

// Overwrites the selection bit in both directions; setting it without ever clearing it would leave
// the node's former row selected in addition to the one moved here.
void WriteRow(HostNode* node, const RowContent& row) {
  for (size_t i = 0; i < kRowParamCount; ++i) SetInt(node, kRowParams[i], row.values[i]);
  SetName(node, row.name);
  HostNodeChangeBit(node, HOST_BIT_TREE_SELECTED, row.selected ? HOST_BITMODE_SET : HOST_BITMODE_CLEAR);
}

// Exact, letter case included (the kernel's mode 2).
bool NameBefore(const HostString& a, const HostString& b) { return KernelStringCompare(a, b, 2) < 0; }

}  // namespace

// --- rows -------------------------------------------------------------------------------------

void InstanceTreeList::Append(InstanceTreeItem* item) {
  // An item belongs to one list at a time, so it leaves its earlier owner before `last` is read.
  // That order also makes appending an item to the list it is already in work: it moves to the end
  // instead of linking to itself.
  if (!item) return;
  if (item->owner) item->owner->Remove(item);
  item->owner = this;
  item->prev = last;
  item->next = nullptr;
  if (last)
    last->next = item;
  else
    first = item;
  last = item;
}

void InstanceTreeList::Remove(InstanceTreeItem* item) {
  // The owner check keeps a call with another list's item from rewiring this list's ends. A
  // missing neighbour means the item was at that end, so `first` or `last` moves instead.
  if (!item || item->owner != this) return;
  if (item->prev)
    item->prev->next = item->next;
  else
    first = item->next;
  if (item->next)
    item->next->prev = item->prev;
  else
    last = item->prev;
  item->prev = item->next = nullptr;
  item->owner = nullptr;
}

void InstanceTreeList::Clear(bool deleteRows) {
  // Remove advances `first`, which ends the loop, and clears the row's owner, so the destructor of
  // a deleted row does not unlink it again. Without `deleteRows` the rows are left loose, and
  // whoever else holds them has to delete them.
  while (InstanceTreeItem* item = first) {
    Remove(item);
    if (deleteRows) delete item;
  }
}

int32_t InstanceTreeList::Count() const {
  int32_t n = 0;
  for (const InstanceTreeItem* item = first; item; item = item->next) ++n;
  return n;
}

// Deletes the whole subtree, then takes the row out of the list it is in, so a row can be deleted
// directly without leaving a dangling link behind. The node is not freed.
InstanceTreeItem::~InstanceTreeItem() {
  children.Clear(true);
  if (owner) owner->Remove(this);
}

// --- tree callbacks ----------------------------------------------------------------------------

const InstanceTreeFunctions& InstanceTreeFunctions::Table() {
  // One shared table serves the tree view because the callbacks keep no state of their own: what
  // they need is in the row, its node or the root row that the view passes in.
  static const InstanceTreeFunctions table;
  return table;
}

void* InstanceTreeFunctions::FirstItem(void* root, void*) const { return root ? Row(root)->children.first : nullptr; }

void* InstanceTreeFunctions::FirstChild(void*, void*, void* item) const {
  return item ? Row(item)->children.first : nullptr;
}

void* InstanceTreeFunctions::NextItem(void*, void*, void* item) const { return item ? Row(item)->next : nullptr; }

void* InstanceTreeFunctions::PrevItem(void*, void*, void* item) const { return item ? Row(item)->prev : nullptr; }

int32_t InstanceTreeFunctions::ColumnWidth(void*, void*, void*, int32_t column, HostUserArea* area) const {
  if (!area) return 0;
  if (IsIconColumn(column)) return HostUserAreaFontHeight(area);
  if (column == CHOOSER_COLUMN_NAME || column == CHOOSER_COLUMN_COUNT)
    return HostUserAreaTextWidth(area, StringFromText(kWideText));
  return 0;
}

int32_t InstanceTreeFunctions::LineHeight(void*, void*, void*, HostUserArea* area) const {
  return area ? HostUserAreaTextWidth(area, StringFromText(kWideText)) + 4 : 0;
}

int32_t InstanceTreeFunctions::CellSize(void*, void*, void*, int32_t, HostUserArea* area) const {
  return area ? HostUserAreaFontHeight(area) : 0;
}

void InstanceTreeFunctions::DrawCell(void*, void*, void* item, int32_t column, const HostTreeDraw& draw,
                                     const HostValue& background) const {
  HostNode* node = item ? Row(item)->node : nullptr;
  if (!node || !draw.area) return;
  switch (column) {
    case CHOOSER_COLUMN_OBJECT: DrawIcon(draw, background, ICON_NULL, IsOn(node, CHOOSER_PARAM_OBJECT)); break;
    case CHOOSER_COLUMN_INSTANCE: DrawIcon(draw, background, ICON_INSTANCE, IsOn(node, CHOOSER_PARAM_INSTANCE)); break;
    case CHOOSER_COLUMN_UPDATE:
      // An update mark is shown in full only together with instances; a row whose instance state
      // is off draws the icon greyed, whatever its update state says.
      DrawIcon(draw, background, UPDATE_TAG_ID, IsOn(node, CHOOSER_PARAM_INSTANCE) && IsOn(node, CHOOSER_PARAM_UPDATE));
      break;
    case CHOOSER_COLUMN_TYPE: {
      const bool ownIcon = GetInt(node, CHOOSER_PARAM_TYPE) == CLASS_TYPE_WITH_OWN_ICON;
      DrawIcon(draw, background, ownIcon ? CHOOSER_ICON_TYPE6 : CHOOSER_ICON_TYPE_OTHER, true);
      break;
    }
    case CHOOSER_COLUMN_COUNT:
      HostUserAreaSetTextColor(draw.area, IsSelectedNode(node) ? COLOUR_TEXT_SELECTED : COLOUR_TEXT,
                               COLOUR_TEXT_BACKGROUND);
      HostUserAreaDrawText(draw.area, NumberToString(GetInt(node, CHOOSER_PARAM_COUNT)), draw.x, draw.y, 0);
      break;
    default: break;   // the tree view draws the names
  }
}

bool InstanceTreeFunctions::DrawHeader(void*, void*, int32_t column, const HostTreeDraw& draw) const {
  HostUserArea* area = draw.area;
  if (!area) return false;
  // The right and bottom edges are inclusive: a header at x 10 that is 20 wide ends at 29. Without
  // the -1 the lines would fall into the neighbouring column.
  const int32_t right = draw.x + draw.width - 1;
  const int32_t bottom = draw.y + draw.height - 1;
  HostUserAreaSetPen(area, COLOUR_BACKGROUND);
  HostUserAreaDrawRectangle(area, draw.x, draw.y, right, bottom);
  HostUserAreaSetFont(area, FONT_BOLD);
  HostUserAreaSetTextColor(area, COLOUR_TEXT, COLOUR_BACKGROUND);
  HostUserAreaDrawText(area, ColumnTitle(column), draw.x + 4, draw.y, 0);
  // Light lines on top and left and dark ones on right and bottom give a raised look. The dark
  // pair comes last and so takes the two corners it shares with the light pair.
  HostUserAreaSetPen(area, COLOUR_HEADER_LIGHT);
  HostUserAreaDrawLine(area, draw.x, draw.y, right, draw.y);
  HostUserAreaDrawLine(area, draw.x, draw.y, draw.x, bottom);
  HostUserAreaSetPen(area, COLOUR_HEADER_DARK);
  HostUserAreaDrawLine(area, right, draw.y, right, bottom);
  HostUserAreaDrawLine(area, draw.x, bottom, right, bottom);
  return true;
}

bool InstanceTreeFunctions::IsSelected(void*, void*, void* item) const {
  return item && Row(item)->node && IsSelectedNode(Row(item)->node);
}

void InstanceTreeFunctions::Select(void*, void*, void* item, int32_t mode) const {
  // The selection is a bit of the node, not a field of the row, so it outlives rows that are
  // rebuilt and SortRows can move it with the other content.
  HostNode* node = item ? Row(item)->node : nullptr;
  if (!node) return;
  switch (mode) {
    case HOST_SELECT_NEW:
      ForEachChild(HostNodeGetParent(node),
                   [](HostNode* child) { HostNodeChangeBit(child, HOST_BIT_TREE_SELECTED, HOST_BITMODE_CLEAR); });
      // A row outside the tree has no siblings to clear; it still ends selected.
      HostNodeChangeBit(node, HOST_BIT_TREE_SELECTED, HOST_BITMODE_CLEAR);
      // The bit was cleared just above, so the toggle ends with it set, also when the row had been
      // selected before.
      HostNodeChangeBit(node, HOST_BIT_TREE_SELECTED, HOST_BITMODE_TOGGLE);
      break;
    case HOST_SELECT_ADD: HostNodeChangeBit(node, HOST_BIT_TREE_SELECTED, HOST_BITMODE_SET); break;
    case HOST_SELECT_REMOVE: HostNodeChangeBit(node, HOST_BIT_TREE_SELECTED, HOST_BITMODE_CLEAR); break;
    default: return;
  }
  HostPostChangeEvent(0);
}

bool InstanceTreeFunctions::IsOpen(void*, void*, void* item) const { return item && Row(item)->open; }

void InstanceTreeFunctions::SetOpen(void*, void*, void* item, bool open) const {
  if (item) Row(item)->open = open;
}

HostString InstanceTreeFunctions::ItemName(void*, void*, void* item) const {
  return item ? Row(item)->name : HostString::Empty();
}

// The row's address serves as its id. Rows and nodes keep their places when content is sorted, so
// an id stands for a position in the list, not for a group, and the open state stays with the
// position too.
intptr_t InstanceTreeFunctions::ItemId(void*, void*, void* item) const { return reinterpret_cast<intptr_t>(item); }

void InstanceTreeFunctions::ContextMenu(void*, void*, void*, int32_t, HostContainer* menu) const {
  if (!menu) return;
  HostContainerRemove(menu, HOST_TREEMENU_EXPAND);
  HostContainerRemove(menu, HOST_TREEMENU_COLLAPSE);
}

int32_t InstanceTreeFunctions::SortDirection(void* root, void*, int32_t column) const {
  if (!root) return 0;
  const InstanceTreeList& list = Row(root)->children;
  // A column other than the sorted one reports 0. The direction is 1 for ascending, -1 for
  // descending, and 0 while no sort has been asked for.
  return column == list.sortColumn ? list.sortDirection : 0;
}

bool InstanceTreeFunctions::CellClick(void*, void*, void* item, int32_t column, const HostTreeMouse&,
                                      bool rightButton) const {
  HostNode* p = item ? Row(item)->node : nullptr;
  if (rightButton || !p) return false;
  if (column != CHOOSER_COLUMN_OBJECT && column != CHOOSER_COLUMN_INSTANCE && column != CHOOSER_COLUMN_UPDATE)
    return false;

  // Read before the clicked row changes, so that it can be selected itself.
  const std::vector<HostNode*> selected = SelectedSiblings(p);
  if (column == CHOOSER_COLUMN_OBJECT) {
    // The clicked row's state decides for all: if it was off, the selected rows turn on too, even
    // those that differ from it. The clicked row is written separately because it need not be
    // among the selected ones.
    const bool wasOn = IsOn(p, CHOOSER_PARAM_OBJECT);
    const int32_t object = wasOn ? CHOOSER_OFF : CHOOSER_ON;
    for (HostNode* node : selected) SetInt(node, CHOOSER_PARAM_OBJECT, object);
    SetInt(p, CHOOSER_PARAM_OBJECT, object);
    if (!wasOn) {
      // Objects exclude instances, and with them the update mark.
      for (HostNode* node : selected) {
        SetInt(node, CHOOSER_PARAM_INSTANCE, CHOOSER_OFF);
        SetInt(node, CHOOSER_PARAM_UPDATE, CHOOSER_UPDATE_NONE);
      }
      SetInt(p, CHOOSER_PARAM_INSTANCE, CHOOSER_OFF);
      SetInt(p, CHOOSER_PARAM_UPDATE, CHOOSER_UPDATE_NONE);
    }
  } else if (column == CHOOSER_COLUMN_INSTANCE) {
    // Turning instances off takes the update mark away. Turning them on switches objects off,
    // keeps an update state of CHOOSER_ON and makes any other one CHOOSER_OFF, so the row becomes
    // available for marking without being marked.
    const bool wasOn = IsOn(p, CHOOSER_PARAM_INSTANCE);
    SetInt(p, CHOOSER_PARAM_INSTANCE, wasOn ? CHOOSER_OFF : CHOOSER_ON);
    if (wasOn) {
      SetInt(p, CHOOSER_PARAM_UPDATE, CHOOSER_UPDATE_NONE);
    } else {
      SetInt(p, CHOOSER_PARAM_OBJECT, CHOOSER_OFF);
      SetInt(p, CHOOSER_PARAM_UPDATE, IsOn(p, CHOOSER_PARAM_UPDATE) ? CHOOSER_ON : CHOOSER_OFF);
    }
    // The selected rows follow the clicked row's new states.
    const int32_t instance = GetInt(p, CHOOSER_PARAM_INSTANCE);
    const int32_t update = GetInt(p, CHOOSER_PARAM_UPDATE);
    for (HostNode* node : selected) {
      SetInt(node, CHOOSER_PARAM_INSTANCE, instance);
      if (!wasOn) SetInt(node, CHOOSER_PARAM_OBJECT, CHOOSER_OFF);
      SetInt(node, CHOOSER_PARAM_UPDATE, update);
    }
  } else {
    // The new mark is the opposite of the clicked row's, but it is written just to rows with
    // instances on. A click on a row without instances thus leaves that row alone and still sets
    // the selected rows that have them.
    const bool wasOn = IsOn(p, CHOOSER_PARAM_UPDATE);
    const int32_t update = wasOn ? CHOOSER_OFF : CHOOSER_ON;
    if (IsOn(p, CHOOSER_PARAM_INSTANCE)) SetInt(p, CHOOSER_PARAM_UPDATE, update);
    for (HostNode* node : selected)
      if (IsOn(node, CHOOSER_PARAM_INSTANCE)) SetInt(node, CHOOSER_PARAM_UPDATE, update);
  }
  // A click uses up the selection, so the next click acts on its own row unless rows are selected
  // again. The message comes last, since its handler sorts by the states just written.
  for (HostNode* node : selected) HostNodeChangeBit(node, HOST_BIT_TREE_SELECTED, HOST_BITMODE_CLEAR);
  HostPostCoreMessage(CHOOSER_RESORT_MESSAGE, 0, 0);
  return true;
}

bool InstanceTreeFunctions::DoubleClick(void*, void*, void* item, int32_t, const HostTreeMouse&) const {
  return SwapObjectInstance(Row(item));
}

bool InstanceTreeFunctions::SwapObjectInstance(InstanceTreeItem* row) {
  HostNode* node = row ? row->node : nullptr;
  if (!node) return false;
  // Instances on become objects without an update mark; objects, or neither, become instances with
  // the mark set. This differs from a click in the instance column, which leaves an unmarked row
  // unmarked and also changes the selected rows.
  const bool toObjects = IsOn(node, CHOOSER_PARAM_INSTANCE);
  SetInt(node, CHOOSER_PARAM_OBJECT, toObjects ? CHOOSER_ON : CHOOSER_OFF);
  SetInt(node, CHOOSER_PARAM_INSTANCE, toObjects ? CHOOSER_OFF : CHOOSER_ON);
  SetInt(node, CHOOSER_PARAM_UPDATE, toObjects ? CHOOSER_UPDATE_NONE : CHOOSER_ON);
  return true;
}

bool InstanceTreeFunctions::HeaderClick(void* root, void*, int32_t column, int32_t channel, bool doubleClick) const {
  if (!root || channel != 1 || doubleClick) return false;
  InstanceTreeList& list = Row(root)->children;
  // A second click on a column reverses it, while a new column takes over the current direction:
  // after a descending sort by name, a click on the count column sorts descending as well. The
  // first click of all turns 0 into 1.
  if (column == list.sortColumn) {
    list.sortDirection = list.sortDirection == 1 ? -1 : 1;
  } else {
    list.sortColumn = column;
    if (list.sortDirection == 0) list.sortDirection = 1;
  }
  HostPostCoreMessage(CHOOSER_RESORT_MESSAGE, 0, 0);
  return true;
}

// --- the dialog --------------------------------------------------------------------------------

DlgInstance::DlgInstance(Memory* indexTables) : indexTables_(indexTables) {
  HostDialogInit(this);
  // The host shows as idle while the dialog exists, and the destructor sets it to working again.
  // The dialog therefore belongs inside a run that is already busy; elsewhere, its end would leave
  // the busy state on.
  HostSetBusyState(BUSY_IDLE);
}

DlgInstance::~DlgInstance() {
  // The rows hold plain pointers to the nodes, so they go before the node tree is freed.
  ReleaseRows();
  HostSetBusyState(BUSY_WORKING);
  HostNodeFree(rootNode_);
}

void DlgInstance::ReleaseRows() {
  // The index owns the rows, and each deleted row unlinks itself from its list. This relies on the
  // rows forming a single level, as FillValues makes them: a row's destructor deletes its
  // children, which would be in the index as well.
  for (InstanceTreeItem* row : itemIndex_) delete row;
  itemIndex_.clear();
  rootItem_.children.Clear(false);
}

bool DlgInstance::BuildLayout() {
  if (!HostAlwaysTrue(this)) return false;
  const bool loaded = HostDialogLoadLayout(this, DLG_INSTANCE);
  if (!loaded) return false;
  treeView_ = static_cast<HostTreeView*>(HostDialogFindCustomGui(this, IDC_INSTANCE_TREE, HOST_CUSTOMGUI_TREEVIEW));
  if (!treeView_) return false;

  struct Column {
    int32_t id, type, width;
  };
  // The name column has the tree type, for which the view asks ItemName; the others are user
  // columns and are painted by DrawCell. A new column needs an entry here and a case in DrawCell
  // and ColumnTitle, and in SortParameter if it sorts by a number.
  static constexpr Column kColumns[kColumnCount] = {
      {CHOOSER_COLUMN_OBJECT, HOST_COLUMN_USER, 20}, {CHOOSER_COLUMN_INSTANCE, HOST_COLUMN_USER, 20},
      {CHOOSER_COLUMN_UPDATE, HOST_COLUMN_USER, 20}, {CHOOSER_COLUMN_NAME, HOST_COLUMN_TREE, 170},
      {CHOOSER_COLUMN_TYPE, HOST_COLUMN_USER, 20},   {CHOOSER_COLUMN_COUNT, HOST_COLUMN_USER, 50}};
  HostContainer layout;
  for (const Column& c : kColumns) HostContainerSetInt(&layout, c.id, c.type);
  HostTreeViewSetLayout(treeView_, kColumnCount, layout);
  for (const Column& c : kColumns) HostTreeViewSetColumnWidth(treeView_, c.id, c.width);

  // Without its picture the area stays an empty 32 × 32 one.
  warningArea_.LoadImage(StringFromText(kWarningImage));
  HostDialogAttachUserArea(this, &warningArea_, IDC_INSTANCE_WARNING, IMAGE_AREA_ATTACH_FLAGS);
  return loaded;
}

bool DlgInstance::FillValues() {
  if (!HostAlwaysTrue(this)) return false;
  if (!treeView_) return true;
  // A second opening starts from the groups again.
  ReleaseRows();
  HostNodeFree(rootNode_);
  rootNode_ = nullptr;
  // The root row lives as long as the dialog and must not keep the freed node's address if the
  // allocation below fails.
  rootItem_.node = nullptr;

  const int32_t groupCount = indexTables_ ? static_cast<int32_t>(indexTables_->ObjectGroups().size()) : 0;
  rootNode_ = HostNodeAlloc(OBJ_NODE_ID);
  if (!rootNode_) return false;
  // This parameter tells BuildInstanceTree that the node belongs to the existing root row and gets
  // no row of its own.
  SetInt(rootNode_, CHOOSER_PARAM_ROOT, 1);
  SetInt(rootNode_, CHOOSER_PARAM_OBJECT, CHOOSER_ROOT_STATE);
  SetInt(rootNode_, CHOOSER_PARAM_INSTANCE, CHOOSER_ROOT_STATE);
  SetInt(rootNode_, CHOOSER_PARAM_UPDATE, CHOOSER_ROOT_STATE);
  SetName(rootNode_, StringFromText("Root"));
  SetInt(rootNode_, CHOOSER_PARAM_TYPE, 0);
  SetInt(rootNode_, CHOOSER_PARAM_COUNT, groupCount);
  rootItem_.node = rootNode_;
  rootItem_.open = true;

  for (int32_t i = 0; i < groupCount; ++i) {
    const ObjectGroup& group = indexTables_->ObjectGroups()[i];
    HostNode* node = HostNodeAlloc(OBJ_NODE_ID);
    // The nodes made so far already hang below the root node, so the next FillValues or the
    // destructor deals with them.
    if (!node) return false;
    SetInt(node, CHOOSER_PARAM_ROOT, 0);
    // The index into the group list is what leads Confirm back to the group, so the list must keep
    // its order and size while the dialog is open.
    SetInt(node, CHOOSER_PARAM_GROUP, i);
    SetInt(node, CHOOSER_PARAM_OBJECT, group.object ? CHOOSER_ON : CHOOSER_OFF);
    SetInt(node, CHOOSER_PARAM_INSTANCE, group.instance ? CHOOSER_ON : CHOOSER_OFF);
    // 3 marked with instances on, 2 marked but greyed, 1 not marked, 0 not available.
    SetInt(node, CHOOSER_PARAM_UPDATE, (group.update ? CHOOSER_UPDATE_MARKED : 0) + (group.instance ? 1 : 0));
    SetName(node, group.name);
    SetInt(node, CHOOSER_PARAM_TYPE, group.classIndex);
    SetInt(node, CHOOSER_PARAM_COUNT, group.elementCount);
    HostNodeInsertUnderLast(rootNode_, node);
  }

  // The rows are built once all nodes are in place, and the view gets its root after that, so its
  // first callbacks find a complete list.
  if (!RebuildRows()) return false;
  if (!HostTreeViewSetRoot(treeView_, &rootItem_, &InstanceTreeFunctions::Table(), nullptr)) return false;
  HostTreeViewRefresh(treeView_);
  return true;
}

InstanceTreeItem* DlgInstance::FindRow(HostNode* node) const {
  // A binary search by node address, valid once RebuildRows has sorted the index. Both use
  // std::less, which orders unrelated pointers reliably where a plain < need not.
  auto it = std::lower_bound(itemIndex_.begin(), itemIndex_.end(), node, [](const InstanceTreeItem* row, HostNode* n) {
    return std::less<HostNode*>()(row->node, n);
  });
  return it != itemIndex_.end() && (*it)->node == node ? *it : nullptr;
}

// One row per node below the root, in child order; the root node is the root row.
bool DlgInstance::BuildInstanceTree(InstanceTreeItem* parent, HostNode* node) {
  InstanceTreeItem* row = parent;
  if (!GetInt(node, CHOOSER_PARAM_ROOT)) {
    std::unique_ptr<InstanceTreeItem> made(new (std::nothrow) InstanceTreeItem());
    if (!made) return false;
    try {
      // The unique_ptr holds the row until the index has taken it, so a failed push_back frees it.
      // It is released after that and linked to its parent last, and from then on ReleaseRows
      // deletes it.
      itemIndex_.push_back(made.get());
    } catch (const std::bad_alloc&) {
      return false;
    }
    row = made.release();
    row->node = node;
    row->name = GetName(node);
    parent->children.Append(row);
  }
  for (HostNode* child = HostNodeGetFirstChild(node); child; child = HostNodeGetNext(child))
    if (!BuildInstanceTree(row, child)) return false;
  return true;
}

// Rows made so far stay in the index on failure, so the destructor frees them.
bool DlgInstance::RebuildRows() {
  ReleaseRows();
  const bool built = rootNode_ && BuildInstanceTree(&rootItem_, rootNode_);
  std::sort(itemIndex_.begin(), itemIndex_.end(),
            [](const InstanceTreeItem* a, const InstanceTreeItem* b) { return std::less<HostNode*>()(a->node, b->node); });
  return built;
}

// The rows keep their nodes and places; what moves is their content (parameters,
// name, selection). Moving content by a stable sort gives the order that swapping
// neighbours out of order would give, without its quadratic cost on long lists.
template <class Before>
void DlgInstance::SortRows(Before before) {
  // Three nodes with the names C, A, B give sorted contents A, B, C, written back to the same
  // three nodes in that order. Nothing is written before reading and sorting have succeeded, and
  // as no node moves, the address index stays valid.
  std::vector<HostNode*> nodes;
  std::vector<RowContent> contents;
  try {
    ForEachChild(rootNode_, [&](HostNode* node) {
      // Nodes without a row are left out of both lists, which keeps them parallel and makes the
      // unchecked FindRow in the write loop find its row.
      if (!FindRow(node)) return;
      nodes.push_back(node);
      contents.push_back(ReadRow(node));
    });
    std::stable_sort(contents.begin(), contents.end(), before);
  } catch (const std::bad_alloc&) {
    return;   // the rows stay as they are
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    WriteRow(nodes[i], contents[i]);
    // The view takes names from the row's own copy, which WriteRow does not reach; without this
    // line the states would move and the names stay.
    FindRow(nodes[i])->name = contents[i].name;
  }
}

// With direction -1 the rows b 5, a 2 and c 5 end as b 5, c 5, a 2: larger values come first, but
// b still precedes c.
void DlgInstance::SortRowsByParameter(int32_t parameter, int32_t direction) {
  SortRows([parameter, direction](const RowContent& a, const RowContent& b) {
    const int32_t x = a.Value(parameter), y = b.Value(parameter);
    // Equal values keep the names ascending, whatever the direction.
    if (x == y) return NameBefore(a.name, b.name);
    return direction == 1 ? x < y : x > y;
  });
}

void DlgInstance::SortRowsByName(int32_t direction) {
  SortRows([direction](const RowContent& a, const RowContent& b) {
    return direction == 1 ? NameBefore(a.name, b.name) : HostStringCompare(b.name, a.name) < 0;
  });
}

bool DlgInstance::OnCoreMessage(int32_t id, const HostContainer&) {
  if (id != CHOOSER_RESORT_MESSAGE) return true;
  const InstanceTreeList& list = rootItem_.children;
  // Sorting needs at least two rows and a chosen direction. The redraw below happens either way,
  // because a cell click posts the same message to have its new states shown.
  if (rootNode_ && list.first && list.first != list.last && list.sortDirection != 0) {
    if (list.sortColumn == CHOOSER_COLUMN_NAME)
      SortRowsByName(list.sortDirection);
    else if (const int32_t parameter = SortParameter(list.sortColumn))
      SortRowsByParameter(parameter, list.sortDirection);
  }
  Refresh();
  return true;
}

void DlgInstance::Refresh() {
  if (treeView_) HostTreeViewRefresh(treeView_);
}

// An `other` of 0 means that there is no second parameter to set; UncheckAllRows uses this to
// leave the opposite column as it is.
void DlgInstance::SetAllRows(int32_t parameter, int32_t value, int32_t other, int32_t otherValue) {
  ForEachChild(rootNode_, [&](HostNode* node) {
    SetInt(node, parameter, value);
    if (other) SetInt(node, other, otherValue);
  });
}

void DlgInstance::CheckAllRows(int32_t parameter) {
  // Objects and instances exclude each other, so checking one column for all rows has to switch
  // the other off, as a click on a single cell does.
  const int32_t other = parameter == CHOOSER_PARAM_OBJECT ? CHOOSER_PARAM_INSTANCE : CHOOSER_PARAM_OBJECT;
  SetAllRows(parameter, CHOOSER_ON, other, CHOOSER_OFF);
  Refresh();
}

void DlgInstance::UncheckAllRows(int32_t parameter) {
  SetAllRows(parameter, CHOOSER_OFF, 0, 0);
  Refresh();
}

void DlgInstance::InvertRows(int32_t parameter) {
  const int32_t other = parameter == CHOOSER_PARAM_OBJECT ? CHOOSER_PARAM_INSTANCE : CHOOSER_PARAM_OBJECT;
  ForEachChild(rootNode_, [&](HostNode* node) {
    // Switching a row off leaves the opposite column alone, so inverting objects turns an object
    // row into one with neither choice, and an instance row into an object row. A second inversion
    // therefore does not bring the instance row back.
    if (IsOn(node, parameter)) {
      SetInt(node, parameter, CHOOSER_OFF);
    } else {
      SetInt(node, parameter, CHOOSER_ON);
      SetInt(node, other, CHOOSER_OFF);
    }
  });
  Refresh();
}

void DlgInstance::RunColumnMenu(int32_t parameter, int32_t entry) {
  switch (entry) {
    case CHOOSER_MENU_CHECK_ALL: CheckAllRows(parameter); break;
    case CHOOSER_MENU_UNCHECK_ALL: UncheckAllRows(parameter); break;
    case CHOOSER_MENU_INVERT: InvertRows(parameter); break;
    default: break;
  }
}

// OK: every row's states go back into its group; each group with objects or instances
// chosen is counted on top of the count the tables had.
void DlgInstance::Confirm() {
  if (!indexTables_) return;
  // With a count of 2 in the tables and three rows chosen here, 5 is stored. A row with both
  // states on would still count once.
  int32_t chosen = indexTables_->InstanceGroupCount();
  ForEachChild(rootNode_, [this, &chosen](HostNode* node) {
    const int32_t g = GetInt(node, CHOOSER_PARAM_GROUP);
    // A group index outside the list is skipped before it reaches ChooseGroup, and such a row does
    // not count as chosen.
    if (g < 0 || g >= static_cast<int32_t>(indexTables_->ObjectGroups().size())) return;
    const GroupChoice choice{.object = IsOn(node, CHOOSER_PARAM_OBJECT),
                             .instance = IsOn(node, CHOOSER_PARAM_INSTANCE),
                             .update = IsOn(node, CHOOSER_PARAM_UPDATE)};
    indexTables_->ChooseGroup(g, choice);
    if (choice.object || choice.instance) ++chosen;
  });
  indexTables_->SetInstanceGroupCount(chosen);
}

bool DlgInstance::OnCommand(int32_t id, const HostContainer& msg) {
  switch (id) {
    case HOST_DIALOG_OK:
    case GADGET_OK:
      // The choices are stored before the dialog closes with 1. Cancel closes with 0 and drops the
      // edits, which so far exist in the nodes alone.
      Confirm();
      HostDialogClose(this, 1);
      break;
    case HOST_DIALOG_CANCEL:
    case GADGET_CANCEL: HostDialogClose(this, 0); break;
    case IDC_INSTANCE_OBJECT_MENU:
      // The gadget's id selects the column and the action value in the message the menu entry. The
      // default of 0 stands in for a message without that value.
      RunColumnMenu(CHOOSER_PARAM_OBJECT, HostContainerGetInt(&msg, HOST_MSG_ACTION_VALUE, 0));
      break;
    case IDC_INSTANCE_INSTANCE_MENU:
      RunColumnMenu(CHOOSER_PARAM_INSTANCE, HostContainerGetInt(&msg, HOST_MSG_ACTION_VALUE, 0));
      break;
    default: break;
  }
  return true;
}
