// The layer shader: a shader of kit id 1011123 whose parameter 1001 holds a layer
// list made from the node's "SHADERS": folders (with lists of their own), shader
// layers linked to shaders of the tree, and effect layers. The blend parameters a
// shader inherits from "BlendBaseShader" go to its layer, not to the shader.
#include "VEXAL_melange_Console.h"
#include "VEXAL_melange_ShaderBuilders.h"

namespace {

constexpr int32_t kBlendBaseShaderType = 1011;
constexpr int32_t kSimpleShaderType = 1012;
constexpr int32_t kFolderType = 1014;
constexpr int32_t kEffectsBaseType = 2001;
constexpr int32_t kImgAlphaCode = 1010;
constexpr int32_t kLayerListParam = 1001;

bool IsText(const Variant& v) { return KitXmlTraits::TypeOf(v) == kXmlValueString; }
bool IsNil(const Variant& v) { return KitXmlTraits::TypeOf(v) == kXmlValueNil; }

void SetLayerValue(BlendLayer* layer, int32_t id, const Variant& value) {
  // A nil value is skipped rather than written, so the layer keeps what it had for that id.
  if (layer && !IsNil(value)) BlendLayerSetParam(layer, id, value);
}

// The image-alpha switches packed as the layer's "ImgAlpha" value; invAlpha brings
// useAlpha's bit with it.
int32_t PackImgAlpha(const ImgAlphaRecord& r) {
  // For example, invImage with invAlpha gives 1 | 6 = 7, the same number as when useAlpha is set
  // too; all four switches give 15.
  int32_t packed = 0;
  if (r.invImage) packed |= 1;
  if (r.useAlpha) packed |= 2;
  if (r.invAlpha) packed |= 6;
  if (r.alpFrmRGB) packed |= 8;
  return packed;
}

// The layer type a node makes: an effect's own number, a folder, a shader; 0 for none.
int32_t LayerTypeOf(const ShaderNode& root) {
  // The order matters: an effect's number is taken as it stands, even if it is no valid layer
  // type, and a folder is recognised before its c4dShaderId could make it a shader. The caller
  // checks the range.
  if (root.parentTypeId == kEffectsBaseType) return root.c4dShaderId;
  if (root.typeId == kFolderType) return BLENDLAYER_FOLDER;
  if (root.c4dShaderId != 0) return BLENDLAYER_SHADER;
  return 0;
}

// Declared ahead because the calls form a circle: AddLayerList calls this, this calls
// AddFolderChildren for a folder, and that calls AddLayerList again.
bool AddLayerSubShader(ShaderBuildContext& context, BaseShader* layerShader, BlendData* list, const KitString& name,
                       int32_t& layerCounter);

// Every part of a "SHADERS" text as a layer of the list, ids from 2 on.
void AddLayerList(ShaderBuildContext& context, BaseShader* layerShader, BlendData* list, const ShaderNode& root,
                  const KitString& paramName, const KitString& text, bool report) {
  // The counter rises before each part, whether or not the part succeeds: "A,B,C" uses 2, 3 and 4,
  // and C still gets 4 if B fails. Each list, a folder's included, starts afresh.
  int32_t counter = 1;
  for (const KitString& part : KitText::Split(text, U',')) {
    ++counter;
    if (!AddLayerSubShader(context, layerShader, list, part, counter) && report) {
      ConsoleDiscard("Error: Cannot set Layer SubShader: %s_%s %s\n", U(root.name).c_str(), U(paramName).c_str(),
                   U(part).c_str());
    }
  }
}

// The colorize layer's gradient from the node's gradient-typed parameter.
void SetColorizeGradient(ShaderBuildContext& context, const ShaderNode& root, BlendLayer* layer) {
  for (const auto& entry : root.params) {
    const XmlParam& p = entry.value;
    // Only text with an id and a type code above 1000 counts as a shader reference here;
    // SetLayerParams leaves exactly such text alone unless it is an enumeration or a file.
    if (p.c4dId == 0 || p.typeCode <= 1000 || !IsText(p.value)) continue;
    const std::string type = U(root.name), name = U(entry.key);
    const auto parts = KitText::Split(KitXmlTraits::GetString(p.value), U',');
    // The reference must name exactly one shader: "a,b" splits into two parts and is reported and
    // skipped.
    if (parts.size() != 1) {
      ConsoleDiscard("Error: Wrong shader count: %s_%s %u\n", type.c_str(), name.c_str(), static_cast<unsigned>(parts.size()));
      ConsoleDiscard("Error: TypeColorize shader error: %s_%s\n", type.c_str(), name.c_str());
      continue;
    }
    // A result of another kind is freed with `created`.
    CreatedShader created;
    CreateShader(context, created, parts[0], true, KitString(), nullptr);
    Variant gradient;
    // The kind is tested first, so created.gradient is read only when the result really is a
    // gradient.
    if (created.kind == CreatedShaderKind::Gradient &&
        VariantSetCustomData(gradient, CUSTOMDATA_GRADIENT, created.gradient)) {
      BlendLayerSetGradient(layer, gradient);
    } else {
      ConsoleDiscard("Error: TypeColorize shader error: %s_%s\n", type.c_str(), name.c_str());
    }
  }
}

// A folder's children: its own list, taken over by the folder layer. A folder that
// names itself, directly or through other folders, ends at the guard.
bool AddFolderChildren(ShaderBuildContext& context, BaseShader* layerShader, const ShaderNode& root,
                       const KitString& name, BlendLayer* folder) {
  // Allocated before the guard is asked, so a folder stopped by the guard still receives an empty
  // list and counts as a success.
  BlendData* children = BlendDataAlloc();
  if (!children) return false;
  // The scope has to outlive the loop, since nested folders are built inside it. If A lists B and
  // B lists A, the inner A becomes a folder layer but its children are not followed again.
  const ShaderReferenceScope scope(context, name);
  if (scope.Entered()) {
    for (const auto& entry : root.params) {
      const XmlParam& p = entry.value;
      if (!KitText::Is(entry.key, "SHADERS") || !IsText(p.value) || p.typeCode <= 1000) continue;
      AddLayerList(context, layerShader, children, root, entry.key, KitXmlTraits::GetString(p.value), false);
    }
  }
  // Once the folder accepts the list it owns it, and freeing it here would leave the folder with a
  // dead pointer. Only a refused list is still ours to free.
  if (!BlendFolderSetChildren(folder, children)) BlendDataFree(children);
  return true;
}

bool AddLayerSubShader(ShaderBuildContext& context, BaseShader* layerShader, BlendData* list, const KitString& name,
                       int32_t& layerCounter) {
  const ShaderNode* root = context.FindNode(name);
  if (!root) {
    ConsoleDiscard("Error: Not found Layer SubShader in tree: %s\n", U(name).c_str());
    return false;
  }
  const int32_t type = LayerTypeOf(*root);
  // An effect node supplies its own number, so the type can be anything; it is refused here,
  // before a layer is appended.
  if (type < BLENDLAYER_FOLDER || type > BLENDLAYER_TRANSFORM) {
    ConsoleDiscard("Error: Unknown LayerType: %s\n", U(name).c_str());
    ConsoleDiscard("Error: Cannot set LayerSubShader: '%s'\n", U(name).c_str());
    return false;
  }
  // Every layer counts against the material's budget: folders that name each other
  // many times over would otherwise multiply without end.
  if (!context.Spend(name)) return false;
  // From here on the layer is part of the list. A later false return reports a problem but does
  // not take the layer out again.
  BlendLayer* layer = BlendLayerAppend(list, type, layerCounter, true);
  if (!layer) return false;
  switch (type) {
    case BLENDLAYER_FOLDER: {
      // Inherited values go first, so where both write the same id the node's own value, set next,
      // is the one that stays.
      SetLayerParentParams(context, *root, layer);
      const bool result = SetLayerParams(context, *root, layer);
      // AddFolderChildren stands on the left of the && so that the children are built whatever
      // SetLayerParams returned.
      return AddFolderChildren(context, layerShader, *root, name, layer) && result;
    }
    case BLENDLAYER_SHADER: {
      SetLayerParentParams(context, *root, layer);
      if (root->parentTypeId != kSimpleShaderType) {
        ConsoleDiscard("Error: Cannot set LayerSubShader: '%s'\n", U(name).c_str());
        return false;
      }
      CreatedShader created;
      CreateShader(context, created, name, true, KitString(), nullptr);
      // The shader is inserted before it is taken out of `created`. If the insertion fails,
      // `created` still owns the shader and frees it; after TakeShader it belongs to the tree and
      // the layer only links to it.
      if (created.kind == CreatedShaderKind::Shader && ShaderInsertUnder(created.shader, layerShader)) {
        LinkSetTarget(BlendLayerGetLink(layer), created.TakeShader());
      } else {
        ConsoleDiscard("Error: TypeShader shader error: '%s'\n", U(name).c_str());
      }
      // A shader that could not be made has been reported above and still returns true, so
      // AddLayerList adds no second message; the layer stays without a link.
      return true;
    }
    case BLENDLAYER_COLORIZE: {
      SetLayerParentParams(context, *root, layer);
      const bool result = SetLayerParams(context, *root, layer);
      SetColorizeGradient(context, *root, layer);
      return result;
    }
    case BLENDLAYER_BC:
    case BLENDLAYER_HSL:
    case BLENDLAYER_POSTERIZE:
      SetLayerParentParams(context, *root, layer);
      return SetLayerParams(context, *root, layer);
    default:
      // The remaining effect types take only their own parameters; inherited blend values are not
      // applied to them.
      return SetLayerParams(context, *root, layer);
  }
}

}  // namespace

