// The replacing file: every file the programs write is written beside its target under a
// temporary name and put in place whole at the end (Placing.h), so that the target holds
// either what it held before or the whole new file. Every write of the process goes
// through WriteWholeFile (Placing.h), which makes one of these.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vocabulary/HostFileIdentity.h"

namespace vxfloor {

// The temporary file a replacing write of `path` (native) makes beside it: its folder,
// the start of its name and a mark of the process and the try. The tries of one write
// count from 0, each passing over a name that is taken, so the name of try 0 is the one
// a write of the path makes unless something has that name already. Only the start of
// the name is taken, so that any name the file system takes can be written.
std::string TemporaryPath(const std::string& path, uint32_t attempt = 0);

// Removes the temporaries of `path` that runs which have ended left behind (a run
// killed where it could not clean up): TemporaryPath's names whose process no longer
// runs, regular files only, never through a link. For a program's own file in its own
// folder, written under its lock, so that no run is writing one meanwhile; a user's
// folder keeps such files for the user to judge.
void RemoveTemporariesOfEndedRuns(const std::string& path);

// A file written piece by piece at a native path: Write appends, Commit puts the whole
// in place. A file that is never committed (an error, an exception unwinding past it) is
// removed and the path keeps what it held. The temporary is created afresh (never an
// existing file or a link planted at its name) and held in the stop list (StopList.h)
// from just before it is created until it is placed or removed. What may be replaced at
// the path is the placing's to judge (PlaceFile, the one target check).
class ReplacingFile final {
 public:
  // `mode`: the permission bits of a file new at the path (narrowed by the umask); a file
  // that is replaced passes its bits, and its group where the user may, on to the new one.
  explicit ReplacingFile(const std::string& path, int mode = 0666);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Writes the bytes at once (nothing is buffered); false once any write failed.
  bool Write(std::string_view bytes);
  // Closes the file and has `place` put it at the path (a rename
  // in one step): `place` answers 0 when the file is at the path, else the errno of its
  // failure or -1 for a refusal; either way the temporary is then removed. `beforeRename`
  // is the last step before it and may refuse it (false). False (and nothing left
  // behind) on any error.
  using Place = std::function<int(const std::string& temp, const std::string& path)>;
  bool Commit(const std::function<bool()>& beforeRename, const Place& place);
  // Why it failed: errno of the step that failed (create, write, close, rename), 0 when
  // none did or the system gave no reason (a refusal before the rename).
  int Error() const { return error_; }
  // The identity (device and inode) of the temporary as it was made; false where the
  // system gave none.
  bool Identity(HostFileIdentity* made) const;

 private:
  void Abandon();
  void Fail(int error);
  void RemoveOwnFile();

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  int entry_ = -1;  // in the stop list
  HostFileIdentity made_;
  bool identified_ = false;
  bool ok_ = true;
  int error_ = 0;
};

}  // namespace vxfloor
