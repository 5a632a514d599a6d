/*
 * Turns a named node of a material's default tree into a shader, a gradient, a spline or
 * reflectance layers, and attaches the result to its owner. CreateShader looks the name up, opens
 * it on the guard stack, pays for the visit and picks a builder from the node's type and kit id.
 * While a builder sets parameters, a text that lists references leads back into CreateShader, so
 * the tree is walked depth first. The context carries the state the whole walk shares: tree,
 * budget and open references. A result owns what was built until SetMaterialShader or SetSubShader
 * links it, so creation comes first and linking second.
 */
#include "VEXAL_melange_ShaderBuilder.h"

#include "VEXAL_melange_Console.h"
#include "VEXAL_melange_ShaderBuilders.h"

namespace {

constexpr int32_t kReflectionRootType = 1916;
// Compared with two things: the typeCode of a parameter that names such a node, and the typeId of
// the node itself.
constexpr int32_t kImgAlphaType = 1010;
// Matched against a parent parameter's ownerTypeId, to tell the float values SetParentParams puts
// on the shader from the rest.
constexpr int32_t kSimpleShaderType = 1012;
constexpr int32_t kImageShaderType = 1019;

bool IsGradientType(int32_t t) { return t >= 1003 && t <= 1006; }
bool IsSplineType(int32_t t) { return t == 1008 || t == 1053; }
bool IsReflectionLayerType(int32_t t) { return t == 1914 || t == 1915; }
// Structures whose parameters land on the shader that names them.
bool IsMergedStructureCode(int32_t code) { return code == 1054 || (code >= 1062 && code <= 1066); }

bool IsText(const Variant& v) { return KitXmlTraits::TypeOf(v) == kXmlValueString; }
bool IsNil(const Variant& v) { return KitXmlTraits::TypeOf(v) == kXmlValueNil; }

// A gradient or spline stored as custom data in the owner's own container; the
// container keeps a copy, the caller keeps its data.
template <class Data>
bool SetCustomParameter(BaseList2D* owner, int32_t id, int32_t type, const Data* data) {
  // A null owner, a missing container or data the Variant refuses gives false with no message;
  // LinkData passes that on, and the caller's result still owns its data.
  BaseContainer* container = owner ? NodeGetDataContainer(owner) : nullptr;
  Variant value;
  if (!container || !VariantSetCustomData(value, type, data)) return false;
  return ContainerSetData(container, id, value);
}

bool SetGradientParameter(BaseList2D* owner, int32_t id, const GradientData* gradient) {
  return SetCustomParameter(owner, id, CUSTOMDATA_GRADIENT, gradient);
}

bool SetSplineParameter(BaseList2D* owner, int32_t id, const SplineCurveData* spline) {
  return SetCustomParameter(owner, id, CUSTOMDATA_SPLINE, spline);
}

// A created shader linked from the owner's container.
void LinkShader(BaseList2D* owner, int32_t id, const BaseShader* shader) {
  // LinkCreated calls this after the insertion has succeeded, so the owner is not null here.
  ContainerSetLink(NodeGetDataContainer(owner), id, shader);
}

// The kinds both link operations treat alike: the data values, and the reports.
bool LinkData(BaseList2D* owner, int32_t id, CreatedShader& created) {
  // Nothing is taken out of `created`: the container has its copy, and the original is freed with
  // the result. Both callers sort out reflectance kinds first, so the message below is for a
  // result of kind None, where CreateShader failed.
  if (created.kind == CreatedShaderKind::Gradient && created.gradient) {
    return SetGradientParameter(owner, id, created.gradient);
  }
  if (created.kind == CreatedShaderKind::Spline && created.spline) {
    return SetSplineParameter(owner, id, created.spline);
  }
  ConsoleDiscard("Error: Cannot set shader: '%s'\n", U(created.name).c_str());
  return false;
}

// A report and nothing more: the link still goes ahead with id 0. Kind None stays quiet here,
// because its failure is reported elsewhere.
void ReportNullId(int32_t id, const CreatedShader& created) {
  const bool linkable = created.kind == CreatedShaderKind::Shader || created.kind == CreatedShaderKind::Gradient ||
                        created.kind == CreatedShaderKind::Spline;
  if (linkable && id == 0) ConsoleDiscard("Error: Shader C4dId in null: '%s'\n", U(created.name).c_str());
}

}  // namespace

