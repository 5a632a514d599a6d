// The shader-tree builder: turns the shader references of a material's default tree
// into what the kit holds (shaders linked from their owner's container and kept in
// its shader list, gradients and splines stored as parameter values, reflectance
// layers of the material itself) and sets every node parameter on them.
//
// A material record is untrusted, and its tree may name itself: a shader whose list
// names itself or a partner, a structure merged into itself, references nested
// without end, or a diamond of shared references that doubles at every level. Every
// reference being built is kept on a ShaderReferenceStack; a reference already on it
// or one nested too deep ends that branch with a message. Every node visited
// is paid for from the record's WorkBudget, and a visit the budget refuses ends its
// branch with nothing created, so the work of a material grows at most linearly with
// its record, whatever shape its tree has.
#pragma once

#include <cstdint>

#include "VEXAL_melange_KitTraits.h"
#include "VEXAL_melange_WorkBudget.h"

// The most parameters a node of the tree may hold; the types of the definition tables
// define up to 49 (the brick shader).
constexpr int32_t kMostShaderParams = 64;

enum class CreatedShaderKind : int32_t { None, Shader, Gradient, Spline, ReflectionLayer, ReflectionRoot };

// The result of CreateShader. It owns what it holds until linking hands it over: a
// shader becomes its owner's, a gradient or spline is copied into the parameter. What
// is still held when the result goes away (a failed link, a refused layer) is freed.
struct CreatedShader {
  CreatedShader() = default;
  ~CreatedShader() { Reset(); }
  CreatedShader(const CreatedShader&) = delete;
  CreatedShader& operator=(const CreatedShader&) = delete;

  // Frees whatever is still held and returns to kind None.
  void Reset();
  // The shader handed to its owner; the result no longer frees it.
  BaseShader* TakeShader();

  KitString name;
  CreatedShaderKind kind = CreatedShaderKind::None;
  ReflectionLayer* layer = nullptr;          // belongs to the material
  BaseShader* shader = nullptr;
  GradientData* gradient = nullptr;
  SplineCurveData* spline = nullptr;
};

// Image-alpha switches of an "ImgAlpha" node.
struct ImgAlphaRecord {
  int32_t invImage = 0;
  int32_t useAlpha = 0;
  int32_t invAlpha = 0;
  int32_t alpFrmRGB = 0;
};

// Per material: the tree being applied, its version, the reflectance-layer counter,
// and the guards of the walk. The budget is the record's (borrowed).
class ShaderBuildContext {
 public:
  ShaderBuildContext(const SharedValueContext& values, DefaultTree& tree, const XmlVersion& version,
                     WorkBudget& budget);

  const SharedValueContext& Values() const { return values_; }
  const XmlMap& Database() const { return *values_.map; }
  const XmlVersion& Version() const { return version_; }
  const ShaderDataContext& Data() const { return data_; }
  // The tree's node of that exact reference, or null.
  const ShaderNode* FindNode(const KitString& reference) const;
  int32_t& ReflectionLayerCounter() { return reflectionLayerCounter_; }

  // The references the walk is inside of (see the file comment).
  ShaderReferenceStack& References() { return open_; }
  // Pays for one visit of the node `reference` names; false once the budget is spent
  // (the first refusal of a material says so).
  bool Spend(const KitString& reference);
  // Pays for work already done (the knots of a gradient or spline just built).
  void Charge(int64_t units) { budget_.Charge(units); }
  // Whether a visit of this material was refused: the material is cut short.
  bool Cut() const { return cut_; }

 private:
  const SharedValueContext& values_;
  DefaultTree& tree_;
  const XmlVersion& version_;
  ShaderDataContext data_;
  int32_t reflectionLayerCounter_ = 0;
  ShaderReferenceStack open_;
  WorkBudget& budget_;
  bool cut_ = false;
};

// A reference on the context's guard stack for the length of a scope; a refusal is
// reported on the library's console.
class ShaderReferenceScope : public ShaderReferenceScopeT<KitXmlTraits> {
 public:
  ShaderReferenceScope(ShaderBuildContext& context, const KitString& reference)
      : ShaderReferenceScopeT(context.References(), reference, KitXmlTraits::Print) {}
};

// Builds what the node named `name` stands for; out is kind None on every failure.
// skipParentParams: the shader goes into a layer list, whose layer takes the
// inherited parameters. paramName: the channel parameter's name (reflectance layers
// of versions below 1_6). material: given for reflectance structures only.
void CreateShader(ShaderBuildContext& context, CreatedShader& out, const KitString& name, bool skipParentParams,
                  const KitString& paramName, BaseMaterial* material);
// Links a result into the parameter id of a material (a shader goes first in the
// material's shader list) or of a shader (last among its child shaders).
bool SetMaterialShader(ShaderBuildContext& context, BaseList2D* owner, int32_t id, CreatedShader& created);
bool SetSubShader(ShaderBuildContext& context, BaseList2D* owner, int32_t id, CreatedShader& created);

// One node parameter on a shader by the parameter rules; false for a parameter
// without id and for an enumeration or text that cannot be set.
bool SetShaderParam(ShaderBuildContext& context, const ShaderNode& root, BaseList2D* shader, const XmlParam& param,
                    const KitString& paramName);
// Every own parameter of the node, structures of codes 1054 and 1062 to 1066 merged
// onto the same shader; true.
bool SetSimpleShaderParams(ShaderBuildContext& context, const ShaderNode& root, BaseList2D* shader);
BaseShader* CreateSimpleShader(ShaderBuildContext& context, const ShaderNode& root, const KitString& name,
                               bool skipParentParams);
// The blur values inherited from "SimpleShader" onto a shader that stands by itself.
bool SetParentParams(ShaderBuildContext& context, const ShaderNode& root, BaseShader* shader);
void ReportParamWithoutId(ShaderBuildContext& context, const ShaderNode& root, const KitString& paramName);

ImgAlphaRecord ReadImgAlpha(ShaderBuildContext& context, const ShaderNode& root, int32_t& found);
const ShaderNode* FindImgAlphaNode(ShaderBuildContext& context, const XmlParam& param);
bool CheckImgAlpha(ShaderBuildContext& context, const XmlParam& param);

// --- helpers shared by the builders ---------------------------------------------------------
// The number an enumeration text names, -1 when none (empty, unknown or negative).
int32_t EnumNumber(const ShaderBuildContext& context, const XmlParam& param);
// Sets a value under a one-level id; nothing for a null target or a nil value.
bool SetNodeValue(BaseList2D* target, int32_t id, const Variant& value);
