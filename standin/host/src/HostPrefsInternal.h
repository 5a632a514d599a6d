// The preferences file of the host program, as HostPrefs.cpp reads and writes it.
//
// Layout: { "format": "vexal-host-preferences", "version": 1,
//           "plugins": [{ "id": <plug-in id>, "data": <container> }, ...] }
// with containers as the document format writes them (links kept as null).
//
// Hosts at once share the file: each reads it, and merges into it, while it holds the
// lock on the file beside it (`preferences.json.lock`), so that no run writes over what
// another wrote after it read.
//
// A lock file can be removed while it is held (a user, a cleaner); the next run then
// makes a new one and goes on beside the holder. So the writer looks, as the last step
// before its rename, whether the name still leads to the file it locked, and when not,
// renames nothing, locks again and reads, merges and writes anew. A lock on the folder
// itself would not do better: a folder can be emptied and removed, or moved, while it is
// locked, and the next run locks the new one at the name; over NFS an exclusive lock
// needs a descriptor open for writing, which a folder never is, so every run there would
// go without; and runs of an earlier host lock the file. What is left open is a run that
// reads and renames wholly between the look and the rename.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/HostData.h"

namespace hostprefs {

// The lock file of the preferences file at `prefsPath`.
std::string LockPath(const std::string& prefsPath);

// The lock on `<preferences file>.lock`, held while the object lives (the kernel lets
// it go when the process ends, however it ends). The lock file is made private (0600)
// when it is not there and is never opened through a link; a run that holds the lock
// longer than a wait of half a minute leaves it to the caller to go on without it. The
// lock is on the file the name leads to once it is taken: a lock file removed or replaced
// meanwhile is locked again at its name.
class Lock {
 public:
  explicit Lock(const std::string& prefsPath);
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  bool Held() const { return fd_ >= 0; }
  const std::string& Why() const { return why_; }  // when not held
  // Not held because the folder or its file system takes no writing (read-only, no
  // permission): the preferences can still be read, only not saved.
  bool Unwritable() const { return unwritable_; }
  // Whether the lock file's name still leads to the file locked: not when it was removed
  // or replaced since, and another run may hold the lock at the name.
  bool StillAtName() const;

 private:
  std::string path_;
  int fd_ = -1;
  std::string why_;
  bool unwritable_ = false;
};

// The plug-ins' containers in the order the file holds them.
using PluginList = std::vector<std::pair<int32_t, std::unique_ptr<HostContainer>>>;

// The `why` of a file that did not fit in memory.
inline constexpr const char* kOutOfMemory = "out of memory";

struct FileRead {
  enum class State {
    Absent,       // no file: nothing was kept yet
    Read,         // `plugins` holds it
    Damaged,      // not a preferences file (`why`): to be moved aside
    OutOfMemory,  // sound or not, it could not be read whole (kOutOfMemory, or what else
                  // stopped the reading): to be kept as it is
  };
  State state = State::Absent;
  PluginList plugins;
  std::string why;
};

// Reads the file at `path`; never throws. Call it with the lock held.
FileRead ReadFile(const std::string& path) noexcept;

// Moves a damaged file at `path` to the first free name of `path.damaged`,
// `path.damaged-2`, ...: an earlier one is never replaced. The name taken, or empty
// with `why`. Call it with the lock held.
std::string MoveAside(const std::string& path, std::string* why);

enum class Written {
  Yes,
  No,        // it cannot be written
  LockLost,  // the lock was lost before the rename (Lock::StillAtName): nothing renamed
};

// Writes the containers as the whole file, private to the user (0600), beside it and
// renamed into place while `lock` is still at its name. std::bad_alloc when memory runs
// out; unless Written::Yes, the file is as it was. Written::No leaves the system's
// reason in `why` where it gave one.
Written WriteFile(const std::string& path, const PluginList& plugins, const Lock& lock, std::string* why);

// Writes `text` as the whole file at `path` as WriteFile does: private, beside it and
// renamed into place while `lock` (the preferences' lock) is still at its name.
Written WriteWhole(const std::string& path, const std::string& text, const Lock& lock, std::string* why);

// Runs `save` (one read, merge and write under a lock of its own, giving Written) until
// it ends with its lock still at the name: a lock file removed or replaced meanwhile costs
// that try's write, and the save begins anew, at most kMostSaveTries times. After the last
// loss the line says so under `cannot`, and the result is Written::No.
inline constexpr int kMostSaveTries = 3;
template <class Save>
Written SaveWhileLockHolds(const std::string& cannot, std::vector<std::string>* notes, Save&& save) {
  for (int tries = 0; tries < kMostSaveTries; ++tries) {
    const Written result = save();
    if (result != Written::LockLost) return result;
  }
  notes->push_back(cannot + ": the lock file beside it was removed or replaced while this run held it, " +
                   std::to_string(kMostSaveTries) + " times");
  return Written::No;
}

}  // namespace hostprefs
