// Numbers of the scene file and of the tables, converted.
//
// Parameter records carry doubles; switches, integers, requested versions and flags
// are their values truncated toward zero. A file may hold NaN or values far outside
// the int32 range, and a plain cast of those is undefined, so both deliverables
// convert through this one helper. Angles in degrees, of the records and of the
// tables alike, become radians through DegToRad.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Truncates toward zero; NaN gives 0, values beyond the int32 range give its nearest end.
constexpr int32_t XmlNumberToInt32(double value) {
  if (value != value) return 0;   // NaN
  constexpr double lo = static_cast<double>(std::numeric_limits<int32_t>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<int32_t>::max());
  if (value <= lo) return std::numeric_limits<int32_t>::min();
  if (value >= hi) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// Degrees to radians, the multiplication first: x · π, then divided by 180.
constexpr double DegToRad(double x) { return x * 3.141592653589793 / 180.0; }
