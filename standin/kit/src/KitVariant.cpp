// Parameter values.
#include "KitInternal.h"

namespace {

// Gives up one reference and deletes the payload with the last. The pointer is cleared, so a
// second call on it does nothing.
void Release(KitCustomData*& data) {
  if (data && --data->refs == 0) delete data;
  data = nullptr;
}

// Refuses null data and data whose own type differs from `typeId`. On every refusal `v` keeps its
// old value.
bool StoreCopy(Variant& v, int32_t typeId, const KitCustomData* data) {
  if (!data || data->Type() != typeId || KitFails(KitFailPoint::VariantCustomData)) return false;
  // Cloned before `v` is touched, so `data` may even be the payload `v` holds now; the caller
  // keeps its own object.
  KitCustomData* copy = data->Clone();
  if (!copy) return false;
  VariantAccess::AdoptCustom(v, copy);
  return true;
}

// Gives null unless the type matches, which is what makes the cast valid. The pointer is borrowed:
// no reference is taken, so it must not be kept beyond the value that holds it.
template <typename T>
const T* Payload(const Variant& v, int32_t typeId) {
  const KitCustomData* data = VariantAccess::Custom(v);
  return data && data->Type() == typeId ? static_cast<const T*>(data) : nullptr;
}

}  // namespace

// Copies share one custom payload and count it instead of cloning it, so a change made to the
// payload in place would show in every copy.
Variant::Variant(const Variant& other)
    : type_(other.type_),
      int_(other.int_),
      float_(other.float_),
      vector_(other.vector_),
      string_(other.string_),
      path_(other.path_),
      link_(other.link_),
      custom_(other.custom_) {
  if (custom_) ++custom_->refs;
}

// Takes over the other's reference, so the count stays as it is. The source's pointer becomes null
// and its destructor has nothing to release.
Variant::Variant(Variant&& other) noexcept
    : type_(other.type_),
      int_(other.int_),
      float_(other.float_),
      vector_(other.vector_),
      string_(std::move(other.string_)),
      path_(std::move(other.path_)),
      link_(other.link_),
      custom_(std::exchange(other.custom_, nullptr)) {
  // Without this the source would claim a custom type while holding no payload.
  other.type_ = VARIANT_NIL;
}

// Copies into a temporary first and then moves it in, so if copying a text throws, this value is
// still intact.
Variant& Variant::operator=(const Variant& other) {
  if (this != &other) *this = Variant(other);
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  // Moving a value onto itself would otherwise release its own payload first.
  if (this != &other) {
    Release(custom_);
    type_ = std::exchange(other.type_, VARIANT_NIL);
    int_ = other.int_;
    float_ = other.float_;
    vector_ = other.vector_;
    string_ = std::move(other.string_);
    path_ = std::move(other.path_);
    link_ = other.link_;
    custom_ = std::exchange(other.custom_, nullptr);
  }
  return *this;
}

Variant::~Variant() { Release(custom_); }

void Variant::Reset() { *this = Variant(); }

// Takes over the caller's reference without raising the count, so `data` must arrive with one
// already counted for `v`. Reset comes first because it clears the type and drops the old payload.
void VariantAccess::AdoptCustom(Variant& v, KitCustomData* data) {
  v.Reset();
  v.type_ = data->Type();
  v.custom_ = data;
}

void VariantInit(Variant& v) { v = Variant(); }

Variant VariantFromInt32(int32_t x) {
  Variant v = VariantAccess::Of(VARIANT_INT32);
  VariantAccess::IntRef(v) = x;
  return v;
}

Variant VariantFromFloat(double x) {
  Variant v = VariantAccess::Of(VARIANT_FLOAT);
  VariantAccess::FloatRef(v) = x;
  return v;
}

Variant VariantFromVector(const KitVector& x) {
  Variant v = VariantAccess::Of(VARIANT_VECTOR);
  VariantAccess::VectorRef(v) = x;
  return v;
}

Variant VariantFromString(const KitString& x) {
  Variant v = VariantAccess::Of(VARIANT_STRING);
  VariantAccess::StringRef(v) = x;
  return v;
}

Variant VariantFromFilename(const FilePath& x) {
  Variant v = VariantAccess::Of(VARIANT_FILENAME);
  VariantAccess::PathRef(v) = x;
  return v;
}

// Shares the integer field with VARIANT_INT32, but the type keeps them apart: VariantGetInt32 of a
// true bool gives 0.
Variant VariantFromBool(bool x) {
  Variant v = VariantAccess::Of(VARIANT_BOOL);
  VariantAccess::IntRef(v) = x ? 1 : 0;
  return v;
}

