// Putting a program's finished file in place: the replacing writer, the placement that
// ends it, and the one-step rename.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "floor/Stop.h"
#include "floor/Writers.h"
#include "vocabulary/HostFileIdentity.h"

namespace vxfloor {

// Puts the finished file `temp` at `target` (beside it) in one step: where nothing is at
// the target, a rename that never replaces (a file that arrived meanwhile is kept, and
// the rename refused); where a file the writer may replace is there, the two are
// exchanged, and what came out is judged as the writer's rules judge it: a file it must
// not replace that was put there meanwhile (a scene, a file of the run's) is exchanged
// back, and the rename refused. What comes out of the exchange is never under the
// temporary's name, which a stop removes; after an exchange back, a file found there
// that is not the writer's own (`made`, its identity when it was made; else as `temp`
// names it at the start) is kept under a name of its own, which the refusal says, never
// removed. Where the file system takes neither one-step rename (EINVAL, ENOSYS,
// EOPNOTSUPP), the target is looked at and then renamed over, as a plain rename does.
// Stop signals wait on this thread meanwhile. 0 when placed; else an errno, or -1 with
// *refusal set.
int PlaceFile(const std::string& temp, const std::string& target, const Writer& writer, WriteRefusal* refusal,
              const HostFileIdentity* made = nullptr);

// The end of a replacing write done for a program: immediately before the rename the
// stop signals are held (they wait until the program has said what became of the file,
// so that "interrupted" always means the earlier file is in place), and the rename is
// done in one step with what a look at the target as it is then finds, never through a
// link (PlaceFile: a scene moved there meanwhile, or a link to a pipe, is refused and
// the temporary removed). A write that failed leaves the system's reason.
class Placement {
 public:
  explicit Placement(const Writer& writer) : writer_(&writer) {}
  // The writer's last step before the rename of its file to `nativePath`: the stop
  // signals are held from here. It never refuses: the look at the target is Place's.
  void BeforeRename(const std::string& nativePath);
  const Writer& WriterOf() const { return *writer_; }
  const WriteRefusal& Refusal() const { return refusal_; }
  // The target check refused the rename.
  void Refused(const WriteRefusal& refusal) { refusal_ = refusal; }
  // The writer's failure: errno of the step that failed, 0 when none is known.
  void Failed(int systemError) noexcept { systemError_ = systemError; }
  // Why the file could not be created or written, in the programs' words ("no space
  // left on the device", "file too large", ...); empty when the system gave no reason.
  std::string SystemReason() const;
  // The program has said what became of the file: the signals come now. That line waits
  // for its stream with them held no longer than the stop's own line does (250 ms,
  // WriteWhole), so that a stop is obeyed though that line is cut (the file is whole
  // in place, or the earlier one kept, by then).
  void LetGo() noexcept { held_.reset(); }

 private:
  const Writer* writer_;
  std::optional<StopSignalsHeld> held_;
  WriteRefusal refusal_;
  int systemError_ = 0;
};

// Where the bytes of a file being written go, piece by piece; false when they cannot.
using WriteBytes = std::function<bool(std::string_view bytes)>;
// What writes a file's bytes, in order, through the `put` it is given; false when it
// cannot (a put failed, or the content itself).
using FileContent = std::function<bool(const WriteBytes& put)>;

// What became of a whole file written under a writer's rules: placed, or the step it
// stopped at and why. A file that stopped left nothing behind, and the path holds what
// it held.
struct WholeFile {
  enum class Stopped {
    kNone,          // placed
    kCreate,        // the temporary could not be created
    kWrite,         // the content failed, or its bytes could not be written
    kClose,         // the temporary could not be closed
    kBeforeRename,  // the step before the rename refused it
    kRename,        // the rename was refused (refusal) or failed
  };
  Stopped stopped = Stopped::kNone;
  int systemError = 0;   // errno of the step it stopped at (ENOMEM: no memory to rename with); 0 when none is known
  WriteRefusal refusal;  // the target check's, at the rename
  bool Placed() const { return stopped == Stopped::kNone; }
};
// What a whole-file write may do beside writing its bytes.
struct WholeFileSteps {
  int mode = 0666;                     // a new file's permission bits (ReplacingFile)
  std::function<void()> written;       // once the content is written, before the close
  std::function<bool()> beforeRename;  // the last step before the rename; false refuses it
};
// Writes the whole file at `nativePath` under `writer`'s rules, the one way every file
// of the process is written: the content into a temporary beside it (ReplacingFile),
// then put in place in one step with the one target check (PlaceFile).
WholeFile WriteWholeFile(const std::string& nativePath, const Writer& writer, const FileContent& content,
                         const WholeFileSteps& steps = {});

// Writes the whole file at `path` for the writer of `placement` (WriteWholeFile): beside it under a temporary name, renamed over it at
// the end (its permission bits, and group where the user may, kept), so that the path
// holds the earlier file or the whole new one. The content goes to the file as it comes
// (unbuffered: a content that writes small pieces gathers them first). A host file
// error, 0 when done; HOST_FILEERROR_OPEN with placement->Refusal() set when the target
// was refused, else the system's reason in placement->SystemReason();
// HOST_FILEERROR_OUTOFMEMORY when the content threw std::bad_alloc (any other exception
// passes on, the temporary removed).
int32_t WriteFileReplacing(const HostPath& path, const FileContent& content, Placement* placement);
// The same for bytes held whole.
int32_t WriteFileReplacing(const HostPath& path, std::string_view bytes, Placement* placement);

}  // namespace vxfloor
