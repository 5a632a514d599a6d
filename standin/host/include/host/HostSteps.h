// The host's own places of a run, where the tests' other party may act (behind the floor's
// seam, vxfloor::System): the host names them here, as the floor and the kit name theirs.
#pragma once

#include "floor/System.h"

enum class HostStep {
  PreferencesWritten,  // the merged preferences are beside their file, before the rename
  DocumentLoading,     // the action loads a document (the import its material file)
  FolderTakeBack,      // `path`, a folder the run made, is about to be looked at and taken back
  SaveBegins,          // the host starts to save the document (its allocations from here)
  SaveEnds,            // the host's save is over, done or not
  FolderMade,          // `path`, a folder made for the run's files, is there, not yet on the stop list
  LockWaits,           // `path`, a lock file another run holds, is waited on (once a file opened at the name)
  CommandsAwaited,     // the kept-open host is about to wait for its next command
};

// The run has come to the host's `step` (`path` where it names a file or folder).
inline void HostReached(HostStep step, const char* path) noexcept {
  vxfloor::Sys().ReachedStep(vxfloor::Layer::Host, static_cast<int>(step), path);
}