BaseShader* CreateLayerShader(ShaderBuildContext& context, const ShaderNode& root, const KitString& name,
                              bool skipParentParams) {
  if (root.c4dShaderId != SHADER_LAYER) {
    ConsoleDiscard("Error: This is not Layer Shader: %s\n", U(name).c_str());
    return nullptr;
  }
  BaseShader* shader = ShaderAlloc(SHADER_LAYER);
  if (!shader) {
    ConsoleDiscard("Error: Cannot allocate Layer Shader: %s\n", U(name).c_str());
    return nullptr;
  }
  BlendData* list = BlendDataAlloc();
  if (!list) {
    ConsoleDiscard("Error: Cannot create Layer List: %s\n", U(name).c_str());
    // The shader is not yet attached to anything, so it must be freed here or it would leak.
    ShaderFree(shader);
    return nullptr;
  }
  // Inherited parameters come before the node's own, so that the own ones override them.
  if (!skipParentParams) SetParentParams(context, root, shader);
  for (const auto& entry : root.params) {
    const XmlParam& p = entry.value;
    if (!KitText::Is(entry.key, "SHADERS")) {
      SetShaderParam(context, root, shader, p, entry.key);
    } else if (IsText(p.value)) {
      // The same shader is handed down through every folder level, so sub-shaders of nested
      // folders are also inserted directly under this one.
      AddLayerList(context, shader, list, root, entry.key, KitXmlTraits::GetString(p.value), true);
    }
  }
  Variant value;
  if (VariantSetCustomData(value, CUSTOMDATA_BLEND, list)) NodeSetParam(shader, ParamIdFromInt(kLayerListParam), value);
  // Unlike a folder's list, this one stays owned by this function and is freed whether or not the
  // parameter was set.
  BlendDataFree(list);
  return shader;
}

