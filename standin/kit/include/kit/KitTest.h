// Failure injection and counters for tests. Production code never calls these; with
// nothing armed the kit behaves normally.
//
// A failure point is armed for the nth call from now (1 = the next one) and fires
// once: that call fails as its contract says (null, false), without calling the hook
// behind it, then the point is disarmed. KitTestReset disarms everything, zeroes the
// counters and restores the variation-layer limit.
//
// Armed failures, the call counters and the variation-layer limit are the calling
// thread's own: a test arms the thread that then runs the code under test, and kit
// work on other threads neither fires nor counts them. The live-block count is the
// whole process's.
#pragma once

#include <cstdint>

enum class KitFailPoint : int32_t {
  Allocation,          // any KitMemAlloc / AllocClear / Realloc (every kit allocation)
  DocumentAlloc,       // DocumentAlloc
  MaterialAlloc,       // MaterialAlloc
  ShaderAlloc,         // ShaderAlloc
  ShaderData,          // the node data of ShaderAlloc: as if the hook knew the id and gave null
  NodeGetNodeData,     // NodeGetNodeData answers null
  NodeSetParam,        // NodeSetParam / NodeSetParamById
  GradientAlloc,
  SplineAlloc,
  BlendDataAlloc,
  BlendLayerAppend,
  UnitScaleAlloc,
  ReflectionLayerAdd,  // MaterialAddReflectionLayer
  VariantCustomData,   // VariantSetCustomData (the copy of the payload)
  VariationAddLayer,
  DocumentSave,        // the write of DocumentSave (as a full disk would)
  Count_
};

void KitTestFailAt(KitFailPoint point, int64_t nth);
void KitTestReset();
// Calls of a point since the last reset (Allocation: blocks asked for).
int64_t KitTestCalls(KitFailPoint point);
// Blocks the kit holds now (allocated and not yet freed), counted since the process
// started: a test compares it before and after.
int64_t KitTestLiveBlocks();
// The variation shader's layer limit, 1 .. VARIATION_MAX_LAYERS.
void KitTestSetVariationLayerLimit(int32_t limit);
