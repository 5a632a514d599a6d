// Dialogs: the window state, gadget values, custom GUIs, the modal run and core messages.
#include <algorithm>
#include <cmath>
#include <deque>

#include "HostDialogInternal.h"
#include "HostInternal.h"
#include "host/HostDialog.h"

namespace {

// Process-wide state shared by the modal run, the core message queue and the test records. The
// open list holds plain pointers and owns no dialog; HostDialogOpen adds to it, and both that
// function and the destructor remove from it.
struct DialogState {
  std::vector<HostDialog*> open;
  struct Core {
    int32_t id;
    int64_t par1, par2;
  };
  std::deque<Core> coreQueue;
  // A log of every posted id, including messages that were not queued because no window was open.
  std::vector<int32_t> coreMessages;
  std::vector<HostTestDialogRun> runs;
};

DialogState& State() {
  static DialogState state;
  return state;
}

// Runaway guard: a dialog that answers every core message with a new one.
constexpr int kMaxCoreMessagesPerDelivery = 10000;

// The kind decides how the bool and int setters store a value. A kind in none of these three
// groups keeps the type of the setter used.
bool IsBoolKind(HostGadgetKind k) { return k == HostGadgetKind::CheckBox || k == HostGadgetKind::Radio; }
bool IsFloatKind(HostGadgetKind k) {
  return k == HostGadgetKind::Float || k == HostGadgetKind::Meter || k == HostGadgetKind::Degree;
}
bool IsIntKind(HostGadgetKind k) { return k == HostGadgetKind::Int || k == HostGadgetKind::Combo; }

// Lookup for the value functions: a miss is noted in missingGadgets, so ids the layout lacks can
// be reported later. HostDialogFindGadget does the same search without leaving that trace.
HostGadget* Find(HostDialog* dialog, int32_t id) {
  if (!dialog) return nullptr;
  for (HostGadget& g : dialog->gadgets)
    if (g.id == id) return &g;
  dialog->missingGadgets.insert(id);
  return nullptr;
}

// Cuts the link from both ends. Areas and list views can outlive the dialog or its gadgets, and
// their back pointer would then lead to a destroyed dialog.
void DetachAll(HostDialog* dialog) {
  for (HostGadget& g : dialog->gadgets) {
    if (g.userArea) g.userArea->dialog = nullptr;
    if (g.listView) g.listView->dialog = nullptr;
    g.userArea = nullptr;
    g.listView = nullptr;
  }
}

// An area gets its minimum size, at least the size the layout gives its gadget, then a paint.
void SizeAndPaint(const HostGadget& g, HostUserArea* area) {
  int32_t w = 0, h = 0;
  // A failed query may have written one of the two numbers, so both go back to zero and the
  // gadget's size decides.
  if (!area->MinimumSize(&w, &h)) w = h = 0;
  // Each direction takes the larger number on its own: a minimum of 100 by 20 in a gadget of 80 by
  // 50 gives 100 by 50. The size is stored before Resized and the paint, so both see the final
  // one.
  area->width = std::max(w, g.width);
  area->height = std::max(h, g.height);
  area->Resized(area->width, area->height);
  HostUserAreaPaintNow(area);
}

// The limits are stored beside the value and not applied to it: a value outside min and max is
// kept as given.
void SetFloatField(HostGadget* g, double value, double min, double max, double step, int32_t format) {
  g->value.SetFloat(value);
  g->min = min;
  g->max = max;
  g->step = step;
  g->format = format;
}

}  // namespace

// --- the dialog operations' defaults --------------------------------------------------------------
HostDialog::~HostDialog() {
  // A dialog destroyed while still listed must leave the list, because message delivery uses the
  // list to decide which pointers it may still follow.
  auto& open = State().open;
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
  DetachAll(this);
}
// The defaults let a plain HostDialog run from start to end: layout and filling succeed, commands
// go unhandled, and HostDialogOpen then closes the dialog itself.
bool HostDialog::BuildLayout() { return true; }
bool HostDialog::FillValues() { return true; }
bool HostDialog::OnCoreMessage(int32_t, const HostContainer&) { return true; }
bool HostDialog::OnCommand(int32_t, const HostContainer&) { return false; }
// True means the dialog objects to being closed; the default has no objection.
bool HostDialog::AskClose() { return false; }
void HostDialog::Timer(const HostContainer&) {}
void HostDialog::DestroyWindow() {}
int32_t HostDialog::Message(const HostContainer&, HostContainer*) { return 0; }

bool HostAlwaysTrue(HostDialog*) { return true; }

