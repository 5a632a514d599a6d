// The hooks the library supplies to the kit: the writer, memory, and the node data of
// the object, tag and shader types it serves (every other id unknown, with no data).
#include <cstring>
#include <memory>
#include <string>

#include "LibraryTestSupport.h"
#include "kit/Kit.h"

namespace {

using HooksTest = LibraryTest;

TEST_F(HooksTest, WriterIsTheImporter) {
  int32_t id = 0;
  KitString name;
  // Both arguments are outputs. The id goes in as 0 and the name empty, so the values checked
  // below were written by the hook.
  HostGetWriterInfo(id, name);
  EXPECT_EQ(id, 1033608);
  EXPECT_EQ(name.Utf8(), "Vexal importer");
}

TEST_F(HooksTest, MemoryHooksBehaveAsTheCLibrary) {
  void* block = HostMemAllocClear(64);
  ASSERT_NE(block, nullptr);
  const char zeros[64] = {};
  EXPECT_EQ(std::memcmp(block, zeros, sizeof zeros), 0);
  // Growing from 64 to 4096 bytes may move the block, so the returned pointer has to replace the
  // old one.
  block = HostMemRealloc(block, 4096);
  ASSERT_NE(block, nullptr);
  HostMemFree(block);
  // The hook clears the caller's own variable, not a copy of it, so the call that follows gets
  // null rather than a stale address.
  EXPECT_EQ(block, nullptr);
  HostMemFree(block);   // a null pointer is left alone
  // A negative size must yield null, so there is no block here to give back.
  EXPECT_EQ(HostMemAlloc(-1), nullptr);
}

TEST_F(HooksTest, NodeDataIsServedForItsTypesOnly) {
  const struct {
    NodeData* (*hook)(int32_t, bool&);
    int32_t id;
    const char* className;   // null: unknown, no data
  } cases[] = {
      {HostAllocObjectData, 5100, "PolygonObjectData"},   {HostAllocObjectData, 5126, "InstanceObjectData"},
      {HostAllocObjectData, 431000174, "LodObjectData"},  {HostAllocObjectData, 1036557, "MoGraphFractureVoronoiObject"},
      {HostAllocObjectData, 5104, "NodeData"},            {HostAllocObjectData, 5147, "NodeData"},
      {HostAllocObjectData, 5174, "NodeData"},            {HostAllocObjectData, 1025766, "NodeData"},
      {HostAllocObjectData, 5101, nullptr},               {HostAllocObjectData, 5150, nullptr},
      {HostAllocObjectData, 0, nullptr},                  {HostAllocTagData, 1001149, "GvExpressionData"},
      {HostAllocTagData, 1024237, "PoseMorphTagData"},    {HostAllocTagData, 5100, nullptr},
      {HostAllocShaderData, 1033825, "VariationShaderData"}, {HostAllocShaderData, 5832, nullptr},
  };
  for (const auto& c : cases) {
    // The flag starts as the opposite of what is expected: for 5100 it goes in false and must come
    // back true, for 5101 it goes in true and must come back false. A hook that left it alone
    // would fail both.
    bool known = c.className == nullptr;   // the hook must set it either way
    // The test owns what the hook returns. Releasing it on each round keeps the fixture's count of
    // live blocks level at TearDown.
    std::unique_ptr<NodeData> data(c.hook(c.id, known));
    EXPECT_EQ(known, c.className != nullptr) << c.id;
    if (c.className) {
      // An assertion that ends the test is needed here, because the next line calls through the
      // pointer.
      ASSERT_NE(data, nullptr) << c.id;
      EXPECT_STREQ(data->ClassName(), c.className) << c.id;
    } else {
      EXPECT_EQ(data, nullptr) << c.id;
    }
  }
}

TEST_F(HooksTest, ListHeadsAreOfTheirClass) {
  // The heads are owned here and released when the test body ends, before TearDown compares the
  // block counts.
  const std::unique_ptr<GeListHead> heads[] = {std::unique_ptr<GeListHead>(HostAllocRootMaterial()),
                                               std::unique_ptr<GeListHead>(HostAllocRootObject()),
                                               std::unique_ptr<GeListHead>(HostAllocRootLayer()),
                                               std::unique_ptr<GeListHead>(HostAllocRootRenderData()),
                                               std::unique_ptr<GeListHead>(HostAllocRootViewPanel())};
  const char* names[] = {"RootMaterial", "RootObject", "RootLayer", "RootRenderData", "RootViewPanel"};
  // Heads and names are paired by position, so a new head needs its name at the same index in both
  // arrays.
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_STREQ(heads[i]->ClassName(), names[i]);
  const std::unique_ptr<LayerObject> layer(HostAllocLayerObject());
  EXPECT_EQ(NodeGetType(layer.get()), LAYER_OBJECT);
}

}  // namespace