// --- results and context ---------------------------------------------------------------------

void CreatedShader::Reset() {
  // The layer pointer is dropped without a free, since the material owns the layer. Nulling the
  // others lets Reset run again, as it does when a result is reused and then destroyed. The name
  // is kept.
  if (shader) ShaderFree(shader);
  if (gradient) GradientFree(gradient);
  if (spline) SplineFree(spline);
  shader = nullptr;
  gradient = nullptr;
  spline = nullptr;
  layer = nullptr;
  kind = CreatedShaderKind::None;
}

// The kind stays Shader after this, so a null pointer, not the kind, shows that the shader has
// been handed over.
BaseShader* CreatedShader::TakeShader() {
  BaseShader* taken = shader;
  shader = nullptr;
  return taken;
}

// Tree, version and budget are held by reference, and data_ points at the tree and map as well, so
// they must outlive the context. The tree is also changed here, before the walk starts.
ShaderBuildContext::ShaderBuildContext(const SharedValueContext& values, DefaultTree& tree, const XmlVersion& version,
                                       WorkBudget& budget)
    : values_(values), tree_(tree), version_(version), budget_(budget) {
  data_.map = values.map;
  data_.version = version.name;
  data_.tree = &tree;
  // The tree keeps a record's parameter names as written, so a record that spells one
  // name many ways gives a node as many parameters. Such a node is built without them:
  // every visit of a node then costs at most a type's worth of parameters, and the
  // budget, which counts visits, bounds the work.
  for (auto& node : tree_.shaders) {
    // A node with 64 parameters is kept whole; one with 65 loses them all. Its type, kit id and
    // inherited parentParams stay, so the walk can still find and build it.
    if (node.value.params.Count() <= kMostShaderParams) continue;
    ConsoleDiscard("Error: Too many parameters for one shader: %s\n", U(node.key).c_str());
    node.value.params.Clear();
  }
}

const ShaderNode* ShaderBuildContext::FindNode(const KitString& reference) const {
  const auto* node = tree_.shaders.Find(reference);
  return node ? &node->value : nullptr;
}

// `cut_` is a latch: the first refusal prints and sets it, later ones return false in silence.
// Callers end their branch on false, so a wide tree does not print one line per refused node.
bool ShaderBuildContext::Spend(const KitString& reference) {
  if (budget_.Spend()) return true;
  if (!cut_) ConsoleDiscard("Fatal: Too many shaders in one material: %s\n", U(reference).c_str());
  cut_ = true;
  return false;
}

// --- helpers -----------------------------------------------------------------------------------

int32_t EnumNumber(const ShaderBuildContext& context, const XmlParam& param) {
  return ShaderEnumValue(context.Data(), param);
}

bool SetNodeValue(BaseList2D* target, int32_t id, const Variant& value) {
  // Nil leaves the target's present value in place instead of overwriting it.
  if (!target || IsNil(value)) return false;
  return NodeSetParam(target, ParamIdFromInt(id), value);
}

void ReportParamWithoutId(ShaderBuildContext& /*context*/, const ShaderNode& root, const KitString& paramName) {
  // The image shader's three switches are read by name, not set by id.
  if (root.typeId == kImageShaderType &&
      (KitText::Is(paramName, "ALPHAONLY") || KitText::Is(paramName, "MIRRORX") || KitText::Is(paramName, "MIRRORY"))) {
    return;
  }
  ConsoleDiscard("Error: parameter without ID: %s_%s\n", U(root.name).c_str(), U(paramName).c_str());
}

// --- dispatch -----------------------------------------------------------------------------------

