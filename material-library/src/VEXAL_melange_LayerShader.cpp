// The layer shader: a kit shader 1011123 whose parameter 1001 holds a layer list.
// Its "SHADERS" text names the layers in order: folders (with a list of their own),
// shader layers linked to a shader of the tree, and the eight effect layers. The blend
// parameters every shader inherits go on the layer, not on the shader.
#include "VEXAL_melange_Console.h"
#include "VEXAL_melange_ShaderBuilders.h"

namespace {

constexpr int32_t kBlendBaseType = 1011;
constexpr int32_t kSimpleShaderType = 1012;
constexpr int32_t kFolderType = 1014;
constexpr int32_t kEffectsBaseType = 2001;
constexpr int32_t kImgAlphaCode = 1010;
constexpr int32_t kLayerListParam = 1001;

bool IsText(const Variant& v) { return KitXmlTraits::TypeOf(v) == kXmlValueString; }
bool IsNil(const Variant& v) { return KitXmlTraits::TypeOf(v) == kXmlValueNil; }

// A fresh, empty layer list that frees itself unless handed on.
struct OwnedBlendData {
  OwnedBlendData() : list(BlendDataAlloc()) {
    if (list) BlendDataInit(list);
  }
  ~OwnedBlendData() {
    if (list) BlendDataFree(list);
  }
  OwnedBlendData(const OwnedBlendData&) = delete;
  OwnedBlendData& operator=(const OwnedBlendData&) = delete;
  BlendData* list;
};

void SetLayerValue(BlendLayer* layer, int32_t id, const Variant& value) {
  if (layer && !IsNil(value)) BlendLayerSetParam(layer, id, value);
}

// The kit's layer type for a node, 0 for none.
int32_t LayerTypeOf(const ShaderNode& root) {
  if (root.parentTypeId == kEffectsBaseType) return root.c4dShaderId;
  if (root.typeId == kFolderType) return BLENDLAYER_FOLDER;
  if (root.c4dShaderId != 0) return BLENDLAYER_SHADER;
  return 0;
}

// The blend parameters inherited from "BlendBaseShader", set on the layer.
bool SetLayerParentParams(ShaderBuildContext& context, const ShaderNode& root, BlendLayer* layer) {
  const std::string type = U(root.name);
  for (const auto& entry : root.parentParams) {
    const XmlParam& q = entry.value;
    const std::string name = U(entry.key);
    if (q.ownerTypeId == 0) {
      ConsolePrint("Error: This is not Parent Parameter: %s_%s\n", type.c_str(), name.c_str());
      continue;
    }
    if (q.c4dId == 0) {
      ConsolePrint("Error: Parent Parameter without ID: %s_%s\n", type.c_str(), name.c_str());
      continue;
    }
    if (q.ownerTypeId != kBlendBaseType) continue;
    if (!IsText(q.value)) {
      SetLayerValue(layer, q.c4dId, q.value);
    } else if (IsEnumTypeCode(q.typeCode)) {
      const int32_t number = EnumNumber(context, q);
      if (number < 0) {
        ConsolePrint("Error: Not found enum value: %s_%s\n", type.c_str(), name.c_str());
      } else {
        SetLayerValue(layer, q.c4dId, KitXmlTraits::MakeInt(number));
      }
    } else if (q.typeCode == kImgAlphaCode) {
      if (const ShaderNode* alpha = FindImgAlphaNode(context, q)) {
        int32_t found = 0;
        SetLayerValue(layer, q.c4dId, KitXmlTraits::MakeInt(PackImgAlpha(ReadImgAlpha(context, *alpha, found))));
      } else {
        ConsolePrint("Error: Cannot set Layer ImgAlpha Shader: %s_%s\n", type.c_str(), name.c_str());
      }
    } else {
      ConsolePrint("Error: Unknown string Parent Parameter: %s_%s %s\n", type.c_str(), name.c_str(),
                   U(KitXmlTraits::GetString(q.value)).c_str());
    }
  }
  return true;
}

// The node's own parameters on its layer; shader lists (the colorize gradient) are
// the caller's.
bool SetLayerParams(ShaderBuildContext& context, const ShaderNode& root, BlendLayer* layer) {
  for (const auto& entry : root.params) {
    const XmlParam& p = entry.value;
    if (p.c4dId == 0) {
      if (!(root.typeId == kFolderType && KitText::Is(entry.key, "SHADERS"))) {
        ReportParamWithoutId(context, root, entry.key);
      }
      continue;
    }
    Variant value;
    KitString text;
    if (ResolveParamValue(context, root, p, entry.key, value, text) == ParamValueKind::Value) {
      SetLayerValue(layer, p.c4dId, value);
    }
  }
  return true;
}

bool AddLayerSubShader(ShaderBuildContext& context, BaseShader* layerShader, BlendData* list, const KitString& name,
                       int32_t& layerCounter);

// A folder's children, each part of its "SHADERS" texts a layer of the folder's own
// list; the folder is on the guard stack meanwhile, so it cannot contain itself.
bool AddFolderChildren(ShaderBuildContext& context, BaseShader* layerShader, const ShaderNode& root,
                       const KitString& name, BlendLayer* folder) {
  OwnedBlendData children;
  if (!children.list) return false;
  const ShaderReferenceScope scope(context, name);
  if (scope.Entered()) {
    int32_t counter = 1;
    for (const auto& entry : root.params) {
      const XmlParam& p = entry.value;
      if (!KitText::Is(entry.key, "SHADERS") || !IsText(p.value) || p.typeCode <= 1000) continue;
      for (const KitString& part : KitText::Split(KitXmlTraits::GetString(p.value), U',')) {
        ++counter;
        AddLayerSubShader(context, layerShader, children.list, part, counter);
      }
    }
  }
  return BlendFolderSetChildren(folder, children.list);
}

// A shader layer's shader: the layer shader's last child, linked from the layer.
void LinkLayerShader(ShaderBuildContext& context, BaseShader* layerShader, BlendLayer* layer, const KitString& name) {
  CreatedShader created;
  CreateShader(context, created, name, true, KitString(), nullptr);
  // Any other kind (a gradient, say) is freed with the result.
  if (created.kind == CreatedShaderKind::Shader && ShaderInsertUnder(created.shader, layerShader)) {
    LinkSetTarget(BlendLayerGetLink(layer), created.TakeShader());
  } else {
    ConsolePrint("Error: TypeShader shader error: '%s'\n", U(name).c_str());
  }
}

// A colorize layer's gradient from its one shader-typed parameter with an id.
void SetColorizeGradient(ShaderBuildContext& context, const ShaderNode& root, BlendLayer* layer) {
  const std::string type = U(root.name);
  for (const auto& entry : root.params) {
    const XmlParam& p = entry.value;
    if (p.c4dId == 0 || !IsText(p.value) || p.typeCode <= 1000) continue;
    const std::string name = U(entry.key);
    const std::vector<KitString> parts = KitText::Split(KitXmlTraits::GetString(p.value), U',');
    bool stored = false;
    if (parts.size() == 1) {
      CreatedShader created;
      CreateShader(context, created, parts[0], true, KitString(), nullptr);
      Variant value;
      stored = created.kind == CreatedShaderKind::Gradient &&
               VariantSetCustomData(value, CUSTOMDATA_GRADIENT, created.gradient) &&
               BlendLayerSetGradient(layer, value);
    } else {
      ConsolePrint("Error: Wrong shader count: %s_%s %u\n", type.c_str(), name.c_str(),
                   static_cast<unsigned>(parts.size()));
    }
    if (!stored) ConsolePrint("Error: TypeColorize shader error: %s_%s\n", type.c_str(), name.c_str());
  }
}

bool AddLayerSubShader(ShaderBuildContext& context, BaseShader* layerShader, BlendData* list, const KitString& name,
                       int32_t& layerCounter) {
  const ShaderNode* root = context.FindNode(name);
  if (!root) {
    ConsolePrint("Error: Not found Layer SubShader in tree: %s\n", U(name).c_str());
    return false;
  }
  const int32_t type = LayerTypeOf(*root);
  if (type < BLENDLAYER_FOLDER || type > BLENDLAYER_TRANSFORM) {
    ConsolePrint("Error: Unknown LayerType: %s\n", U(name).c_str());
    ConsolePrint("Error: Cannot set LayerSubShader: '%s'\n", U(name).c_str());
    return false;
  }
  // Every layer counts against the material's budget: folders create no shader, and a
  // diamond of folders would otherwise fan out without bound.
  if (!context.Spend(name)) return false;
  BlendLayer* layer = BlendLayerAppend(list, type, layerCounter, true);
  if (!layer) return false;
  if (type <= BLENDLAYER_COLORIZE) SetLayerParentParams(context, *root, layer);
  if (type == BLENDLAYER_SHADER) {
    if (root->parentTypeId != kSimpleShaderType) {
      ConsolePrint("Error: Cannot set LayerSubShader: '%s'\n", U(name).c_str());
      return false;
    }
    LinkLayerShader(context, layerShader, layer, name);
    return true;
  }
  const bool result = SetLayerParams(context, *root, layer);
  if (type == BLENDLAYER_FOLDER) return AddFolderChildren(context, layerShader, *root, name, layer) && result;
  if (type == BLENDLAYER_COLORIZE) SetColorizeGradient(context, *root, layer);
  return result;
}

}  // namespace

