// Plug-in registration, the host's defaults for tag node data, and descriptions
// read from the plug-in's res/description folder.
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "HostInternal.h"
#include "host/HostBitmap.h"
#include "host/HostCore.h"
#include "host/HostPlugins.h"

namespace {

struct Plugin {
  int32_t type = 0;
  HostString name;
  int32_t info = 0;
  HostTagAllocator allocTag = nullptr;
  std::string description;
  std::unique_ptr<HostBitmap> icon;
  int32_t diskLevel = 0;
  HostString help;
  std::unique_ptr<HostCommandData> command;
};

// Never destroyed: tags freed at exit may still ask for their plug-in.
std::map<int32_t, Plugin>& Plugins() {
  static auto* plugins = new std::map<int32_t, Plugin>;
  return *plugins;
}

const Plugin* Find(int32_t id) {
  auto it = Plugins().find(id);
  return it == Plugins().end() ? nullptr : &it->second;
}

// Description names become file names: letters, digits and '_' only.
bool IsPlainName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

std::string DescriptionName(int32_t id) {
  const Plugin* plugin = Find(id);
  if (plugin && !plugin->description.empty()) return plugin->description;
  std::string symbol = HostResourceSymbol(id);
  for (char& c : symbol) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return symbol;
}

// `<id> <TYPE> <name text>`; the name may be empty (separators).
bool ParseParam(std::string_view s, HostDescriptionParam* param) {
  if (!HostTakeLeadingId(s, &param->id)) return false;
  size_t typeLength = 0;
  while (typeLength < s.size() && (std::isupper(static_cast<unsigned char>(s[typeLength])) || s[typeLength] == '_'))
    ++typeLength;
  if (typeLength == 0 || (typeLength < s.size() && s[typeLength] != ' ' && s[typeLength] != '\t')) return false;
  param->type = HostString(HostDecodeUtf8(s.substr(0, typeLength)));
  s.remove_prefix(typeLength);
  HostSkipBlanks(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  param->name = HostString(HostDecodeUtf8(s));
  return true;
}

}  // namespace

bool HostPluginTagRegistered(int32_t type) {
  const Plugin* plugin = Find(type);
  return plugin && plugin->type == HOST_PLUGIN_TAG;
}

std::unique_ptr<HostTagData> HostMakePluginTagData(int32_t type) {
  const Plugin* plugin = Find(type);
  if (!plugin || plugin->type != HOST_PLUGIN_TAG) return nullptr;
  return std::unique_ptr<HostTagData>(plugin->allocTag());
}

bool HostRegisterTag(int32_t id, const HostString& name, int32_t info, HostTagAllocator alloc, const char* description,
                     const HostBitmap* icon, int32_t diskLevel) {
  if (name.Length() == 0 || !alloc || Find(id)) return false;
  Plugin plugin;
  plugin.type = HOST_PLUGIN_TAG;
  plugin.name = name;
  plugin.info = info;
  plugin.allocTag = alloc;
  plugin.description = description ? description : "";
  if (icon) plugin.icon = std::make_unique<HostBitmap>(*icon);
  plugin.diskLevel = diskLevel;
  Plugins().emplace(id, std::move(plugin));
  return true;
}

int32_t HostCommandData::GetState(HostDocument* /*doc*/) { return HOST_CMD_ENABLED; }

bool HostRegisterCommand(int32_t id, const HostString& name, int32_t info, const HostBitmap* icon,
                         const HostString& help, HostCommandData* data) {
  std::unique_ptr<HostCommandData> owned(data);
  if (name.Length() == 0 || !owned || Find(id)) return false;
  Plugin plugin;
  plugin.type = HOST_PLUGIN_COMMAND;
  plugin.name = name;
  plugin.info = info;
  plugin.help = help;
  if (icon) plugin.icon = std::make_unique<HostBitmap>(*icon);
  plugin.command = std::move(owned);
  Plugins().emplace(id, std::move(plugin));
  return true;
}

HostCommandData* HostGetCommandCallback(int32_t id) {
  const Plugin* plugin = Find(id);
  return plugin && plugin->type == HOST_PLUGIN_COMMAND ? plugin->command.get() : nullptr;
}

HostString HostPluginHelp(int32_t id) {
  const Plugin* plugin = Find(id);
  return plugin ? plugin->help : HostString::Empty();
}

bool HostFindPlugin(int32_t id, int32_t type) {
  const Plugin* plugin = Find(id);
  return plugin && plugin->type == type;
}

HostString HostPluginName(int32_t id) {
  const Plugin* plugin = Find(id);
  return plugin ? plugin->name : HostString::Empty();
}

const HostBitmap* HostPluginIcon(int32_t id) {
  const Plugin* plugin = Find(id);
  return plugin ? plugin->icon.get() : nullptr;
}

void HostTestClearPlugins() { Plugins().clear(); }

// --- tag node data: the host's defaults ------------------------------------------------------
bool HostTagData::InitDefaults(HostNode* /*node*/) { return true; }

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
  desc->params.clear();
  const std::string name = DescriptionName(id);
  const HostPath folder = HostGetPluginFolder();
  if (!IsPlainName(name) || folder.text.empty()) return false;   // never the working folder's res
  HostPath path = HostPathJoin(folder, HostString(U"res"));
  path = HostPathJoin(HostPathJoin(path, HostString(U"description")), HostStringFromCString((name + ".res").c_str(), HOST_ENC_UTF8));
  std::string content;
  if (!HostReadTextFile(path, &content)) return false;
  std::vector<HostDescriptionParam> params;
  std::set<int32_t> seen;
  const bool ok = HostForEachContentLine(content, [&](std::string_view line, int /*lineNumber*/) {
    HostDescriptionParam param;
    if (!ParseParam(line, &param) || !seen.insert(param.id).second) return false;
    params.push_back(std::move(param));
    return true;
  });
  if (!ok) return false;
  desc->params = std::move(params);
  return true;
}

bool HostDescriptionSetName(HostDescription* desc, int32_t paramId, const HostString& name) {
  HostDescriptionParam* param = desc ? desc->Find(paramId) : nullptr;
  if (param) param->name = name;
  return param != nullptr;
}