void CreateShader(ShaderBuildContext& context, CreatedShader& out, const KitString& name, bool skipParentParams,
                  const KitString& paramName, BaseMaterial* material) {
  // Emptying the result first lets a caller pass the same one twice, as the variation layers do;
  // the earlier shader is freed at this point. The name is stored before the lookup so that later
  // link messages can show it even when nothing was created.
  out.Reset();
  out.name = name;
  const ShaderNode* root = context.FindNode(name);
  if (!root) {
    ConsoleDiscard("Error: Not found shader in tree: %s\n", U(name).c_str());
    return;
  }
  // The scope must live to the end of the function, because children are built while this name is
  // open. If A lists B and B lists A, the second call for A is not entered and returns kind None.
  // The guard is asked before the budget, so a refused reference costs no visit.
  const ShaderReferenceScope scope(context, name);
  if (!scope.Entered() || !context.Spend(name)) return;
  const int32_t t = root->typeId;
  const int32_t s = root->c4dShaderId;
  const std::string text = U(name);
  // The first match wins, so the order matters. Gradients are chosen by type whatever their kit
  // id, and the layer and variation ids must be tested before the general `s != 0` branch, which
  // would build them as simple shaders.
  if (IsGradientType(t)) {
    GradientData* gradient = GradientAlloc();
    if (!gradient) {
      ConsoleDiscard("Error: Cannot allocate gradient shader: %s\n", U(root->name).c_str());
      ConsoleDiscard("Error: Cannot create Gradient shader: %s\n", text.c_str());
      return;
    }
    BuildGradientData(context.Data(), *root, gradient);
    // The knot count is known only after the build, so this work is paid for afterwards and the
    // gradient is kept either way. For example, 3 knots plus 2 in the alpha gradient charge 5
    // units.
    context.Charge(GradientKnotCount(gradient) + GradientKnotCount(GradientFindAlpha(gradient)));
    out.gradient = gradient;
    out.kind = CreatedShaderKind::Gradient;
  } else if (s == SHADER_LAYER) {
    out.shader = CreateLayerShader(context, *root, name, skipParentParams);
    if (out.shader) {
      out.kind = CreatedShaderKind::Shader;
    } else {
      ConsoleDiscard("Error: Cannot create Layer shader: %s\n", text.c_str());
    }
  } else if (t == kReflectionRootType) {
    CreateReflectionShader(context, *root, material);
    // The builder returns nothing, so this kind says that the root was handled, not that a layer
    // was added. SetMaterialShader accepts it without linking.
    out.kind = CreatedShaderKind::ReflectionRoot;
  } else if (IsReflectionLayerType(t)) {
    out.layer = AddReflectionLayer(context, *root, name, paramName, material);
    if (out.layer) {
      out.kind = CreatedShaderKind::ReflectionLayer;
    } else {
      ConsoleDiscard("Error: Cannot create Reflection shader: %s\n", text.c_str());
    }
  } else if (s == SHADER_VARIATION) {
    out.shader = CreateVariationShader(context, *root, name, skipParentParams);
    if (out.shader) {
      out.kind = CreatedShaderKind::Shader;
    } else {
      ConsoleDiscard("Error: Cannot create Variation shader: %s\n", text.c_str());
    }
  } else if (IsSplineType(t)) {
    out.spline = BuildSplineCurveData(context.Data(), *root);
    if (out.spline) {
      context.Charge(SplineKnotCount(out.spline));
      out.kind = CreatedShaderKind::Spline;
    } else {
      ConsoleDiscard("Error: Cannot create Spline shader: %s\n", text.c_str());
    }
  } else if (s != 0) {
    out.shader = CreateSimpleShader(context, *root, name, skipParentParams);
    if (out.shader) {
      out.kind = CreatedShaderKind::Shader;
    } else {
      ConsoleDiscard("Error: Cannot create Simple shader: %s\n", text.c_str());
    }
  } else {
    // The node is in the tree, but no type range matched and its kit id is 0, so there is nothing
    // to allocate and the result stays None.
    ConsoleDiscard("Error: Shader without allocation: %s '%s'\n", text.c_str(), U(root->name).c_str());
  }
}

// --- links -----------------------------------------------------------------------------------

