// A document that uses every kind of thing the kit holds, built the way the material
// library builds its documents: every result checked, everything the builder still
// owns freed on every path. Failure tests run it under injected failures.
#pragma once

#include "kit/Kit.h"

namespace kittest {

// Ids the sample uses, for the tests that look at what it built.
constexpr int32_t kFloatParam = 2000;
constexpr int32_t kLayerShaderLink = 3000;
constexpr int32_t kGradientParam = 3001;
constexpr int32_t kSplineParam = 3002;
constexpr int32_t kLayerListParam = 1001;
constexpr int32_t kUnitScaleParam = 2117;

// Fills doc; true when every step succeeded.
bool BuildSample(BaseDocument* doc);

}  // namespace kittest
