// The hooks a program linking the kit supplies, as the tests supply them: the C
// library's memory and the node data of the variation shader.
#include "KitTestHooks.h"

#include <cstdlib>

#include "floor/Placing.h"
#include "floor/ReplacingFile.h"
#include "kit/Kit.h"

namespace kittest {
int32_t failingRootHead = 0;
int64_t writerInfoCalls = 0;
}  // namespace kittest

namespace {

template <typename Head>
Head* MakeHead(int32_t which) {
  return kittest::failingRootHead == which ? nullptr : new Head;
}

}  // namespace

void HostGetWriterInfo(int32_t& writerId, KitString& applicationName) {
  ++kittest::writerInfoCalls;
  writerId = kittest::kWriterId;
  applicationName = KitStringFromCString(kittest::kWriterName, KIT_ENC_TEXT);
}

// The kit's files go through the floor's writer, as the material library's do.
bool HostWriteFile(const FilePath& path, const KitFileContent& content) {
  // No placement of the program's: the program's stop signals wait for its own save only.
  return vxfloor::WriteWholeFile(HostNativePath(HostPath::Native(path.Utf8())), vxfloor::kMaterialFileWriter, content)
      .Placed();
}

void* HostMemAlloc(int64_t size) { return size > 0 ? std::malloc(static_cast<size_t>(size)) : nullptr; }
void* HostMemAllocClear(int64_t size) { return size > 0 ? std::calloc(1, static_cast<size_t>(size)) : nullptr; }
void* HostMemRealloc(void* block, int64_t size) { return size > 0 ? std::realloc(block, static_cast<size_t>(size)) : nullptr; }
void HostMemFree(void*& block) {
  if (!block) return;
  std::free(block);
  block = nullptr;
}

RootMaterial* HostAllocRootMaterial() { return MakeHead<RootMaterial>(1); }
RootObject* HostAllocRootObject() { return MakeHead<RootObject>(2); }
RootLayer* HostAllocRootLayer() { return MakeHead<RootLayer>(3); }
RootRenderData* HostAllocRootRenderData() { return MakeHead<RootRenderData>(4); }
RootViewPanel* HostAllocRootViewPanel() { return MakeHead<RootViewPanel>(5); }
LayerObject* HostAllocLayerObject() { return new LayerObject; }

NodeData* HostAllocObjectData(int32_t, bool& known) {
  known = false;
  return nullptr;
}

NodeData* HostAllocTagData(int32_t, bool& known) {
  known = false;
  return nullptr;
}

NodeData* HostAllocShaderData(int32_t id, bool& known) {
  known = id == SHADER_VARIATION;
  return known ? new VariationShaderData : nullptr;
}