// Applies the blend part of a node's inherited parameters to its layer. Problems are only reported
// and the loop goes on, so the result is true in every case.
bool SetLayerParentParams(ShaderBuildContext& context, const ShaderNode& root, BlendLayer* layer) {
  for (const auto& entry : root.parentParams) {
    const XmlParam& q = entry.value;
    const std::string type = U(root.name), name = U(entry.key);
    if (q.ownerTypeId == 0) {
      ConsoleDiscard("Error: This is not Parent Parameter: %s_%s\n", type.c_str(), name.c_str());
      continue;
    }
    if (q.c4dId == 0) {
      ConsoleDiscard("Error: Parent Parameter without ID: %s_%s\n", type.c_str(), name.c_str());
      continue;
    }
    // Parameters inherited from another base type are passed over without a message, since they
    // are no fault of the layer.
    if (q.ownerTypeId != kBlendBaseShaderType) continue;
    if (!IsText(q.value)) {
      SetLayerValue(layer, q.c4dId, q.value);
    } else if (IsEnumTypeCode(q.typeCode)) {
      // A negative number means the name was not found; zero is a valid enumeration value and is
      // written.
      const int32_t number = EnumNumber(context, q);
      if (number < 0) {
        ConsoleDiscard("Error: Not found enum value: %s_%s\n", type.c_str(), name.c_str());
      } else {
        SetLayerValue(layer, q.c4dId, KitXmlTraits::MakeInt(number));
      }
    } else if (q.typeCode == kImgAlphaCode) {
      // The text names another node that holds the switches; they are read from there and packed
      // into one integer for the layer.
      const ShaderNode* alpha = FindImgAlphaNode(context, q);
      if (!alpha) {
        ConsoleDiscard("Error: Cannot set Layer ImgAlpha Shader: %s_%s\n", type.c_str(), name.c_str());
        continue;
      }
      int32_t found = 0;
      SetLayerValue(layer, q.c4dId, KitXmlTraits::MakeInt(PackImgAlpha(ReadImgAlpha(context, *alpha, found))));
    } else {
      ConsoleDiscard("Error: Unknown string Parent Parameter: %s_%s %s\n", type.c_str(), name.c_str(),
                   U(KitXmlTraits::GetString(q.value)).c_str());
    }
  }
  return true;
}

