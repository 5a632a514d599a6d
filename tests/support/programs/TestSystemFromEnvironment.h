// The test builds of the programs (test-vexal-host, test-vexal-inspect, test-vexal-gen):
// the same program with a TestSystem behind its seam, set up from the environment the
// test gives the run, before main.
#pragma once

#include "TestSystem.h"

// The process's TestSystem, made, set up and installed at its first use (a static
// initializer of the test build makes that use).
TestSystem& EnvironmentTestSystem();
