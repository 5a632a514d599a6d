// The host's dialog toolkit, headless: dialogs built from the plug-in's dialog layouts,
// gadgets that hold values, list views, tree views with their callback table, user
// areas with the drawing calls, the hyperlink GUI, the standard file and rename
// dialogs, core messages, and the scripts that play a user's part.
//
// A dialog is a C++ object of a class derived from HostDialog. Its window lives from
// HostDialogOpen to HostDialogClose; its gadgets (made by HostDialogLoadLayout) keep
// their values after it closed, until the next layout load or the object's deletion,
// so a caller (or a test) reads what the user left in them.
//
// Nothing is drawn: user areas and tree views get the calls a real host would make
// (sizes, paints, cell drawing) and every drawing call they make is recorded.
//
// ---------------------------------------------------------------------------------------
// DIALOG LAYOUTS (res/dialogs/*.json in the plug-in folder; any file name)
//
//   { "id": 11000, "title": "…",
//     "gadgets": [ GADGET, … ] }
//
//   GADGET = { "kind": KIND, "id": N, "text": "label", "string": N, … , "children": [ GADGET, … ] }
//     "text" is a literal label, "string" takes the label from the string table instead.
//   KIND and its extra keys:
//     "group"       a box of gadgets; "children"
//     "static"      a text the program sets (HostDialogSetString)
//     "checkbox"    bool
//     "radiogroup"  exclusive choice; "children" are "radio" gadgets. Choosing a radio
//                   turns the others of its group off and sends the GROUP's id as command
//     "radio"       bool, inside a radiogroup
//     "int", "float", "meter", "degree"    number fields (degree holds radians)
//     "string", "path"                      text fields
//     "combo"       drop-down; its value is the id of the chosen entry;
//                   "entries": [[id, "label"], …] (more are added with HostDialogAddChild)
//     "button"      sends its id as command
//     "menubutton"  pop-up; "entries" as for combo; choosing one sends the gadget's id
//                   with the entry id under HOST_MSG_ACTION_VALUE ('meva')
//     "list"        simple list view (HostListView); "multiple": true allows several rows
//     "tree"        tree view custom GUI (HOST_CUSTOMGUI_TREEVIEW)
//     "hyperlink"   hyperlink custom GUI (HOST_CUSTOMGUI_HYPERLINK)
//     "userarea"    user area; "width", "height": the size the layout gives it
//     "separator"   nothing but room
//   Every gadget may carry "enabled": false; a gadget inside a disabled group (or
//   radiogroup) is disabled too, so a rule that disables a group disables what it holds. Ids are unique within a layout (0 and
//   negative ids are allowed for gadgets the program never addresses, and may repeat).
//   A layout that does not parse, names an unknown kind or repeats an id loads nothing.
//
// ---------------------------------------------------------------------------------------
// SCRIPTS (what a user does; HostTestSetDialogScript or the host program's --script)
//
//   { "answers":  [6, 7],                  message boxes, in order (HostTestQueueAnswer)
//     "files":    ["/a/b.vexal", null],    HostFileSelect results; null = cancelled
//     "renames":  ["My preset", null],     HostRenameDialog results; null = cancelled
//     "escapeAtPoll": 3,                   HostTestPressEscapeAtPoll
//     "dialogs":  [ { "id": 11000, "steps": [ STEP, … ], "close": "ok" }, … ] }
//
//   Each dialog entry is taken by the first dialog opened with that layout id, entries
//   being taken in order. Its steps run after the dialog's BuildLayout and FillValues;
//   then, when the dialog is still open, "close" decides: "ok" (the default) sends
//   command 1, "cancel" command 2, "window" closes the window (result 0); a dialog that
//   is still open after its command is closed with 1 for "ok" and 0 otherwise.
//   A dialog without an entry is confirmed as it stands ("ok"). The host program refuses
//   an entry whose id no layout carries, steps after a close step, and any entry still
//   unused when its action ends (HostCheckDialogScript, HostDialogScriptLeftOver).
//
//   The script is read exactly: no key that its part does not know, none given twice,
//   every value of the kind and range its key holds (ids, rows, sizes, answers and a
//   header's channel are 32-bit integers), nothing after the object, no NUL byte, at
//   most 64 levels deep.
//
//   STEP (one key names the action):
//     {"set": ID, "value": V}     a user's change of a gadget: checkbox / radio true or
//                                  false (a radio is only turned on), numbers (a degree
//                                  field in degrees; clamped to the field's limits like
//                                  typed input), texts, paths, a combo's entry id; then
//                                  the dialog's OnCommand(ID) (a radio: the group's id)
//     {"choose": ID, "label": T}   a combo's entry by its label
//     {"press": ID}                a button or a link sends its command (any other
//                                  gadget refuses it, naming the step that sets it)
//     {"menu": ID, "entry": E}     a menu button's entry
//     {"select": ID, "rows": [r…]} a list view's selection (row ids) becomes exactly
//                                  these rows; OnCommand(ID) with 'meva' = 100
//     {"tree": ID, ACTION…}        on a tree view, rows named by "row": a row index of
//                                  the last refresh or the row's name; columns by their
//                                  four-character id, e.g. "cobj":
//                                    "click": {"row", "column", "right": false}
//                                    "doubleClick": {"row", "column"}
//                                    "selectRow": {"row", "mode": "new"|"add"|"remove"}
//                                    "header": {"column", "channel": 1, "double": false}
//                                    "open": {"row", "value": true}
//                                    "contextMenu": {"row", "column"}
//     {"resize": ID, "width": W, "height": H}   the user area gets a new size and a paint
//     {"coreMessage": M}           posts a core message (HostPostCoreMessage(M, 0, 0))
//     {"answer": A} / {"file": P|null} / {"rename": T|null}   queued from this point on
//     {"close": "ok"|"cancel"|"window"}   ends the steps at once
//   A step that the dialog refuses (no such gadget, a disabled or static gadget, a
//   value of the wrong kind, an entry or row that does not exist) changes nothing, runs
//   no command, and is reported (HostTestDialogScriptReport); the steps go on, unless a
//   refusal handler is set (HostSetScriptRefusalHandler): the host program ends the run
//   there, so that nothing is done with other settings than the script asked for. Core
//   messages posted by a step reach the open dialogs before the next step.
// ---------------------------------------------------------------------------------------
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/HostBitmap.h"
#include "host/HostCore.h"
#include "host/HostData.h"
#include "host/HostString.h"

