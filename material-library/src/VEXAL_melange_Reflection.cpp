// Reflectance layers: the reflectance channel of a standard material is a stack of
// layers of the material itself, whose parameters are material parameters at the
// layer's base id. The first layer a material receives replaces the layers it was
// created with (the transparency layer stays).
#include <string>

#include "VEXAL_melange_Console.h"
#include "VEXAL_melange_ShaderBuilders.h"

namespace {

constexpr int32_t kRefLayerType = 1914;
// Marks the transparency layer by node type; AddReflectionLayer relies on it from version 1_6 on.
constexpr int32_t kRefLayerTransparencyType = 1915;
// Switched on in the material's container once a layer has been obtained.
constexpr int32_t kReflectionLayersOnParam = 33008;

bool IsText(const Variant& v) { return KitXmlTraits::TypeOf(v) == kXmlValueString; }
bool IsNil(const Variant& v) { return KitXmlTraits::TypeOf(v) == kXmlValueNil; }
// Both ends are included: 1913 is a sub-block, while 1914 and 1915, the layer types, are not.
bool IsSubBlockCode(int32_t code) { return code >= 1901 && code <= 1913; }

// Versions below 1_6 name their layers by the channel parameter that lists them.
bool BelowVersion16(const XmlVersion& v) { return v.main < 1 || (v.main == 1 && v.sub < 6); }

// Changes the active bit alone. The other flags must survive, since AddReflectionLayer has already
// set the transparency flag by the time a STATE parameter arrives here.
void SetLayerState(ReflectionLayer* layer, int32_t on) {
  const int32_t flags = ReflectionLayerGetFlags(layer);
  ReflectionLayerSetFlags(layer, on ? (flags | REFLECTION_FLAG_ACTIVE) : (flags & ~REFLECTION_FLAG_ACTIVE));
}

// A parameter with an id, on the material at the layer's base plus the id.
void SetLayerMaterialParam(ShaderBuildContext& context, const ShaderNode& root, const KitString& paramName,
                           const XmlParam& p, int32_t id, BaseMaterial* material) {
  const std::string type = U(root.name), name = U(paramName);
  if (!IsText(p.value)) {
    // A value that is not text needs no lookup and is set as it stands.
    SetNodeValue(material, id, p.value);
  } else if (IsEnumTypeCode(p.typeCode)) {
    const int32_t number = EnumNumber(context, p);
    // Zero is a valid enum number, so only a negative one counts as not found.
    if (number < 0) {
      ConsoleDiscard("Error: Not found enum value: %s_%s\n", type.c_str(), name.c_str());
    } else {
      SetNodeValue(material, id, KitXmlTraits::MakeInt(number));
    }
  } else if (IsFileParam<KitXmlTraits>(p.typeCode, paramName)) {
    SetNodeValue(material, id, p.value);
  } else if (p.typeCode <= 1000) {
    ConsoleDiscard("Error: Unknown string parameter: %s_%s %s\n", type.c_str(), name.c_str(),
                 U(KitXmlTraits::GetString(p.value)).c_str());
  } else {
    // The layer's textures are shaders of the material, linked at base + id.
    for (const KitString& part : KitText::Split(KitXmlTraits::GetString(p.value), U',')) {
      CreatedShader created;
      // A part that fails is reported and the loop goes on, so one bad name does not cost the
      // layer its other textures.
      CreateShader(context, created, part, false, KitString(), nullptr);
      if (!SetMaterialShader(context, material, id, created)) {
        ConsoleDiscard("Error: Cannot set shader: %s_%s %s\n", type.c_str(), name.c_str(), U(part).c_str());
      }
    }
  }
}

// Applies a node's parameters to the layer and calls itself for sub-blocks. The layer is passed
// down unchanged, so a nested block writes at the same base as the layer's own node. Problems go
// to the console and the loop continues; the result is true in every case.
bool SetReflectionLayerParams(ShaderBuildContext& context, const ShaderNode& root, ReflectionLayer* layer,
                              BaseMaterial* material) {
  const int32_t base = ReflectionLayerDataId(layer);
  for (const auto& entry : root.params) {
    const XmlParam& p = entry.value;
    const std::string type = U(root.name), name = U(entry.key);
    if (p.c4dId != 0) {
      // The id is tested for zero before the base is added, as the sum would hide a missing id.
      // With a base of 5000, id 12 lands at 5012.
      SetLayerMaterialParam(context, root, entry.key, p, base + p.c4dId, material);
    } else if (IsSubBlockCode(p.typeCode)) {
      // A nil value means the sub-block is absent, which is no error. Any other value that is not
      // text falls through to the message below.
      if (IsNil(p.value)) continue;
      const KitString block = IsText(p.value) ? KitXmlTraits::GetString(p.value) : KitString();
      const ShaderNode* blockRoot = IsText(p.value) ? context.FindNode(block) : nullptr;
      if (!blockRoot) {
        ConsoleDiscard("Error: Cannot set Reflection SubShader: %s_%s\n", type.c_str(), name.c_str());
        continue;
      }
      // A sub-block that names itself, directly or around, ends at the guard; one
      // that several sub-blocks name is applied once per path, each paid for.
      const ShaderReferenceScope scope(context, block);
      // The guard is asked before the budget, so a reference that loops back costs nothing. The
      // scope ends with this iteration, which lets a later sibling name the same block again.
      if (scope.Entered() && context.Spend(block)) SetReflectionLayerParams(context, *blockRoot, layer, material);
    } else if ((root.typeId == kRefLayerType || root.typeId == kRefLayerTransparencyType) &&
               KitText::Is(entry.key, "STATE")) {
      // Only an integer switches the layer; any other type is reported and leaves the flag alone.
      if (KitXmlTraits::TypeOf(p.value) == kXmlValueInt32) {
        SetLayerState(layer, KitXmlTraits::GetInt(p.value));
      } else {
        ConsoleDiscard("Error: Cannot set Reflection State: %s_%s\n", type.c_str(), name.c_str());
      }
    } else {
      // A STATE inside a sub-block also ends here unless that node has one of the two layer types.
      ReportParamWithoutId(context, root, entry.key);
    }
  }
  return true;
}

}  // namespace