namespace {

// A created shader into the owner's shader list (first, or last among its children)
// and linked from its container; the data kinds as values. What is refused stays
// with the result, which frees it.
bool LinkCreated(BaseList2D* owner, int32_t id, CreatedShader& created, bool first) {
  // Ownership moves at one point, TakeShader, and only after the insertion has succeeded. An owner
  // or shader that is null, or a refused insertion, returns before it, and the result then frees
  // the shader.
  ReportNullId(id, created);
  if (created.kind != CreatedShaderKind::Shader) return LinkData(owner, id, created);
  const bool inserted = created.shader && owner &&
                        (first ? NodeInsertShader(owner, created.shader, nullptr) : ShaderInsertUnder(created.shader, owner));
  if (!inserted) {
    ConsoleDiscard("Error: Cannot set shader: '%s'\n", U(created.name).c_str());
    return false;
  }
  LinkShader(owner, id, created.TakeShader());
  return true;
}

bool IsReflectionKind(CreatedShaderKind kind) {
  return kind == CreatedShaderKind::ReflectionLayer || kind == CreatedShaderKind::ReflectionRoot;
}

}  // namespace

bool SetMaterialShader(ShaderBuildContext& /*context*/, BaseList2D* owner, int32_t id, CreatedShader& created) {
  // Reflectance layers already belong to the material.
  if (IsReflectionKind(created.kind)) return true;
  return LinkCreated(owner, id, created, true);
}

// Unlike SetMaterialShader, this refuses reflectance results, since they belong to a material and
// cannot stand below a shader.
bool SetSubShader(ShaderBuildContext& /*context*/, BaseList2D* owner, int32_t id, CreatedShader& created) {
  if (IsReflectionKind(created.kind)) {
    ConsoleDiscard("Error: Reflection Shader is not allowed here: '%s'\n", U(created.name).c_str());
    ConsoleDiscard("Error: Cannot set shader: '%s'\n", U(created.name).c_str());
    return false;
  }
  return LinkCreated(owner, id, created, false);
}

// --- parameters ----------------------------------------------------------------------------------

namespace {

// Every part of a shader list created and linked under the id; false for a part that
// could not be linked (after its message).
bool SetShaderList(ShaderBuildContext& context, const ShaderNode& root, BaseList2D* shader, const XmlParam& param,
                   const KitString& paramName, const KitString& text) {
  bool all = true;
  // A failed part does not stop the others: for "A,B,C" with B missing from the tree, A and C are
  // linked and the function returns false. `created` lives for one round, so what a part could not
  // hand over is freed before the next part is built. The parts stand by themselves, hence false
  // for skipParentParams.
  for (const KitString& part : KitText::Split(text, U',')) {
    CreatedShader created;
    CreateShader(context, created, part, false, KitString(), nullptr);
    if (!SetSubShader(context, shader, param.c4dId, created)) {
      ConsoleDiscard("Error: Cannot set shader: %s_%s %s\n", U(root.name).c_str(), U(paramName).c_str(),
                   U(part).c_str());
      all = false;
    }
  }
  return all;
}

// The parameter rules for a parameter with an id. splitEmpty: an empty shader list is
// still split (its one empty part is reported as not found).
bool ApplyParamWithId(ShaderBuildContext& context, const ShaderNode& root, BaseList2D* shader, const XmlParam& param,
                      const KitString& paramName, bool splitEmpty) {
  // The order of the tests decides what a text means. Nil is skipped and other non-text values are
  // set directly; enumerations and file names are then taken before the typeCode threshold, so
  // neither is split at commas. Of what remains, "A,B" under code 1054 is two references, while
  // under code 12 it is an unknown string.
  if (IsNil(param.value)) return true;
  if (!IsText(param.value)) {
    SetNodeValue(shader, param.c4dId, param.value);
    return true;
  }
  const KitString text = KitXmlTraits::GetString(param.value);
  if (IsEnumTypeCode(param.typeCode)) {
    const int32_t number = EnumNumber(context, param);
    // 0 is a valid enumeration number; a negative one means the text named none.
    if (number < 0) {
      ConsoleDiscard("Error: Not found enum value: %s_%s\n", U(root.name).c_str(), U(paramName).c_str());
      return false;
    }
    SetNodeValue(shader, param.c4dId, KitXmlTraits::MakeInt(number));
    return true;
  }
  if (IsFileParam<KitXmlTraits>(param.typeCode, paramName)) {
    SetNodeValue(shader, param.c4dId, param.value);
    return true;
  }
  if (param.typeCode <= 1000) {
    ConsoleDiscard("Error: Unknown string parameter: %s_%s %s\n", U(root.name).c_str(), U(paramName).c_str(),
                 U(text).c_str());
    return false;
  }
  if (KitText::IsEmpty(text) && !splitEmpty) return true;
  // The result is dropped because a failed part has already been reported; the parameter counts as
  // handled.
  SetShaderList(context, root, shader, param, paramName, text);
  return true;
}

}  // namespace

