// The plug-in's submenu "Vexal" in the host's pipeline menu: the import command,
// the Sorter, the Cleaner and the update check, with the plug-in's logo as icon.
// Built when the host sends its menu message 1001188.
#pragma once

#include <cstdint>

#include "host/HostData.h"

constexpr int32_t MENU_LOGO_ICON_ID = 1051411;

// Finds the pipeline menu in the main menu "M_EDITOR" and gives it the submenu,
// unless it holds one already. Without the main menu or the pipeline menu: nothing.
void InsertPluginMenu();
// The main menu's submenu entry (id 1) whose title (entry 4) is `title`; null for none.
HostValue* FindMainMenu(const HostString& title);
// Puts the submenu after the pipeline menu's "IDM_PLUGINS" entry, or, without one,
// after the host's entry for the pipeline menu; nothing when it holds a submenu
// titled "Vexal" before either is met.
void InsertIntoPipelineMenu(HostContainer* pipeline);
// Builds the submenu and inserts it into `parent` as entry 5 after `reference`;
// prints the menu banner the first time in the module's life; refreshes the menus.
void BuildPluginSubmenu(HostContainer* parent, const HostValue* reference);
