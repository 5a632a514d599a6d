/*
 * Fills a document with two materials, nested shaders, custom data and a layer, so that tests can
 * save it and compare the result. BuildSample puts the standard material into the document first,
 * then passes it to the helpers, which hang their shaders and data on it. A helper frees its
 * temporary gradients, splines and lists itself, while an inserted node belongs to its new parent.
 * The order of the calls decides the order of entries, shaders and node numbers that the save
 * tests compare.
 */
#include "KitSample.h"

namespace kittest {

namespace {

KitString T(const char* text) { return KitStringFromCString(text, KIT_ENC_UTF8); }

BaseShader* NamedShader(int32_t type, const char* name) {
  BaseShader* s = ShaderAlloc(type);
  if (s) NodeSetName(s, T(name));
  return s;
}

bool UnitScaleTo(BaseDocument* doc) {
  UnitScale* u = UnitScaleAlloc();
  Variant v;
  // The chain stops at the first failure, yet u is freed either way; a later save still holds 2.54
  // and 10, so the document does not depend on u.
  const bool ok = UnitScaleSet(u, 2.54, 10) && VariantSetCustomData(v, CUSTOMDATA_UNITSCALE, u) &&
                  NodeSetParamById(doc, kUnitScaleParam, v);
  UnitScaleFree(u);
  return ok;
}

bool Reflectance(BaseMaterial* m) {
  // Clears layers the material may already have, so "Layer 1" lands at index 0 and the
  // transparency layer at 1.
  if (MaterialReflectionLayerCount(m) > 0) MaterialRemoveReflectionLayers(m);
  ReflectionLayer* layer = MaterialAddReflectionLayer(m);
  ReflectionLayer* transparency = MaterialAddReflectionLayer(m);
  if (!layer || !transparency) return false;
  ReflectionLayerSetName(layer, T("Layer 1"));
  ReflectionLayerSetName(transparency, T(" * Transparency *"));
  // Adds the bit to the flags already set instead of replacing them.
  ReflectionLayerSetFlags(transparency, ReflectionLayerGetFlags(transparency) | REFLECTION_FLAG_TRANSPARENCY);
  return ContainerSetBool(NodeGetDataContainer(m), 33008, true) &&
         NodeSetParamById(m, ReflectionLayerDataId(layer) + 65, VariantFromVector(KitVector{0.1, 0.2, 0.3}));
}

bool GradientAndSpline(BaseMaterial* m) {
  GradientData* g = GradientAlloc();
  GradientKnot k;
  k.position = 0.25;
  bool ok = GradientInsertKnot(g, k) == 0 && GradientSetData(g, 1000, VariantFromInt32(3));
  GradientData* alpha = GradientGetAlpha(g);
  ok = ok && alpha && GradientInsertKnot(alpha, GradientKnot{}) == 0;
  Variant gv;
  ok = ok && VariantSetCustomData(gv, CUSTOMDATA_GRADIENT, g) && NodeSetParamById(m, kGradientParam, gv);
  GradientFree(g);

  SplineCurveData* s = SplineAlloc();
  ok = ok && SplineMakeLinear(s, 3);
  if (SplineKnot* knot = SplineGetKnot(s, 1)) knot->tangentRight = KitVector{0.1, 0.0, 0.0};
  Variant sv;
  ok = ok && VariantSetCustomData(sv, CUSTOMDATA_SPLINE, s) && NodeSetParamById(m, kSplineParam, sv);
  SplineFree(s);
  return ok;
}

// A layer shader whose list holds a shader layer, a colorize layer and a folder.
bool LayerShader(BaseMaterial* m) {
  BaseShader* layer = NamedShader(SHADER_LAYER, "layers");
  if (!layer) return false;
  ContainerSetLink(NodeGetDataContainer(m), kLayerShaderLink, layer);
  NodeInsertShader(m, layer);
  BlendData* list = BlendDataAlloc();
  BlendData* children = BlendDataAlloc();
  bool ok = list && children;
  BaseShader* colour = NamedShader(5832, "colour");
  // The insert stands before ok, so colour gets its owner even when a list allocation failed.
  ok = colour && ShaderInsertUnder(colour, layer) && ok;   // once under the layer shader, it owns it
  BlendLayer* shaderLayer = BlendLayerAppend(list, BLENDLAYER_SHADER, 2, true);
  ok = ok && shaderLayer && LinkSetTarget(BlendLayerGetLink(shaderLayer), colour) &&
       BlendLayerSetParam(shaderLayer, 2000, VariantFromInt32(20));
  BlendLayer* colorize = BlendLayerAppend(list, BLENDLAYER_COLORIZE, 3, true);
  GradientData* g = GradientAlloc();
  Variant gv;
  ok = ok && colorize && GradientInsertKnot(g, GradientKnot{}) == 0 && VariantSetCustomData(gv, CUSTOMDATA_GRADIENT, g) &&
       BlendLayerSetGradient(colorize, gv);
  GradientFree(g);
  BlendLayer* folder = BlendLayerAppend(list, BLENDLAYER_FOLDER, 4, true);
  // The handover comes last: if an earlier step fails, children still belongs to this function and
  // is freed below.
  ok = ok && BlendLayerAppend(children, BLENDLAYER_HSL, 2, true) && folder && BlendFolderSetChildren(folder, children);
  Variant lv;
  ok = ok && VariantSetCustomData(lv, CUSTOMDATA_BLEND, list) && NodeSetParamById(layer, kLayerListParam, lv);
  BlendDataFree(children);   // null once the folder took it
  BlendDataFree(list);
  // Frees colour only if the insert never gave it an owner; otherwise the layer shader would keep
  // a dangling child.
  if (colour && !ShaderGetOwner(colour)) ShaderFree(colour);
  return ok;
}

// A variation shader with two layers, one with a shader.
bool Variation(BaseMaterial* m) {
  BaseShader* variation = NamedShader(SHADER_VARIATION, "variation");
  if (!variation) return false;
  NodeInsertShader(m, variation);
  // The data comes from the program's HostAllocShaderData hook; the cast gives null if it is
  // missing or of another type. The material already owns the shader by then, so returning leaks
  // nothing.
  auto* data = dynamic_cast<VariationShaderData*>(NodeGetNodeData(variation));
  if (!data) return false;
  BaseShader* noise = NamedShader(1011116, "noise");
  bool ok = noise && VariationAddLayer(data, VariationLayer{noise, true, 0.5});
  if (noise && !ShaderGetOwner(noise)) ShaderFree(noise);
  // After the removal the save test expects two layers: noise at 0 with probability 0.5, then the
  // inactive one without a shader.
  ok = ok && VariationAddLayer(data, VariationLayer{nullptr, false, 1.0}) && VariationRemoveLayer(data, 0);
  return ok;
}

}  // namespace

bool BuildSample(BaseDocument* doc) {
  if (!doc) return false;
  bool ok = UnitScaleTo(doc);
  BaseMaterial* m = MaterialAlloc(MATERIAL_STANDARD);
  if (!m) return false;
  DocumentInsertMaterial(doc, m);
  NodeSetName(m, T("0"));
  // With ok on the right, a step still runs after an earlier one failed, and the failure is kept.
  ok = NodeSetParamById(m, kFloatParam, VariantFromFloat(0.1)) && ok;
  ok = NodeSetParamById(m, 2001, VariantFromString(T("Gr\u00FCn"))) && ok;
  ok = NodeSetParamById(m, 2002, VariantFromFilename(FilePath("/tex/wood.jpg"))) && ok;
  ok = Reflectance(m) && ok;
  ok = GradientAndSpline(m) && ok;
  // A later shader goes in front, so Variation after LayerShader saves as variation, layers.
  // Swapping them would renumber the nodes, and the link to colour would no longer be 4.
  ok = LayerShader(m) && ok;
  ok = Variation(m) && ok;

  BaseMaterial* grass = MaterialAlloc(MATERIAL_GRASS);
  if (!grass) return false;
  DocumentInsertMaterial(doc, grass, m);
  NodeSetName(grass, T("0_grass"));
  LayerObject* layer = LayerAlloc();
  if (!layer) return false;
  NodeSetName(layer, T("Walls"));
  // Inserting before testing ok hands the layer to the document even after an earlier failure.
  return DocumentInsertLayer(doc, layer) && ok;
}

}  // namespace kittest