// An empty text is passed over quietly here, whereas SetSimpleShaderParams asks for it to be split
// and reported.
bool SetShaderParam(ShaderBuildContext& context, const ShaderNode& root, BaseList2D* shader, const XmlParam& param,
                    const KitString& paramName) {
  if (param.c4dId == 0) {
    ReportParamWithoutId(context, root, paramName);
    return false;
  }
  return ApplyParamWithId(context, root, shader, param, paramName, false);
}

// Calls itself for merged structures: `root` changes to the structure, `shader` stays the same, so
// nested structures all write to one shader and messages name the structure at fault. A failed
// parameter is reported and the loop goes on.
bool SetSimpleShaderParams(ShaderBuildContext& context, const ShaderNode& root, BaseList2D* shader) {
  for (const auto& entry : root.params) {
    const XmlParam& p = entry.value;
    // The id is tested first, so a parameter with an id is applied by the normal rules even if its
    // code is a merging one.
    if (p.c4dId != 0) {
      ApplyParamWithId(context, root, shader, p, entry.key, true);
      continue;
    }
    if (!IsMergedStructureCode(p.typeCode)) {
      ReportParamWithoutId(context, root, entry.key);
      continue;
    }
    if (IsNil(p.value)) continue;
    const ShaderNode* merged = IsText(p.value) ? context.FindNode(KitXmlTraits::GetString(p.value)) : nullptr;
    if (!merged) {
      ConsoleDiscard("Error: Cannot set SubShader: %s_%s\n", U(root.name).c_str(), U(entry.key).c_str());
      continue;
    }
    // Each merging is paid for: a structure that several others merge is merged once
    // per path to it.
    const KitString reference = KitXmlTraits::GetString(p.value);
    // The name stays open during the recursion and is released before the next parameter. A
    // structure that merges itself is therefore stopped, while two parameters naming the same
    // structure both merge it and pay two visits.
    const ShaderReferenceScope scope(context, reference);
    if (scope.Entered() && context.Spend(reference)) SetSimpleShaderParams(context, *merged, shader);
  }
  return true;
}

BaseShader* CreateSimpleShader(ShaderBuildContext& context, const ShaderNode& root, const KitString& /*name*/,
                               bool skipParentParams) {
  if (root.c4dShaderId == 0) {
    ConsoleDiscard("Error: Shader alloc is null: %s\n", U(root.name).c_str());
    return nullptr;
  }
  BaseShader* shader = ShaderAlloc(root.c4dShaderId);
  if (!shader) {
    ConsoleDiscard("Error: Cannot allocate shader: %s\n", U(root.name).c_str());
    return nullptr;
  }
  // Inherited values go in first, so a parameter of the node's own with the same id is set after
  // them. Failures in either step leave the shader in place; the caller receives it and owns it.
  if (!skipParentParams) SetParentParams(context, root, shader);
  SetSimpleShaderParams(context, root, shader);
  return shader;
}