class HostDialog;
class HostUserArea;
class HostListView;
class HostTreeView;

// --- ids ------------------------------------------------------------------------------------
constexpr int32_t HOST_CUSTOMGUI_TREEVIEW = 1000475;
constexpr int32_t HOST_DIALOG_OK = 1;        // the commands of the standard OK and Cancel
constexpr int32_t HOST_DIALOG_CANCEL = 2;
// Message container of a command: the gadget's value or the chosen entry.
constexpr int32_t HOST_MSG_ACTION_VALUE = HostFourCC('m', 'e', 'v', 'a');
constexpr int32_t HOST_LISTVIEW_SELECTION_CHANGED = 100;   // 'meva' of a list view's command
// Number formats of float fields.
constexpr int32_t HOST_FORMAT_REAL = HostFourCC('f', 'r', 'e', 'a');
constexpr int32_t HOST_FORMAT_METER = HostFourCC('f', 'm', 'e', 't');
constexpr int32_t HOST_FORMAT_DEGREE = HostFourCC('f', 'd', 'e', 'g');
// Column types of list and tree views.
constexpr int32_t HOST_COLUMN_TEXT = HostFourCC('t', 'x', 't', ' ');
constexpr int32_t HOST_COLUMN_USER = HostFourCC('u', 's', 'e', 'r');
constexpr int32_t HOST_COLUMN_TREE = HostFourCC('t', 'r', 'e', 'e');
// Flags of HostDialogAttachUserArea.
constexpr int32_t HOST_USERAREA_COREMESSAGE = 4;

