// What a plug-in asks of the host's views and commands, recorded for the host
// program and for tests, and the reset of the host's plug-in runtime.
#include <vector>

#include "HostRegistryInternal.h"
#include "host/HostHost.h"
#include "host/HostPlugins.h"

namespace {

struct ViewState {
  int32_t redraws = 0;
  std::vector<HostTestViewDraw> draws;
  std::vector<int32_t> commands;
};

ViewState& State() {
  static ViewState state;
  return state;
}

// The host's own commands that the headless host knows; they have nothing to draw.
bool IsHostCommand(int32_t id) { return id == HOST_COMMAND_FRAME_SCENE; }

}  // namespace

void HostRequestRedraw() { ++State().redraws; }

void HostDrawViews(int32_t flags, HostView* view) { State().draws.push_back(HostTestViewDraw{flags, view}); }

bool HostCallCommand(int32_t id, int32_t /*subId*/) {
  State().commands.push_back(id);
  if (HostCommandData* command = HostGetCommandCallback(id)) return command->Execute(HostGetActiveDocument());
  return IsHostCommand(id);
}

int32_t HostTestRedrawRequests() { return State().redraws; }
const std::vector<HostTestViewDraw>& HostTestViewDraws() { return State().draws; }
const std::vector<int32_t>& HostTestCalledCommands() { return State().commands; }

void HostViewServicesReset() { State() = ViewState(); }

void HostTestResetServices() {
  HostViewServicesReset();
  HostMenusReset();
  HostJobsReset();
  HostModulesReset();
}
