// Custom data: gradients (1000481), spline curves (1009060), layer-shader layer
// lists (1011131) and unit scales (200000275).
//
// Each is allocated with its own Alloc (null when memory is out) and released with
// its own Free, which takes the pointer by reference, frees a non-null one and sets
// it to null. The caller owns what it allocated until it frees it; storing it in a
// Variant (VariantSetCustomData) stores a copy and leaves the caller's data as it was.
// Every operation accepts null and then does nothing (false, 0 or null).
#pragma once

#include <cstdint>

#include "kit/KitBase.h"
#include "kit/KitString.h"
#include "kit/KitVariant.h"

// --- gradients ------------------------------------------------------------------------------
struct GradientKnot {
  KitVector colour{1.0, 1.0, 1.0};
  double brightness = 1.0;
  double position = 0.0;
  double bias = 0.5;
  int32_t index = 0;
  int32_t interpolation = 2;
  friend bool operator==(const GradientKnot&, const GradientKnot&) = default;
};

GradientData* GradientAlloc();
void GradientFree(GradientData*& g);
// Appends a copy of the knot: knots keep the order they were inserted in and are
// never sorted. Returns the knot's place in the list, or -1 (no gradient, no memory).
int32_t GradientInsertKnot(GradientData* g, const GradientKnot& knot);
int32_t GradientKnotCount(const GradientData* g);
// Knot i, or null outside 0 .. count - 1.
const GradientKnot* GradientGetKnot(const GradientData* g, int32_t i);
// A gradient setting (1000: the interpolation, ...), stored or replaced by id.
bool GradientSetData(GradientData* g, int32_t id, const Variant& value);
// The setting stored under id, or null.
const Variant* GradientGetData(const GradientData* g, int32_t id);
// The gradient's alpha gradient, made empty on first use. An alpha gradient has no
// alpha of its own: asking one for its alpha gives null, as does a failed allocation.
GradientData* GradientGetAlpha(GradientData* g);
// The alpha gradient when one was made, else null; never makes one.
const GradientData* GradientFindAlpha(const GradientData* g);

// --- spline curves --------------------------------------------------------------------------
struct SplineKnot {
  KitVector position;
  int32_t flags = 0;
  KitVector tangentLeft;
  KitVector tangentRight;
  int32_t interpolation = 0;
  friend bool operator==(const SplineKnot&, const SplineKnot&) = default;
};

// A new curve without knots over the range 0 .. 1.
SplineCurveData* SplineAlloc();
void SplineFree(SplineCurveData*& s);
// Replaces the knots by n knots laid evenly along the diagonal of the range: knot i
// at x = y = i / (n - 1), z = 0 (n = 1: one knot at (0, 0, 0)), zero tangents, flags 0,
// interpolation 0. False, knots unchanged, for n < 1 or when memory is out.
bool SplineMakeLinear(SplineCurveData* s, int32_t n);
int32_t SplineKnotCount(const SplineCurveData* s);
// Knot i for writing, or null outside 0 .. count - 1. Valid until the knots change.
SplineKnot* SplineGetKnot(SplineCurveData* s, int32_t i);
const SplineKnot* SplineGetKnot(const SplineCurveData* s, int32_t i);

// --- unit scale ------------------------------------------------------------------------------
// Units: 1 km, 2 m, 3 cm, 4 mm, 5 µm, 6 nm, 7 mile, 8 yard, 9 foot, 10 inch.
constexpr int32_t UNITSCALE_DEFAULT_UNIT = 3;

// A new unit scale {scale 1.0, unit 3}.
UnitScale* UnitScaleAlloc();
void UnitScaleFree(UnitScale*& u);
bool UnitScaleSet(UnitScale* u, double scale, int32_t unit);
// False (outputs untouched) without a unit scale or outputs.
bool UnitScaleGet(const UnitScale* u, double* scale, int32_t* unit);

// --- layer-shader layer lists ------------------------------------------------------------------
// A layer list holds layers in order. A layer has a type (1 folder, 2 shader, 3 to 10
// the effects below), an id given by the caller, an enabled flag and a container of its
// own parameters; a shader layer also has a link to its shader, a colorize layer a
// gradient, and a folder a layer list of its children.
constexpr int32_t BLENDLAYER_FOLDER = 1;
constexpr int32_t BLENDLAYER_SHADER = 2;
constexpr int32_t BLENDLAYER_BC = 3;          // brightness, contrast, gamma
constexpr int32_t BLENDLAYER_HSL = 4;
constexpr int32_t BLENDLAYER_POSTERIZE = 5;
constexpr int32_t BLENDLAYER_COLORIZE = 6;
constexpr int32_t BLENDLAYER_CLAMP = 7;
constexpr int32_t BLENDLAYER_CLIP = 8;
constexpr int32_t BLENDLAYER_DISTORTER = 9;
constexpr int32_t BLENDLAYER_TRANSFORM = 10;

class BlendLayer;
class BaseLink;

// A new, empty layer list.
BlendData* BlendDataAlloc();
void BlendDataFree(BlendData*& list);
// Empties the list (frees its layers).
void BlendDataInit(BlendData* list);
int32_t BlendDataLayerCount(const BlendData* list);
// Layer i, or null outside 0 .. count - 1.
BlendLayer* BlendDataGetLayer(BlendData* list, int32_t i);
const BlendLayer* BlendDataGetLayer(const BlendData* list, int32_t i);

// Appends a new layer at the end of the list. Null for a type outside 1 .. 10 or when
// memory is out (the list is then unchanged). The list owns the layer.
BlendLayer* BlendLayerAppend(BlendData* list, int32_t type, int32_t id, bool enabled);
int32_t BlendLayerGetType(const BlendLayer* layer);
int32_t BlendLayerGetId(const BlendLayer* layer);
bool BlendLayerGetEnabled(const BlendLayer* layer);
// Stores or replaces the layer's own parameter id (nil values are stored too).
bool BlendLayerSetParam(BlendLayer* layer, int32_t id, const Variant& value);
// The layer's parameter id, or null.
const Variant* BlendLayerGetParam(const BlendLayer* layer, int32_t id);
int32_t BlendLayerParamCount(const BlendLayer* layer);

// A shader layer's link to its shader; null for every other layer type.
BaseLink* BlendLayerGetLink(BlendLayer* layer);
const BaseLink* BlendLayerGetLink(const BlendLayer* layer);
// Points the link at node (null: at nothing). The link is weak, like a container link.
bool LinkSetTarget(BaseLink* link, const BaseList2D* node);
// The serial of the node linked to (0: none); resolve it with DocumentFindNode.
uint64_t LinkGetTargetSerial(const BaseLink* link);

// A colorize layer's gradient: value must hold gradient custom data (a copy is
// kept). False for other layer types or values.
bool BlendLayerSetGradient(BlendLayer* layer, const Variant& value);
// The colorize layer's gradient value (nil until set), or null for other layers.
const Variant* BlendLayerGetGradient(const BlendLayer* layer);

// A folder layer takes `children` as its own list: on success the folder owns it,
// any list it had before is freed, and children is set to null. False (children
// untouched, still the caller's) when layer is no folder or children is null.
bool BlendFolderSetChildren(BlendLayer* folder, BlendData*& children);
// The folder's children, or null (no folder, or none set).
const BlendData* BlendFolderGetChildren(const BlendLayer* folder);