// --- custom GUIs -----------------------------------------------------------------------------
class HostCustomGui {
 public:
  explicit HostCustomGui(int32_t type) : guiType(type) {}
  virtual ~HostCustomGui() = default;
  HostCustomGui(const HostCustomGui&) = delete;
  HostCustomGui& operator=(const HostCustomGui&) = delete;
  int32_t guiType;
  HostString link;   // hyperlink target
  HostString text;   // what the gadget shows
};

// --- gadgets ---------------------------------------------------------------------------------
enum class HostGadgetKind : int32_t {
  Group, Static, CheckBox, RadioGroup, Radio, Int, Float, Meter, Degree, String, Path,
  Combo, Button, MenuButton, List, Tree, Hyperlink, UserArea, Separator
};

struct HostGadgetEntry {
  int32_t id = 0;
  HostString label;
};

struct HostGadget {
  int32_t id = 0;
  HostGadgetKind kind = HostGadgetKind::Static;
  int32_t group = 0;              // the radiogroup of a radio, else 0
  int32_t parent = -1;            // index in the dialog's gadgets of the enclosing group; -1 at the top
  HostString label;               // the layout's text
  bool enabled = true;
  HostValue value;                // bool, int, float (radians for degree), string or path
  double min = 0, max = 0, step = 0;   // number fields; min > max: no limits
  int32_t format = 0;             // float fields: the format they were set with
  std::vector<HostGadgetEntry> entries;   // combo and menu entries; id -1 is a separator
  bool multiple = false;          // list views: several rows may be selected
  int32_t width = 0, height = 0;  // user areas: the size the layout gives
  HostUserArea* userArea = nullptr;   // attached user area
  HostListView* listView = nullptr;   // attached list view
};

// --- dialogs ---------------------------------------------------------------------------------
// The dialog operations, in the order of the host's table; each own dialog overrides
// the ones it needs. The defaults are the host's answers given in brackets.
class HostDialog {
 public:
  HostDialog() = default;
  virtual ~HostDialog();
  HostDialog(const HostDialog&) = delete;
  HostDialog& operator=(const HostDialog&) = delete;

  virtual bool BuildLayout();                                      // (true)
  virtual bool FillValues();                                       // (true)
  virtual bool OnCoreMessage(int32_t id, const HostContainer& msg);   // (true)
  virtual bool OnCommand(int32_t id, const HostContainer& msg);       // (false)
  virtual bool AskClose();                                         // (false: may close)
  virtual void Timer(const HostContainer& msg);                    // (nothing)
  virtual void DestroyWindow();                                    // (nothing)
  virtual int32_t Message(const HostContainer& msg, HostContainer* result);   // dispatcher (0)

  // The window, as the host keeps it (read by tests; changed through the functions below).
  int32_t layoutId = 0;           // the layout loaded last; 0 for none
  HostString title;
  std::vector<HostGadget> gadgets;   // in layout order
  bool open = false;
  bool shown = false;             // the window had its first paint: areas bound now are painted at once
  int32_t closeResult = 0;        // the result of the last HostDialogClose
  int32_t opened = 0;             // how often it was opened
  std::set<int32_t> missingGadgets;   // ids the program addressed that the layout lacks
  std::map<int32_t, std::unique_ptr<HostCustomGui>> customGuis;   // by gadget id
};

// The host's default for BuildLayout and FillValues: true.
bool HostAlwaysTrue(HostDialog* dialog);

