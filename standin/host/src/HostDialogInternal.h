// Shared pieces of the dialog toolkit's units: the open dialogs, the host's paints,
// core message delivery, and the script queue that the modal run takes its steps from.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/HostDialog.h"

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

// The script: the entry of the first dialog entry queued for the layout id, removed
// from the queue; nullopt when there is none.
struct HostScriptEntry {
  int32_t id = 0;
  nlohmann::json steps = nlohmann::json::array();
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
