// The plug-in module's face towards the host: the handlers that the module's entry
// c4d_main dispatches to (start, end, message), the order in which the plug-in
// registers its tags, commands, scene loader, message plug-in and node, and the two
// small plug-ins that have no other home, the message plug-in ReceiveMessage and the
// node ObjNode.
//
// c4d_main(action, data, result, record), exported by the module:
//   1 prepare  on the first reference: -3 when the record's host interface version is
//              below 2026000 or it gives no module path, else 1 (later references: 1)
//   2 start    StartPlugin: 1 or 0
//   3 end      on the last release EndPlugin; 1
//   4 version  5
//   6 message  HandlePluginMessage(id = data as an integer, result as the data): 1 or -1
//   else       -1
#pragma once

#include <cstdint>

#include "VEXAL_import_c4d_DlgInstance.h"
#include "host/HostData.h"
#include "host/HostPlugins.h"

constexpr int32_t RECEIVE_MESSAGE_ID = 1027291;  // the message plug-in, and the core message it listens for
constexpr int32_t PLUGIN_START_PRIORITY = 10100;
constexpr int32_t MSG_CLOSE_LOADER_DOCUMENT = 1054062;   // the core event ReceiveMessage posts
constexpr int32_t MIN_HOST_INTERFACE_VERSION = 2026000;

extern "C" int32_t c4d_main(int32_t action, void* data, void* result, void* record);

// Runs the eleven registrations in order; at the first that fails prints its
// "Vexal failed to register '<name>'" line and answers false (the ones made stay).
// When all succeed prints the start banner and answers true.
bool StartPlugin();
void EndPlugin();
// 0 priority (writes 10100 into the int32 at data), 1 resources, 1001188 menu,
// 1027289 direct import, 1054062 close of the loader's unused document; any other
// id: false.
bool HandlePluginMessage(int32_t id, void* data);

// Message plug-in 1027291: core message 1027291 posts the core event 1054062.
class ReceiveMessage final : public HostMessageData {
 public:
  bool OnMessage(int32_t id, const HostContainer& msg) override;   // true for every id
};
bool RegisterReceiveMessage();

// Node 1028632 (OBJ_NODE_ID, named by the instance chooser that keeps its rows in it):
// the host's defaults for everything.
class ObjNode final : public HostNodeData {};
HostNodeData* AllocObjNode();   // null when memory is exhausted
bool RegisterObjNode();
