// Running modelling commands: the record, the dispatch, run counts and failure
// injection. The helpers the commands share (the step counter too) are in
// HostModelingShared.cpp, so that the commands depend on them and the dispatcher on
// the commands, never in a loop.
#include <map>
#include <new>

#include "HostInternal.h"
#include "HostModelingInternal.h"
#include "host/HostTest.h"

namespace {

struct CommandState {
  std::map<int32_t, int32_t> runs;
  std::map<int32_t, int32_t> failAt;   // runs from now until the failing one
};

CommandState& State() {
  static CommandState state;
  return state;
}

// Counts the run; true when this run is the one a test asked to fail.
bool CountRun(int32_t command) {
  CommandState& s = State();
  ++s.runs[command];
  auto it = s.failAt.find(command);
  if (it == s.failAt.end()) return false;
  if (--it->second > 0) return false;
  s.failAt.erase(it);
  return true;
}

}  // namespace

void HostModelingReset() {
  State() = CommandState{};
  hostmodel::ResetSteps();
}

void HostTestFailModelingCommandAt(int32_t command, int32_t n) {
  if (n > 0)
    State().failAt[command] = n;
  else
    State().failAt.erase(command);
}

int32_t HostTestModelingCommandRuns(int32_t command) {
  auto it = State().runs.find(command);
  return it == State().runs.end() ? 0 : it->second;
}

HostModelingRecord* HostModelingRecordAlloc() { return new (std::nothrow) HostModelingRecord; }
void HostModelingRecordFree(HostModelingRecord* record) { delete record; }

bool HostRunModelingCommand(int32_t command, HostModelingRecord* record) {
  // A command whose work areas do not fit (its run count's too) fails as any other
  // failed command does.
  try {
    if (CountRun(command)) return false;
    if (!record) return false;
    switch (command) {
      case HOST_COMMAND_OPTIMIZE: return HostRunOptimize(record);
      case HOST_COMMAND_UNTRIANGULATE: return HostRunUntriangulate(record);
      case HOST_COMMAND_ALIGN_NORMALS: return HostRunAlignNormals(record);
      case HOST_COMMAND_PHONG_NORMALS: return HostRunPhongNormals(record);
      default: return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
}
