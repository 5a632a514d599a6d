// Node data: what a node of a given type carries beyond its container. The
// application's hooks make it (HostAllocObjectData, HostAllocTagData,
// HostAllocShaderData; KitHooks.h) with `new`; the node that receives it owns it and
// deletes it with itself.
//
// The kit itself works with the variation shader's data only. The other classes are
// the ones the hooks must be able to construct; they carry nothing but their name.
#pragma once

#include <cstdint>

#include "kit/KitBase.h"

class BaseList2D;
class BaseShader;

class NodeData : public KitObject {
 public:
  virtual const char* ClassName() const { return "NodeData"; }

 private:
  friend struct KitAccess;
  BaseList2D* node_ = nullptr;   // the node it belongs to, set when it is attached
};

// One texture layer of a variation shader.
struct VariationLayer {
  BaseShader* shader = nullptr;   // null for none; owned by the variation shader's shader list
  bool active = true;
  double probability = 1.0;
};

// At most this many layers; tests can lower the limit (KitTestSetVariationLayerLimit).
constexpr int32_t VARIATION_MAX_LAYERS = 128;

// A new variation shader's data holds ONE initial layer {null, active, 1.0}.
class VariationShaderData final : public NodeData {
 public:
  VariationShaderData() { count_ = 1; }
  const char* ClassName() const override { return "VariationShaderData"; }

 private:
  friend struct KitAccess;
  VariationLayer layers_[VARIATION_MAX_LAYERS];
  int32_t count_ = 0;
};

// Appends a layer. Its shader (when not null) goes to the END of the variation shader's
// shader list, taken out of any list it sat in, and is owned by it from then on. False
// (nothing changed, the shader still the caller's) when the limit is reached, or the
// data belongs to no shader while a shader is given.
bool VariationAddLayer(VariationShaderData* data, const VariationLayer& layer);
int32_t VariationLayerCount(const VariationShaderData* data);
// Removes layer index; its shader stays in the variation shader's shader list.
bool VariationRemoveLayer(VariationShaderData* data, int32_t index);
// Layer i, or null outside 0 .. count - 1.
const VariationLayer* VariationGetLayer(const VariationShaderData* data, int32_t i);

// The node data classes the object and tag hooks construct.
#define KIT_NODE_DATA_CLASS(Name)                                 \
  class Name final : public NodeData {                            \
   public:                                                        \
    const char* ClassName() const override { return #Name; }      \
  };
KIT_NODE_DATA_CLASS(PolygonObjectData)
KIT_NODE_DATA_CLASS(LightObjectData)
KIT_NODE_DATA_CLASS(CameraObjectData)
KIT_NODE_DATA_CLASS(PointObjectData)
KIT_NODE_DATA_CLASS(InstanceObjectData)
KIT_NODE_DATA_CLASS(SkyShaderObjectData)
KIT_NODE_DATA_CLASS(CloudGroupData)
KIT_NODE_DATA_CLASS(CloudData)
KIT_NODE_DATA_CLASS(JointObjectData)
KIT_NODE_DATA_CLASS(SkinObjectData)
KIT_NODE_DATA_CLASS(MeshDeformerObjectData)
KIT_NODE_DATA_CLASS(PointGenerator)
KIT_NODE_DATA_CLASS(MoGraphFractureVoronoiObject)
KIT_NODE_DATA_CLASS(VolumeBuilderData)
KIT_NODE_DATA_CLASS(VolumeSetData)
KIT_NODE_DATA_CLASS(LodObjectData)
KIT_NODE_DATA_CLASS(GvExpressionData)
KIT_NODE_DATA_CLASS(HNWeightTagData)
KIT_NODE_DATA_CLASS(HairLightTagData)
KIT_NODE_DATA_CLASS(WeightTagData)
KIT_NODE_DATA_CLASS(PoseMorphTagData)
#undef KIT_NODE_DATA_CLASS
