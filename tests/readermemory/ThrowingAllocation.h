// This program replaces the global operator new so that a test can make the n-th
// allocation from now on throw std::bad_alloc, on whichever thread it comes. A program
// of its own, because the replacement holds for the whole process.
#pragma once

#include <cstdint>

// Counts allocations from now on; the n-th throws (0: none throws).
void ArmThrowingAllocation(int64_t n);
// Stops counting; answers how many allocations there were since the arming.
int64_t DisarmThrowingAllocation();
