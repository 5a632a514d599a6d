// How a program takes the stop signals (vxfloor::CatchStopSignals): one that was ignored when
// it started (`nohup`'s SIGHUP, a script's background job's SIGINT and SIGQUIT) stays
// ignored; any other ends it with its "interrupted" line, as the signal ends a program.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <string>

#include "ChildProcess.h"
#include "floor/Stop.h"

namespace {

TEST(HostStop, ASignalIgnoredAtTheStartStaysIgnored) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    for (const bool ignored : {true, false}) {
      SCOPED_TRACE(std::string(::strsignal(signal)) + (ignored ? ", ignored at the start" : ""));
      const ChildEnd end = RunInChild([&](int) {
        ::signal(signal, ignored ? SIG_IGN : SIG_DFL);
        vxfloor::CatchStopSignals("program");
        ::raise(signal);
        return 0;
      });
      ASSERT_TRUE(end.ended);
      EXPECT_EQ(end.signal, ignored ? 0 : signal);
      EXPECT_EQ(end.exitStatus, ignored ? 0 : -1);
      EXPECT_EQ(end.err, ignored ? "" : "program: interrupted\n");
    }
  }
}

}  // namespace