HostDialog* HostDialogAlloc() { return new HostDialog; }
void HostDialogFree(HostDialog* dialog) { delete dialog; }

void HostDialogInit(HostDialog* dialog) {
  if (!dialog) return;
  // Has to run before the gadgets are cleared, since the pointers to the attached areas and list
  // views are kept in them. The open and shown flags and the close result are not reset here.
  DetachAll(dialog);
  dialog->layoutId = 0;
  dialog->title = HostString();
  dialog->gadgets.clear();
  dialog->missingGadgets.clear();
  dialog->customGuis.clear();
}

// --- custom GUIs -------------------------------------------------------------------------------------
HostCustomGui* HostDialogAddCustomGui(HostDialog* dialog, int32_t gadgetId, int32_t guiType) {
  if (!dialog) return nullptr;
  // Adding under an id already in use destroys the earlier GUI, so pointers to it become invalid.
  // The map keeps ownership of the new one.
  auto& slot = dialog->customGuis[gadgetId];
  // A tree view must be created as its own class, because HostDialogFindTreeView casts down on the
  // strength of guiType alone.
  if (guiType == HOST_CUSTOMGUI_TREEVIEW)
    slot = std::make_unique<HostTreeView>();
  else
    slot = std::make_unique<HostCustomGui>(guiType);
  return slot.get();
}

// Null unless the gadget holds a custom GUI of the type asked for.
HostCustomGui* HostDialogFindCustomGui(HostDialog* dialog, int32_t gadgetId, int32_t guiType) {
  if (!dialog) return nullptr;
  auto it = dialog->customGuis.find(gadgetId);
  if (it == dialog->customGuis.end() || it->second->guiType != guiType) return nullptr;
  return it->second.get();
}

HostTreeView* HostDialogFindTreeView(HostDialog* dialog, int32_t gadgetId) {
  // Null passes through the cast unchanged, so a missing or different GUI still gives null.
  return static_cast<HostTreeView*>(HostDialogFindCustomGui(dialog, gadgetId, HOST_CUSTOMGUI_TREEVIEW));
}

void HostHyperlinkSetLink(HostCustomGui* gui, const HostString& link, const HostString& text) {
  // A GUI of another type is left alone without an error.
  if (!gui || gui->guiType != HOST_CUSTOMGUI_HYPERLINK) return;
  gui->link = link;
  gui->text = text;
}

// --- window ------------------------------------------------------------------------------------------
bool HostDialogSetTitle(HostDialog* dialog, const HostString& title) {
  if (!dialog) return false;
  dialog->title = title;
  return true;
}

// A quiet lookup: an unknown id is not added to missingGadgets, so asking has no side effect.
HostGadget* HostDialogFindGadget(HostDialog* dialog, int32_t id) {
  if (!dialog) return nullptr;
  for (HostGadget& g : dialog->gadgets)
    if (g.id == id) return &g;
  return nullptr;
}

// --- values ------------------------------------------------------------------------------------------
bool HostDialogSetBool(HostDialog* dialog, int32_t id, bool value) {
  HostGadget* g = Find(dialog, id);
  if (!g) return false;
  // The value is stored in the form the gadget's kind holds: true becomes Int 1 in a Combo and 1.0
  // in a Float field.
  if (IsIntKind(g->kind))
    g->value.SetInt(value ? 1 : 0);
  else if (IsFloatKind(g->kind))
    g->value.SetFloat(value ? 1.0 : 0.0);
  else
    g->value.SetBool(value);
  return true;
}

bool HostDialogSetInt(HostDialog* dialog, int32_t id, int32_t value) {
  HostGadget* g = Find(dialog, id);
  if (!g) return false;
  // Same idea for integers: 7 becomes true in a CheckBox and 7.0 in a Meter field.
  if (IsBoolKind(g->kind))
    g->value.SetBool(value != 0);
  else if (IsFloatKind(g->kind))
    g->value.SetFloat(value);
  else
    g->value.SetInt(value);
  return true;
}

// Stores a Float whatever the gadget's kind is, unlike the bool and int setters. The getters cope
// because they look at the type of the stored value.
bool HostDialogSetFloat(HostDialog* dialog, int32_t id, double value, double min, double max, double step,
                        int32_t format) {
  HostGadget* g = Find(dialog, id);
  if (!g) return false;
  SetFloatField(g, value, min, max, step, format);
  return true;
}

bool HostDialogSetMeter(HostDialog* dialog, int32_t id, double value, double min, double max, double step) {
  return HostDialogSetFloat(dialog, id, value, min, max, step, HOST_FORMAT_METER);
}

