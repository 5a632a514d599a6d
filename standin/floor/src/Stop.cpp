// How a program starts and how it is stopped.
#include "floor/Stop.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "HeldWrite.h"
#include "floor/FileBasics.h"
#include "floor/Lines.h"
#include "floor/StopList.h"
#include "floor/System.h"

namespace vxfloor {

namespace {

constexpr size_t kProgramNameBytes = 64;
char g_interrupted[kProgramNameBytes + sizeof ": interrupted\n"] = "interrupted\n";
size_t g_interruptedLength = std::strlen("interrupted\n");

// The standard descriptors that were closed when the program started, a bit each.
unsigned g_closedAtStart = 0;

std::atomic<bool> g_stopping{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop handler reads it");

// A run stopped by the user leaves no temporary file behind and nothing half-written,
// and ends as the signal ends a program (128 + the signal for the shell). The other stop
// signals wait on this thread meanwhile (the handler's mask), and one that reaches
// another thread waits there, so that a second Ctrl-C never cuts the clean-up short.
void OnStop(int signal) {
  if (g_stopping.exchange(true))
    for (;;) ::pause();
  StopList::RemoveAll();
  // The line goes where the stream takes it within the wait; a stream that does not (one
  // nobody reads, or one another writer filled a moment ago) gets it cut or not at all,
  // and the run ends all the same.
  Sys().Reached(Step::StopLine, nullptr);
  {
    const HeldWriteDeadline deadline(kHeldLineWaitMs);
    System& system = Sys();
    for (size_t done = 0; done < g_interruptedLength && !deadline.Passed();) {
      const iovec rest{g_interrupted + done, g_interruptedLength - done};
      const ssize_t put = system.WriteStream(STDERR_FILENO, &rest, 1);
      if (put > 0) done += static_cast<size_t>(put);
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd room{STDERR_FILENO, POLLOUT, 0};
        system.Poll(&room, 1, std::max(1, deadline.LeftMs()));
        continue;
      }
      if (put == 0 || (put < 0 && errno != EINTR)) break;
    }
  }
  ::signal(signal, SIG_DFL);
  std::raise(signal);  // waits for the mask; let through, it ends the process
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal);
}

const char* g_program = "";

bool IsOutOfMemory(const std::exception_ptr& e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    // any other fault
  }
  return false;
}

[[noreturn]] void OnTerminate() {
  if (IsOutOfMemory(std::current_exception())) {
    StopList::RemoveFiles();
    std::_Exit(OutOfMemory(g_program));
  }
  std::fflush(nullptr);  // whatever a plug-in left in the C library's buffers
  std::abort();
}

}  // namespace

void CatchOutOfMemory(const char* program) {
  g_program = program;
  std::set_terminate(OnTerminate);
}

static_assert(HOST_FILEERROR_OUTOFMEMORY == -7, "the text below spells the code");
int OutOfMemory(const char* program) {
  WriteWhole(STDERR_FILENO, {program, ": out of memory\n"});
  WriteWhole(STDOUT_FILENO, {"result: -7\n"});
  return 1;
}

namespace {

using MallocControl = int (*)(const char*, void*, size_t*, void*, size_t);

// Whether jemalloc set itself up whole before main: then the allocations made before main
// (the C++ runtime's room for exceptions among them) took extents from its arena, and it
// holds pages for them. Where the first extents could not be mapped, those allocations
// failed, it holds none, and its next allocation ends the process by SIGSEGV. Unknown
// (-1) where it keeps no statistics.
int JemallocWhole(MallocControl control) noexcept {
  uint64_t epoch = 1;
  size_t length = sizeof epoch;
  if (control("epoch", &epoch, &length, &epoch, length) != 0) return -1;
  size_t active = 0;
  length = sizeof active;
  if (control("stats.active", &active, &length, nullptr, 0) != 0) return -1;
  return active > 0 ? 1 : 0;
}

}  // namespace

// The room the heap needs to be whole, and the run to say that memory ran out, is reserved
// and given back once before main allocates. The C library's heap has set itself up by
// then, and the run needs little more. jemalloc (the host programs' heap) maps its first
// extents before main, and where that failed its first allocation ends the process by a
// signal: it is asked whether it has them, and its room is then what the report needs
// (a reserve the size of those extents refused work vexal-inspect could do at 26000 KiB).
// Where it cannot say, the room is that of those extents. A larger reserve refused work
// the programs could do (vexal-tables' whole trace under 12000 KiB).
bool HeapStarts() noexcept {
  const auto control = reinterpret_cast<MallocControl>(::dlsym(RTLD_DEFAULT, "mallctl"));
  const int jemallocWhole = control != nullptr ? JemallocWhole(control) : -1;
  if (jemallocWhole == 0) return false;
  const size_t room = control == nullptr ? size_t{1} << 20 : jemallocWhole == 1 ? size_t{256} << 10 : size_t{4} << 20;
  void* reserved = ::mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return false;
  ::munmap(reserved, room);
  void* probe = std::malloc(64);
  std::free(probe);
  return probe != nullptr;
}

void PrepareProgram() noexcept {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    g_closedAtStart |= 1u << fd;
    // The lowest free number, this one (those below are open by now); kept for children.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) {
      // No /dev/null here: a pipe's end whose other end goes at once. Its ends take the
      // lowest free numbers, this one among them; the end this stream needs goes there.
      int ends[2];
      if (::pipe(ends) != 0) ::_exit(2);
      const int kept = fd == STDIN_FILENO ? ends[0] : ends[1];
      const int other = fd == STDIN_FILENO ? ends[1] : ends[0];
      if (other != fd) ::close(other);
      opened = kept;
    }
    if (opened != fd) {
      if (::dup2(opened, fd) != fd) ::_exit(2);
      ::close(opened);
    }
  }
  // A reader that went away (a pipe into `head`) or a file-size limit makes the writes
  // fail, not the run end.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

bool StreamClosedAtStart(int fd) noexcept {
  return fd >= STDIN_FILENO && fd <= STDERR_FILENO && (g_closedAtStart & (1u << fd)) != 0;
}

void CatchStopSignals(const char* program) {
  const size_t length = std::min(std::strlen(program), kProgramNameBytes);
  std::memcpy(g_interrupted, program, length);
  std::memcpy(g_interrupted + length, ": interrupted\n", sizeof ": interrupted\n");
  g_interruptedLength = length + sizeof ": interrupted\n" - 1;
  struct sigaction action {};
  action.sa_handler = OnStop;
  action.sa_mask = StopSignalSet();
  for (const int s : kStopSignals) {
    // A signal set aside before the program started (nohup's SIGHUP, a script's
    // background job's SIGINT and SIGQUIT) is the user's choice, and stays so.
    struct sigaction before {};
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

StopSignalsHeld::StopSignalsHeld() noexcept {
  const sigset_t stop = StopSignalSet();
  held_ = ::pthread_sigmask(SIG_BLOCK, &stop, &previous_) == 0;
  if (held_) HoldingBegins();
}

void StopSignalsHeld::LetGo() noexcept {
  if (!held_) return;
  held_ = false;
  HoldingEnds();
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace vxfloor
