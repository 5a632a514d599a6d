// The lowest file of the programs' floor: the one seam through which the floor reaches
// the system (files, folders, streams and the clock), the system's words for its errors,
// and the kinds of file in the words every refusal uses.
//
// The release programs have one implementation, the system's own. The tests put another
// party behind the seam (tests/support/programs): a file moved onto a target at a rename,
// a folder taken back before a create, a stream filled before a line, a signal at a named
// step. Nothing here reads the environment or keeps a test's state.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <string>

namespace vxfloor {

// The places of a run that another party may act at, named for the tests' other party:
// each layer names its own (the floor these, the host its HostStep in host/HostSteps.h)
// and says when it reaches one; the system's own implementation does nothing.
enum class Step {
  SaveWritten,  // a replacing write's whole text is in its temporary, before it is placed
  AtRename,     // a placement holds the stop signals, immediately before its rename
  StopLine,     // a stop's clean-up is done and its own line is about to go out
};
// The layer whose step it is: the seam carries a layer's own enum as a number under it.
enum class Layer { Floor, Host };
inline constexpr int kStepsALayer = 8;  // no layer names more

// Every call answers as the system call of its name does: -1 (or a negative count) with
// errno set on failure. All of them may be called in a signal handler.
class System {
 public:
  virtual ~System() = default;

  virtual int Open(const char* path, int flags, mode_t mode) noexcept;
  virtual int Close(int fd) noexcept;
  virtual int Stat(const char* path, struct stat* st) noexcept;
  virtual int LinkStat(const char* path, struct stat* st) noexcept;
  virtual int StatOpen(int fd, struct stat* st) noexcept;
  virtual ssize_t ReadAt(int fd, void* bytes, size_t size, off_t offset) noexcept;
  virtual ssize_t ReadLink(const char* path, char* text, size_t size) noexcept;
  // renameat2: flags 0 is a plain rename; RENAME_NOREPLACE, RENAME_EXCHANGE.
  virtual int Rename(const char* from, const char* to, unsigned flags) noexcept;
  virtual int Unlink(const char* path) noexcept;
  virtual int MakeFolder(const char* path, mode_t mode) noexcept;
  virtual int RemoveFolder(const char* path) noexcept;
  // A program's own line to one of its streams.
  virtual ssize_t WriteStream(int fd, const iovec* pieces, int count) noexcept;
  virtual int Poll(pollfd* fds, nfds_t count, int timeoutMs) noexcept;
  // The monotonic clock, in milliseconds.
  virtual int64_t NowMs() noexcept;
  // The run has come to `step` of `layer` (`path` where the step names a file or folder,
  // else null).
  virtual void ReachedStep(Layer layer, int step, const char* path) noexcept;
  // The floor's own steps.
  void Reached(Step step, const char* path) noexcept { ReachedStep(Layer::Floor, static_cast<int>(step), path); }
};

// The seam the process's floor uses: the system's own unless a test build put its own
// there before the program started (UseSystem, once, before any thread starts).
System& Sys() noexcept;
void UseSystem(System* system) noexcept;

// The system's words for an errno value as a line of ours goes on: "file too large",
// "read-only file system", "no space left on the device", "no such file". Every reason
// the host and its programs give for a system error is worded here, so that one error
// reads the same wherever it is met.
std::string SystemWords(int error);

// What a file that is not a regular one is, in the words every refusal uses, whether it is
// named ("not a regular file (a pipe)") or a link leads to it ("leads to a pipe"): "a
// folder", "a pipe", "a socket", "a terminal", "a device", "something"; null for a
// regular file.
const char* KindWords(const struct stat& st) noexcept;

}  // namespace vxfloor
