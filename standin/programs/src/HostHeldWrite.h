// A write that the stop signals wait for, bounded: the program's lines go out whole while
// the stream takes them, and no stop waits longer than a moment for a stream that does
// not. A look for room before the write cannot promise that: another writer of a shared
// pipe may fill it between the look and the write. So the write itself is bounded: a
// one-shot timer of the writing thread interrupts it at the deadline (a signal of its own
// whose handler does nothing and restarts nothing), and what is left of the line then goes
// with the stop signals let through. Everything here is safe in a signal handler.
#pragma once

#include <signal.h>

namespace programs {

// A deadline, armed when made, for the writes of this thread that the stop signals wait
// for. Without a timer (the system gave none) it counts as passed from the start, so
// nothing is ever held across a write that can wait.
class HeldWriteDeadline {
 public:
  explicit HeldWriteDeadline(int milliseconds) noexcept;
  ~HeldWriteDeadline();
  HeldWriteDeadline(const HeldWriteDeadline&) = delete;
  HeldWriteDeadline& operator=(const HeldWriteDeadline&) = delete;
  bool Passed() const noexcept;

 private:
  int timer_ = -1;
};

// While one lives, the stop signals reach this thread, also where a caller holds them (the
// line after a rename): the write it guards may wait.
class StopSignalsLetThrough {
 public:
  explicit StopSignalsLetThrough(bool letThrough) noexcept;
  ~StopSignalsLetThrough();
  StopSignalsLetThrough(const StopSignalsLetThrough&) = delete;
  StopSignalsLetThrough& operator=(const StopSignalsLetThrough&) = delete;

 private:
  sigset_t before_;
  bool set_ = false;
};

// The stop signals, in a list and as one set.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
sigset_t StopSignalSet() noexcept;

// The tests' other writer of a shared stream (HostTestFillBeforeLine): fills the stream
// `fd` just before a line goes to it, where a test asked for that line.
void TestFillBeforeLine(int fd, bool stopLine) noexcept;

}  // namespace programs
