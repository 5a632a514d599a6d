// Waiting for a child process to come to a state the system reports (stopped by a signal,
// ended) as an event: the wait sits in waitid until the state comes, however busy the
// machine is. The bound is a guard against a hang, not a measure: past it the child is
// killed (SIGKILL), so that the test goes on to fail instead of hanging, and the answer
// says so. The state is left to be waited for again (WNOWAIT): whoever reaps the child
// still finds how it ended.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

enum class ChildState {
  Stopped,  // stopped by a signal (a test build's step stops itself with SIGSTOP)
  Ended,    // exited or ended by a signal
  Killed,   // killed at the bound: it neither stopped nor ended in time
  Gone,     // nothing to wait for (never started, or already reaped)
};

// `stopped`: a stop answers too; an end always does.
inline ChildState WaitForChild(pid_t pid, bool stopped, int boundMs) {
  if (pid <= 0) return ChildState::Gone;
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  bool killed = false;
  std::thread guard([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!answered.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return done; })) {
      killed = true;
      ::kill(pid, SIGKILL);
    }
  });
  siginfo_t info{};
  int waited = -1;
  const int states = WEXITED | WNOWAIT | (stopped ? WSTOPPED : 0);
  while ((waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, states)) != 0 && errno == EINTR) {}
  {
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  answered.notify_one();
  guard.join();
  if (waited != 0) return ChildState::Gone;
  if (killed) return ChildState::Killed;
  return info.si_code == CLD_STOPPED ? ChildState::Stopped : ChildState::Ended;
}

// Whether the child has ended already; nothing is waited for.
inline bool ChildHasEnded(pid_t pid) {
  siginfo_t info{};
  return pid > 0 && ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}
