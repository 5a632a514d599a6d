// A write that the stop signals wait for, bounded: a line that goes out while they are
// held (the stop's own line, the line that says where a saved file went) waits for a stuck
// stream no longer than a moment. A look for room before the write cannot promise that:
// another writer of a shared pipe may fill it between the look and the write. So the
// write itself is bounded: a one-shot timer of the writing thread interrupts it at the
// deadline (a signal of its own, let through on that thread while the timer is armed,
// whatever mask the program inherited; its handler does nothing and restarts nothing),
// and what is left then goes with the stop signals let through. Everything here is safe
// in a signal handler.
#pragma once

#include <signal.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace vxfloor {

// How long a line waits, with the stop signals held, for a stream that has no room: a
// reader a moment behind still gets it, one that is stuck does not keep the run from
// ending.
constexpr int kHeldLineWaitMs = 250;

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
  // What is left of the wait, in milliseconds (0 once passed).
  int LeftMs() const noexcept;

 private:
  int timer_ = -1;
  int64_t end_ = 0;
  sigset_t before_;
  bool unblocked_ = false;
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

// Writes the pieces whole (they are advanced as the stream takes them): a stream whose
// description does not wait is waited on for room; with a deadline, the writes that the
// stop signals wait for end at it and the rest goes with them let through. False when the
// stream is closed or fails.
bool WriteAll(int fd, iovec* pieces, size_t count, const HeldWriteDeadline* deadline) noexcept;

// The stop signals this thread holds through the floor (StopSignalsHeld), counted,
// and the one bound of the lines it writes meanwhile, armed at the first of them.
void HoldingBegins() noexcept;
void HoldingEnds() noexcept;
const HeldWriteDeadline* HeldLinesBound() noexcept;

}  // namespace vxfloor