HostDialog* HostDialogAlloc();
// Deletes a dialog of any class (virtual destructor); null does nothing.
void HostDialogFree(HostDialog* dialog);
// Binds the object to a fresh, closed window: no layout, no gadgets, no title.
void HostDialogInit(HostDialog* dialog);
// Adds (or replaces) the custom GUI of a gadget; returns it, owned by the dialog.
HostCustomGui* HostDialogAddCustomGui(HostDialog* dialog, int32_t gadgetId, int32_t guiType);

// Loads layout `id` (a test's layout set with HostTestSetDialogLayout first, else the
// plug-in's res/dialogs). It replaces the gadgets and custom GUIs; a failed load
// leaves the dialog without gadgets. False when there is no such layout or it is malformed.
bool HostDialogLoadLayout(HostDialog* dialog, int32_t id);
bool HostDialogSetTitle(HostDialog* dialog, const HostString& title);
HostGadget* HostDialogFindGadget(HostDialog* dialog, int32_t id);   // null when none

// Modal run: BuildLayout (false: the dialog does not open), FillValues (false: it
// closes again), the user areas' sizes and paints, the script's steps (or none), and
// the close. True when it closed with a result other than 0. x, y, width, height and
// kind are the host's placement (no use here); false when it is already open.
bool HostDialogOpen(HostDialog* dialog, int32_t x = -1, int32_t y = -1, int32_t width = 0, int32_t height = 0,
                    int32_t kind = 0, int32_t flags = 0);
// Closes the window with the result (1 OK, 0 otherwise). False when it is not open.
bool HostDialogClose(HostDialog* dialog, int32_t result);

// Gadget values, set by the program. False when the gadget does not exist (the id is
// then noted in missingGadgets). Setters convert to the gadget's kind: a checkbox
// takes an int as on/off, a combo an int as its entry id, and so on.
bool HostDialogSetBool(HostDialog* dialog, int32_t id, bool value);
bool HostDialogSetInt(HostDialog* dialog, int32_t id, int32_t value);
// Float fields: limits, step and number format (HOST_FORMAT_REAL) as the user sees them.
bool HostDialogSetFloat(HostDialog* dialog, int32_t id, double value, double min, double max, double step,
                        int32_t format);
bool HostDialogSetMeter(HostDialog* dialog, int32_t id, double value, double min, double max, double step);
// The value in radians; limits and step in degrees, as the field shows them.
bool HostDialogSetDegree(HostDialog* dialog, int32_t id, double radians, double minDegrees, double maxDegrees,
                         double stepDegrees);
bool HostDialogSetString(HostDialog* dialog, int32_t id, const HostString& value);
bool HostDialogSetPath(HostDialog* dialog, int32_t id, const HostPath& value);
// Getters: false (and *out unchanged) when the gadget does not exist.
bool HostDialogGetBool(HostDialog* dialog, int32_t id, bool* out);
bool HostDialogGetInt(HostDialog* dialog, int32_t id, int32_t* out);
bool HostDialogGetFloat(HostDialog* dialog, int32_t id, double* out);   // meter and degree too
bool HostDialogGetString(HostDialog* dialog, int32_t id, HostString* out);
bool HostDialogGetPath(HostDialog* dialog, int32_t id, HostPath* out);
bool HostDialogEnable(HostDialog* dialog, int32_t id, bool enabled);
// False when it does not exist, or it or an enclosing group is disabled.
bool HostDialogIsEnabled(HostDialog* dialog, int32_t id);
// Combo and menu entries: appended in order; entry id -1 with an empty label is a separator.
bool HostDialogAddChild(HostDialog* dialog, int32_t id, int32_t entryId, const HostString& label);
bool HostDialogClearChildren(HostDialog* dialog, int32_t id);

// Binds a user area to a "userarea" gadget (flags: HOST_USERAREA_COREMESSAGE). The
// area stays the caller's; either may be destroyed first. False when the gadget is
// missing or of another kind.
bool HostDialogAttachUserArea(HostDialog* dialog, HostUserArea* area, int32_t gadgetId, int32_t flags);