// Inherited parameters are sorted by the type that defines them. One from an owner other than
// kSimpleShaderType, and not of the image-alpha code, is passed over without a message.
bool SetParentParams(ShaderBuildContext& context, const ShaderNode& root, BaseShader* shader) {
  for (const auto& entry : root.parentParams) {
    const XmlParam& q = entry.value;
    const std::string type = U(root.name);
    const std::string name = U(entry.key);
    if (q.ownerTypeId == 0) {
      ConsoleDiscard("Error: This is not Parent Parameter: %s_%s\n", type.c_str(), name.c_str());
    } else if (q.c4dId == 0) {
      ConsoleDiscard("Error: Parent Parameter without ID: %s_%s\n", type.c_str(), name.c_str());
    } else if (q.ownerTypeId == kSimpleShaderType) {
      // Only a float is accepted: an integer 1 or a nil value is reported, not converted.
      if (KitXmlTraits::TypeOf(q.value) == kXmlValueFloat) {
        SetNodeValue(shader, q.c4dId, q.value);
      } else {
        ConsoleDiscard("Error: Wrong Parent Parameter type: %s_%s\n", type.c_str(), name.c_str());
      }
    } else if (q.typeCode == kImgAlphaType) {
      // This sets nothing on the shader. The check runs for its messages, and its result is not
      // used.
      CheckImgAlpha(context, q);
    }
  }
  return true;
}

// --- image alpha -------------------------------------------------------------------------------

ImgAlphaRecord ReadImgAlpha(ShaderBuildContext& /*context*/, const ShaderNode& root, int32_t& found) {
  found = 0;
  ImgAlphaRecord record;
  const std::string type = U(root.name);
  if (root.typeId != kImgAlphaType) {
    ConsoleDiscard("Error: ShaderRoot is not ImgAlpha: %s\n", type.c_str());
    return record;
  }
  // Each row ties a parameter name to the record field it fills. A new switch needs a row here and
  // a change to the expected count of 4 below.
  const struct {
    const char* key;
    const char* label;
    int32_t* target;
  } fields[] = {{"INVIMAGE", "InvImage", &record.invImage},
                {"USEALPHA", "UseAlpha", &record.useAlpha},
                {"INVALPHA", "InvAlpha", &record.invAlpha},
                {"ALPFRMRGB", "AlpFrmRGB", &record.alpFrmRGB}};
  for (const auto& entry : root.params) {
    for (const auto& f : fields) {
      if (!KitText::Is(entry.key, f.key)) continue;
      if (KitXmlTraits::TypeOf(entry.value.value) == kXmlValueInt32) {
        *f.target = KitXmlTraits::GetInt(entry.value.value);
        ++found;
      } else {
        ConsoleDiscard("Error: Wrong ImgAlpha '%s' data: %s_%s\n", f.label, type.c_str(), U(entry.key).c_str());
      }
    }
  }
  // With three integer switches and one float, `found` is 3: the float has its own message, this
  // one follows, and the record is still returned with 0 in that field.
  if (found != 4) ConsoleDiscard("Error: Cannot found all ImgAlpha parameter: %s\n", type.c_str());
  return record;
}

// Null has two meanings: the parameter names no image-alpha node (silent), or the name is not in
// the tree (reported).
const ShaderNode* FindImgAlphaNode(ShaderBuildContext& context, const XmlParam& param) {
  if (!IsText(param.value) || param.typeCode != kImgAlphaType) return nullptr;
  const KitString name = KitXmlTraits::GetString(param.value);
  if (KitText::IsEmpty(name)) return nullptr;
  const ShaderNode* root = context.FindNode(name);
  if (!root) ConsoleDiscard("Error: Not found ImgAlpha shader in tree: %s\n", U(name).c_str());
  return root;
}

bool CheckImgAlpha(ShaderBuildContext& context, const XmlParam& param) {
  // `named` separates the two null results of FindImgAlphaNode, so that a parameter without a
  // reference passes and a missing node fails.
  const bool named = IsText(param.value) && param.typeCode == kImgAlphaType &&
                     !KitText::IsEmpty(KitXmlTraits::GetString(param.value));
  const ShaderNode* root = FindImgAlphaNode(context, param);
  if (named && !root) return false;
  if (root) {
    // Count and record are discarded; the call is made for its messages. A node of the wrong type
    // or with missing switches therefore still gives true.
    int32_t found = 0;
    ReadImgAlpha(context, *root, found);
  }
  return true;
}
