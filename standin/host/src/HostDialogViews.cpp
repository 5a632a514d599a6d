// Selections, simple list views and tree views.
#include <algorithm>
#include <new>
#include <unordered_set>

#include "HostDialogInternal.h"
#include "host/HostDialog.h"

// --- selections ---------------------------------------------------------------------------------
HostSelection* HostSelectionAlloc() { return new (std::nothrow) HostSelection; }
void HostSelectionFree(HostSelection* selection) { delete selection; }

// Selecting an index twice still returns true, whereas HostSelectionDeselect returns false for an
// index that was not selected.
bool HostSelectionSelect(HostSelection* selection, int32_t index) {
  if (!selection || index < 0) return false;
  selection->selected.insert(index);
  return true;
}

bool HostSelectionDeselect(HostSelection* selection, int32_t index) {
  return selection && selection->selected.erase(index) > 0;
}

bool HostSelectionIsSelected(const HostSelection* selection, int32_t index) {
  return selection && selection->selected.count(index) > 0;
}

int32_t HostSelectionGetCount(const HostSelection* selection) {
  return selection ? static_cast<int32_t>(selection->selected.size()) : 0;
}

void HostSelectionDeselectAll(HostSelection* selection) {
  if (selection) selection->selected.clear();
}

// The lowest selected index, as the set is ordered. The -1 for an empty or null selection cannot
// be mistaken for an index, because HostSelectionSelect refuses negative ones.
int32_t HostSelectionGetFirst(const HostSelection* selection) {
  return selection && !selection->selected.empty() ? *selection->selected.begin() : -1;
}

int32_t HostSelectionGetLast(const HostSelection* selection) {
  return selection && !selection->selected.empty() ? *selection->selected.rbegin() : -1;
}

// --- list views -------------------------------------------------------------------------------------
HostListView::~HostListView() {
  // An attached view must clear the gadget's pointer before it goes, but only if the gadget still
  // names this view.
  if (!dialog) return;
  if (HostGadget* g = HostDialogFindGadget(dialog, gadgetId); g && g->listView == this) g->listView = nullptr;
}

// Keeps the link between view and gadget one to one. An id that the dialog lacks is noted in
// missingGadgets; a gadget of another kind also fails but is not noted.
bool HostListViewAttach(HostListView* view, HostDialog* dialog, int32_t gadgetId) {
  if (!view) return false;
  HostGadget* g = HostDialogFindGadget(dialog, gadgetId);
  if (!g || g->kind != HostGadgetKind::List) {
    if (dialog && !g) dialog->missingGadgets.insert(gadgetId);
    return false;
  }
  // A view that moves must first release its old gadget, or two gadgets would point at it.
  if (view->dialog)
    if (HostGadget* old = HostDialogFindGadget(view->dialog, view->gadgetId); old && old->listView == view)
      old->listView = nullptr;
  // The view pushed out keeps its rows but loses its dialog, so its destructor will leave this
  // gadget alone.
  if (g->listView) g->listView->dialog = nullptr;
  g->listView = view;
  view->dialog = dialog;
  view->gadgetId = gadgetId;
  return true;
}

bool HostListViewSetLayout(HostListView* view, int32_t columns, const HostContainer& layout) {
  if (!view || columns < 0) return false;
  view->columns = columns;
  view->layout = layout;
  return true;
}

// An id already present has its row replaced, so the item count grows only for new ids.
bool HostListViewSetItem(HostListView* view, int32_t id, const HostContainer& row) {
  if (!view || id < 0) return false;
  view->rows[id] = row;
  return true;
}

bool HostListViewRemoveItem(HostListView* view, int32_t id) {
  if (!view || view->rows.erase(id) == 0) return false;
  // Keeps the selection from naming a row that no longer exists.
  view->selection.erase(id);
  return true;
}

int32_t HostListViewGetItemCount(const HostListView* view) { return view ? static_cast<int32_t>(view->rows.size()) : 0; }

// Returns the count even when out is null. Otherwise out is overwritten, not merged; a null view
// leaves it untouched.
int32_t HostListViewGetSelection(const HostListView* view, HostSelection* out) {
  if (!view) return 0;
  if (out) out->selected = view->selection;
  return static_cast<int32_t>(view->selection.size());
}

// Replaces the selection, keeping only rows that exist. With rows 1, 2 and 5 and a request for 2,
// 3 and 5, a multiple-selection gadget ends up with 2 and 5, any other with just 2. An unattached
// view counts as single selection. A null selection clears it.
bool HostListViewSetSelection(HostListView* view, const HostSelection* selection) {
  if (!view) return false;
  view->selection.clear();
  if (!selection) return true;
  const HostGadget* g = view->dialog ? HostDialogFindGadget(view->dialog, view->gadgetId) : nullptr;
  const bool multiple = g && g->multiple;
  for (int32_t row : selection->selected) {
    if (!view->rows.count(row)) continue;
    view->selection.insert(row);
    if (!multiple) break;
  }
  return true;
}

