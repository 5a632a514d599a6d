// Failures injected into the kit: every allocation in turn, and each named point.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "KitFixtures.h"
#include "KitSample.h"

namespace {

namespace fs = std::filesystem;

class KitFailure : public kittest::KitTest {};

// Building, saving and freeing the sample with the nth allocation failing, for every
// n the whole build takes: no crash, and every block is given back. (The sanitizer
// build runs the same loop with LeakSanitizer and ASan watching.)
TEST_F(KitFailure, EveryAllocationCanFailWithoutALeakOrACrash) {
  // The process id keeps test runs that happen at the same time from writing to each other's file.
  const fs::path path = fs::temp_directory_path() / ("vexal-kit-fail-" + std::to_string(::getpid()) + ".c4d");
  const int64_t baseline = KitTestLiveBlocks();
  {
    // The inner scope frees the document before the live blocks are compared with the baseline.
    // This undisturbed run also counts the allocations, which gives the loop its upper bound.
    kittest::Doc d;
    ASSERT_TRUE(kittest::BuildSample(d.doc));
  }
  const int64_t total = KitTestCalls(KitFailPoint::Allocation);
  // Guards the loop: if the count were zero, nothing below would run and the test would pass
  // without testing anything.
  ASSERT_GT(total, 30);
  EXPECT_EQ(KitTestLiveBlocks(), baseline);
  int64_t failedBuilds = 0;
  for (int64_t n = 1; n <= total; ++n) {
    // The count has to start afresh in each round, or n would not mean the nth allocation of this
    // build. Resetting also drops the failure armed in the round before.
    KitTestReset();
    KitTestFailAt(KitFailPoint::Allocation, n);
    BaseDocument* doc = DocumentAlloc();
    // doc may be null here, when the failure hits the document's own allocation. BuildSample must
    // then report false, and DocumentFree must accept the null as well.
    const bool built = kittest::BuildSample(doc);
    failedBuilds += built ? 0 : 1;
    // The result is ignored: a half-built document may or may not save. What counts is that saving
    // it neither crashes nor keeps blocks.
    if (doc) DocumentSave(doc, FilePath(path.string()), 0);
    DocumentFree(doc);
    EXPECT_EQ(KitTestLiveBlocks(), baseline) << "allocation " << n;
  }
  // Each allocation matters to the sample: every failure shows in its result.
  EXPECT_EQ(failedBuilds, total);
  fs::remove(path);
}

TEST_F(KitFailure, EachPointFailsOnceAtTheCallItWasArmedFor) {
  // These objects are made while nothing is armed. The cases share them, so a case that tests one
  // point does not stumble over the setup of another.
  BaseShader* owner = ShaderAlloc(5832);
  GradientData* g = GradientAlloc();
  BaseMaterial* m = MaterialAlloc(MATERIAL_STANDARD);
  BaseShader* variation = ShaderAlloc(SHADER_VARIATION);
  auto* data = dynamic_cast<VariationShaderData*>(NodeGetNodeData(variation));
  ASSERT_NE(data, nullptr);
  struct Case {
    KitFailPoint point;
    std::function<bool()> succeeds;
  };
  // Notes whether the object was made before freeing it, as the pointer is of no use afterwards.
  // The armed call passes null through, so each of these free functions must accept it. The
  // callers wrap them in lambdas that name the pointer type.
  const auto freed = [](auto* p, auto free) {
    const bool made = p != nullptr;
    free(p);
    return made;
  };
  const Case cases[] = {
      {KitFailPoint::DocumentAlloc, [&] { return freed(DocumentAlloc(), [](BaseDocument* p) { DocumentFree(p); }); }},
      {KitFailPoint::MaterialAlloc, [&] { return freed(MaterialAlloc(5703), [](BaseMaterial* p) { MaterialFree(p); }); }},
      {KitFailPoint::ShaderAlloc, [&] { return freed(ShaderAlloc(5832), [](BaseShader* p) { ShaderFree(p); }); }},
      {KitFailPoint::ShaderData, [&] { return freed(ShaderAlloc(SHADER_VARIATION), [](BaseShader* p) { ShaderFree(p); }); }},
      {KitFailPoint::NodeGetNodeData, [&] { return NodeGetNodeData(variation) != nullptr; }},
      {KitFailPoint::NodeSetParam, [&] { return NodeSetParamById(owner, 1, VariantFromInt32(1)); }},
      {KitFailPoint::GradientAlloc, [&] { return freed(GradientAlloc(), [](GradientData* p) { GradientFree(p); }); }},
      {KitFailPoint::SplineAlloc, [&] { return freed(SplineAlloc(), [](SplineCurveData* p) { SplineFree(p); }); }},
      {KitFailPoint::BlendDataAlloc, [&] { return freed(BlendDataAlloc(), [](BlendData* p) { BlendDataFree(p); }); }},
      {KitFailPoint::UnitScaleAlloc, [&] { return freed(UnitScaleAlloc(), [](UnitScale* p) { UnitScaleFree(p); }); }},
      {KitFailPoint::BlendLayerAppend, [&] {
         // The layer goes away together with its list, so repeated calls leave nothing behind,
         // unlike the reflection and variation layers, which stay with m and data.
         BlendData* list = BlendDataAlloc();
         const bool made = BlendLayerAppend(list, BLENDLAYER_HSL, 2, true) != nullptr;
         BlendDataFree(list);
         return made;
       }},
      {KitFailPoint::ReflectionLayerAdd, [&] { return MaterialAddReflectionLayer(m) != nullptr; }},
      {KitFailPoint::VariantCustomData, [&] {
         Variant v;
         return VariantSetCustomData(v, CUSTOMDATA_GRADIENT, g);
       }},
      {KitFailPoint::VariationAddLayer, [&] { return VariationAddLayer(data, VariationLayer{}); }},
  };
  for (const Case& c : cases) {
    const int64_t live = KitTestLiveBlocks();
    // Arms the second call, so three calls in a row must succeed, fail and succeed. This shows
    // that the failure neither comes early nor sticks.
    KitTestFailAt(c.point, 2);
    EXPECT_TRUE(c.succeeds()) << "first call, point " << static_cast<int>(c.point);
    EXPECT_FALSE(c.succeeds()) << "armed call, point " << static_cast<int>(c.point);
    EXPECT_TRUE(c.succeeds()) << "after it, point " << static_cast<int>(c.point);
    EXPECT_EQ(KitTestCalls(c.point), 3) << static_cast<int>(c.point);
    // Two of the three calls succeed, so a point whose objects stay with a shared owner may leave
    // two more blocks. A third would mean that the failed call kept something.
    EXPECT_LE(KitTestLiveBlocks(), live + 2) << static_cast<int>(c.point);   // layers kept by their owners
    // Clears the counters, so the next point starts from zero and its count of 3 holds.
    KitTestReset();
  }
  ShaderFree(variation);
  MaterialFree(m);
  GradientFree(g);
  ShaderFree(owner);
}

TEST_F(KitFailure, AFailedGrowthLeavesAContainerAsItWas) {
  BaseShader* s = ShaderAlloc(5832);
  for (int32_t id = 0; id < 4; ++id) ASSERT_TRUE(NodeSetParamById(s, id, VariantFromInt32(id)));
  // The count starts at the arming: the blocks allocated for the shader and its first four entries
  // do not matter, and 1 means the very next allocation.
  KitTestFailAt(KitFailPoint::Allocation, 1);   // the fifth entry needs a bigger block
  EXPECT_FALSE(NodeSetParamById(s, 4, VariantFromInt32(4)));
  const BaseContainer* c = NodeGetDataContainer(s);
  // A failed growth must not have released or half moved the old block, so count and values are
  // both read back. The default of -1 would reveal a lost entry.
  ASSERT_EQ(ContainerCount(c), 4);
  for (int32_t id = 0; id < 4; ++id) EXPECT_EQ(ContainerGetInt32(c, id, -1), id);
  // The same call now works, because the armed failure was used up and the container is still fit
  // to grow.
  EXPECT_TRUE(NodeSetParamById(s, 4, VariantFromInt32(4)));
  ShaderFree(s);
}

}  // namespace