// Nothing is converted here: the value is named in radians and its limits in degrees, and all are
// stored as passed. Code that compares them must bring them to one unit first.
bool HostDialogSetDegree(HostDialog* dialog, int32_t id, double radians, double minDegrees, double maxDegrees,
                         double stepDegrees) {
  return HostDialogSetFloat(dialog, id, radians, minDegrees, maxDegrees, stepDegrees, HOST_FORMAT_DEGREE);
}

bool HostDialogSetString(HostDialog* dialog, int32_t id, const HostString& value) {
  HostGadget* g = Find(dialog, id);
  if (!g) return false;
  g->value.SetString(value);
  return true;
}

bool HostDialogSetPath(HostDialog* dialog, int32_t id, const HostPath& value) {
  HostGadget* g = Find(dialog, id);
  if (!g) return false;
  g->value.SetPath(value);
  return true;
}

bool HostDialogGetBool(HostDialog* dialog, int32_t id, bool* out) {
  HostGadget* g = Find(dialog, id);
  // Find runs before out is tested, so a missing id is recorded even when the caller passes no
  // result pointer. On failure out is not written.
  if (!g || !out) return false;
  // The stored value's type decides, not the gadget's kind. A Float counts as true for anything
  // but zero, so 0.5 reads as true.
  switch (g->value.Type()) {
    case HostValueType::Int: *out = g->value.GetInt() != 0; break;
    case HostValueType::Float: *out = g->value.GetFloat() != 0.0; break;
    default: *out = g->value.GetBool(); break;
  }
  return true;
}

bool HostDialogGetInt(HostDialog* dialog, int32_t id, int32_t* out) {
  HostGadget* g = Find(dialog, id);
  if (!g || !out) return false;
  switch (g->value.Type()) {
    case HostValueType::Bool: *out = g->value.GetBool() ? 1 : 0; break;
    // The fraction is cut off toward zero: 2.9 gives 2 and -2.9 gives -2.
    case HostValueType::Float: {
      // Out-of-range or NaN floats give 0 rather than undefined behaviour.
      const double f = g->value.GetFloat();
      *out = (f >= -2147483648.0 && f < 2147483648.0) ? static_cast<int32_t>(f) : 0;
      break;
    }
    default: *out = g->value.GetInt(); break;
  }
  return true;
}

bool HostDialogGetFloat(HostDialog* dialog, int32_t id, double* out) {
  HostGadget* g = Find(dialog, id);
  if (!g || !out) return false;
  switch (g->value.Type()) {
    case HostValueType::Bool: *out = g->value.GetBool() ? 1.0 : 0.0; break;
    case HostValueType::Int: *out = g->value.GetInt(); break;
    default: *out = g->value.GetFloat(); break;
  }
  return true;
}

bool HostDialogGetString(HostDialog* dialog, int32_t id, HostString* out) {
  HostGadget* g = Find(dialog, id);
  // A stored path is turned into text below, so a path field can be read as a string too.
  if (!g || !out) return false;
  *out = g->value.Type() == HostValueType::Path ? HostPathToString(g->value.GetPath()) : g->value.GetString();
  return true;
}

bool HostDialogGetPath(HostDialog* dialog, int32_t id, HostPath* out) {
  HostGadget* g = Find(dialog, id);
  // The reverse of the string getter: text in the field is parsed as a path in the native
  // spelling.
  if (!g || !out) return false;
  *out = g->value.Type() == HostValueType::String ? HostPathFromString(g->value.GetString(), HostPathSpelling::Native)
                                                  : g->value.GetPath();
  return true;
}

// Changes the gadget's own flag only. What lies inside a group follows through
// HostDialogIsEnabled, so enabling the group again restores each member's own state.
bool HostDialogEnable(HostDialog* dialog, int32_t id, bool enabled) {
  HostGadget* g = Find(dialog, id);
  if (!g) return false;
  g->enabled = enabled;
  return true;
}

bool HostDialogIsEnabled(HostDialog* dialog, int32_t id) {
  // Uses the quiet lookup, so a mere question does not mark the id as missing.
  const HostGadget* g = HostDialogFindGadget(dialog, id);
  if (!g) return false;
  // Groups were laid out before what they hold, so the walk only goes up.
  for (;;) {
    // One disabled group anywhere above is enough to disable the gadget, even when its own flag is
    // set.
    if (!g->enabled) return false;
    // parent is a position in the gadget list, not an id. A negative or out-of-range one ends the
    // walk at the top.
    if (g->parent < 0 || g->parent >= static_cast<int32_t>(dialog->gadgets.size())) return true;
    g = &dialog->gadgets[static_cast<size_t>(g->parent)];
  }
}