void HostListViewDataChanged(HostListView* view) {
  if (!view) return;
  view->dataChanged += 1;
  // Rows that went away leave the selection.
  for (auto it = view->selection.begin(); it != view->selection.end();)
    it = view->rows.count(*it) ? std::next(it) : view->selection.erase(it);
}

// --- tree view callbacks: the host's defaults ----------------------------------------------------------
void* HostTreeViewFunctions::FirstItem(void*, void*) const { return nullptr; }
void* HostTreeViewFunctions::FirstChild(void*, void*, void*) const { return nullptr; }
void* HostTreeViewFunctions::NextItem(void*, void*, void*) const { return nullptr; }
void* HostTreeViewFunctions::PrevItem(void*, void*, void*) const { return nullptr; }
int32_t HostTreeViewFunctions::ColumnWidth(void*, void*, void*, int32_t, HostUserArea*) const { return 0; }
// The default ignores the item and gives all rows the font's height.
int32_t HostTreeViewFunctions::LineHeight(void*, void*, void*, HostUserArea* area) const {
  return HostUserAreaFontHeight(area);
}
int32_t HostTreeViewFunctions::CellSize(void*, void*, void*, int32_t, HostUserArea* area) const {
  return HostUserAreaFontHeight(area);
}
void HostTreeViewFunctions::DrawCell(void*, void*, void*, int32_t, const HostTreeDraw&, const HostValue&) const {}
bool HostTreeViewFunctions::DrawHeader(void*, void*, int32_t, const HostTreeDraw&) const { return false; }
bool HostTreeViewFunctions::IsSelected(void*, void*, void*) const { return false; }
void HostTreeViewFunctions::Select(void*, void*, void*, int32_t) const {}
// With this default HostTreeViewRefresh never asks for children, so a table that shows nested
// items must override it.
bool HostTreeViewFunctions::IsOpen(void*, void*, void*) const { return false; }
void HostTreeViewFunctions::SetOpen(void*, void*, void*, bool) const {}
HostString HostTreeViewFunctions::ItemName(void*, void*, void*) const { return HostString::Empty(); }
// The id is the item's address, so it is distinct among live items but does not survive an item
// being recreated.
intptr_t HostTreeViewFunctions::ItemId(void*, void*, void* item) const { return reinterpret_cast<intptr_t>(item); }
void HostTreeViewFunctions::ContextMenu(void*, void*, void*, int32_t, HostContainer*) const {}
int32_t HostTreeViewFunctions::SortDirection(void*, void*, int32_t) const { return 0; }
bool HostTreeViewFunctions::CellClick(void*, void*, void*, int32_t, const HostTreeMouse&, bool) const { return false; }
bool HostTreeViewFunctions::DoubleClick(void*, void*, void*, int32_t, const HostTreeMouse&) const { return false; }
bool HostTreeViewFunctions::HeaderClick(void*, void*, int32_t, int32_t, bool) const { return false; }

// --- tree views ------------------------------------------------------------------------------------------
HostTreeView::HostTreeView() : HostCustomGui(HOST_CUSTOMGUI_TREEVIEW), area(std::make_unique<HostUserArea>()) {}
HostTreeView::~HostTreeView() = default;

bool HostTreeViewSetLayout(HostTreeView* view, int32_t columns, const HostContainer& layout) {
  // Columns may not exceed the layout's entries, because HostTreeViewRefresh reads an id and a
  // type from the layout for each column.
  if (!view || columns < 0 || columns > layout.Count()) return false;
  view->columns = columns;
  view->layout = layout;
  return true;
}

// The key is the column's id from the layout, not its position. A stored width of 0 still counts
// as set and stops the callbacks from being asked.
bool HostTreeViewSetColumnWidth(HostTreeView* view, int32_t column, int32_t width) {
  if (!view || width < 0) return false;
  view->widths[column] = width;
  return true;
}

// The view keeps the pointer to the callback table and calls through it on every refresh, so the
// table must outlive that use. Old rows are dropped since they hold items of the previous root;
// new ones appear only with the next HostTreeViewRefresh.
bool HostTreeViewSetRoot(HostTreeView* view, void* root, const HostTreeViewFunctions* functions, void* userData) {
  if (!view || !functions) return false;
  view->root = root;
  view->functions = functions;
  view->userData = userData;
  view->rows.clear();
  return true;
}

