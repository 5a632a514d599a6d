// Plug-in registration as the host offers it: tag plug-ins (with their node data
// and descriptions) and the plug-in look-up. Commands, scene loaders and message
// plug-ins register here too once the host program needs them.
#pragma once

#include <cstdint>
#include <vector>

#include "host/HostObjects.h"

// Plug-in types for HostFindPlugin.
enum HostPluginType : int32_t { HOST_PLUGIN_COMMAND = 1, HOST_PLUGIN_TAG = 6, HOST_PLUGIN_SCENELOADER = 7 };

// A description: the parameters a node shows, loaded from the plug-in's
// res/description/<name>.res (one "<id> <TYPE> <name text>" line per parameter).
struct HostDescriptionParam {
  int32_t id = 0;
  HostString type;   // BOOL, LONG, REAL, STRING, FILENAME, SEPARATOR, STATICTEXT
  HostString name;
};
class HostDescription {
 public:
  std::vector<HostDescriptionParam> params;
  HostDescriptionParam* Find(int32_t id);
};
// Loads the description registered for the plug-in id (or, for an id that has none,
// the description file named by the resource symbol of that string id, lower-cased)
// from <plug-in folder>/res/description/<name>.res, replacing what `desc` held.
// '#' starts a comment line, blank lines are skipped. False when there is no
// such file or a line is malformed (then `desc` is left empty).
bool HostDescriptionLoad(HostDescription* desc, int32_t id);
bool HostDescriptionSetName(HostDescription* desc, int32_t paramId, const HostString& name);
// Description flags: bit 2 marks the description as loaded.
constexpr int32_t HOST_DESCFLAG_LOADED = 1 << 2;

// The node data of a plug-in tag: the host's defaults for every operation, which
// a plug-in overrides.
class HostTagData {
 public:
  virtual ~HostTagData() = default;
  virtual bool InitDefaults(HostNode* node);
  virtual bool LoadDescription(HostNode* node, HostDescription* description, int32_t* flags);
  virtual bool GetDEnabling(HostNode* node, int32_t id);
  virtual int32_t Execute(HostTag* tag, HostDocument* doc, HostObject* op);
};
using HostTagAllocator = HostTagData* (*)();

class HostBitmap;
// Registers a tag plug-in. The host keeps a copy of `icon` (may be null), so the
// caller may free it after the call. False when the id is taken, the name is
// empty or there is no allocator.
bool HostRegisterTag(int32_t id, const HostString& name, int32_t info, HostTagAllocator alloc,
                     const char* description, const HostBitmap* icon, int32_t diskLevel);
// A command plug-in: what a menu entry or a button of the host runs.
constexpr int32_t HOST_CMD_ENABLED = 0x40000000;
class HostCommandData {
 public:
  virtual ~HostCommandData() = default;
  virtual bool Execute(HostDocument* doc) = 0;
  // HOST_CMD_ENABLED, or 0 for a greyed-out entry.
  virtual int32_t GetState(HostDocument* doc);
};
// Registers a command; the host owns `data` from then on, also when the
// registration is refused (a taken id, an empty name or no data). `icon` may be null.
bool HostRegisterCommand(int32_t id, const HostString& name, int32_t info, const HostBitmap* icon,
                         const HostString& help, HostCommandData* data);
// The registered command's data (the host's callback entry), or null.
HostCommandData* HostGetCommandCallback(int32_t id);
// Help text of a registered command (empty when none).
HostString HostPluginHelp(int32_t id);

// True when a plug-in of the id and type is registered.
bool HostFindPlugin(int32_t id, int32_t type);
// Registered name of a plug-in (empty when none).
HostString HostPluginName(int32_t id);
// The host's copy of a plug-in's icon; null when it has none.
const HostBitmap* HostPluginIcon(int32_t id);
// Forgets every registration (tests, and the end of the host program).
void HostTestClearPlugins();
