// Parameter values (Variant) and parameter ids (ParamId).
//
// A Variant is a tagged value: nil, Bool, Int32, Float, Vector, String, file name,
// a link to a node, or custom data (a gradient, a spline curve, a layer list, a unit
// scale). VariantGetType answers the type code below, and for custom data the custom
// data type id (1000481, 1009060, 1011131, 200000275).
//
// Variants are values. Custom data is copied when it is stored
// (VariantSetCustomData) and is read-only inside the Variant afterwards, so copies
// of a Variant share one payload without allocating and the caller keeps, and
// frees, the data it handed in. The payload lives in the kit's memory: storing can
// fail, and then the Variant is left as it was.
//
// Getters convert nothing: asking a Variant for another type than the one it holds
// gives 0, 0.0, (0, 0, 0), an empty text or null.
#pragma once

#include <cstdint>

#include "kit/KitBase.h"
#include "kit/KitString.h"

// Value type codes.
constexpr int32_t VARIANT_NIL = 0;
constexpr int32_t VARIANT_INT32 = 15;
constexpr int32_t VARIANT_FLOAT = 19;
constexpr int32_t VARIANT_VECTOR = 23;
constexpr int32_t VARIANT_STRING = 130;
constexpr int32_t VARIANT_FILENAME = 131;
constexpr int32_t VARIANT_LINK = 133;      // a weak link to a node (ContainerSetLink)
constexpr int32_t VARIANT_BOOL = 400;

// Custom data type ids.
constexpr int32_t CUSTOMDATA_GRADIENT = 1000481;
constexpr int32_t CUSTOMDATA_SPLINE = 1009060;
constexpr int32_t CUSTOMDATA_BLEND = 1011131;   // a layer shader's layer list
constexpr int32_t CUSTOMDATA_UNITSCALE = 200000275;

class KitCustomData;      // base of the payloads below (kit internal)
class GradientData;       // KitCustomData.h
class SplineCurveData;    // KitCustomData.h
class BlendData;          // KitCustomData.h
class UnitScale;          // KitCustomData.h
class BaseList2D;         // KitNodes.h

class Variant {
 public:
  Variant() = default;
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

 private:
  friend struct VariantAccess;   // the kit's own code
  void Reset();

  int32_t type_ = VARIANT_NIL;
  int32_t int_ = 0;
  double float_ = 0.0;
  KitVector vector_;
  KitString string_;
  FilePath path_;
  uint64_t link_ = 0;                   // the linked node's serial; 0 for none
  KitCustomData* custom_ = nullptr;     // shared, reference-counted, read-only
};

// Makes v nil (releasing what it held).
void VariantInit(Variant& v);
Variant VariantFromInt32(int32_t x);
Variant VariantFromFloat(double x);
Variant VariantFromVector(const KitVector& x);
Variant VariantFromString(const KitString& x);
Variant VariantFromFilename(const FilePath& x);
Variant VariantFromBool(bool x);
// A link to node (null: a link to nothing). The link is weak: it does not keep the
// node, and resolves to nothing once the node is freed.
Variant VariantFromLink(const BaseList2D* node);

int32_t VariantGetType(const Variant& v);
int32_t VariantGetInt32(const Variant& v);
double VariantGetFloat(const Variant& v);
KitVector VariantGetVector(const Variant& v);
KitString VariantGetString(const Variant& v);
FilePath VariantGetFilename(const Variant& v);
bool VariantGetBool(const Variant& v);
// True when both hold the same type and equal values (custom data compared deeply,
// links by the node they point at).
bool VariantEquals(const Variant& a, const Variant& b);

// Stores a copy of `data` as custom data of type typeId. False, v unchanged, when
// data is null, typeId is not the type of the data, or the copy cannot be allocated.
bool VariantSetCustomData(Variant& v, int32_t typeId, const GradientData* data);
bool VariantSetCustomData(Variant& v, int32_t typeId, const SplineCurveData* data);
bool VariantSetCustomData(Variant& v, int32_t typeId, const BlendData* data);
bool VariantSetCustomData(Variant& v, int32_t typeId, const UnitScale* data);
// The payload held, when v holds custom data of that type; null otherwise. Valid
// while v (or a copy of it) holds it.
const GradientData* VariantGetGradient(const Variant& v);
const SplineCurveData* VariantGetSpline(const Variant& v);
const BlendData* VariantGetBlendData(const Variant& v);
const UnitScale* VariantGetUnitScale(const Variant& v);

// dst becomes a copy of src; always succeeds (custom data is shared, not copied).
void VariantCopy(Variant& dst, const Variant& src);
// Releases what v holds; v becomes nil.
void VariantFree(Variant& v);

// A parameter id: up to three levels. The kit's nodes hold one-level parameters.
struct ParamId {
  int32_t levels[3] = {0, 0, 0};
  int32_t depth = 0;
};

// The one-level id {id}.
ParamId ParamIdFromInt(int32_t id);
