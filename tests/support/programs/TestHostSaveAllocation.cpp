// The host program's test build only: VEXAL_HOST_FAIL_SAVE_ALLOCATION=N fails the
// document save's N-th framework allocation (HostTestFailAllocationAt), from the moment
// the save begins to its end, so that the program's answer to memory running out there
// can be seen.
#include <cstdlib>

#include "TestSystemFromEnvironment.h"
#include "host/HostTest.h"

namespace {

int32_t g_failAt = 0;

void FailFromHere() noexcept { HostTestFailAllocationAt(g_failAt); }
void FailNoMore() noexcept { HostTestFailAllocationAt(0); }

[[maybe_unused]] const bool g_set = [] {
  const char* n = std::getenv("VEXAL_HOST_FAIL_SAVE_ALLOCATION");
  g_failAt = n ? static_cast<int32_t>(std::strtol(n, nullptr, 10)) : 0;
  if (g_failAt != 0) {
    EnvironmentTestSystem().AtStep(HostStep::SaveBegins, FailFromHere);
    EnvironmentTestSystem().AtStep(HostStep::SaveEnds, FailNoMore);
  }
  return true;
}();

}  // namespace
