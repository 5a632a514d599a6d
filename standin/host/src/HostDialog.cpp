// The custom GUIs of dialogs.
#include "host/HostDialog.h"

HostDialog* HostDialogAlloc() { return new HostDialog; }
void HostDialogFree(HostDialog* dialog) { delete dialog; }

HostCustomGui* HostDialogAddCustomGui(HostDialog* dialog, int32_t gadgetId, int32_t guiType) {
  if (!dialog) return nullptr;
  auto& slot = dialog->customGuis[gadgetId];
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

void HostHyperlinkSetLink(HostCustomGui* gui, const HostString& link, const HostString& text) {
  if (!gui || gui->guiType != HOST_CUSTOMGUI_HYPERLINK) return;
  gui->link = link;
  gui->text = text;
}
