// The tests' other party behind the programs' system seam (floor/System.h): what
// another program, the user or the system does at the exact step of a run where a check
// and its act could be told apart, played on the real file system. Each move is set up
// before the run (or the unit under test) starts and happens once; the rest of the calls
// are the system's own.
//
// Every call the floor makes may come from a signal handler or another thread: the moves
// are held in fixed buffers and atomics, and what they do is system calls only.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <string>

#include "floor/System.h"
#include "host/HostSteps.h"

class TestSystem : public vxfloor::System {
 public:
  // FillBeforeLine's line for the stop's own "interrupted" line.
  static constexpr int kStopLine = -1;

  TestSystem() = default;
  TestSystem(const TestSystem&) = delete;
  TestSystem& operator=(const TestSystem&) = delete;

  // Another program moves the file at `from` onto `onto` just before the next rename
  // whose target is `onto` (after every look of the writer). Several wait in the order
  // given, each for its own rename: the second plays a file put at the target between
  // an exchange and its exchange back.
  void MoveAtRename(const std::string& from, const std::string& onto);
  // The file system takes no one-step rename (renameat2 with flags answers EINVAL, as
  // some do); plain renames go on.
  void RefuseRenameFlags(bool refused) { refuseFlags_.store(refused); }
  // Another run takes back (removes, where it is empty) `folder` just before the next
  // create of a new file (O_CREAT|O_EXCL) in it, as one that made it and left it unused
  // does at its end.
  void TakeBackFolderBeforeCreate(const std::string& folder);
  // The run stops itself (SIGSTOP) just after its first create of a new file
  // (O_CREAT|O_EXCL) in `folder`: a save's temporary is there, its writing about to begin.
  void StopAfterCreateIn(const std::string& folder);
  // Another run takes back `folder` just after this run's making of it, before the run
  // looks at what it made, `times` times in a row (a run that found it there and left it
  // empty at its end).
  void TakeBackFolderAfterMaking(const std::string& folder, int times = 1);
  // The user acts as the run takes back a folder it made, before it looks at it: the
  // run's folder is moved to its name with ".run" added and an empty folder of the
  // user's takes the name.
  void SwapFolderBeforeTakeBack() { swapFolder_.store(true); }
  // Another writer of the stream `fd` fills it, through a description of its own that
  // does not wait, just before the program's `line`-th line to it from now (1 = the next;
  // a line is counted where a write begins at the start of one), or before the stop's own
  // line (kStopLine): the moment between a look for room and the write.
  // `filled`, where given, is a descriptor (a pipe's writing end) that takes one byte once
  // the stream is filled: the test's event that the other writer has done its part.
  void FillBeforeLine(int fd, int line, int filled = -1);
  // The run stops itself (SIGSTOP) at its first write to the stream `fd` that finds no room
  // there for all its bytes, just before the write that would wait: a test then acts while
  // the program is known to be at that write, and lets it go on with SIGCONT. Pipes only.
  void StopWhenStreamFull(int fd) {
    WhenStreamFull(fd, [] () noexcept { std::raise(SIGSTOP); });
  }
  // The same moment, any act: `act` runs (once) just before the write that would wait.
  void WhenStreamFull(int fd, void (*act)() noexcept) {
    fullAct_.store(act);
    stopFullFd_.store(fd);
  }
  // The run raises `signal` when it comes to `step`, as a user's Ctrl-C (or a debugger's
  // stop, SIGSTOP) would come at that moment.
  void RaiseAt(vxfloor::Step step, int signal) { RaiseAt(vxfloor::Layer::Floor, static_cast<int>(step), signal); }
  void RaiseAt(HostStep step, int signal) { RaiseAt(vxfloor::Layer::Host, static_cast<int>(step), signal); }
  // The same each time the run comes to `step`, not only the first.
  void RaiseEachTimeAt(HostStep step, int signal) {
    RaiseAt(vxfloor::Layer::Host, static_cast<int>(step), signal);
    each_[IndexOf(vxfloor::Layer::Host, static_cast<int>(step))].store(true);
  }
  // `act` is called each time the run comes to `step` (before any signal raised there);
  // it runs where the step is reached, a signal handler for StopLine.
  void AtStep(vxfloor::Step step, void (*act)() noexcept) {
    AtStep(vxfloor::Layer::Floor, static_cast<int>(step), act);
  }
  void AtStep(HostStep step, void (*act)() noexcept) { AtStep(vxfloor::Layer::Host, static_cast<int>(step), act); }

  int Open(const char* path, int flags, mode_t mode) noexcept override;
  int Rename(const char* from, const char* to, unsigned flags) noexcept override;
  int MakeFolder(const char* path, mode_t mode) noexcept override;
  ssize_t WriteStream(int fd, const iovec* pieces, int count) noexcept override;
  void ReachedStep(vxfloor::Layer layer, int step, const char* path) noexcept override;

  // The path buffers' size; a longer path in a move is a test's mistake and aborts.
  static constexpr size_t kPathBytes = 4096;

 private:
  void RaiseAt(vxfloor::Layer layer, int step, int signal);
  void AtStep(vxfloor::Layer layer, int step, void (*act)() noexcept);
  static int IndexOf(vxfloor::Layer layer, int step);
  // The stream filled by the other writer, and the test told where it asked to be.
  void Filled(int fd) noexcept;

  static constexpr int kMostMoves = 4;
  static constexpr int kSteps = 2 * vxfloor::kStepsALayer;  // the floor's, then the host's
  static constexpr int kCountedStreams = 16;

  struct Move {
    std::atomic<bool> pending{false};
    char from[kPathBytes] = {};
    char onto[kPathBytes] = {};
  };
  Move moves_[kMostMoves];
  int moveCount_ = 0;
  std::atomic<bool> refuseFlags_{false};
  std::atomic<bool> takeBack_{false};
  char takeBackFolder_[kPathBytes] = {};
  std::atomic<int> takeBackMade_{0};
  std::atomic<bool> stopAfterCreate_{false};
  char stopAfterCreateFolder_[kPathBytes] = {};
  char takeBackMadeFolder_[kPathBytes] = {};
  std::atomic<bool> swapFolder_{false};
  std::atomic<int> fillFd_{-1};
  std::atomic<int> fillLine_{0};
  std::atomic<int> filledFd_{-1};
  std::atomic<int> stopFullFd_{-1};
  std::atomic<void (*)() noexcept> fullAct_{nullptr};
  std::atomic<int> lines_[kCountedStreams] = {};
  std::atomic<bool> midLine_[kCountedStreams] = {};
  std::atomic<int> raise_[kSteps] = {};
  std::atomic<bool> each_[kSteps] = {};
  std::atomic<void (*)() noexcept> act_[kSteps] = {};
};

// Puts a TestSystem behind the seam for as long as it lives, and the system's own back
// at its end (a unit test's scope).
class TestSystemInstalled {
 public:
  explicit TestSystemInstalled(TestSystem& system) { vxfloor::UseSystem(&system); }
  ~TestSystemInstalled() { vxfloor::UseSystem(nullptr); }
  TestSystemInstalled(const TestSystemInstalled&) = delete;
  TestSystemInstalled& operator=(const TestSystemInstalled&) = delete;
};