// --- core messages ---------------------------------------------------------------------------
// Posts a core message. Open dialogs receive it through OnCoreMessage after the
// current script step (or right after FillValues); the container holds 'par1' and 'par2'.
void HostPostCoreMessage(int32_t id, int64_t par1, int64_t par2);
constexpr int32_t HOST_COREMSG_PAR1 = HostFourCC('p', 'a', 'r', '1');
constexpr int32_t HOST_COREMSG_PAR2 = HostFourCC('p', 'a', 'r', '2');

// --- selections --------------------------------------------------------------------------------
class HostSelection {
 public:
  std::set<int32_t> selected;
};
HostSelection* HostSelectionAlloc();
void HostSelectionFree(HostSelection* selection);
bool HostSelectionSelect(HostSelection* selection, int32_t index);     // false for null or index < 0
bool HostSelectionDeselect(HostSelection* selection, int32_t index);
bool HostSelectionIsSelected(const HostSelection* selection, int32_t index);
int32_t HostSelectionGetCount(const HostSelection* selection);
void HostSelectionDeselectAll(HostSelection* selection);
// The lowest and the highest selected index; -1 when none.
int32_t HostSelectionGetFirst(const HostSelection* selection);
int32_t HostSelectionGetLast(const HostSelection* selection);

// --- simple list views ---------------------------------------------------------------------------
// A list of rows, each a container keyed by column id (HostListViewSetLayout: column id
// -> column type). Rows are kept by their id, shown in the order of their ids.
class HostListView {
 public:
  HostListView() = default;
  ~HostListView();
  HostListView(const HostListView&) = delete;
  HostListView& operator=(const HostListView&) = delete;

  HostDialog* dialog = nullptr;   // attached dialog and gadget
  int32_t gadgetId = 0;
  HostContainer layout;
  int32_t columns = 0;
  std::map<int32_t, HostContainer> rows;
  std::set<int32_t> selection;
  int32_t dataChanged = 0;        // HostListViewDataChanged calls
};
// Binds the view to a "list" gadget; false when the gadget is missing or another kind.
bool HostListViewAttach(HostListView* view, HostDialog* dialog, int32_t gadgetId);
bool HostListViewSetLayout(HostListView* view, int32_t columns, const HostContainer& layout);
// Sets (adds or replaces) row `id`; false for a negative id.
bool HostListViewSetItem(HostListView* view, int32_t id, const HostContainer& row);
bool HostListViewRemoveItem(HostListView* view, int32_t id);   // its selection goes too
int32_t HostListViewGetItemCount(const HostListView* view);
// Copies the selected row ids into `out` (may be null); returns how many are selected.
int32_t HostListViewGetSelection(const HostListView* view, HostSelection* out);
// Selects exactly the rows of `selection` that exist (a single-selection list: the first).
bool HostListViewSetSelection(HostListView* view, const HostSelection* selection);
void HostListViewDataChanged(HostListView* view);

// --- user areas --------------------------------------------------------------------------------------
// One recorded drawing call. Which fields are used depends on the call.
enum class HostDrawKind : int32_t {
  BeginDraw, SetPen, SetPenValue, Rectangle, Line, Bitmap, SetFont, SetTextColor, Text
};
struct HostDrawCall {
  HostDrawKind kind = HostDrawKind::BeginDraw;
  int32_t a[10] = {};           // coordinates, colours, font, mode: in the order of the call's arguments
  HostValue value;              // SetPenValue
  HostString text;              // Text
  const HostBitmap* bitmap = nullptr;   // Bitmap
};

// The operations of a user area, in the order of the host's table.
class HostUserArea {
 public:
  HostUserArea() = default;
  virtual ~HostUserArea();
  HostUserArea(const HostUserArea&) = delete;
  HostUserArea& operator=(const HostUserArea&) = delete;