namespace {

// Header row height of the headless host.
constexpr int32_t kHeaderHeight = HOST_FONT_HEIGHT + 4;
// Background colours handed to DrawCell (as colour vectors).
constexpr HostVector kRowBackground{0.20, 0.20, 0.20};
constexpr HostVector kSelectedBackground{0.33, 0.45, 0.60};

// Rows in display order: every item, and the children of open items, depth first. An
// item met twice (a callback table that loops) ends the walk.
void CollectRows(HostTreeView* v, void* item, int32_t depth, std::unordered_set<void*>* seen) {
  const HostTreeViewFunctions* f = v->functions;
  for (; item; item = f->NextItem(v->root, v->userData, item)) {
    // This return leaves the current sibling list only. If open item A has a child B whose next
    // item is A again, the inner call stops there and the outer loop goes on with the item after
    // A.
    if (!seen->insert(item).second) return;
    HostTreeRow row;
    row.item = item;
    row.depth = depth;
    row.name = f->ItemName(v->root, v->userData, item);
    row.selected = f->IsSelected(v->root, v->userData, item);
    // Added before the children are visited, so that a parent stands directly above them.
    v->rows.push_back(row);
    if (f->IsOpen(v->root, v->userData, item))
      CollectRows(v, f->FirstChild(v->root, v->userData, item), depth + 1, seen);
  }
}

}  // namespace

// Works in passes that build on each other: collect the rows, fix column positions, fix row
// positions, then draw. Old rows and recorded calls are dropped and the counters raised even when
// no callback table is set. The area's own Paint is not called; the drawing comes from the table's
// callbacks and the tree names.
void HostTreeViewRefresh(HostTreeView* view) {
  if (!view) return;
  view->refreshes += 1;
  view->rows.clear();
  HostUserArea* area = view->area.get();
  area->calls.clear();
  area->paints += 1;
  if (!view->functions) return;
  const HostTreeViewFunctions* f = view->functions;
  std::unordered_set<void*> seen;
  CollectRows(view, f->FirstItem(view->root, view->userData), 0, &seen);

  // Column widths: set ones, else the widest answer of the callbacks.
  std::vector<int32_t> ids, xs, widths;
  int32_t x = 0;
  for (int32_t c = 0; c < view->columns; ++c) {
    // Callbacks and stored widths go by id, while the layout and the position lists go by index.
    const int32_t id = view->layout.IdAt(c);
    int32_t w = 0;
    if (auto it = view->widths.find(id); it != view->widths.end()) {
      w = it->second;
    } else {
      // The maximum starts at 0, so answers of 40, 65 and 50 give 65, and a tree without rows
      // gives 0.
      for (const HostTreeRow& r : view->rows) w = std::max(w, f->ColumnWidth(view->root, view->userData, r.item, id, area));
    }
    ids.push_back(id);
    xs.push_back(x);
    widths.push_back(w);
    // Columns 80 and 40 wide start at 0 and 80, and leave x at 120 as the total width.
    x += w;
  }
  int32_t y = kHeaderHeight;
  for (HostTreeRow& r : view->rows) {
    int32_t h = f->LineHeight(view->root, view->userData, r.item, area);
    // A row without a positive height would overlap the next one, so it gets the font height.
    if (h <= 0) h = HOST_FONT_HEIGHT;
    r.y = y;
    r.height = h;
    y += h;
  }
  // Set before any drawing, so the callbacks already see the full size of the content.
  area->width = x;
  area->height = y;

  for (size_t c = 0; c < ids.size(); ++c)
    f->DrawHeader(view->root, view->userData, ids[c], HostTreeDraw{area, xs[c], 0, widths[c], kHeaderHeight});
  for (const HostTreeRow& r : view->rows) {
    HostValue background;
    background.SetVector(r.selected ? kSelectedBackground : kRowBackground);
    for (size_t c = 0; c < ids.size(); ++c) {
      const int32_t type = view->layout.ValueAt(static_cast<int32_t>(c)).GetInt();
      const HostTreeDraw draw{area, xs[c], r.y, widths[c], r.height};
      // User columns are drawn by the callback and tree columns by the host; any other type draws
      // nothing in its cells. Names are indented by 12 per level, so depth 2 in a column starting
      // at 80 is drawn at 104.
      if (type == HOST_COLUMN_USER)
        f->DrawCell(view->root, view->userData, r.item, ids[c], draw, background);
      else if (type == HOST_COLUMN_TREE)
        HostUserAreaDrawText(area, r.name, xs[c] + 12 * r.depth, r.y, 0);   // the host draws the names itself
    }
  }
}
