// The bound of a write the stop signals wait for.
#include "HeldWrite.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>

#include "floor/System.h"

namespace vxfloor {

namespace {

// The deadline's own signal: a real-time one, which nothing else of the programs uses,
// handled by doing nothing and without SA_RESTART, so that it only ends the wait of the
// system call it lands in (EINTR, or the part already taken).
int WakeSignal() noexcept { return SIGRTMAX; }
constexpr long kWakeAgainMs = 100;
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

}  // namespace

// The kernel's timers are used directly: each call is one system call, which a signal
// handler may make, and the timer goes to this thread (SIGEV_THREAD_ID), the one waiting.
HeldWriteDeadline::HeldWriteDeadline(int milliseconds) noexcept {
  end_ = Sys().NowMs() + milliseconds;
  HandleWake();
  if (!g_wakeHandled.load()) return;
  // A program started with the wake signal blocked (the mask is inherited across exec)
  // still has its writes bounded: the signal is let through here while the timer runs.
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, WakeSignal());
  unblocked_ = ::pthread_sigmask(SIG_UNBLOCK, &wake, &before_) == 0;
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = WakeSignal();
  event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
  int timer = -1;
  if (::syscall(SYS_timer_create, CLOCK_MONOTONIC, &event, &timer) != 0) return;
  // The wake repeats past the deadline: one that came between the look at the deadline
  // and the write that then waits would otherwise leave that write waiting for good.
  itimerspec wakes{};
  wakes.it_value.tv_sec = milliseconds / 1000;
  wakes.it_value.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  wakes.it_interval.tv_nsec = kWakeAgainMs * 1000000L;
  if (::syscall(SYS_timer_settime, timer, 0, &wakes, nullptr) != 0) {
    ::syscall(SYS_timer_delete, timer);
    return;
  }
  timer_ = timer;
}

HeldWriteDeadline::~HeldWriteDeadline() {
  if (timer_ >= 0) ::syscall(SYS_timer_delete, timer_);
  // A wake that fired after the write ended waits, blocked again, for nobody: it is
  // taken here by its handler, which does nothing.
  if (unblocked_) ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

bool HeldWriteDeadline::Passed() const noexcept { return timer_ < 0 || Sys().NowMs() >= end_; }

int HeldWriteDeadline::LeftMs() const noexcept {
  if (timer_ < 0) return 0;
  return static_cast<int>(std::max<int64_t>(0, end_ - Sys().NowMs()));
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

bool WriteAll(int fd, iovec* next, size_t count, const HeldWriteDeadline* deadline) noexcept {
  System& system = Sys();
  while (count > 0) {
    // Past the deadline the rest may wait for its reader as long as it likes: a stop then
    // comes, also where the caller holds it, and the line is cut.
    const bool waited = deadline && deadline->Passed();
    const StopSignalsLetThrough open(waited);
    const ssize_t put = system.WriteStream(fd, next, static_cast<int>(count));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A description that does not wait: wait for room here, within the bound where
      // there is one.
      pollfd room{fd, POLLOUT, 0};
      const int polled = system.Poll(&room, 1, deadline && !waited ? std::max(1, deadline->LeftMs()) : -1);
      if (polled < 0 && errno != EINTR) return false;
      if (polled > 0 && (room.revents & (POLLERR | POLLNVAL)) != 0) return false;
      continue;
    }
    if (put <= 0) return false;
    // The rest of a part the system took only in part goes in the next write.
    size_t done = static_cast<size_t>(put);
    for (; count > 0 && done >= next->iov_len; ++next, --count) done -= next->iov_len;
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

namespace {

thread_local int t_holding = 0;
// The bound of the held lines, made in place at the first of them.
alignas(HeldWriteDeadline) thread_local unsigned char t_boundBytes[sizeof(HeldWriteDeadline)];
thread_local HeldWriteDeadline* t_bound = nullptr;

}  // namespace

void HoldingBegins() noexcept { ++t_holding; }

void HoldingEnds() noexcept {
  if (t_holding > 0 && --t_holding == 0 && t_bound) {
    t_bound->~HeldWriteDeadline();
    t_bound = nullptr;
  }
}

const HeldWriteDeadline* HeldLinesBound() noexcept {
  if (t_holding == 0) return nullptr;
  if (!t_bound) t_bound = new (t_boundBytes) HeldWriteDeadline(kHeldLineWaitMs);
  return t_bound;
}

}  // namespace vxfloor