// Applies a node's own parameters to its layer, by the kind of value: non-text directly,
// enumeration names as numbers, file texts as they are. Like SetLayerParentParams it reports
// problems, carries on and returns true.
bool SetLayerParams(ShaderBuildContext& context, const ShaderNode& root, BlendLayer* layer) {
  for (const auto& entry : root.params) {
    const XmlParam& p = entry.value;
    const std::string type = U(root.name), name = U(entry.key);
    if (p.c4dId == 0) {
      // A folder's "SHADERS" normally has no id because AddFolderChildren reads it, so only other
      // parameters without an id are reported.
      if (!(root.typeId == kFolderType && KitText::Is(entry.key, "SHADERS"))) {
        ReportParamWithoutId(context, root, entry.key);
      }
      continue;
    }
    if (!IsText(p.value)) {
      SetLayerValue(layer, p.c4dId, p.value);
    } else if (IsEnumTypeCode(p.typeCode)) {
      const int32_t number = EnumNumber(context, p);
      if (number < 0) {
        ConsoleDiscard("Error: Not found enum value: %s_%s\n", type.c_str(), name.c_str());
      } else {
        SetLayerValue(layer, p.c4dId, KitXmlTraits::MakeInt(number));
      }
    } else if (IsFileParam<KitXmlTraits>(p.typeCode, entry.key)) {
      // Tested before the type code check below, so a file text with a code of 1000 or less is
      // stored rather than reported as unknown.
      SetLayerValue(layer, p.c4dId, p.value);
    } else if (p.typeCode <= 1000) {
      ConsoleDiscard("Error: Unknown string parameter: %s_%s %s\n", type.c_str(), name.c_str(),
                   U(KitXmlTraits::GetString(p.value)).c_str());
    }
    // A shader list (the colorize gradient) is the layer builder's own business.
  }
  return true;
}