// Holds the node's serial and not its address, so the value never dangles when the node goes away.
Variant VariantFromLink(const BaseList2D* node) {
  Variant v = VariantAccess::Of(VARIANT_LINK);
  VariantAccess::LinkRef(v) = NodeGetSerial(node);
  return v;
}

int32_t VariantGetType(const Variant& v) { return VariantAccess::Type(v); }

// Like the other getters it does not convert: a float of 2.5 read here gives 0, just as a stored 0
// does. Callers who must tell these apart ask VariantGetType first.
int32_t VariantGetInt32(const Variant& v) {
  return VariantAccess::Type(v) == VARIANT_INT32 ? VariantAccess::Int(v) : 0;
}

double VariantGetFloat(const Variant& v) {
  return VariantAccess::Type(v) == VARIANT_FLOAT ? VariantAccess::Float(v) : 0.0;
}

KitVector VariantGetVector(const Variant& v) {
  return VariantAccess::Type(v) == VARIANT_VECTOR ? VariantAccess::Vector(v) : KitVector{};
}

KitString VariantGetString(const Variant& v) {
  return VariantAccess::Type(v) == VARIANT_STRING ? VariantAccess::String(v) : KitString();
}

FilePath VariantGetFilename(const Variant& v) {
  return VariantAccess::Type(v) == VARIANT_FILENAME ? VariantAccess::Path(v) : FilePath();
}

bool VariantGetBool(const Variant& v) { return VariantAccess::Type(v) == VARIANT_BOOL && VariantAccess::Int(v) != 0; }

// Types must match first, so the integer 1 equals neither the float 1.0 nor true.
bool VariantEquals(const Variant& a, const Variant& b) {
  const int32_t type = VariantAccess::Type(a);
  if (type != VariantAccess::Type(b)) return false;
  switch (type) {
    case VARIANT_NIL: return true;
    case VARIANT_INT32:
    case VARIANT_BOOL: return VariantAccess::Int(a) == VariantAccess::Int(b);
    // Exact comparison without tolerance; a NaN is not equal even to itself.
    case VARIANT_FLOAT: return VariantAccess::Float(a) == VariantAccess::Float(b);
    case VARIANT_VECTOR: return VariantAccess::Vector(a) == VariantAccess::Vector(b);
    case VARIANT_STRING: return VariantAccess::String(a) == VariantAccess::String(b);
    case VARIANT_FILENAME: return VariantAccess::Path(a) == VariantAccess::Path(b);
    case VARIANT_LINK: return VariantAccess::Link(a) == VariantAccess::Link(b);
    default: {
      const KitCustomData* x = VariantAccess::Custom(a);
      const KitCustomData* y = VariantAccess::Custom(b);
      // Copies that share a payload are equal without looking inside; otherwise the payload's own
      // Equals decides. A missing payload on either side makes them unequal.
      return x && y && (x == y || x->Equals(*y));
    }
  }
}

// The overload fixes the class, yet `typeId` must still agree with the data's own Type(), or the
// call returns false.
bool VariantSetCustomData(Variant& v, int32_t typeId, const GradientData* data) { return StoreCopy(v, typeId, data); }
bool VariantSetCustomData(Variant& v, int32_t typeId, const SplineCurveData* data) { return StoreCopy(v, typeId, data); }
bool VariantSetCustomData(Variant& v, int32_t typeId, const BlendData* data) { return StoreCopy(v, typeId, data); }
bool VariantSetCustomData(Variant& v, int32_t typeId, const UnitScale* data) { return StoreCopy(v, typeId, data); }

// Null when the value holds something else, so callers can use it as the type test too, as the
// saving of blend layers does.
const GradientData* VariantGetGradient(const Variant& v) { return Payload<GradientData>(v, CUSTOMDATA_GRADIENT); }
const SplineCurveData* VariantGetSpline(const Variant& v) { return Payload<SplineCurveData>(v, CUSTOMDATA_SPLINE); }
const BlendData* VariantGetBlendData(const Variant& v) { return Payload<BlendData>(v, CUSTOMDATA_BLEND); }
const UnitScale* VariantGetUnitScale(const Variant& v) { return Payload<UnitScale>(v, CUSTOMDATA_UNITSCALE); }

void VariantCopy(Variant& dst, const Variant& src) { dst = src; }

// Drops the payload reference and leaves a nil value that can be used again.
void VariantFree(Variant& v) { v = Variant(); }

// An id of a single level: 1000 gives levels[0] = 1000 and a depth of 1.
ParamId ParamIdFromInt(int32_t id) {
  ParamId p;
  p.levels[0] = id;
  p.depth = 1;
  return p;
}
