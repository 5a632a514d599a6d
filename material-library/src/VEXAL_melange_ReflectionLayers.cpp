// Reflectance layers: the reflectance channel is a stack of layers of the material
// itself, not a shader. A layer's parameters are material parameters numbered from
// the base id the kit gives the layer; its sub-blocks ("RLColor" and the rest) land on
// the same layer. The first layer a material receives replaces the layers it was
// created with; the transparency layer stays.
#include "VEXAL_melange_Console.h"
#include "VEXAL_melange_ShaderBuilders.h"

namespace {

constexpr int32_t kReflectionLayerType = 1914;
constexpr int32_t kTransparencyLayerType = 1915;
// Entry in the material's data container that AddReflectionLayer sets to true after it has a
// layer.
constexpr int32_t kReflectionUsedEntry = 33008;
// Set by NameLayer for a transparency layer. It is a separate bit from kStateFlag, so switching
// the state does not disturb it.
constexpr int32_t kTransparencyFlag = 8;
constexpr int32_t kStateFlag = 2;

bool IsLayerType(int32_t t) { return t == kReflectionLayerType || t == kTransparencyLayerType; }
// The range stops just short of the two layer types: 1913 passes, 1914 does not.
bool IsSubBlockCode(int32_t code) { return code >= 1901 && code <= 1913; }
bool IsText(const Variant& v) { return KitXmlTraits::TypeOf(v) == kXmlValueString; }
bool IsNil(const Variant& v) { return KitXmlTraits::TypeOf(v) == kXmlValueNil; }

// Versions below 1_6 name their layers by the channel parameter, not by a counter.
bool NamesByParameter(const XmlVersion& v) { return v.main < 1 || (v.main == 1 && v.sub < 6); }

// Declared ahead because the two functions call each other: ApplySubBlock applies a block through
// this one, which hands nested blocks back to ApplySubBlock.
bool SetReflectionLayerParams(ShaderBuildContext& context, const ShaderNode& root, ReflectionLayer* layer,
                              BaseMaterial* material);

// A sub-block's parameters onto the layer. The sub-block is on the guard stack
// meanwhile, so a block naming itself or its layer ends there.
void ApplySubBlock(ShaderBuildContext& context, const ShaderNode& root, const KitString& key, const XmlParam& p,
                   ReflectionLayer* layer, BaseMaterial* material) {
  // Nil stands for a sub-block that is not there and passes silently, whereas a value of another
  // wrong type is reported below.
  if (IsNil(p.value)) return;
  const KitString reference = IsText(p.value) ? KitXmlTraits::GetString(p.value) : KitString();
  // The lookup runs only for text, so a number or other value ends in the same message as an
  // unknown name.
  const ShaderNode* block = IsText(p.value) ? context.FindNode(reference) : nullptr;
  if (!block) {
    ConsolePrint("Error: Cannot set Reflection SubShader: %s_%s\n", U(root.name).c_str(), U(key).c_str());
    return;
  }
  const ShaderReferenceScope scope(context, reference);
  // A reference already on the guard stack is skipped without a message. The layer handed on is
  // the caller's, so the block's ids count from the same base.
  if (scope.Entered()) SetReflectionLayerParams(context, *block, layer, material);
}

void ApplyState(const ShaderNode& root, const KitString& key, const XmlParam& p, ReflectionLayer* layer) {
  // Accepts nothing but a 32-bit integer; after the message the layer keeps the state it had.
  if (KitXmlTraits::TypeOf(p.value) != kXmlValueInt32) {
    ConsolePrint("Error: Cannot set Reflection State: %s_%s\n", U(root.name).c_str(), U(key).c_str());
    return;
  }
  const int32_t flags = ReflectionLayerGetFlags(layer);
  // Any value other than 0 turns the layer on. The flags are read first and written back whole, so
  // with flags 8 a state of 1 gives 10 and a state of 0 leaves 8.
  ReflectionLayerSetFlags(layer, KitXmlTraits::GetInt(p.value) != 0 ? (flags | kStateFlag) : (flags & ~kStateFlag));
}

// A layer parameter with an id, at base + id of the material; its textures become
// shaders of the material, first in its list.
void ApplyLayerParam(ShaderBuildContext& context, const ShaderNode& root, const KitString& key, const XmlParam& p,
                     int32_t id, BaseMaterial* material) {
  Variant value;
  KitString text;
  // Fills either value or text, and the returned kind says how to go on: a Value is set directly,
  // a ShaderList is split below, and other kinds set nothing here.
  const ParamValueKind kind = ResolveParamValue(context, root, p, key, value, text);
  if (kind == ParamValueKind::Value) {
    SetNodeValue(material, id, value);
    return;
  }
  if (kind != ParamValueKind::ShaderList) return;
  for (const KitString& part : KitText::Split(text, U',')) {
    CreatedShader created;
    // Each part gets a fresh CreatedShader and is linked at the same id. A failure is reported per
    // part and the remaining parts are still tried.
    CreateShader(context, created, part, false, KitString(), nullptr);
    if (!SetMaterialShader(context, material, id, created)) {
      ConsolePrint("Error: Cannot set shader: %s_%s %s\n", U(root.name).c_str(), U(key).c_str(), U(part).c_str());
    }
  }
}

// Sends each parameter down one of four ways, and the order of the tests matters: an id wins over
// a sub-block code, and STATE is looked at only when neither applies. Returns true in every case,
// since errors are reported where they occur.
bool SetReflectionLayerParams(ShaderBuildContext& context, const ShaderNode& root, ReflectionLayer* layer,
                              BaseMaterial* material) {
  // Asked from the layer, not the node, so a sub-block works out the same base as the layer that
  // names it.
  const int32_t base = ReflectionLayerDataId(layer);
  for (const auto& entry : root.params) {
    const XmlParam& p = entry.value;
    if (p.c4dId != 0) {
      // For a base of 5000 and an id of 7 the material parameter is 5007. An id of 0 must not get
      // here, as it would address the base itself.
      ApplyLayerParam(context, root, entry.key, p, base + p.c4dId, material);
    } else if (IsSubBlockCode(p.typeCode)) {
      ApplySubBlock(context, root, entry.key, p, layer, material);
    } else if (IsLayerType(root.typeId) && KitText::Is(entry.key, "STATE")) {
      // Reached only for a node of a layer type; a STATE in another node is reported as a
      // parameter without an id.
      ApplyState(root, entry.key, p, layer);
    } else {
      ReportParamWithoutId(context, root, entry.key);
    }
  }
  return true;
}

// Call it after the counter has been raised, because the number in "Layer N" is read from there.
// The transparency case comes first and also sets the flag, whatever the version.
void NameLayer(ShaderBuildContext& context, ReflectionLayer* layer, bool transparency, const KitString& paramName) {
  if (transparency) {
    ReflectionLayerSetName(layer, KitXmlTraits::FromText(" * Transparency *"));
    ReflectionLayerSetFlags(layer, ReflectionLayerGetFlags(layer) | kTransparencyFlag);
  } else if (!NamesByParameter(context.Version())) {
    ReflectionLayerSetName(layer, KitStringConcat(KitXmlTraits::FromText("Layer "),
                                                  KitStringFromInt(context.ReflectionLayerCounter())));
  } else if (KitText::Is(paramName, "REFLAYER1")) {
    ReflectionLayerSetName(layer, KitXmlTraits::FromText("Layer 1"));
  } else if (KitText::Is(paramName, "REFLAYER2")) {
    ReflectionLayerSetName(layer, KitXmlTraits::FromText("Layer 2"));
  } else {
    // Only a warning: the layer remains in use under the name it already has.
    ConsolePrint("Warning: Invalid Reflection Shader gdlName: %s\n", U(paramName).c_str());
  }
}

}  // namespace

