// The variation shader: a kit shader 1033825 whose node data holds texture layers
// {shader, active, probability}. The tables split it into option structures, whose
// parameters with ids are the shader's own, and a layer list ("VSH") of layer
// structures ("VAS"). The layer the shader is created with gives way to the layers
// the record names.
#include "VEXAL_melange_Console.h"
#include "VEXAL_melange_ShaderBuilders.h"

namespace {

// Builds a variation shader by walking nodes that refer to one another by name, from the shader's
// own node through option structures and layer lists down to single layers. CreateVariationShader
// allocates the shader and passes its node data down the chain ApplyVariationStructure,
// AddVariationLayers, AddVariationLayer, where the last one adds the layer. The counter
// layersAdded travels along by reference and is judged only after the whole walk. A wrong value or
// reference is skipped, and the walk goes on with the next parameter.
constexpr int32_t kLayerType = 1043;
constexpr int32_t kLayerListType = 1044;
// These three are compared with a parameter's c4dId, the two above with a parameter's typeCode or
// a node's typeId.
constexpr int32_t kLayerShaderParam = 1050;
constexpr int32_t kLayerActiveParam = 9050;
constexpr int32_t kLayerProbabilityParam = 10050;

// The gap at 1043 and 1044 is deliberate to the walk: a layer or layer list named directly by the
// shader's node is no option structure and ends in ReportParamWithoutId.
bool IsOptionType(int32_t t) { return t == 1042 || (t >= 1045 && t <= 1048); }
bool IsText(const Variant& v) { return KitXmlTraits::TypeOf(v) == kXmlValueString; }

std::vector<KitString> Parts(const XmlParam& p) { return KitText::Split(KitXmlTraits::GetString(p.value), U','); }

void ReportCount(const ShaderNode& root, const KitString& key, size_t count) {
  ConsolePrint("Error: Wrong shader count: %s_%s %u\n", U(root.name).c_str(), U(key).c_str(),
               static_cast<unsigned>(count));
}

// The node a structure reference names, of one of the wanted types, or null after
// the message.
const ShaderNode* FindStructure(ShaderBuildContext& context, const KitString& name, bool (*wanted)(int32_t),
                                const char* notThis) {
  const ShaderNode* root = context.FindNode(name);
  if (!root) {
    ConsolePrint("Error: Not found shader in tree: %s\n", U(name).c_str());
  } else if (!wanted(root->typeId)) {
    // The caller's text is itself the format string, so it must hold exactly one %s, for the name.
    ConsolePrint(notThis, U(name).c_str());
    root = nullptr;
  }
  return root;
}

// The shader a layer's "TXT" names; it stays the layer's until the kit takes it.
void ReadLayerShader(ShaderBuildContext& context, const ShaderNode& root, const KitString& key, const XmlParam& p,
                     CreatedShader& created) {
  // A value that is not text is passed over without a message, and the layer is still added later.
  if (!IsText(p.value)) return;
  const std::vector<KitString> parts = Parts(p);
  // Exactly one name is accepted: "a,b" splits into two parts, so the count message is printed and
  // then the SubShader message below.
  if (parts.size() == 1) {
    CreateShader(context, created, parts[0], false, KitString(), nullptr);
    if (created.kind == CreatedShaderKind::Shader) return;
    // A gradient or spline is no layer texture; it is freed here.
    created.Reset();
  } else {
    ReportCount(root, key, parts.size());
  }
  ConsolePrint("Error: SubShader error: %s_%s\n", U(root.name).c_str(), U(key).c_str());
}

// True only when the layer was accepted, which is what the caller counts. A texture, active or
// probability value that fails leaves that field unset here but does not stop the layer from being
// added.
bool AddVariationLayer(ShaderBuildContext& context, const KitString& name, VariationShaderData* data) {
  const ShaderNode* root = FindStructure(
      context, name, [](int32_t t) { return t == kLayerType; }, "Error: This is not Vari Shader: %s\n");
  if (!root) return false;
  // Lives until the method returns, so the name stays entered while the layer's texture is built.
  const ShaderReferenceScope scope(context, name);
  if (!scope.Entered()) return false;
  const std::string type = U(root->name);
  VariationLayer layer;
  CreatedShader created;
  for (const auto& entry : root->params) {
    const XmlParam& p = entry.value;
    const int32_t valueType = KitXmlTraits::TypeOf(p.value);
    if (p.c4dId == kLayerShaderParam) {
      ReadLayerShader(context, *root, entry.key, p, created);
    } else if (p.c4dId == kLayerActiveParam) {
      if (valueType == kXmlValueInt32) {
        layer.active = KitXmlTraits::GetInt(p.value) != 0;
      } else {
        ConsolePrint("Error: Wrong VariShader 'ACT' data: %s_%s\n", type.c_str(), U(entry.key).c_str());
      }
    } else if (p.c4dId == kLayerProbabilityParam) {
      if (valueType == kXmlValueFloat) {
        layer.probability = KitXmlTraits::GetFloat(p.value);
      } else {
        ConsolePrint("Error: Wrong VariShader 'PRO' data: %s_%s\n", type.c_str(), U(entry.key).c_str());
      }
    } else {
      ConsolePrint("Error: Unknown parameter Id in VariationData: %d %s\n", p.c4dId, U(entry.key).c_str());
    }
  }
  // Only lends the pointer: `created` owns the shader until the layer is accepted. Calling
  // TakeShader earlier would leak a refused shader, and leaving it out would free one the node
  // data still uses.
  layer.shader = created.shader;
  if (!VariationAddLayer(data, layer)) return false;  // a refused layer's shader is freed with `created`
  created.TakeShader();
  return true;
}

// True means the list was walked, even if no layer was added; the number of layers comes back
// through layersAdded.
bool AddVariationLayers(ShaderBuildContext& context, const KitString& name, VariationShaderData* data,
                        int32_t& layersAdded) {
  const ShaderNode* root = FindStructure(
      context, name, [](int32_t t) { return t == kLayerListType; }, "Error: This is not VSH Shader: %s\n");
  if (!root) return false;
  const ShaderReferenceScope scope(context, name);
  if (!scope.Entered()) return false;
  for (const auto& entry : root->params) {
    const XmlParam& p = entry.value;
    if (p.typeCode != kLayerType) {
      ReportParamWithoutId(context, *root, entry.key);
      continue;
    }
    if (!IsText(p.value)) continue;
    // One value may name several layers: for "a,b,c" with b refused, layersAdded grows by 2.
    for (const KitString& part : Parts(p)) {
      if (AddVariationLayer(context, part, data)) ++layersAdded;
    }
  }
  return true;
}

bool ApplyVariationStructure(ShaderBuildContext& context, BaseShader* shader, const KitString& name,
                             VariationShaderData* data, int32_t& layersAdded) {
  const ShaderNode* root = FindStructure(context, name, IsOptionType, "Error: This is not Vari Shader: %s\n");
  if (!root) return false;
  const ShaderReferenceScope scope(context, name);
  if (!scope.Entered()) return false;
  for (const auto& entry : root->params) {
    const XmlParam& p = entry.value;
    // The id is tested before the type, so a parameter with an id is set on the shader even if its
    // type is 1044.
    if (p.c4dId != 0) {
      SetShaderParam(context, *root, shader, p, entry.key);
    } else if (p.typeCode == kLayerListType) {
      if (!IsText(p.value)) continue;
      const std::vector<KitString> parts = Parts(p);
      if (parts.size() == 1) {
        // The result is dropped: a failed list does not fail the structure, and its other
        // parameters are still applied.
        AddVariationLayers(context, parts[0], data, layersAdded);
      } else {
        ReportCount(*root, entry.key, parts.size());
      }
    } else {
      ReportParamWithoutId(context, *root, entry.key);
    }
  }
  return true;
}

}  // namespace

