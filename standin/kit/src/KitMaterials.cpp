// Materials with their reflectance layers, and the variation shader's layers.
#include "KitInternal.h"

namespace {

using A = KitAccess;

// The flag alone marks a transparency layer, so ReflectionLayerSetFlags can turn a layer into one
// or back and so change what the functions below count, find or remove.
bool IsTransparency(const ReflectionLayer* layer) { return (layer->flags & REFLECTION_FLAG_TRANSPARENCY) != 0; }

// A new layer with the next block of parameter ids of the material.
ReflectionLayer* NewLayer(BaseMaterial* material) {
  // A reference to the material's counter, so the increment below is stored in the material.
  int32_t& serial = A::NextLayerSerial(*material);
  // Blocks run up to INT32_MAX; past that no layer can have ids of its own.
  if (serial >= (INT32_MAX - REFLECTION_DATA_BASE) / REFLECTION_DATA_BLOCK) return nullptr;
  auto* layer = new ReflectionLayer;
  if (!layer) return nullptr;
  // The layer joins the material before it gets its ids, so a failed push uses up no block.
  if (!A::Layers(*material).Push(layer)) {
    delete layer;
    return nullptr;
  }
  // The first layer starts at REFLECTION_DATA_BASE, the third at the base plus two blocks. The
  // check above leaves room for the whole block, not only its first id, so this sum cannot
  // overflow.
  layer->dataId = REFLECTION_DATA_BASE + REFLECTION_DATA_BLOCK * serial++;
  return layer;
}

// Removes the layer's parameters (its block of ids) from the material.
void RemoveLayerParams(BaseMaterial* material, const ReflectionLayer* layer) {
  auto& entries = A::Entries(A::Data(*material));
  // Runs backwards, so that erasing entry i does not move the entries still to be visited.
  for (int32_t i = entries.Count() - 1; i >= 0; --i) {
    // Taken in 64 bits because ids can be any int32, and a large negative id minus dataId would
    // overflow 32. With a block of 100 ids from 1000, as an example, 1000 to 1099 match and 1100
    // does not.
    const int64_t offset = static_cast<int64_t>(entries[i].id) - layer->dataId;
    if (offset >= 0 && offset < REFLECTION_DATA_BLOCK) entries.Erase(i);
  }
}

}  // namespace

// Frees only the layers. The base destructor, which runs after this, unlinks the material and
// deletes its shaders and node data.
BaseMaterial::~BaseMaterial() {
  for (ReflectionLayer* layer : layers_) delete layer;
}

BaseMaterial* MaterialAlloc(int32_t type) {
  if (type <= 0 || KitFails(KitFailPoint::MaterialAlloc)) return nullptr;
  auto* material = new BaseMaterial(type);
  if (!material) return nullptr;
  // A standard material comes with one named layer. If that layer cannot be made the whole
  // material is dropped, so callers never see a standard material without it.
  if (type == MATERIAL_STANDARD) {
    ReflectionLayer* layer = NewLayer(material);
    if (!layer) {
      delete material;
      return nullptr;
    }
    layer->name = KitStringFromCString(REFLECTION_DEFAULT_NAME, KIT_ENC_UTF8);
  }
  return material;
}

void MaterialFree(BaseMaterial*& material) {
  delete material;   // the destructor takes it out of its document
  material = nullptr;
}

BaseMaterial* MaterialGetNext(const BaseMaterial* material) {
  return material ? static_cast<BaseMaterial*>(A::NextOf(*material)) : nullptr;
}

// Leaves out transparency layers, so this is not the bound for MaterialGetReflectionLayerAt;
// MaterialReflectionLayerTotal is.
int32_t MaterialReflectionLayerCount(const BaseMaterial* material) {
  if (!material) return 0;
  int32_t n = 0;
  for (const ReflectionLayer* layer : A::LayersOf(*material))
    if (!IsTransparency(layer)) ++n;
  return n;
}

