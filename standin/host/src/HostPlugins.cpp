// Plug-in registration of every kind, the host's defaults for plug-in data, and
// descriptions read from the plug-in's res/description folder.
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "HostInternal.h"
#include "host/HostBitmap.h"
#include "host/HostCore.h"
#include "host/HostFile.h"
#include "host/HostPlugins.h"

namespace {

// Keeps one table of plug-ins for the whole process, keyed by id, and turns its entries into
// callbacks, data objects and parameter descriptions. Registering checks the id and name, fills an
// entry with what its kind needs and adds it. Lookups that use a kind's callbacks also compare the
// kind, so an id registered as another kind counts as not found. Commands and message handlers are
// single objects owned by the table, while tags, scene loaders and nodes store an allocator that
// is called for each new data object. Descriptions are parsed from a text file on every load.
struct Plugin {
  // The kind, which decides which of the callback fields below are set; the others stay null.
  int32_t type = 0;
  HostString name;
  int32_t info = 0;
  HostTagAllocator allocTag = nullptr;
  // Base name of the description file; when empty, DescriptionName falls back to the id's resource
  // symbol.
  std::string description;
  std::unique_ptr<HostBitmap> icon;
  int32_t diskLevel = 0;
  HostString help;
  std::unique_ptr<HostCommandData> command;
  HostSceneLoaderAllocator allocLoader = nullptr;
  std::unique_ptr<HostMessageData> message;
  HostNodeAllocator allocNode = nullptr;
};

// Never destroyed: tags freed at exit may still ask for their plug-in.
std::map<int32_t, Plugin>& Plugins() {
  static auto* plugins = new std::map<int32_t, Plugin>;
  return *plugins;
}

// The pointer survives the registration of other plug-ins, because map entries do not move, but
// not HostTestClearPlugins.
const Plugin* Find(int32_t id) {
  auto it = Plugins().find(id);
  return it == Plugins().end() ? nullptr : &it->second;
}

const Plugin* FindOfType(int32_t id, int32_t type) {
  const Plugin* plugin = Find(id);
  return plugin && plugin->type == type ? plugin : nullptr;
}

// Every kind needs a free id, and all but message plug-ins a name.
std::vector<int32_t> IdsOfType(int32_t type) {
  // The map is ordered, so ids come out ascending, whatever the order of registration.
  std::vector<int32_t> ids;
  for (const auto& [id, plugin] : Plugins())
    if (plugin.type == type) ids.push_back(id);
  return ids;
}

// Ids are unique across all kinds: a command cannot take an id that a tag already uses.
bool CanRegister(int32_t id, const HostString& name, bool nameRequired) {
  return !Find(id) && (!nameRequired || name.Length() > 0);
}

Plugin MakePlugin(int32_t type, const HostString& name, int32_t info, const HostBitmap* icon) {
  Plugin plugin;
  plugin.type = type;
  plugin.name = name;
  plugin.info = info;
  // The table keeps its own copy, so the caller's bitmap need not outlive the registration.
  if (icon) plugin.icon = std::make_unique<HostBitmap>(*icon);
  return plugin;
}

// emplace would leave an existing entry alone and still report true here, so callers run
// CanRegister first.
bool Add(int32_t id, Plugin plugin) {
  Plugins().emplace(id, std::move(plugin));
  return true;
}

// Description names become file names: letters, digits and '_' only.
bool IsPlainName(const std::string& name) {
  if (name.empty()) return false;
  // Dots and slashes fail this test, so a name cannot lead out of the description folder or bring
  // its own extension.
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

std::string DescriptionName(int32_t id) {
  const Plugin* plugin = Find(id);
  if (plugin && !plugin->description.empty()) return plugin->description;
  std::string symbol = HostResourceSymbol(id);
  // The cast to unsigned char matters: tolower is undefined for negative char values.
  for (char& c : symbol) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return symbol;
}

// `<id> <TYPE> <name text>`; the name may be empty (separators).
bool ParseParam(std::string_view s, HostDescriptionParam* param) {
  // `s` is a by-value view that is consumed from the front: id, then type, then whatever remains
  // as the name.
  if (!HostTakeLeadingId(s, &param->id)) return false;
  size_t typeLength = 0;
  while (typeLength < s.size() && (std::isupper(static_cast<unsigned char>(s[typeLength])) || s[typeLength] == '_'))
    ++typeLength;
  // The type must end at a blank or at the end of the line. "LONG Width" gives type LONG and name
  // Width; "Real x" is refused, as the run of capitals stops after "R" at an "e".
  if (typeLength == 0 || (typeLength < s.size() && s[typeLength] != ' ' && s[typeLength] != '\t')) return false;
  param->type = HostString(DecodeUtf8(s.substr(0, typeLength)));
  s.remove_prefix(typeLength);
  HostSkipBlanks(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  param->name = HostString(DecodeUtf8(s));
  return true;
}

}  // namespace

bool HostPluginTagRegistered(int32_t type) { return FindOfType(type, HOST_PLUGIN_TAG) != nullptr; }

// The caller owns the data. Null means either that no tag plug-in has this id or that its
// allocator returned null.
std::unique_ptr<HostTagData> HostMakePluginTagData(int32_t type) {
  const Plugin* plugin = FindOfType(type, HOST_PLUGIN_TAG);
  return plugin ? std::unique_ptr<HostTagData>(plugin->allocTag()) : nullptr;
}

bool HostRegisterTag(int32_t id, const HostString& name, int32_t info, HostTagAllocator alloc, const char* description,
                     const HostBitmap* icon, int32_t diskLevel) {
  if (!alloc || !CanRegister(id, name, true)) return false;
  Plugin plugin = MakePlugin(HOST_PLUGIN_TAG, name, info, icon);
  plugin.allocTag = alloc;
  plugin.description = description ? description : "";
  plugin.diskLevel = diskLevel;
  return Add(id, std::move(plugin));
}

int32_t HostCommandData::GetState(HostDocument* /*doc*/) { return HOST_CMD_ENABLED; }

bool HostRegisterCommand(int32_t id, const HostString& name, int32_t info, const HostBitmap* icon,
                         const HostString& help, HostCommandData* data) {
  // Ownership passes on entry, so `data` is deleted when registration is refused; the caller must
  // not use or free it after a false result.
  std::unique_ptr<HostCommandData> owned(data);
  if (!owned || !CanRegister(id, name, true)) return false;
  Plugin plugin = MakePlugin(HOST_PLUGIN_COMMAND, name, info, icon);
  plugin.help = help;
  plugin.command = std::move(owned);
  return Add(id, std::move(plugin));
}

// The table still owns the callback, so callers must not delete it.
HostCommandData* HostGetCommandCallback(int32_t id) {
  const Plugin* plugin = FindOfType(id, HOST_PLUGIN_COMMAND);
  return plugin ? plugin->command.get() : nullptr;
}

std::vector<int32_t> HostCommandIds() { return IdsOfType(HOST_PLUGIN_COMMAND); }

// --- scene loaders ----------------------------------------------------------------------------
bool HostSceneLoaderData::AcceptsFile(HostNode* /*node*/, const HostPath& /*name*/, const uint8_t* /*probe*/,
                                      int32_t /*size*/) {
  // By default a loader claims no file; a plug-in overrides this to be considered for one.
  return false;
}

int32_t HostSceneLoaderData::LoadFile(HostNode* /*node*/, const HostPath& /*name*/, HostDocument* /*doc*/,
                                      int32_t /*flags*/, HostString* /*error*/, void* /*thread*/) {
  return HOST_FILEERROR_INVALID;
}

bool HostRegisterSceneLoader(int32_t id, const HostString& name, int32_t info, HostSceneLoaderAllocator alloc,
                             const char* description) {
  if (!alloc || !CanRegister(id, name, true)) return false;
  Plugin plugin = MakePlugin(HOST_PLUGIN_SCENELOADER, name, info, nullptr);
  plugin.allocLoader = alloc;
  plugin.description = description ? description : "";
  return Add(id, std::move(plugin));
}

std::vector<int32_t> HostSceneLoaderIds() { return IdsOfType(HOST_PLUGIN_SCENELOADER); }

std::unique_ptr<HostSceneLoaderData> HostMakeSceneLoaderData(int32_t id) {
  const Plugin* plugin = FindOfType(id, HOST_PLUGIN_SCENELOADER);
  return plugin ? std::unique_ptr<HostSceneLoaderData>(plugin->allocLoader()) : nullptr;
}

// --- message plug-ins -----------------------------------------------------------------------
int32_t HostMessageData::QueryTimer() { return 0; }

bool HostRegisterMessageHandler(int32_t id, const HostString& name, int32_t info, HostMessageData* data) {
  // As with commands, the handler is taken over at once and deleted if registration is refused.
  std::unique_ptr<HostMessageData> owned(data);
  // Message plug-ins may be nameless, but their id must still be free.
  if (!owned || !CanRegister(id, name, false)) return false;
  Plugin plugin = MakePlugin(HOST_PLUGIN_MESSAGE, name, info, nullptr);
  plugin.message = std::move(owned);
  return Add(id, std::move(plugin));
}

// Calls the handlers in ascending id order and returns how many were called.
int32_t HostDeliverCoreMessageToPlugins(int32_t id, const HostContainer& msg) {
  // The ids first: a handler may register or clear plug-ins while it runs.
  std::vector<int32_t> receivers;
  for (const auto& [pluginId, plugin] : Plugins())
    if (plugin.type == HOST_PLUGIN_MESSAGE) receivers.push_back(pluginId);
  int32_t delivered = 0;
  for (int32_t pluginId : receivers) {
    // Looked up again for each id, since an earlier handler may have removed this plug-in; removed
    // ones are skipped and not counted. One registered during the loop waits for the next message.
    const Plugin* plugin = FindOfType(pluginId, HOST_PLUGIN_MESSAGE);
    if (!plugin) continue;
    plugin->message->OnMessage(id, msg);
    ++delivered;
  }
  return delivered;
}

// --- node plug-ins ------------------------------------------------------------------------------
bool HostNodeData::Init(HostNode* /*node*/) { return true; }

bool HostRegisterNode(int32_t id, const HostString& name, int32_t info, HostNodeAllocator alloc,
                      const HostBitmap* icon, int32_t diskLevel) {
  if (!alloc || !CanRegister(id, name, true)) return false;
  Plugin plugin = MakePlugin(HOST_PLUGIN_NODE, name, info, icon);
  plugin.allocNode = alloc;
  plugin.diskLevel = diskLevel;
  return Add(id, std::move(plugin));
}

std::unique_ptr<HostNodeData> HostMakeNodeData(int32_t id) {
  const Plugin* plugin = FindOfType(id, HOST_PLUGIN_NODE);
  return plugin ? std::unique_ptr<HostNodeData>(plugin->allocNode()) : nullptr;
}

HostString HostPluginHelp(int32_t id) {
  const Plugin* plugin = Find(id);
  return plugin ? plugin->help : HostString::Empty();
}

bool HostFindPlugin(int32_t id, int32_t type) { return FindOfType(id, type) != nullptr; }

HostString HostPluginName(int32_t id) {
  const Plugin* plugin = Find(id);
  return plugin ? plugin->name : HostString::Empty();
}

int32_t HostPluginInfo(int32_t id) {
  const Plugin* plugin = Find(id);
  return plugin ? plugin->info : 0;
}

const HostBitmap* HostPluginIcon(int32_t id) {
  const Plugin* plugin = Find(id);
  return plugin ? plugin->icon.get() : nullptr;
}

// Destroys the commands, message handlers and icons too, so pointers obtained from the lookups
// dangle afterwards.
void HostTestClearPlugins() { Plugins().clear(); }

// --- tag node data: the host's defaults ------------------------------------------------------
bool HostTagData::InitDefaults(HostNode* /*node*/) { return true; }

// The node's type id selects the description. The loaded flag is added to the bits already in
// `flags`, and only on success; `flags` may be null.
bool HostTagData::LoadDescription(HostNode* node, HostDescription* description, int32_t* flags) {
  if (!node || !HostDescriptionLoad(description, node->Type())) return false;
  if (flags) *flags |= HOST_DESCFLAG_LOADED;
  return true;
}

bool HostTagData::GetDEnabling(HostNode* /*node*/, int32_t /*id*/) { return true; }

int32_t HostTagData::Execute(HostTag* /*tag*/, HostDocument* /*doc*/, HostObject* /*op*/) { return 0; }

// --- descriptions -------------------------------------------------------------------------------
HostDescriptionParam* HostDescription::Find(int32_t id) {
  for (HostDescriptionParam& param : params)
    if (param.id == id) return &param;
  return nullptr;
}

bool HostDescriptionLoad(HostDescription* desc, int32_t id) {
  if (!desc) return false;
  // Cleared before any check, so a failed load leaves an empty description, not the previous one.
  desc->params.clear();
  const std::string name = DescriptionName(id);
  const HostPath folder = HostGetPluginFolder();
  if (!IsPlainName(name) || folder.text.empty()) return false;   // never the working folder's res
  HostPath path = HostPathJoin(folder, HostString(U"res"));
  path = HostPathJoin(HostPathJoin(path, HostString(U"description")), HostStringFromCString((name + ".res").c_str(), HOST_ENC_UTF8));
  std::string content;
  if (!HostReadTextFile(path, &content)) return false;
  // Parsed into a local list and moved over only at the end, so a bad line cannot leave half a
  // description behind.
  std::vector<HostDescriptionParam> params;
  std::set<int32_t> seen;
  const bool ok = HostForEachContentLine(content, [&](std::string_view line, int /*lineNumber*/) {
    HostDescriptionParam param;
    // A malformed line or a repeated id stops with false. Ids must be unique because Find returns
    // the first match.
    if (!ParseParam(line, &param) || !seen.insert(param.id).second) return false;
    params.push_back(std::move(param));
    return true;
  });
  if (!ok) return false;
  desc->params = std::move(params);
  return true;
}

// Renames only a parameter that is already loaded; it never adds one, and gives false for an
// unknown id or null description.
bool HostDescriptionSetName(HostDescription* desc, int32_t paramId, const HostString& name) {
  HostDescriptionParam* param = desc ? desc->Find(paramId) : nullptr;
  if (param) param->name = name;
  return param != nullptr;
}
