// Shared pieces of the dialog toolkit's units: the open dialogs, the host's paints,
// core message delivery, and the script queue that the modal run takes its steps from.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/HostDialog.h"

// Declared for the host's own files only: none of it is the host's interface, so none of
// it is exported, whatever its name (hoststandin.map exports the public headers' names).
#pragma GCC visibility push(hidden)

// Dialogs whose window is open, outermost first.
std::vector<HostDialog*>& HostOpenDialogs();

// Sizes every attached user area (its minimum, at least the layout's size), paints it,
// and lays out every tree view that has a root: the window's first paint.
void HostDialogFirstPaint(HostDialog* dialog);
// The host's paint of one area: its calls are cleared, then Paint runs on the whole area.
void HostUserAreaPaintNow(HostUserArea* area);
void HostUserAreaDetach(HostUserArea* area);

// Hands the queued core messages to the open dialogs (and their user areas attached
// with HOST_USERAREA_COREMESSAGE), including those posted meanwhile.
void HostDeliverCoreMessages();

// A user's command: OnCommand with the message container {'meva': value}.
bool HostDialogSendCommand(HostDialog* dialog, int32_t id, const HostValue* actionValue);

// One step of a script as it was checked: its action and what the action's keys hold,
// typed. The player reads nothing else, so that it only ever reads what was checked.
enum class HostScriptAction : uint8_t {
  Set,
  Choose,
  Press,
  Menu,
  Select,
  Tree,
  Resize,
  CoreMessage,
  Answer,
  File,
  Rename,
  Close
};
enum class HostScriptTreeAction : uint8_t { Click, DoubleClick, SelectRow, Header, Open, ContextMenu };
struct HostScriptStep {
  HostScriptAction action = HostScriptAction::Press;
  int32_t number = 0;               // the gadget id; coreMessage's message; answer's answer
  nlohmann::json value;             // set: true, false, a number or a text
  std::optional<std::string> text;  // choose's label, file and rename (none: null), close
  int32_t entry = 0;                // menu
  int32_t width = 0, height = 0;    // resize
  std::vector<int32_t> rows;        // select
  // tree
  HostScriptTreeAction treeAction = HostScriptTreeAction::Click;
  std::optional<int32_t> rowIndex;     // "row" as an index of the last refresh ...
  std::optional<std::string> rowName;  // ... or as the row's name
  std::optional<std::string> column;   // four characters
  bool right = false;                  // click
  std::string mode = "new";            // selectRow
  int32_t channel = 1;                 // header
  bool twice = false;                  // header's "double"
  bool open = true;                    // open's "value"
};

// The script: the entry of the first dialog entry queued for the layout id, removed
// from the queue; nullopt when there is none.
struct HostScriptEntry {
  int32_t id = 0;
  std::vector<HostScriptStep> steps;
  std::string close = "ok";
};
std::optional<HostScriptEntry> HostTakeScriptEntry(int32_t layoutId);
// Plays one entry's steps on the open dialog; returns the close action still to do
// ("" when a step closed the dialog).
std::string HostPlayScriptSteps(HostDialog* dialog, const HostScriptEntry& entry);
void HostScriptReport(const std::string& text);
// Whether a layout of the id is there: a test's, or one in the plug-in's res/dialogs.
bool HostDialogLayoutExists(int32_t id);
// Queued results of the standard dialogs; nullopt (the optional inside) = cancelled.
bool HostTakeFileSelectResult(std::optional<std::string>* result);
bool HostTakeRenameResult(std::optional<std::string>* result);

// Records a finished modal run.
void HostRecordDialogRun(const HostDialog* dialog, bool scripted);

// Resets of the units (HostDialogsReset calls them).
void HostDialogScriptReset();
void HostIconsReset();
void HostStandardDialogsReset();
void HostDialogLayoutsReset();

#pragma GCC visibility pop
