// Medians over a benchmark's iterations and how they grow with the size of the
// input: the goal is at most 1.1 x the growth of the size (2.2 x the time for twice
// the polygons of the building), at every stage. A benchmark records its medians per
// size; main prints the growth of each one from a size to the next after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const double upper = values[middle];
  if (values.size() % 2) return upper;
  return (*std::max_element(values.begin(), values.begin() + middle) + upper) / 2;
}

// Named medians (times in seconds) of one benchmark at one size.
using Medians = std::map<std::string, double>;

// Per benchmark, per size.
inline std::map<std::string, std::map<int64_t, Medians>>& GrowthSummary() {
  static std::map<std::string, std::map<int64_t, Medians>> summary;
  return summary;
}

// Growth of each median from one size to the next. Times below 10 ms at the smaller
// size are left out: they are counted in milliseconds, too coarse for a ratio.
inline void PrintGrowth() {
  constexpr double kGoalPerGrowth = 1.1;
  std::printf("\nGrowth of the medians between consecutive sizes (goal: <= %.1f x the growth of the size)\n",
              kGoalPerGrowth);
  for (const auto& [name, sizes] : GrowthSummary()) {
    if (sizes.size() < 2) continue;
    for (auto smaller = sizes.begin(), larger = std::next(smaller); larger != sizes.end(); smaller = larger++) {
      std::printf("%-12s %8lld -> %-8lld", name.c_str(), static_cast<long long>(smaller->first),
                  static_cast<long long>(larger->first));
      const double goal = kGoalPerGrowth * static_cast<double>(larger->first) / static_cast<double>(smaller->first);
      for (const auto& [key, before] : smaller->second) {
        const auto after = larger->second.find(key);
        if (after == larger->second.end() || before < 0.01) continue;
        const double ratio = after->second / before;
        std::printf("  %s %.2f%s", key.c_str(), ratio, ratio > goal ? " (over)" : "");
      }
      std::printf("\n");
    }
  }
}

// A benchmark program's main: the runs, then the growth summary.
inline int RunBenchmarksAndPrintGrowth(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintGrowth();
  return 0;
}