// Transparency layers stay, with their parameters and their place relative to each other. Pointers
// to the removed layers are dead afterwards.
void MaterialRemoveReflectionLayers(BaseMaterial* material) {
  if (!material) return;
  auto& layers = A::Layers(*material);
  for (int32_t i = layers.Count() - 1; i >= 0; --i) {
    ReflectionLayer* layer = layers[i];
    if (IsTransparency(layer)) continue;
    // Has to run before the delete below, since it reads the layer's dataId.
    RemoveLayerParams(material, layer);
    layers.Erase(i);
    delete layer;
  }
}

// With several transparency layers, the first in list order is returned.
ReflectionLayer* MaterialGetTransparencyLayer(BaseMaterial* material) {
  if (!material) return nullptr;
  for (ReflectionLayer* layer : A::Layers(*material))
    if (IsTransparency(layer)) return layer;
  return nullptr;
}

ReflectionLayer* MaterialAddReflectionLayer(BaseMaterial* material) {
  if (!material || KitFails(KitFailPoint::ReflectionLayerAdd)) return nullptr;
  return NewLayer(material);
}

int32_t MaterialReflectionLayerTotal(const BaseMaterial* material) {
  return material ? A::LayersOf(*material).Count() : 0;
}

// The index runs over all layers, transparency included. The material keeps ownership of the layer
// returned.
ReflectionLayer* MaterialGetReflectionLayerAt(const BaseMaterial* material, int32_t i) {
  if (!material || i < 0 || i >= A::LayersOf(*material).Count()) return nullptr;
  return A::LayersOf(*material)[i];
}

bool ReflectionLayerSetName(ReflectionLayer* layer, const KitString& name) {
  if (!layer) return false;
  layer->name = name;
  return true;
}

KitString ReflectionLayerGetName(const ReflectionLayer* layer) { return layer ? layer->name : KitString(); }

int32_t ReflectionLayerGetFlags(const ReflectionLayer* layer) { return layer ? layer->flags : 0; }

bool ReflectionLayerSetFlags(ReflectionLayer* layer, int32_t flags) {
  if (!layer) return false;
  layer->flags = flags;
  return true;
}

int32_t ReflectionLayerDataId(const ReflectionLayer* layer) { return layer ? layer->dataId : 0; }

// --- variation shader ------------------------------------------------------------------------------

bool VariationAddLayer(VariationShaderData* data, const VariationLayer& layer) {
  if (!data || KitFails(KitFailPoint::VariationAddLayer)) return false;
  int32_t& count = A::VariationCount(*data);
  // Tested before the shader is touched, so a layer refused for lack of room leaves its shader
  // where it was.
  if (count >= KitVariationLayerLimit()) return false;
  if (layer.shader) {
    // The layer stores only a pointer; the node that carries this data becomes the shader's owner
    // and deletes it with its other shaders. The call fails when the data has no node yet, or when
    // the shader is that node or one above it.
    BaseList2D* owner = A::NodeOfData(*data);
    if (!owner || !ShaderInsertUnder(layer.shader, owner)) return false;
  }
  A::VariationLayers(*data)[count++] = layer;
  return true;
}

int32_t VariationLayerCount(const VariationShaderData* data) { return data ? A::VariationCountOf(*data) : 0; }

// Closes the gap to keep the order. Removing index 0 of A, B, C gives B, C and resets the third
// slot to an empty layer. Only the slot goes: no call here unlinks or deletes the layer's shader.
bool VariationRemoveLayer(VariationShaderData* data, int32_t index) {
  if (!data) return false;
  int32_t& count = A::VariationCount(*data);
  if (index < 0 || index >= count) return false;
  VariationLayer* layers = A::VariationLayers(*data);
  for (int32_t i = index; i + 1 < count; ++i) layers[i] = layers[i + 1];
  layers[--count] = VariationLayer{};
  return true;
}

// The pointer refers to the slot, not to the layer. After VariationRemoveLayer the same slot may
// hold the following layer or an empty one.
const VariationLayer* VariationGetLayer(const VariationShaderData* data, int32_t i) {
  if (!data || i < 0 || i >= A::VariationCountOf(*data)) return nullptr;
  return &A::VariationLayersOf(*data)[i];
}
