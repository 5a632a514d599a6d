// The host's menu resources, kept as containers of repeated entry ids, and the
// container browsing and insertion that plug-ins use to extend them.
#include <map>
#include <memory>
#include <string>

#include "HostRegistryInternal.h"
#include "host/HostHost.h"

namespace {

// Keeps named menus as nested containers in one state built on first use. Ids repeat within a
// menu, so the order of entries carries the layout, and entries are inserted by position. Callers
// find a menu or a submenu's entry, then browse it or insert into it in place, so their changes
// last until a reset or restore builds the menus anew.
struct MenuState {
  std::map<std::string, HostContainer> resources;
  int32_t refreshes = 0;
};

// Inserting at Count() adds a new entry even when the id is already there, which lets one menu
// hold many commands.
void Append(HostContainer* c, int32_t id, const HostValue& v) { c->InsertAt(c->Count(), id, v); }

void AppendString(HostContainer* c, int32_t id, const char* text) {
  HostValue v;
  v.SetString(HostStringFromCString(text, HOST_ENC_UTF8));
  Append(c, id, v);
}

void AppendSeparator(HostContainer* c) {
  HostValue v;
  v.SetInt(1);
  Append(c, HOST_MENU_SEPARATOR, v);
}

// A submenu: its title, then its commands; "-" stands for a separator.
HostContainer Submenu(const char* title, std::initializer_list<const char*> commands) {
  HostContainer menu;
  AppendString(&menu, HOST_MENU_TITLE, title);
  for (const char* command : commands) {
    // Compared as a std::string, because == on two char pointers would compare addresses.
    if (std::string(command) == "-")
      AppendSeparator(&menu);
    else
      AppendString(&menu, HOST_MENU_COMMAND, command);
  }
  return menu;
}

// The main menu of the headless host. The pipeline menu holds the plug-ins' entry
// "IDM_PLUGINS", after which plug-ins put their own submenus.
HostContainer MainMenu() {
  HostContainer main;
  for (const HostContainer& menu :
       {Submenu("IDS_EDITOR_FILE", {"IDM_NEW", "IDM_OPEN", "IDM_MERGE", "-", "IDM_SAVE", "IDM_CLOSE"}),
        Submenu("IDS_EDITOR_EDIT", {"IDM_UNDO", "IDM_REDO"}),
        Submenu("IDS_EDITOR_PIPELINE", {"IDM_PLUGINS", "-", "IDM_SCRIPT_MANAGER"}),
        Submenu("IDS_EDITOR_WINDOW", {"IDM_CONSOLE"})}) {
    HostValue v;
    v.SetContainer(menu);
    Append(&main, HOST_MENU_SUBMENU, v);
  }
  return main;
}

MenuState Fresh() {
  MenuState state;
  state.resources["M_EDITOR"] = MainMenu();
  return state;
}

MenuState& State() {
  static MenuState state = Fresh();
  return state;
}

}  // namespace

// Clears the refresh count along with the menus, while HostMenusRestoreResources keeps the count.
// Do not use menu pointers obtained before either call.
void HostMenusReset() { State() = Fresh(); }
void HostMenusRestoreResources() { State().resources = Fresh().resources; }

HostContainer* HostMenuResourceFind(const HostString& name) {
  auto it = State().resources.find(name.Utf8());
  return it == State().resources.end() ? nullptr : &it->second;
}

// Searches only the top level of M_EDITOR. It returns the entry itself, not its container, so the
// result can serve as `after` in HostContainerInsertDataAfter.
HostValue* HostMenuFindSubmenu(const HostString& title) {
  HostContainer* main = HostMenuResourceFind(HostString(U"M_EDITOR"));
  HostContainerBrowser browser;
  HostContainerBrowseInit(&browser, main);
  int32_t id = 0;
  HostValue* value = nullptr;
  while (HostContainerBrowseNext(&browser, &id, &value)) {
    const HostContainer* menu = id == HOST_MENU_SUBMENU ? value->GetContainer() : nullptr;
    if (menu && HostStringCompare(HostContainerGetString(menu, HOST_MENU_TITLE, HostString()), title) == 0)
      return value;
  }
  return nullptr;
}

void HostMenuRefresh() { ++State().refreshes; }
int32_t HostTestMenuRefreshes() { return State().refreshes; }

// Writes id=value pairs parted by blanks, with nested menus in braces: a string "A" under id 5 and
// then the integer 1 under id 7 give "5=A 7=1". A null menu gives an empty text.
std::string HostTestMenuText(const HostContainer* menu) {
  std::string out;
  for (int32_t i = 0; menu && i < menu->Count(); ++i) {
    const HostValue& value = menu->ValueAt(i);
    out += (i ? " " : "") + std::to_string(menu->IdAt(i)) + '=';
    if (const HostContainer* inner = value.GetContainer())
      out += '{' + HostTestMenuText(inner) + '}';
    else if (value.Type() == HostValueType::String)
      out += value.GetString().Utf8();
    else
      out += std::to_string(value.GetInt());
  }
  return out;
}

void HostContainerBrowseInit(HostContainerBrowser* browser, HostContainer* c) {
  if (browser) *browser = HostContainerBrowser{c, 0};
}

// The count is read anew on each call, so entries appended while browsing are reached too. Either
// output may be null.
bool HostContainerBrowseNext(HostContainerBrowser* browser, int32_t* id, HostValue** value) {
  if (!browser || !browser->container || browser->next >= browser->container->Count()) return false;
  const int32_t index = browser->next++;
  if (id) *id = browser->container->IdAt(index);
  if (value) *value = browser->container->ValueAtWritable(index);
  return true;
}

void HostContainerInsertData(HostContainer* c, int32_t id, const HostValue* v) {
  if (c && v) Append(c, id, *v);
}

// Finds `after` by address, not by equal content, so it must point at an entry of `c` itself. With
// `after` at index 1, the new entry lands at index 2 and later ones move up. A null or unmatched
// `after` puts the entry at the end.
bool HostContainerInsertDataAfter(HostContainer* c, int32_t id, const HostValue* v, const HostValue* after) {
  if (!c || !v) return false;
  // A copy first: `v` may be an entry of the same container.
  const HostValue copy = *v;
  for (int32_t i = 0; i < c->Count(); ++i) {
    if (c->ValueAtWritable(i) == after) {
      c->InsertAt(i + 1, id, copy);
      return true;
    }
  }
  Append(c, id, copy);
  return true;
}

HostContainer* HostValueGetContainer(HostValue* v) { return v ? v->GetContainerWritable() : nullptr; }