// Each parameter of the root holds a comma-separated list of layer node names. The parameter's own
// name is handed on too, because versions below 1_6 take the kind and name of the layer from it.
void CreateReflectionShader(ShaderBuildContext& context, const ShaderNode& rlsRoot, BaseMaterial* material) {
  for (const auto& entry : rlsRoot.params) {
    const XmlParam& p = entry.value;
    if (!IsText(p.value)) {
      ConsoleDiscard("Error: Root Reflections layer type is wrong: %s_%s\n", U(rlsRoot.name).c_str(),
                   U(entry.key).c_str());
      continue;
    }
    for (const KitString& part : KitText::Split(KitXmlTraits::GetString(p.value), U',')) {
      const ShaderNode* root = context.FindNode(part);
      // A name without a node and a node that yields no layer get different messages, and neither
      // stops the rest of the list.
      if (!root) {
        ConsoleDiscard("Error: Missing Reflection layer ShaderRoot: %s\n", U(part).c_str());
      } else if (!AddReflectionLayer(context, *root, part, entry.key, material)) {
        ConsoleDiscard("Error: Cannot create Reflection Shader: %s\n", U(part).c_str());
      }
    }
  }
}

ReflectionLayer* AddReflectionLayer(ShaderBuildContext& context, const ShaderNode& root, const KitString& name,
                                    const KitString& paramName, BaseMaterial* material) {
  // Type and material are checked before anything is spent or removed, so a refused node leaves
  // the budget and the existing layers untouched.
  if (root.typeId != kRefLayerType && root.typeId != kRefLayerTransparencyType) {
    ConsoleDiscard("Error: This is not RefLayer: %s\n", U(name).c_str());
    return nullptr;
  }
  if (!material) {
    ConsoleDiscard("Error: Reflection Layer Material missing: %s\n", U(name).c_str());
    return nullptr;
  }
  // A list that names one layer many times adds as many layers: each counts.
  if (!context.Spend(name)) return nullptr;
  int32_t& counter = context.ReflectionLayerCounter();
  // Only the first layer clears the stack; doing so later would throw away layers added from this
  // record.
  if (counter == 0 && MaterialReflectionLayerCount(material) > 0) MaterialRemoveReflectionLayers(material);
  // Counts before the layer is added, so numbering starts at 1 and a failed add still uses up a
  // number. Transparency layers count as well: if one comes first, the next layer is called "Layer
  // 2".
  ++counter;
  // 0_9 and 1_5 count as below, 1_6 and 2_0 do not.
  const bool below16 = BelowVersion16(context.Version());
  // For old versions the parameter name alone decides and the node's type is not consulted.
  const bool transparency = below16 ? KitText::Is(paramName, "REFLAYERT") : root.typeId == kRefLayerTransparencyType;
  ReflectionLayer* layer = nullptr;
  if (transparency) layer = MaterialGetTransparencyLayer(material);
  // Also the fallback for a transparency layer when the material has none to reuse.
  if (!layer) layer = MaterialAddReflectionLayer(material);
  if (!layer) {
    ConsoleDiscard("Error: Cannot add Reflection Layer: %s\n", U(name).c_str());
    return nullptr;
  }
  if (transparency) {
    ReflectionLayerSetName(layer, KitXmlTraits::FromText(" * Transparency *"));
    ReflectionLayerSetFlags(layer, ReflectionLayerGetFlags(layer) | REFLECTION_FLAG_TRANSPARENCY);
  } else if (below16) {
    if (KitText::Is(paramName, "REFLAYER1")) {
      ReflectionLayerSetName(layer, KitXmlTraits::FromText("Layer 1"));
    } else if (KitText::Is(paramName, "REFLAYER2")) {
      ReflectionLayerSetName(layer, KitXmlTraits::FromText("Layer 2"));
    } else {
      // The layer stays in the stack and keeps the name the kit gave it.
      ConsoleDiscard("Warning: Invalid Reflection Shader gdlName: %s\n", U(paramName).c_str());
    }
  } else {
    ReflectionLayerSetName(layer, KitStringConcat(KitXmlTraits::FromText("Layer "), KitStringFromInt(counter)));
  }
  ContainerSetBool(NodeGetDataContainer(material), kReflectionLayersOnParam, true);
  // Comes after the flags are set up, so a STATE parameter has the last word on whether the layer
  // is active.
  SetReflectionLayerParams(context, root, layer, material);
  return layer;
}
