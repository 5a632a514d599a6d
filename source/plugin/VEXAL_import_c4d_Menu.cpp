// The plug-in's submenu.
#include "VEXAL_import_c4d_Menu.h"

#include "VEXAL_import_c4d_Cleaner.h"
#include "VEXAL_import_c4d_Controller.h"
#include "VEXAL_import_c4d_DialogBase.h"
#include "VEXAL_import_c4d_Sorter.h"
#include "VEXAL_import_c4d_Updater.h"
#include "host/HostBitmap.h"
#include "host/HostCore.h"
#include "host/HostDialog.h"
#include "host/HostHost.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {

// Builds one submenu and hangs it in a menu tree that the host owns. InsertPluginMenu looks up the
// pipeline entry, InsertIntoPipelineMenu picks the entry to insert after, and BuildPluginSubmenu
// fills a container and inserts it there. Menus are plain containers whose entry ids give the kind
// of entry, so ids repeat and the order of insertion is the order of the menu.
constexpr const char* kPipelineTitle = "IDS_EDITOR_PIPELINE";
constexpr const char* kSubmenuTitle = "Vexal";
constexpr int32_t kLogoSize = 50;

// Kept for the life of the module: the banner is printed once.
bool g_menuBannerPrinted = false;

void AppendString(HostContainer* menu, int32_t id, const HostString& text) {
  HostValue v;
  v.SetString(text);
  HostContainerInsertData(menu, id, &v);
}

void AppendInt(HostContainer* menu, int32_t id, int32_t value) {
  HostValue v;
  v.SetInt(value);
  HostContainerInsertData(menu, id, &v);
}

// Commands are entered as text made from the plug-in id: 1234 would become "PLUGIN_CMD_1234".
void AppendCommand(HostContainer* menu, int32_t pluginId) {
  AppendString(menu, HOST_MENU_COMMAND, StringFromText("PLUGIN_CMD_") + NumberToString(pluginId));
}

// The logo as the submenu's icon; false when it cannot be loaded or registered.
bool RegisterLogoIcon() {
  HostBitmap* bitmap = HostBitmapAlloc();
  const HostPath path =
      HostPathJoin(HostPathJoin(HostGetPluginFolder(), StringFromText("res")), StringFromText(kLogoImage));
  bool registered = false;
  // A failed allocation takes the same path as an unreadable image and prints the same line; a
  // failed registration prints nothing and only shows in the result.
  if (bitmap && HostBitmapInitFromFile(bitmap, path, -1, 0)) {
    registered = HostRegisterIcon(MENU_LOGO_ICON_ID, bitmap, 0, 0, kLogoSize, kLogoSize, 1);
  } else {
    ConsolePrint("Vexal failed to load image: %s", kLogoImage);
  }
  // Reached on success and failure alike, and only after the registration has used the bitmap.
  HostFreeImage(bitmap);
  return registered;
}

bool HasText(const HostValue* value, const char* text) {
  return StringEquals(HostValueGetString(value), StringFromText(text));
}

}  // namespace

// The result is the entry the browser handed out, not a copy made here, so the caller changes the
// menu itself through it.
HostValue* FindMainMenu(const HostString& title) {
  HostContainerBrowser browser;
  HostContainerBrowseInit(&browser, HostMenuResourceFind(StringFromText("M_EDITOR")));
  int32_t id = 0;
  HostValue* value = nullptr;
  while (HostContainerBrowseNext(&browser, &id, &value)) {
    if (id != HOST_MENU_SUBMENU) continue;
    const HostContainer* menu = HostValueGetContainer(static_cast<const HostValue*>(value));
    if (menu && StringEquals(HostContainerGetString(menu, HOST_MENU_TITLE, HostString()), title)) return value;
  }
  return nullptr;
}

void InsertPluginMenu() {
  HostValue* pipeline = FindMainMenu(StringFromText(kPipelineTitle));
  if (!pipeline) return;
  InsertIntoPipelineMenu(HostValueGetContainer(pipeline));
}

void InsertIntoPipelineMenu(HostContainer* pipeline) {
  if (!pipeline) return;
  HostContainerBrowser browser;
  HostContainerBrowseInit(&browser, pipeline);
  int32_t id = 0;
  HostValue* value = nullptr;
  while (HostContainerBrowseNext(&browser, &id, &value)) {
    if (id == HOST_MENU_TITLE && HasText(value, kSubmenuTitle)) return;
    if (id == HOST_MENU_COMMAND && HasText(value, "IDM_PLUGINS")) {
      // The return right after this keeps the browse from going on over a container that has just
      // changed, and limits a call to one insertion.
      BuildPluginSubmenu(pipeline, value);
      return;
    }
  }
  BuildPluginSubmenu(pipeline, HostMenuFindSubmenu(StringFromText(kPipelineTitle)));
}

void BuildPluginSubmenu(HostContainer* parent, const HostValue* reference) {
  HostContainer* submenu = HostContainerAlloc(0);
  if (!submenu) return;
  AppendString(submenu, HOST_MENU_TITLE, StringFromText(kSubmenuTitle));
  // The icon is optional: without it the submenu is still built.
  if (RegisterLogoIcon()) AppendInt(submenu, HOST_MENU_ICON, MENU_LOGO_ICON_ID);
  AppendCommand(submenu, LOADER_COMMAND_ID);
  AppendInt(submenu, HOST_MENU_SEPARATOR, 1);
  AppendCommand(submenu, SORTER_PLUGIN_ID);
  AppendCommand(submenu, CLEANER_PLUGIN_ID);
  AppendInt(submenu, HOST_MENU_SEPARATOR, 1);
  AppendCommand(submenu, UPDATER_PLUGIN_ID);

  HostValue wrapped;
  HostValueSetContainer(&wrapped, submenu);
  HostContainerInsertDataAfter(parent, HOST_MENU_PLUGIN_SUBMENU, &wrapped, reference);
  // Only the banner depends on the flag; a later call still inserts and refreshes.
  if (!g_menuBannerPrinted) {
    g_menuBannerPrinted = true;
    ConsolePrint("! Vexal use enhanced menus");
    ConsolePrint("! -------------------------------------");
  }
  HostMenuRefresh();
  // Freed last, once the insertion and the refresh are done with it.
  HostContainerFree(submenu);
}
