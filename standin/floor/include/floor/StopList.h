// What a stop removes: the run's temporary files, its lock, and the folders it made for
// its files, in one list of the process. A stop (Stop.h) or memory that runs out where
// nothing can take it removes what the list holds, so that a stopped run leaves only the
// files it finished.
#pragma once

#include <string>

#include "vocabulary/HostFileIdentity.h"

namespace vxfloor {

// Entries are kept where a signal handler can reach them: the list grows by blocks made
// on the calling thread (std::bad_alloc where none can be made) and nothing added is
// passed over. RemoveFiles and RemoveAll are safe in a signal handler; the rest is called
// as files come and go.
struct StopList {
  // A temporary file at `path`: the entry's number, or -1 for a path longer than the
  // system takes. Held before the file is made, so that a run stopped in between leaves
  // none.
  static int AddFile(const std::string& path);
  // A lock file, removed after all other files: it says the files beside it are in use.
  static int AddLock(const std::string& path);
  // The folder at `path` as made; -1 for a path longer than the system takes.
  static int AddFolder(const std::string& path, const HostFileIdentity& made);
  // A file or lock given back (renamed into place, removed by its owner): by its number
  // (-1: none), or by its path. A file forgotten by path stays held while its path is
  // compared: a stop meanwhile still removes it.
  static void Forget(int entry);
  static void Forget(const std::string& path);
  // The run has taken back or kept its folders itself.
  static void ForgetFolders();
  // The files and the lock only, not the folders.
  static void RemoveFiles() noexcept;
  // Everything: the files, the lock, then each folder the run made while it is still
  // empty and still the one made, innermost first. Through the floor's seam (System.h).
  static void RemoveAll() noexcept;
  // For the tests: a step taken while Forget(path) compares a held entry's path (a stop
  // landing then); null: none.
  static void TestDuringCompare(void (*step)());
};

}  // namespace vxfloor