  virtual bool Init();                                            // (true)
  virtual bool InitValues();                                      // (true)
  virtual bool MinimumSize(int32_t* width, int32_t* height);      // (false: no wish)
  virtual void Resized(int32_t width, int32_t height);            // (nothing)
  virtual bool OnCoreMessage(int32_t id, const HostContainer& msg);   // (true)
  virtual void Paint(int32_t x1, int32_t y1, int32_t x2, int32_t y2);  // (nothing)
  virtual bool InputEvent(const HostContainer& msg);              // (false)
  virtual int32_t Message(const HostContainer& msg, HostContainer* result);   // (0)
  virtual void Timer(const HostContainer& msg);                   // (nothing)
  virtual void DestroyWindow();                                   // (nothing)

  HostDialog* dialog = nullptr;   // attached dialog and gadget
  int32_t gadgetId = 0;
  int32_t attachFlags = 0;
  int32_t width = 0, height = 0;  // the size the host gave it last
  int32_t paints = 0;             // paints the host asked for
  int32_t font = 0;               // the font set last (0 normal, 1 bold)
  std::vector<HostDrawCall> calls;   // the drawing calls of the last paint
};
// Binds the object to a fresh area (no dialog, no size, no calls); HostUserAreaFree
// detaches it from its dialog. The base class does both by itself.
void HostUserAreaInit(HostUserArea* area);
void HostUserAreaFree(HostUserArea* area);
// Asks the host to paint the whole area now (when it is attached and has a size).
void HostUserAreaRedraw(HostUserArea* area);