// Walks the lists of layer names under the root, in order, and adds one layer for each name that
// resolves. Errors are reported per entry and do not end the walk.
void CreateReflectionShader(ShaderBuildContext& context, const ShaderNode& rlsRoot, BaseMaterial* material) {
  for (const auto& entry : rlsRoot.params) {
    const XmlParam& p = entry.value;
    if (!IsText(p.value)) {
      ConsolePrint("Error: Root Reflections layer type is wrong: %s_%s\n", U(rlsRoot.name).c_str(),
                   U(entry.key).c_str());
      continue;
    }
    for (const KitString& part : KitText::Split(KitXmlTraits::GetString(p.value), U',')) {
      const ShaderNode* root = context.FindNode(part);
      if (!root) {
        ConsolePrint("Error: Missing Reflection layer ShaderRoot: %s\n", U(part).c_str());
        continue;
      }
      // Holds the layer's name on the guard stack while its parameters are applied, so that a
      // sub-block pointing back at the layer is not entered.
      const ShaderReferenceScope scope(context, part);
      // Evaluated left to right: a name refused by the guard spends nothing, and no layer is
      // touched unless the budget allows it. All three failures share one message.
      // AddReflectionLayer does neither check itself.
      if (!scope.Entered() || !context.Spend(part) || !AddReflectionLayer(context, *root, part, entry.key, material)) {
        ConsolePrint("Error: Cannot create Reflection Shader: %s\n", U(part).c_str());
      }
    }
  }
}

ReflectionLayer* AddReflectionLayer(ShaderBuildContext& context, const ShaderNode& root, const KitString& name,
                                    const KitString& paramName, BaseMaterial* material) {
  if (!IsLayerType(root.typeId)) {
    ConsolePrint("Error: This is not RefLayer: %s\n", U(name).c_str());
    return nullptr;
  }
  if (!material) {
    ConsolePrint("Error: Reflection Layer Material missing: %s\n", U(name).c_str());
    return nullptr;
  }
  // A reference into the context, so the count carries over from one call to the next.
  int32_t& counter = context.ReflectionLayerCounter();
  // Has to happen before the first layer is added and not again, or it would remove layers built
  // from the record.
  if (counter == 0 && MaterialReflectionLayerCount(material) > 0) MaterialRemoveReflectionLayers(material);
  // Raised before the add, so the first layer is number 1. A transparency layer takes a number
  // too, and so does an add that fails.
  ++counter;
  const bool transparency = NamesByParameter(context.Version()) ? KitText::Is(paramName, "REFLAYERT")
                                                                : root.typeId == kTransparencyLayerType;
  ReflectionLayer* layer = nullptr;
  // Reuses the layer the material already has for transparency; only when there is none does the
  // next line add one.
  if (transparency) layer = MaterialGetTransparencyLayer(material);
  if (!layer) layer = MaterialAddReflectionLayer(material);
  if (!layer) {
    ConsolePrint("Error: Cannot add Reflection Layer: %s\n", U(name).c_str());
    return nullptr;
  }
  NameLayer(context, layer, transparency, paramName);
  ContainerSetBool(NodeGetDataContainer(material), kReflectionUsedEntry, true);
  // Runs last, so the parameters meet a layer that is already named and flagged, and a STATE among
  // them changes only its own bit.
  SetReflectionLayerParams(context, root, layer, material);
  return layer;
}
