// The bound of a write the stop signals wait for, and the tests' other writer of a stream.
#include "HostHeldWrite.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "programs/HostProgram.h"

namespace programs {

namespace {

// The deadline's own signal: a real-time one, which nothing else of the programs uses,
// handled by doing nothing and without SA_RESTART, so that it only ends the wait of the
// system call it lands in (EINTR, or the part already taken).
int WakeSignal() noexcept { return SIGRTMAX; }
void OnWake(int) {}

std::atomic<bool> g_wakeHandled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in the stop handler too");

void HandleWake() noexcept {
  if (g_wakeHandled.load()) return;
  struct sigaction action {};
  action.sa_handler = OnWake;
  sigemptyset(&action.sa_mask);
  if (::sigaction(WakeSignal(), &action, nullptr) == 0) g_wakeHandled.store(true);
}

// The tests' other writer: the stream and which line it fills the stream before (a count
// of lines from the ask, or the stop's own line).
std::atomic<int> g_fillFd{-1};
std::atomic<int> g_fillCountdown{0};

}  // namespace

// The kernel's timers are used directly: each call is one system call, which a signal
// handler may make, and the timer goes to this thread (SIGEV_THREAD_ID), the one waiting.
HeldWriteDeadline::HeldWriteDeadline(int milliseconds) noexcept {
  HandleWake();
  if (!g_wakeHandled.load()) return;
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = WakeSignal();
  event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
  int timer = -1;
  if (::syscall(SYS_timer_create, CLOCK_MONOTONIC, &event, &timer) != 0) return;
  itimerspec once{};
  once.it_value.tv_sec = milliseconds / 1000;
  once.it_value.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  if (::syscall(SYS_timer_settime, timer, 0, &once, nullptr) != 0) {
    ::syscall(SYS_timer_delete, timer);
    return;
  }
  timer_ = timer;
}

HeldWriteDeadline::~HeldWriteDeadline() {
  if (timer_ >= 0) ::syscall(SYS_timer_delete, timer_);
}

bool HeldWriteDeadline::Passed() const noexcept {
  if (timer_ < 0) return true;
  itimerspec left{};
  if (::syscall(SYS_timer_gettime, timer_, &left) != 0) return true;
  return left.it_value.tv_sec == 0 && left.it_value.tv_nsec == 0;
}

sigset_t StopSignalSet() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kStopSignals) sigaddset(&set, s);
  return set;
}

StopSignalsLetThrough::StopSignalsLetThrough(bool letThrough) noexcept {
  if (!letThrough) return;
  const sigset_t stop = StopSignalSet();
  set_ = ::pthread_sigmask(SIG_UNBLOCK, &stop, &before_) == 0;
}

StopSignalsLetThrough::~StopSignalsLetThrough() {
  if (set_) ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

// Another writer of the same pipe, through a description of its own that does not wait
// (the program's own is never made non-blocking: it is shared with whoever started it).
void TestFillBeforeLine(int fd, bool stopLine) noexcept {
  if (g_fillFd.load() != fd) return;
  const int countdown = g_fillCountdown.load();
  if (stopLine ? countdown != HOST_TEST_STOP_LINE : countdown <= 0) return;
  if (!stopLine && g_fillCountdown.fetch_sub(1) != 1) return;
  g_fillFd.store(-1);
  // The name of the descriptor, spelled without the C library's formatting.
  char own[32] = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  for (unsigned n = static_cast<unsigned>(fd); count == 0 || n > 0; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
  for (int i = 0; i < count; ++i) own[14 + i] = digits[count - 1 - i];
  own[14 + count] = '\0';
  const int other = ::open(own, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (other < 0) return;
  static const char kBlock[4096] = {};
  while (::write(other, kBlock, sizeof kBlock) > 0 || errno == EINTR) {
  }
  // A pipe that takes no block of that size may still take smaller pieces.
  while (::write(other, kBlock, 1) > 0 || errno == EINTR) {
  }
  ::close(other);
}

}  // namespace programs

void HostTestFillBeforeLine(int fd, int line) {
  programs::g_fillCountdown.store(line);
  programs::g_fillFd.store(line == 0 ? -1 : fd);
}