// Colours are host colour ids (1000 background, 1003 text, …) or, through SetPenValue,
// a value (a colour vector, or an int colour id).
void HostUserAreaBeginDraw(HostUserArea* area);
void HostUserAreaSetPen(HostUserArea* area, int32_t colour);
void HostUserAreaSetPenValue(HostUserArea* area, const HostValue& colour);
void HostUserAreaDrawRectangle(HostUserArea* area, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void HostUserAreaDrawLine(HostUserArea* area, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Draws the source rectangle (sx, sy, sw, sh) of the bitmap into (x, y, w, h). Draw
// modes: 257 normal, 259 greyed, + 512 with the alpha channel.
void HostUserAreaDrawBitmap(HostUserArea* area, const HostBitmap* bitmap, int32_t x, int32_t y, int32_t w, int32_t h,
                            int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t mode);
void HostUserAreaSetFont(HostUserArea* area, int32_t font);
void HostUserAreaSetTextColor(HostUserArea* area, int32_t foreground, int32_t background);
void HostUserAreaDrawText(HostUserArea* area, const HostString& text, int32_t x, int32_t y, int32_t flags);
// Font metrics of the headless host: every font is 13 pixels high; a character is
// 7 pixels wide in font 0 and 8 in font 1.
constexpr int32_t HOST_FONT_HEIGHT = 13;
int32_t HostUserAreaFontHeight(const HostUserArea* area);
int32_t HostUserAreaTextWidth(const HostUserArea* area, const HostString& text);

// --- icons ----------------------------------------------------------------------------------------------
struct HostIconData {
  const HostBitmap* bitmap = nullptr;   // owned by the host
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t flags = 0;   // bit 0: the bitmap has an alpha channel to draw with
};
// Registers a region of the bitmap (the host keeps a copy) as icon `id`; false for a
// missing bitmap, an empty region or a region outside it. Flags as in HostIconData.
bool HostRegisterIcon(int32_t id, const HostBitmap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                      int32_t flags);
// The icon of a registered id, else of a registered plug-in (its whole icon), else of a
// built-in object type (5140 Null, 5126 instance, … as a 16 × 16 picture). False for none.
bool HostGetIcon(int32_t id, HostIconData* out);

// --- tree views --------------------------------------------------------------------------------------------
// Items are the caller's pointers; the host only hands them back.
struct HostTreeDraw {            // where a cell or header is drawn
  HostUserArea* area = nullptr;
  int32_t x = 0, y = 0, width = 0, height = 0;
};
struct HostTreeMouse {           // a click
  int32_t x = 0, y = 0;
  int32_t channel = 1;           // 1 left, 2 right
};
// Select modes.
constexpr int32_t HOST_SELECT_NEW = 0;
constexpr int32_t HOST_SELECT_ADD = 1;
constexpr int32_t HOST_SELECT_REMOVE = 2;
// Entries of the default context menu the host offers.
constexpr int32_t HOST_TREEMENU_EXPAND = 900000;
constexpr int32_t HOST_TREEMENU_COLLAPSE = 900001;

// The callback table of a tree view, in the host's order. Every operation has the
// host's default answer.
class HostTreeViewFunctions {
 public:
  virtual ~HostTreeViewFunctions() = default;
  virtual void* FirstItem(void* root, void* userData) const;                           // (null)
  virtual void* FirstChild(void* root, void* userData, void* item) const;              // (null)
  virtual void* NextItem(void* root, void* userData, void* item) const;                // (null)
  virtual void* PrevItem(void* root, void* userData, void* item) const;                // (null)
  virtual int32_t ColumnWidth(void* root, void* userData, void* item, int32_t column, HostUserArea* area) const;  // (0)
  virtual int32_t LineHeight(void* root, void* userData, void* item, HostUserArea* area) const;   // (font height)
  virtual int32_t CellSize(void* root, void* userData, void* item, int32_t column, HostUserArea* area) const;  // (font height)
  virtual void DrawCell(void* root, void* userData, void* item, int32_t column, const HostTreeDraw& draw,
                        const HostValue& background) const;                           // (nothing)
  virtual bool DrawHeader(void* root, void* userData, int32_t column, const HostTreeDraw& draw) const;  // (false)
  virtual bool IsSelected(void* root, void* userData, void* item) const;               // (false)
  virtual void Select(void* root, void* userData, void* item, int32_t mode) const;     // (nothing)
  virtual bool IsOpen(void* root, void* userData, void* item) const;                   // (false)
  virtual void SetOpen(void* root, void* userData, void* item, bool open) const;       // (nothing)
  virtual HostString ItemName(void* root, void* userData, void* item) const;           // (empty)
  virtual intptr_t ItemId(void* root, void* userData, void* item) const;               // (the pointer)
  virtual void ContextMenu(void* root, void* userData, void* item, int32_t column, HostContainer* menu) const;  // (nothing)
  virtual int32_t SortDirection(void* root, void* userData, int32_t column) const;     // (0)
  virtual bool CellClick(void* root, void* userData, void* item, int32_t column, const HostTreeMouse& mouse,
                         bool rightButton) const;                                     // (false: the host selects)
  virtual bool DoubleClick(void* root, void* userData, void* item, int32_t column, const HostTreeMouse& mouse) const;  // (false)
  virtual bool HeaderClick(void* root, void* userData, int32_t column, int32_t channel, bool doubleClick) const;  // (false)
};

// One row as the last refresh laid it out.
struct HostTreeRow {
  void* item = nullptr;
  int32_t depth = 0;
  HostString name;
  bool selected = false;
  int32_t y = 0, height = 0;
};

class HostTreeView final : public HostCustomGui {
 public:
  HostTreeView();
  ~HostTreeView() override;

  HostContainer layout;           // column id -> column type, in column order
  int32_t columns = 0;
  std::map<int32_t, int32_t> widths;   // set widths by column id
  void* root = nullptr;
  void* userData = nullptr;
  const HostTreeViewFunctions* functions = nullptr;
  int32_t refreshes = 0;
  std::vector<HostTreeRow> rows;  // visible rows of the last refresh, top to bottom
  std::unique_ptr<HostUserArea> area;   // the area the cells are drawn on; its calls are the last refresh's
  HostContainer lastContextMenu;  // the menu as the last context-menu callback left it
};
bool HostTreeViewSetLayout(HostTreeView* view, int32_t columns, const HostContainer& layout);
bool HostTreeViewSetColumnWidth(HostTreeView* view, int32_t column, int32_t width);
// False for a missing view or callback table.
bool HostTreeViewSetRoot(HostTreeView* view, void* root, const HostTreeViewFunctions* functions, void* userData);
// Lays the rows out through the callbacks (children of open rows included) and draws
// the headers and the cells of 'user' columns into the view's area.
void HostTreeViewRefresh(HostTreeView* view);
// The tree view GUI of a gadget; null when none.
HostTreeView* HostDialogFindTreeView(HostDialog* dialog, int32_t gadgetId);

// --- standard dialogs ------------------------------------------------------------------------------------
// File selection kinds.
constexpr int32_t HOST_FILESELECT_LOAD = 0;
constexpr int32_t HOST_FILESELECT_SAVE = 1;
constexpr int32_t HOST_FILESELECT_FOLDER = 2;
// Asks the user for a file; true with *path set when one was chosen. The headless host
// answers from the script's queued results; with none queued it is cancelled.
bool HostFileSelect(HostPath* path, int32_t kind, const HostString& title);
// Asks the user to edit a name; true with *name set when confirmed. Queued script
// results answer it; with none queued it is confirmed unchanged.
bool HostRenameDialog(HostString* name);

// --- test controls (not part of the host's SDK) --------------------------------------------------------
// Sets the script (JSON text above); false, with the reason in the report, when it does
// not parse or a step is malformed (nothing of it is then used). Replaces any earlier script.
bool HostTestSetDialogScript(const char* json);
// The same from a file (the host program's --script).
bool HostLoadDialogScript(const HostPath& file);
void HostTestClearDialogScript();
// The files the script names for file dialogs, not yet used (cancels left out).
std::vector<std::string> HostDialogScriptFiles();
// Dialog entries and queued file and rename results not yet used.
int32_t HostTestDialogScriptPending();
// What the script asks that no run can carry out, whatever the user's dialogs do: an
// entry for a dialog that no plug-in defines (no layout of its id), or steps after a
// close step in one entry; empty when nothing. Asked once the plug-ins have loaded
// their resources, before anything runs.
std::string HostCheckDialogScript();
// The first entry of the script still unused (a dialog entry, a file or a name), with
// the count of the others; empty when every entry was used. Asked when the action ends.
std::string HostDialogScriptLeftOver();
// What the script runs reported (refused steps, malformed input), in order.
const std::vector<std::string>& HostTestDialogScriptReport();
// Called with the report's text when a step cannot be carried out (refused, or left
// unplayed because its dialog closed before it); null: none.
void HostSetScriptRefusalHandler(std::function<void(const std::string&)> handler);
// Called after every step of a dialog's script with the dialog and the step's index.
void HostTestSetDialogStepHook(std::function<void(HostDialog*, int32_t)> hook);
// A layout given as JSON text, used before the res folder's; empty text removes it.
bool HostTestSetDialogLayout(int32_t id, const char* json);

struct HostTestDialogRun {
  int32_t layoutId = 0;
  std::string title;
  int32_t result = 0;
  bool scripted = false;
};
const std::vector<HostTestDialogRun>& HostTestDialogRuns();      // every modal run, in order
const std::vector<int32_t>& HostTestCoreMessages();             // every core message posted
struct HostTestFileSelect {
  int32_t kind = 0;
  std::string title;
  std::string result;   // empty when cancelled
  bool unanswered = false;  // no `files` entry was left for it: answered Cancel
  bool chosen = false;      // a file was given (`result`, an empty name among them), not Cancel
};
const std::vector<HostTestFileSelect>& HostTestFileSelects();
const std::vector<std::string>& HostTestRenamePrompts();        // the names offered, in order
