// A program's line to a stream that another writer filled a moment before (two programs
// logging into one pipe), played by the TestSystem: the line goes whole once the reader
// drains the pipe, also where the stream's description does not wait; and a line written
// with the stop signals held waits for a stuck stream no longer than the bound, whatever
// signal mask the program started with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "TestSystem.h"
#include "floor/Lines.h"
#include "floor/Stop.h"

namespace {

constexpr int kPipeBytes = 4096;

struct Pipe {
  Pipe() {
    if (::pipe2(ends, O_CLOEXEC) == 0) ::fcntl(ends[1], F_SETPIPE_SZ, kPipeBytes);
  }
  ~Pipe() {
    for (const int fd : ends)
      if (fd >= 0) ::close(fd);
  }
  void NotWaiting() const { ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK); }
  int ends[2] = {-1, -1};
};

// Whether a byte comes to `readEnd` (the other writer's word that it has filled the
// stream) within a bound against a hang.
bool Told(int readEnd) {
  pollfd told{readEnd, POLLIN, 0};
  char byte = 0;
  return ::poll(&told, 1, 120000) == 1 && ::read(readEnd, &byte, 1) == 1;
}

TEST(HostLines, ALineAfterAnotherWriterFilledTheStreamGoesWholeOnceTheReaderDrainsIt) {
  for (const bool waits : {true, false}) {
    SCOPED_TRACE(waits ? "a description that waits" : "a description that does not wait (O_NONBLOCK)");
    Pipe pipe;
    if (!waits) pipe.NotWaiting();
    Pipe filled;
    TestSystem system;
    system.FillBeforeLine(pipe.ends[1], 2, filled.ends[1]);
    const TestSystemInstalled installed(system);
    bool first = false, second = false;
    std::thread writer([&] {
      first = vxfloor::WriteWhole(pipe.ends[1], {"first\n"});
      second = vxfloor::WriteWhole(pipe.ends[1], {"sec", "ond\n"});
      ::close(pipe.ends[1]);
      pipe.ends[1] = -1;
    });
    // The reader comes once the other writer has filled the pipe.
    EXPECT_TRUE(Told(filled.ends[0]));
    std::string read;
    char buffer[1024];
    for (ssize_t n; (n = ::read(pipe.ends[0], buffer, sizeof buffer)) > 0;) read.append(buffer, static_cast<size_t>(n));
    writer.join();
    EXPECT_TRUE(first && second);
    EXPECT_EQ(read.size(), static_cast<size_t>(kPipeBytes) + 7) << "the pipe full, then the second line";
    EXPECT_EQ(read.substr(0, 6), "first\n");
    EXPECT_EQ(read.substr(read.size() - 7), "second\n");
    read.erase(std::remove(read.begin(), read.end(), '\0'), read.end());
    EXPECT_EQ(read, "first\nsecond\n") << "the other writer's bytes are zeros";
  }
}

// Past the held lines' bound: the moment between the writer's look at its deadline and
// the write that then waits (a busy machine may leave a thread there that long).
void OverTheBound() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const timespec end{now.tv_sec + 1, now.tv_nsec};
  // The bound's wake cuts a sleep short: it is slept again until the end.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {}
}

// A stop sent while a held line waits for a stuck stream ends the program: the line
// waits with the stop signals held no longer than the bound. The bound is a timer's
// signal of its own (SIGRTMAX), which a program started with it blocked (the mask is
// inherited across exec) must still receive; and one that came before the write began
// (the thread held up between its look at the bound and the write) still ends the wait.
// Before, that write waited for the reader for good.
TEST(HostLines, AHeldLineOnAStuckStreamLetsAStopThroughAfterTheBound) {
  for (const bool late : {false, true}) for (const bool wakeBlocked : {false, true}) {
    for (const bool waits : {true, false}) {
      SCOPED_TRACE(std::string(wakeBlocked ? "started with SIGRTMAX blocked" : "started with no signal blocked") +
                   (waits ? "" : ", a description that does not wait") +
                   (late ? ", the bound passed before the write" : ""));
      Pipe pipe;
      if (!waits) pipe.NotWaiting();
      const ChildEnd end = RunInChild(
          [&](int syncFd) {
            if (wakeBlocked) {
              sigset_t wake;
              sigemptyset(&wake);
              sigaddset(&wake, SIGRTMAX);
              ::sigprocmask(SIG_BLOCK, &wake, nullptr);
            }
            TestSystem system;
            system.FillBeforeLine(pipe.ends[1], 1);
            if (late) system.WhenStreamFull(pipe.ends[1], OverTheBound);
            const TestSystemInstalled installed(system);
            const vxfloor::StopSignalsHeld held;
            // The test sends its SIGTERM now: it waits, held, until the bound lets it through.
            if (::write(syncFd, "h", 1) != 1) return 3;
            vxfloor::WriteWhole(pipe.ends[1], {"held line\n"});
            return 0;
          },
          [](pid_t child, int syncFd) {
            char said = 0;
            if (::read(syncFd, &said, 1) == 1) ::kill(child, SIGTERM);
          });
      EXPECT_TRUE(end.ended) << "the stop stayed held while the line waited";
      EXPECT_EQ(end.signal, SIGTERM) << "exit status " << end.exitStatus;
    }
  }
}

}  // namespace
