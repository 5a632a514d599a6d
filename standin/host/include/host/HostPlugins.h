// Plug-in registration as the host offers it: tag plug-ins (with their node data
// and descriptions), commands, scene loaders, message plug-ins and node plug-ins,
// and the plug-in look-up. One id names one plug-in of any kind.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/HostObjects.h"

// Plug-in types for HostFindPlugin.
enum HostPluginType : int32_t {
  HOST_PLUGIN_COMMAND = 4,
  HOST_PLUGIN_TAG = 6,
  HOST_PLUGIN_SCENELOADER = 7,
  HOST_PLUGIN_MESSAGE = 8,
  HOST_PLUGIN_NODE = 9,
};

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
// The ids of the registered commands, in ascending order.
std::vector<int32_t> HostCommandIds();
// Help text of a registered command (empty when none).
HostString HostPluginHelp(int32_t id);

// --- scene loaders ------------------------------------------------------------------------
// Load flags the host hands a scene loader: what to load, and bit 5 for a merge
// into an existing document.
constexpr int32_t HOST_LOADFLAG_OBJECTS = 1 << 0;
constexpr int32_t HOST_LOADFLAG_MATERIALS = 1 << 1;
constexpr int32_t HOST_LOADFLAG_MERGE = 1 << 5;
// What a file open asks of a scene loader. The host makes one object per file it
// opens, asks it whether it takes the file and, when it does, to load it.
class HostSceneLoaderData {
 public:
  virtual ~HostSceneLoaderData() = default;
  // `probe` holds the first `size` bytes of the file (at most 1024). Default: false.
  virtual bool AcceptsFile(HostNode* node, const HostPath& name, const uint8_t* probe, int32_t size);
  // Loads the file into `doc`; 0, or a host file error (HostFile.h). *error may take
  // a text for the user. `thread` is the calling thread (HostCurrentThread); the call
  // may come on any thread. Default: HOST_FILEERROR_INVALID (-6).
  virtual int32_t LoadFile(HostNode* node, const HostPath& name, HostDocument* doc, int32_t flags, HostString* error,
                           void* thread);
};
using HostSceneLoaderAllocator = HostSceneLoaderData* (*)();
// False when the id is taken, the name is empty or there is no allocator.
bool HostRegisterSceneLoader(int32_t id, const HostString& name, int32_t info, HostSceneLoaderAllocator alloc,
                             const char* description);
// Registered scene loaders by ascending id, the order in which a file open asks them.
std::vector<int32_t> HostSceneLoaderIds();
// A new loader object of a registered scene loader; null when there is none or the
// allocator fails.
std::unique_ptr<HostSceneLoaderData> HostMakeSceneLoaderData(int32_t id);
// Whether a registered scene loader would take the file's bytes were it named `asName`:
// the loaders' own answer, for telling a user what name a file needs.
bool HostSceneLoaderAcceptsAs(const HostPath& file, const HostPath& asName);

// --- message plug-ins ---------------------------------------------------------------------
// Receives the host's core messages (HostPostCoreMessage), on the main thread.
class HostMessageData {
 public:
  virtual ~HostMessageData() = default;
  // Interval of a timer message in milliseconds; 0 (the default): none.
  virtual int32_t QueryTimer();
  // `msg` holds the message's two arguments under HOST_COREMSG_PAR1 and _PAR2
  // (HostDialog.h) when the host knows them.
  virtual bool OnMessage(int32_t id, const HostContainer& msg) = 0;
};
// The host owns `data` from then on, also when it refuses (a taken id or no data).
// The name may be empty: message plug-ins appear in no menu.
bool HostRegisterMessageHandler(int32_t id, const HostString& name, int32_t info, HostMessageData* data);
// Hands a core message to every message plug-in, by ascending id; returns how many
// got it. The host's event processing calls it (HostHost.h).
int32_t HostDeliverCoreMessageToPlugins(int32_t id, const HostContainer& msg);

// --- node plug-ins -------------------------------------------------------------------------
// The data of a node plug-in; the host's defaults for every operation.
class HostNodeData {
 public:
  virtual ~HostNodeData() = default;
  virtual bool Init(HostNode* node);   // (true)
};
using HostNodeAllocator = HostNodeData* (*)();
// False when the id is taken, the name is empty or there is no allocator. `icon` may be null.
bool HostRegisterNode(int32_t id, const HostString& name, int32_t info, HostNodeAllocator alloc,
                      const HostBitmap* icon, int32_t diskLevel);
// A new data object of a registered node plug-in; null when there is none or the
// allocator fails.
std::unique_ptr<HostNodeData> HostMakeNodeData(int32_t id);

// True when a plug-in of the id and type is registered.
bool HostFindPlugin(int32_t id, int32_t type);
// Registered name of a plug-in (empty when none).
HostString HostPluginName(int32_t id);
// Registered info flags of a plug-in (0 when none).
int32_t HostPluginInfo(int32_t id);
// The host's copy of a plug-in's icon; null when it has none.
const HostBitmap* HostPluginIcon(int32_t id);
// Forgets every registration (tests, and the end of the host program).
void HostTestClearPlugins();
