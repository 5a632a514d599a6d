// A step of the floor run in a process of its own, for what changes the whole process
// (its signal handlers, its mask) or may never end: the child runs `body` and exits with
// the status it returns; the parent sees how it ended and what it wrote to standard
// error. A child that has not ended within the bound (a guard against a hang, not a
// measure) is killed and reported as such. A child that cannot be started fails the test
// with the system's reason.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "ChildWait.h"

struct ChildEnd {
  bool ended = false;  // false: still running at the bound, killed
  int exitStatus = -1;
  int signal = 0;  // the signal that ended it; 0: it exited
  std::string err;
};

// `started` is called in the parent once the child runs, with its id and a descriptor
// the child's `body` may have written a byte to (its third argument).
inline ChildEnd RunInChild(const std::function<int(int syncFd)>& body,
                           const std::function<void(pid_t child, int syncFd)>& started = nullptr, int boundMs = 20000) {
  ChildEnd end;
  int err[2] = {-1, -1}, sync[2] = {-1, -1};
  const auto closeAll = [&] {
    for (const int fd : {err[0], err[1], sync[0], sync[1]})
      if (fd >= 0) ::close(fd);
  };
  if (::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(sync, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "RunInChild: no pipe: " << std::strerror(errno);
    closeAll();
    return end;
  }
  const pid_t child = ::fork();
  // A failed fork's -1 given to waitpid or kill would wait for, or signal, every process
  // the account may signal: the row fails here, unrun, with the system's reason.
  if (child < 0) {
    ADD_FAILURE() << "RunInChild: fork: " << std::strerror(errno);
    closeAll();
    return end;
  }
  if (child == 0) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::dup2(err[1], STDERR_FILENO);
    ::_exit(body(sync[1]));
  }
  ::close(err[1]);
  ::close(sync[1]);
  if (started) started(child, sync[0]);
  // The child's end is waited for as it comes; past the bound it is killed.
  end.ended = WaitForChild(child, false, boundMs) == ChildState::Ended;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  if (end.ended && WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
  if (end.ended && WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  char buffer[4096];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) end.err.append(buffer, static_cast<size_t>(n));
  ::close(err[0]);
  ::close(sync[0]);
  return end;
}
