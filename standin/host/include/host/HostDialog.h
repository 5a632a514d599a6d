// Dialogs of the headless host: for now the custom GUIs a dialog holds by gadget
// id (hyperlinks), enough for the base library to reach them. Gadgets with values,
// layouts and scripted modal runs build on this class.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "host/HostData.h"
#include "host/HostString.h"

class HostCustomGui {
 public:
  explicit HostCustomGui(int32_t type) : guiType(type) {}
  int32_t guiType;
  HostString link;   // hyperlink target
  HostString text;   // what the gadget shows
};

class HostDialog {
 public:
  HostDialog() = default;
  virtual ~HostDialog() = default;
  HostDialog(const HostDialog&) = delete;
  HostDialog& operator=(const HostDialog&) = delete;

  std::map<int32_t, std::unique_ptr<HostCustomGui>> customGuis;   // by gadget id
};

HostDialog* HostDialogAlloc();
void HostDialogFree(HostDialog* dialog);
// Adds (or replaces) the custom GUI of a gadget; returns it, owned by the dialog.
HostCustomGui* HostDialogAddCustomGui(HostDialog* dialog, int32_t gadgetId, int32_t guiType);