int32_t PackImgAlpha(const ImgAlphaRecord& record) {
  int32_t packed = 0;
  if (record.invImage) packed |= 1;
  if (record.useAlpha) packed |= 2;
  if (record.invAlpha) packed |= 6;
  if (record.alpFrmRGB) packed |= 8;
  return packed;
}

BaseShader* CreateLayerShader(ShaderBuildContext& context, const ShaderNode& root, const KitString& name,
                              bool skipParentParams) {
  if (root.c4dShaderId != SHADER_LAYER) {
    ConsolePrint("Error: This is not Layer Shader: %s\n", U(name).c_str());
    return nullptr;
  }
  BaseShader* shader = ShaderAlloc(SHADER_LAYER);
  if (!shader) {
    ConsolePrint("Error: Cannot allocate Layer Shader: %s\n", U(name).c_str());
    return nullptr;
  }
  OwnedBlendData layers;
  if (!layers.list) {
    ConsolePrint("Error: Cannot create Layer List: %s\n", U(name).c_str());
    ShaderFree(shader);
    return nullptr;
  }
  if (!skipParentParams) SetParentParams(context, root, shader);
  int32_t layerCounter = 1;
  const std::string type = U(root.name);
  for (const auto& entry : root.params) {
    const XmlParam& p = entry.value;
    if (!KitText::Is(entry.key, "SHADERS")) {
      SetShaderParam(context, root, shader, p, entry.key);
      continue;
    }
    if (!IsText(p.value)) continue;
    for (const KitString& part : KitText::Split(KitXmlTraits::GetString(p.value), U',')) {
      ++layerCounter;
      if (!AddLayerSubShader(context, shader, layers.list, part, layerCounter)) {
        ConsolePrint("Error: Cannot set Layer SubShader: %s_%s %s\n", type.c_str(), U(entry.key).c_str(),
                     U(part).c_str());
      }
    }
  }
  Variant value;
  if (VariantSetCustomData(value, CUSTOMDATA_BLEND, layers.list)) {
    NodeSetParam(shader, ParamIdFromInt(kLayerListParam), value);
  }
  return shader;
}

ParamValueKind ResolveParamValue(const ShaderBuildContext& context, const ShaderNode& root, const XmlParam& param,
                                 const KitString& paramName, Variant& value, KitString& text) {
  if (IsNil(param.value)) return ParamValueKind::Nothing;
  if (!IsText(param.value)) {
    value = param.value;
    return ParamValueKind::Value;
  }
  text = KitXmlTraits::GetString(param.value);
  if (IsEnumTypeCode(param.typeCode)) {
    const int32_t number = EnumNumber(context, param);
    if (number < 0) {
      ConsolePrint("Error: Not found enum value: %s_%s\n", U(root.name).c_str(), U(paramName).c_str());
      return ParamValueKind::Failed;
    }
    value = KitXmlTraits::MakeInt(number);
    return ParamValueKind::Value;
  }
  if (IsFileParam<KitXmlTraits>(param.typeCode, paramName)) {
    value = param.value;
    return ParamValueKind::Value;
  }
  if (param.typeCode <= 1000) {
    ConsolePrint("Error: Unknown string parameter: %s_%s %s\n", U(root.name).c_str(), U(paramName).c_str(),
                 U(text).c_str());
    return ParamValueKind::Failed;
  }
  return ParamValueKind::ShaderList;
}