// Entries keep the order they were added in, and a repeated entryId is not rejected.
bool HostDialogAddChild(HostDialog* dialog, int32_t id, int32_t entryId, const HostString& label) {
  HostGadget* g = Find(dialog, id);
  if (!g) return false;
  g->entries.push_back(HostGadgetEntry{entryId, label});
  return true;
}

bool HostDialogClearChildren(HostDialog* dialog, int32_t id) {
  HostGadget* g = Find(dialog, id);
  if (!g) return false;
  g->entries.clear();
  return true;
}

bool HostDialogAttachUserArea(HostDialog* dialog, HostUserArea* area, int32_t gadgetId, int32_t flags) {
  if (!area) return false;
  HostGadget* g = Find(dialog, gadgetId);
  if (!g || g->kind != HostGadgetKind::UserArea) return false;
  // The area that held this gadget so far is detached first, so it does not go on pointing at a
  // dialog that no longer knows it.
  if (g->userArea && g->userArea != area) HostUserAreaDetach(g->userArea);
  // The new area may still be bound elsewhere, or already be here. It is released before the
  // fields below are set, since detaching afterwards would undo the new binding.
  HostUserAreaDetach(area);
  g->userArea = area;
  area->dialog = dialog;
  area->gadgetId = gadgetId;
  area->attachFlags = flags;
  if (dialog->shown) SizeAndPaint(*g, area);   // bound to a window on screen: sized and painted at once
  return true;
}

// --- modal run ------------------------------------------------------------------------------------
std::vector<HostDialog*>& HostOpenDialogs() { return State().open; }

// Without an action value the dialog gets an empty message, not one with a nil entry. The dialog
// must not be null.
bool HostDialogSendCommand(HostDialog* dialog, int32_t id, const HostValue* actionValue) {
  HostContainer msg;
  if (actionValue) msg.Set(HOST_MSG_ACTION_VALUE, *actionValue);
  return dialog->OnCommand(id, msg);
}

void HostDialogFirstPaint(HostDialog* dialog) {
  // Set before any area is painted, so an area attached from within these callbacks is sized and
  // painted by HostDialogAttachUserArea.
  dialog->shown = true;
  for (HostGadget& g : dialog->gadgets)
    if (g.userArea) SizeAndPaint(g, g.userArea);
  for (auto& [id, gui] : dialog->customGuis)
    if (gui->guiType == HOST_CUSTOMGUI_TREEVIEW) {
      auto* tree = static_cast<HostTreeView*>(gui.get());
      // A tree without functions has nothing to ask for its rows, so it is skipped.
      if (tree->functions) HostTreeViewRefresh(tree);
    }
}

// Only marks the dialog as closed and keeps the result. Leaving the open list and DestroyWindow
// are left to HostDialogOpen, which is still on the call stack. A second call returns false and
// keeps the first result.
bool HostDialogClose(HostDialog* dialog, int32_t result) {
  if (!dialog || !dialog->open) return false;
  dialog->open = false;
  dialog->shown = false;
  dialog->closeResult = result;
  return true;
}

// Runs the dialog to its end before returning: layout, values, first paint, pending messages,
// script steps, then closing. The unnamed position and size arguments have no effect. Handlers may
// open further dialogs, which run nested inside this call.
bool HostDialogOpen(HostDialog* dialog, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  // A dialog already running cannot be opened again from one of its own handlers.
  if (!dialog || dialog->open) return false;
  dialog->closeResult = 0;
  // A failed layout is recorded as a run but never reaches the open list, so it gets no messages
  // and no DestroyWindow.
  if (!dialog->BuildLayout()) {
    HostRecordDialogRun(dialog, false);
    return false;
  }
  dialog->open = true;
  dialog->opened += 1;
  State().open.push_back(dialog);
  std::optional<HostScriptEntry> entry;
  // A failed fill closes with result 0 but still passes through the clean-up at the end, unlike a
  // failed layout.
  if (!dialog->FillValues()) {
    HostDialogClose(dialog, 0);
  } else {
    HostDialogFirstPaint(dialog);
    // Messages posted during layout or filling reach the dialog before the first script step,
    // provided a window was open when they were posted.
    HostDeliverCoreMessages();
    entry = HostTakeScriptEntry(dialog->layoutId);
    // Without a script entry the run behaves as if OK were pressed.
    std::string close = entry ? HostPlayScriptSteps(dialog, *entry) : std::string("ok");
    // The script or a message handler may have closed the dialog already; its result then stands
    // and no button is sent.
    if (dialog->open) {
      if (close == "window") {
        // An objection is only reported. The dialog is closed regardless, since nobody is there to
        // go on with it and the run would not end.
        if (dialog->AskClose()) HostScriptReport("dialog " + std::to_string(dialog->layoutId) + ": kept open, closed by the host");
        HostDialogClose(dialog, 0);
      } else {
        // Any ending other than "window" and "ok" counts as Cancel.
        const bool ok = close == "ok";
        HostDialogSendCommand(dialog, ok ? HOST_DIALOG_OK : HOST_DIALOG_CANCEL, nullptr);
        // The button's handler may have posted messages; they are delivered while the dialog is
        // still listed.
        HostDeliverCoreMessages();
        // A dialog that does not handle the standard buttons closes as the host's own would.
        if (dialog->open) HostDialogClose(dialog, ok ? 1 : 0);
      }
    }
  }
  auto& open = State().open;
  // Removes by value rather than taking the last one, so the result does not depend on which
  // dialog was opened last.
  open.erase(std::remove(open.begin(), open.end(), dialog), open.end());
  dialog->DestroyWindow();
  HostRecordDialogRun(dialog, entry.has_value());
  // Only a result other than zero counts as success, so a dialog that closes itself with 0 looks
  // the same to the caller as a cancelled one.
  return dialog->closeResult != 0;
}

