// The application hooks of the kit's tests, with a switch that makes one list head fail.
#pragma once

#include <cstdint>

namespace kittest {

// Which list-head hook answers null (1 material, 2 object, 3 layer, 4 render data,
// 5 view panel); 0 for none.
extern int32_t failingRootHead;
// Calls of HostGetWriterInfo since the start.
extern int64_t writerInfoCalls;

constexpr int32_t kWriterId = 1033608;
constexpr const char* kWriterName = "Vexal importer";

}  // namespace kittest