BaseShader* CreateVariationShader(ShaderBuildContext& context, const ShaderNode& root, const KitString& name,
                                  bool skipParentParams) {
  BaseShader* shader = ShaderAlloc(SHADER_VARIATION);
  if (!shader) {
    ConsolePrint("Error: Cannot allocate Variation Shader: %s\n", U(name).c_str());
    return nullptr;
  }
  // The cast gives null for missing node data as well as for data of another class; the shader is
  // still owned here, so it is freed before leaving.
  auto* data = dynamic_cast<VariationShaderData*>(NodeGetNodeData(shader));
  if (!data) {
    ConsolePrint("Cannot access variation shader: %s\n", U(name).c_str());
    ShaderFree(shader);
    return nullptr;
  }
  // Runs before the node's own parameters, so that those are written last.
  if (!skipParentParams) SetParentParams(context, root, shader);
  int32_t layersAdded = 0;
  const std::string type = U(root.name);
  for (const auto& entry : root.params) {
    const XmlParam& p = entry.value;
    const std::string key = U(entry.key);
    if (p.c4dId != 0) {
      SetShaderParam(context, root, shader, p, entry.key);
    } else if (IsOptionType(p.typeCode)) {
      if (!IsText(p.value)) continue;
      const std::vector<KitString> parts = Parts(p);
      if (parts.size() != 1) ReportCount(root, entry.key, parts.size());
      // The count is tested first, so parts[0] is read only when it exists.
      if (parts.size() != 1 || !ApplyVariationStructure(context, shader, parts[0], data, layersAdded)) {
        ConsolePrint("Error: Variation SubShader error: %s_%s\n", type.c_str(), key.c_str());
      }
    } else {
      ReportParamWithoutId(context, root, entry.key);
    }
  }
  // The layer the shader was created with gives way to those the record names.
  if (layersAdded > 0 && VariationLayerCount(data) > layersAdded) VariationRemoveLayer(data, 0);
  return shader;
}
