// What a test asks of a run of a program's test build, said in its environment:
//   VEXAL_HOST_SIGNAL_DURING_SAVE=S, VEXAL_GEN_SIGNAL_DURING_WRITE=S,
//   VEXAL_INSPECT_SIGNAL_DURING_DUMP=S     signal S once a replacing write's text is in
//                                          its temporary, before it is placed
//   VEXAL_HOST_SIGNAL_AT_RENAME=S          S just before the save's rename, signals held
//   VEXAL_HOST_SIGNAL_DURING_LOAD=S        S as the action loads a document
//   VEXAL_HOST_SIGNAL_AT_PREFERENCES_RENAME=S  S with the merged preferences beside their file
//   VEXAL_HOST_SIGNAL_AT_FOLDER_MADE=S     S once a folder made for the run's files (its
//                                          texture folder) is there, before it is listed
//   VEXAL_HOST_SIGNAL_AT_LOCK_WAIT=S       S each time the run waits on a lock file another
//                                          run holds (once a file opened at its name)
//   VEXAL_HOST_SIGNAL_AT_COMMANDS=S        S as the kept-open host first waits for a command
//   VEXAL_TEST_STOP_AFTER_CREATE_IN=FOLDER SIGSTOP just after the first new file made in
//                                          FOLDER (O_CREAT|O_EXCL), a save's temporary
//   VEXAL_PROGRAM_STOP_AT_FULL_STREAM=FD   SIGSTOP at the first write to descriptor FD (a
//                                          pipe) that finds no room there for its bytes
//   VEXAL_PROGRAM_FILL_STDERR=N|stop       standard error filled by another writer before
//                                          its N-th line, or before the stop's own line
//   VEXAL_TEST_MOVE_FROM=F, VEXAL_TEST_MOVE_ONTO=T  F moved onto T at the rename onto T
//   VEXAL_HOST_TAKE_BACK_FOLDER_BEFORE_CREATE=FOLDER  FOLDER taken back before the first
//                                          new file is created in it
//   VEXAL_HOST_SWAP_FOLDER_BEFORE_REMOVAL=1  an empty folder of the user's at the name of
//                                          the first folder the run takes back
#include "TestSystemFromEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "../TestVariables.h"

namespace {

int Number(const char* name) {
  const char* value = std::getenv(name);
  return value ? static_cast<int>(std::strtol(value, nullptr, 10)) : 0;
}

template <class Step>
void RaiseFromEnvironment(TestSystem& system, const char* name, Step step) {
  if (const int signal = Number(name)) system.RaiseAt(step, signal);
}

void SetUp(TestSystem& system) {
  using namespace test_variables;
  for (const char* name : {kHostSignalDuringSave, kGenSignalDuringWrite, kInspectSignalDuringDump})
    RaiseFromEnvironment(system, name, vxfloor::Step::SaveWritten);
  RaiseFromEnvironment(system, kHostSignalAtRename, vxfloor::Step::AtRename);
  RaiseFromEnvironment(system, kHostSignalDuringLoad, HostStep::DocumentLoading);
  RaiseFromEnvironment(system, kHostSignalAtPreferencesRename, HostStep::PreferencesWritten);
  RaiseFromEnvironment(system, kHostSignalAtFolderMade, HostStep::FolderMade);
  RaiseFromEnvironment(system, kHostSignalAtCommands, HostStep::CommandsAwaited);
  if (const char* folder = std::getenv(kStopAfterCreateIn)) system.StopAfterCreateIn(folder);
  if (const int signal = Number(kHostSignalAtLockWait)) system.RaiseEachTimeAt(HostStep::LockWaits, signal);
  if (const char* full = std::getenv(kProgramStopAtFullStream))
    system.StopWhenStreamFull(static_cast<int>(std::strtol(full, nullptr, 10)));
  if (const char* fill = std::getenv(kProgramFillStderr))
    system.FillBeforeLine(STDERR_FILENO, std::strcmp(fill, "stop") == 0
                                             ? TestSystem::kStopLine
                                             : static_cast<int>(std::strtol(fill, nullptr, 10)));
  const char* from = std::getenv(kMoveFrom);
  const char* onto = std::getenv(kMoveOnto);
  if (from && onto) system.MoveAtRename(from, onto);
  if (const char* folder = std::getenv(kHostTakeBackFolderBeforeCreate)) system.TakeBackFolderBeforeCreate(folder);
  if (const char* swap = std::getenv(kHostSwapFolderBeforeRemoval); swap && std::strcmp(swap, "1") == 0)
    system.SwapFolderBeforeTakeBack();
}

// Made before main, so that the program's first system call already goes through it.
[[maybe_unused]] const bool g_installed = (EnvironmentTestSystem(), true);

}  // namespace

TestSystem& EnvironmentTestSystem() {
  // Never destroyed: the floor may call it until the process's very end.
  static TestSystem* const system = [] {
    auto* made = new TestSystem;
    SetUp(*made);
    vxfloor::UseSystem(made);
    return made;
  }();
  return *system;
}