void HostRecordDialogRun(const HostDialog* dialog, bool scripted) {
  // The title and result are copied at the end of the run, so the record stays valid after the
  // dialog is gone.
  State().runs.push_back(HostTestDialogRun{dialog->layoutId, dialog->title.Utf8(), dialog->closeResult, scripted});
}

const std::vector<HostTestDialogRun>& HostTestDialogRuns() { return State().runs; }

// --- core messages ---------------------------------------------------------------------------------
void HostPostCoreMessage(int32_t id, int64_t par1, int64_t par2) {
  DialogState& s = State();
  // Logged before the check for open windows, so tests see the post even when nobody receives it.
  s.coreMessages.push_back(id);
  // Nobody receives a message while no window is open.
  if (!s.open.empty()) s.coreQueue.push_back({id, par1, par2});
}

// Delivers in posting order. A message posted by a handler joins the end of the queue and is
// handled in this same call, so the queue is empty on return unless a handler throws.
void HostDeliverCoreMessages() {
  DialogState& s = State();
  int delivered = 0;
  while (!s.coreQueue.empty()) {
    // The counter covers the whole call: 10000 messages are delivered, and if another one waits,
    // it and everything behind it are dropped.
    if (++delivered > kMaxCoreMessagesPerDelivery) {
      HostScriptReport("core messages: more than 10000 in a row, the rest dropped");
      s.coreQueue.clear();
      return;
    }
    // Copied and removed before any handler runs. Handlers may post or deliver messages
    // themselves, which would change the queue under a reference, and a nested delivery would
    // otherwise handle this message again.
    const DialogState::Core core = s.coreQueue.front();
    const int32_t id = core.id;
    s.coreQueue.pop_front();
    HostContainer msg;
    HostContainerSetInt64(&msg, HOST_COREMSG_PAR1, core.par1);
    HostContainerSetInt64(&msg, HOST_COREMSG_PAR2, core.par2);
    // A copy: a dialog may close (and leave the list) while it handles the message.
    const std::vector<HostDialog*> receivers = s.open;
    for (HostDialog* d : receivers) {
      // An earlier receiver may have ended or destroyed this dialog. The pointer is looked up in
      // the live list before it is followed.
      if (std::find(s.open.begin(), s.open.end(), d) == s.open.end()) continue;
      d->OnCoreMessage(id, msg);
      // User areas come after their own dialog, and only those attached with the core message
      // flag. An area the dialog attached while handling the message is therefore included.
      for (HostGadget& g : d->gadgets)
        if (g.userArea && (g.userArea->attachFlags & HOST_USERAREA_COREMESSAGE)) g.userArea->OnCoreMessage(id, msg);
    }
  }
}

const std::vector<int32_t>& HostTestCoreMessages() { return State().coreMessages; }

// Returns the queue, the records and the helpers' state to a fresh start between tests. The open
// list is left alone, because dialogs still running remove themselves from it.
void HostDialogsReset() {
  DialogState& s = State();
  s.coreQueue.clear();
  s.coreMessages.clear();
  s.runs.clear();
  HostDialogScriptReset();
  HostIconsReset();
  HostStandardDialogsReset();
  HostDialogLayoutsReset();
}
