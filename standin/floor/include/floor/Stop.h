// How a program starts and how it is stopped: its standard streams, the stop signals and
// the run's temporaries, and memory that runs out where nothing can take it.
#pragma once

#include <signal.h>

namespace vxfloor {

// The first call of every program (vexal-host, vexal-inspect, vexal-gen, vexal-tables),
// before it opens anything. /dev/null goes onto any of descriptors 0, 1 and 2 that is
// closed (a supervisor or daemon may start a program so), so that no file the run opens
// takes their number and with it the lines meant for the stream. Where /dev/null cannot
// be opened (a sandbox or chroot whose /dev has none), a pipe whose other end is closed
// goes there instead: reading finds its end, writing fails, and it is never a file the
// run writes. Where not even that can be put there, the program ends at once with
// status 2: what it would say could not be read anyway. SIGPIPE and SIGXFSZ are
// ignored: a reader that went away or a file-size limit (ulimit -f) makes a write fail
// (EPIPE, EFBIG) as a full disk does, and the run goes on to say so, rather than ending
// with nothing said and its temporary files left.
void PrepareProgram() noexcept;
// Whether descriptor `fd` (0, 1 or 2) was closed when the program started: for a program
// whose product is that stream, a call it cannot answer.
bool StreamClosedAtStart(int fd) noexcept;

// SIGINT, SIGTERM, SIGHUP and SIGQUIT remove what the stop list holds (the process's
// temporary files, the folders the run made and left empty), print "<program>:
// interrupted" on standard error and end the process as the signal does (the shell
// sees 128 + the signal). A second stop signal meanwhile waits for that clean-up and is then lost: the
// status is the first one's (of several waiting at once, the system hands over the
// lowest-numbered first). A stop signal that was ignored when the program started
// (`nohup`, a script's background job) stays ignored. Call it after PrepareProgram,
// before threads start.
void CatchStopSignals(const char* program);

// Memory that runs out where nothing can take it (an exception that leaves a function
// that must not throw, or a task on a worker thread) ends the program as running out
// anywhere else does: its temporary files removed, "<program>: out of memory" on standard
// error, "result: -7" on standard output, exit status 1. Any other such exception is a
// fault and aborts. Call it first, with CatchStopSignals.
void CatchOutOfMemory(const char* program);
// Says that memory ran out, as above, without the heap's help; the exit status (1).
int OutOfMemory(const char* program);
// Whether the heap has room to set itself up: call it first in main, before anything
// allocates, and end as out of memory when it has not. Under an address-space limit just
// above what the loader needs, jemalloc (the host programs' heap) ends the process by a
// signal when its first mappings fail half-way, and the C++ runtime that could not set
// aside its room for exceptions ends it at the first bad_alloc.
bool HeapStarts() noexcept;

// While one lives, the stop signals wait on this thread and come when it goes (or at
// LetGo). Threads started meanwhile never take them, so that they reach the thread that
// holds them. The lines this thread writes meanwhile wait for a stuck stream no longer
// than the stop's own line does (WriteWhole), one bound for them all.
class StopSignalsHeld {
 public:
  StopSignalsHeld() noexcept;
  ~StopSignalsHeld() { LetGo(); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
  void LetGo() noexcept;

 private:
  sigset_t previous_;
  bool held_ = false;
};

}  // namespace vxfloor
