// The variation shader: a shader of kit id 1033825 whose node data holds texture
// layers {shader, active, probability}. The tables split it into option structures
// named from the root (their parameters land on the shader itself) and a layer list
// of layer structures; the layers the tree defines replace the one the shader was
// created with.
#include <string>

#include "VEXAL_melange_Console.h"
#include "VEXAL_melange_ShaderBuilders.h"

namespace {

constexpr int32_t kSeedModeType = 1042;
constexpr int32_t kLayerStructureType = 1043;   // "VAS"
constexpr int32_t kLayerListType = 1044;        // "VSH"
// This id and the two after it are parameter ids inside a layer structure. AddVariationLayer turns
// them into fields of a VariationLayer and does not set them on a shader.
constexpr int32_t kLayerShaderId = 1050;
constexpr int32_t kLayerActiveId = 9050;
constexpr int32_t kLayerProbabilityId = 10050;

bool IsText(const Variant& v) { return KitXmlTraits::TypeOf(v) == kXmlValueString; }
// Codes 1043 and 1044 fall in the gap on purpose of the test: they are the layer and layer-list
// types, which have their own functions. The same test serves a parameter's typeCode and the
// typeId of the node it names.
bool IsOptionStructure(int32_t code) { return code == kSeedModeType || (code >= 1045 && code <= 1048); }

// The tree's node of that name and type (printing why not), its visit paid for: a
// layer list or layer that many structures name is visited once per name.
const ShaderNode* FindStructure(ShaderBuildContext& context, const KitString& name, bool (*accepts)(int32_t),
                                const char* refusal) {
  // The budget is asked last, so a missing node or one of the wrong type costs no visit. `refusal`
  // is used as a format and must hold exactly one %s. No reference scope is needed: option
  // structure, layer list and layer are different types at a fixed depth, and a loop through a
  // layer's shader passes through CreateShader, which opens one.
  const ShaderNode* root = context.FindNode(name);
  if (!root) {
    ConsoleDiscard("Error: Not found shader in tree: %s\n", U(name).c_str());
  } else if (!accepts(root->typeId)) {
    ConsoleDiscard(refusal, U(name).c_str());
    root = nullptr;
  } else if (!context.Spend(name)) {
    root = nullptr;
  }
  return root;
}

bool AddVariationLayer(ShaderBuildContext& context, const KitString& name, VariationShaderData* data) {
  const ShaderNode* root = FindStructure(
      context, name, [](int32_t t) { return t == kLayerStructureType; }, "Error: This is not Vari Shader: %s\n");
  if (!root) return false;
  VariationLayer layer;   // no shader, active, probability 1.0
  // Owns the layer's shader while the parameters are read; layer.shader only borrows the pointer.
  // It is declared outside the loop so that the shader lives until VariationAddLayer has decided.
  CreatedShader created;
  for (const auto& entry : root->params) {
    const XmlParam& p = entry.value;
    const std::string type = U(root->name), pname = U(entry.key);
    switch (p.c4dId) {
      case kLayerShaderId: {
        if (!IsText(p.value)) break;
        const auto parts = KitText::Split(KitXmlTraits::GetString(p.value), U',');
        // A layer holds one shader, so "A,B" gives 2 parts and is refused. The layer itself goes
        // on and can still be added without a shader.
        if (parts.size() != 1) {
          ConsoleDiscard("Error: Wrong shader count: %s_%s %u\n", type.c_str(), pname.c_str(),
                       static_cast<unsigned>(parts.size()));
          ConsoleDiscard("Error: SubShader error: %s_%s\n", type.c_str(), pname.c_str());
          break;
        }
        // CreateShader empties `created` before it builds, so the old pointer would refer to a
        // freed shader if the second creation failed.
        layer.shader = nullptr;   // a second text frees the first result
        CreateShader(context, created, parts[0], false, KitString(), nullptr);
        // A gradient or spline cannot be a layer's shader; it is reported and stays with
        // `created`, which frees it.
        if (created.kind == CreatedShaderKind::Shader) {
          layer.shader = created.shader;
        } else {
          ConsoleDiscard("Error: SubShader error: %s_%s\n", type.c_str(), pname.c_str());
        }
        break;
      }
      case kLayerActiveId:
        if (KitXmlTraits::TypeOf(p.value) == kXmlValueInt32) {
          layer.active = KitXmlTraits::GetInt(p.value) != 0;
        } else {
          ConsoleDiscard("Error: Wrong VariShader 'ACT' data: %s_%s\n", type.c_str(), pname.c_str());
        }
        break;
      case kLayerProbabilityId:
        // An integer is not converted: 1 is reported, and the probability keeps the value it had.
        if (KitXmlTraits::TypeOf(p.value) == kXmlValueFloat) {
          layer.probability = KitXmlTraits::GetFloat(p.value);
        } else {
          ConsoleDiscard("Error: Wrong VariShader 'PRO' data: %s_%s\n", type.c_str(), pname.c_str());
        }
        break;
      default:
        // A parameter without an id arrives here too, as id 0.
        ConsoleDiscard("Error: Unknown parameter Id in VariationData: %d %s\n", p.c4dId, pname.c_str());
        break;
    }
  }
  // Accepted, the shader is the variation shader's; refused, `created` frees it.
  if (!VariationAddLayer(data, layer)) return false;
  // For a layer without a shader this hands over null and changes nothing.
  created.TakeShader();
  return true;
}

// The return value tells whether the list node could be used, not whether layers were added; that
// is what `layersAdded` counts. The counter is not reset here, so it sums over all lists of one
// shader.
bool AddVariationLayers(ShaderBuildContext& context, const KitString& name, VariationShaderData* data,
                        int32_t& layersAdded) {
  const ShaderNode* root = FindStructure(
      context, name, [](int32_t t) { return t == kLayerListType; }, "Error: This is not VSH Shader: %s\n");
  if (!root) return false;
  for (const auto& entry : root->params) {
    const XmlParam& p = entry.value;
    if (p.typeCode != kLayerStructureType) {
      ReportParamWithoutId(context, *root, entry.key);
    } else if (IsText(p.value)) {
      // Names are not compared, so "A,A" builds two layers and pays for two visits. A part that
      // fails is left out of the count and the rest go on.
      for (const KitString& part : KitText::Split(KitXmlTraits::GetString(p.value), U',')) {
        if (AddVariationLayer(context, part, data)) ++layersAdded;
      }
    }
  }
  return true;
}

bool ApplyVariationStructure(ShaderBuildContext& context, BaseShader* shader, const KitString& name,
                             VariationShaderData* data, int32_t& layersAdded) {
  const ShaderNode* root =
      FindStructure(context, name, IsOptionStructure, "Error: This is not Vari Shader: %s\n");
  if (!root) return false;
  for (const auto& entry : root->params) {
    const XmlParam& p = entry.value;
    // The id decides first: a parameter with an id is set on the shader even if its code is that
    // of a layer list.
    if (p.c4dId != 0) {
      // The structure's parameters are the variation shader's own.
      SetShaderParam(context, *root, shader, p, entry.key);
    } else if (p.typeCode == kLayerListType) {
      if (!IsText(p.value)) continue;
      const auto parts = KitText::Split(KitXmlTraits::GetString(p.value), U',');
      if (parts.size() == 1) {
        // A list that cannot be used has already been reported, so the structure still counts as
        // applied.
        AddVariationLayers(context, parts[0], data, layersAdded);
      } else {
        ConsoleDiscard("Error: Wrong shader count: %s_%s %u\n", U(root->name).c_str(), U(entry.key).c_str(),
                     static_cast<unsigned>(parts.size()));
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
    ConsoleDiscard("Error: Cannot allocate Variation Shader: %s\n", U(name).c_str());
    return nullptr;
  }
  // The cast gives null both for missing node data and for data of another class. The shader has
  // no owner yet, so it must be freed here.
  auto* data = dynamic_cast<VariationShaderData*>(NodeGetNodeData(shader));
  if (!data) {
    ConsoleDiscard("Cannot access variation shader: %s\n", U(name).c_str());
    ShaderFree(shader);
    return nullptr;
  }
  // Inherited values come before the node's own, as in CreateSimpleShader.
  if (!skipParentParams) SetParentParams(context, root, shader);
  // Shared by all option structures and read at the end to decide whether the initial layer goes.
  // With 1 initial layer and 2 added, the count 3 exceeds 2 and layer 0 is removed; with none
  // added it stays. The removal must wait until all structures are applied, and it relies on added
  // layers coming after the initial one.
  int32_t layersAdded = 0;
  for (const auto& entry : root.params) {
    const XmlParam& p = entry.value;
    const std::string type = U(root.name), pname = U(entry.key);
    if (p.c4dId != 0) {
      SetShaderParam(context, root, shader, p, entry.key);
    } else if (!IsOptionStructure(p.typeCode)) {
      ReportParamWithoutId(context, root, entry.key);
    } else if (IsText(p.value)) {
      const auto parts = KitText::Split(KitXmlTraits::GetString(p.value), U',');
      // An option parameter names a single structure, so a list such as "A,B" is refused whole and
      // neither part is applied.
      if (parts.size() != 1) {
        ConsoleDiscard("Error: Wrong shader count: %s_%s %u\n", type.c_str(), pname.c_str(),
                     static_cast<unsigned>(parts.size()));
        ConsoleDiscard("Error: Variation SubShader error: %s_%s\n", type.c_str(), pname.c_str());
      } else if (!ApplyVariationStructure(context, shader, parts[0], data, layersAdded)) {
        ConsoleDiscard("Error: Variation SubShader error: %s_%s\n", type.c_str(), pname.c_str());
      }
    }
  }
  // The layer the shader was created with gives way to the tree's layers.
  if (layersAdded > 0 && VariationLayerCount(data) > layersAdded) VariationRemoveLayer(data, 0);
  // Reported failures above do not withdraw the shader; the caller gets it with whatever could be
  // set and owns it.
  return shader;
}
