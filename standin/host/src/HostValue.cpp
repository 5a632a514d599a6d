// HostValue: one tagged value; containers and custom data are held by deep copy.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "host/HostData.h"

namespace {

// Float to integer without undefined behaviour: NaN gives 0, the rest clamps.
template <typename Int>
Int ClampToInt(double v) {
  // NaN must be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(v)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  if (v <= lo) return std::numeric_limits<Int>::min();
  // For int64_t, `hi` rounds up to 2^63, one past the largest value, so the test must be >=; with
  // > the value 2^63 itself would reach the cast.
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

// Link also keeps its number in i_ but is left out on purpose of these conversions: GetInt on a
// link gives 0.
bool IsIntegral(HostValueType t) { return t == HostValueType::Bool || t == HostValueType::Int || t == HostValueType::Int64; }

}  // namespace

HostValue::HostValue() = default;
HostValue::~HostValue() = default;

// Goes through the assignment operator, so the deep copy is written in one place.
HostValue::HostValue(const HostValue& other) { *this = other; }

HostValue& HostValue::operator=(const HostValue& other) {
  if (this == &other) return *this;
  // Copy the owned parts first: other may live inside this value's container.
  std::unique_ptr<HostContainer> c = other.c_ ? std::make_unique<HostContainer>(*other.c_) : nullptr;
  std::unique_ptr<HostCustomData> cd = other.cd_ ? other.cd_->Clone() : nullptr;
  type_ = other.type_;
  i_ = other.i_;
  f_ = other.f_;
  v_ = other.v_;
  s_ = other.s_;
  path_ = other.path_;
  pathSpelling_ = other.pathSpelling_;
  p_ = other.p_;
  // Replacing c_ destroys the old container, and `other` with it if it lived inside. Nothing may
  // read `other` from here on.
  c_ = std::move(c);
  cd_ = std::move(cd);
  return *this;
}

// Assigning a fresh value resets every field and releases an owned container or custom data. The
// setters call it first, so no field of the former type survives.
void HostValue::SetNil() { *this = HostValue(); }

void HostValue::SetBool(bool v) {
  SetNil();
  type_ = HostValueType::Bool;
  i_ = v ? 1 : 0;
}

void HostValue::SetInt(int32_t v) {
  SetNil();
  type_ = HostValueType::Int;
  i_ = v;
}

void HostValue::SetInt64(int64_t v) {
  SetNil();
  type_ = HostValueType::Int64;
  i_ = v;
}

void HostValue::SetFloat(double v) {
  SetNil();
  type_ = HostValueType::Float;
  f_ = v;
}

void HostValue::SetVector(const HostVector& v) {
  SetNil();
  type_ = HostValueType::Vector;
  v_ = v;
}

void HostValue::SetString(const HostString& v) {
  // v may be this value's own string or sit in its container, both of which SetNil clears, so it
  // is copied first.
  HostString keep = v;
  SetNil();
  type_ = HostValueType::String;
  s_ = keep;
}

void HostValue::SetPath(const HostPath& v) {
  std::string keep = v.text;
  // The spelling is stored beside the text so that GetPath can rebuild the path with it.
  const HostPathSpelling spelling = v.Spelling();
  SetNil();
  type_ = HostValueType::Path;
  path_ = std::move(keep);
  pathSpelling_ = spelling;
}

void HostValue::SetContainer(const HostContainer& v) {
  // Copied before SetNil, since v may be the container this value already holds.
  auto copy = std::make_unique<HostContainer>(v);
  SetNil();
  type_ = HostValueType::Container;
  c_ = std::move(copy);
}

void HostValue::SetCustomData(const HostCustomData& v) {
  std::unique_ptr<HostCustomData> copy = v.Clone();
  SetNil();
  type_ = HostValueType::CustomData;
  cd_ = std::move(copy);
}

void HostValue::SetPointer(void* v) {
  SetNil();
  type_ = HostValueType::Pointer;
  // The bare address is stored: copies of the value share the target, and the value never deletes
  // it.
  p_ = v;
}

void HostValue::SetLink(uint64_t serial) {
  SetNil();
  type_ = HostValueType::Link;
  // Shares i_ with the integers; GetLinkSerial casts back and gets the same number, even above the
  // int64_t maximum.
  i_ = static_cast<int64_t>(serial);
}

bool HostValue::GetBool() const {
  if (IsIntegral(type_)) return i_ != 0;
  // A float is true unless it equals zero, so NaN is true as well.
  return type_ == HostValueType::Float && f_ != 0.0;
}

int32_t HostValue::GetInt() const {
  // Clamps instead of wrapping: 5000000000 gives 2147483647.
  if (IsIntegral(type_)) return static_cast<int32_t>(std::clamp<int64_t>(i_, INT32_MIN, INT32_MAX));
  return type_ == HostValueType::Float ? ClampToInt<int32_t>(f_) : 0;
}

int64_t HostValue::GetInt64() const {
  if (IsIntegral(type_)) return i_;
  return type_ == HostValueType::Float ? ClampToInt<int64_t>(f_) : 0;
}

double HostValue::GetFloat() const {
  // Integers beyond 2^53 in size may lose their lowest digits in a double.
  if (IsIntegral(type_)) return static_cast<double>(i_);
  return type_ == HostValueType::Float ? f_ : 0.0;
}

HostVector HostValue::GetVector() const { return type_ == HostValueType::Vector ? v_ : HostVector{}; }

HostString HostValue::GetString() const { return type_ == HostValueType::String ? s_ : HostString(); }

HostPath HostValue::GetPath() const {
  return type_ == HostValueType::Path ? HostPath::Spelled(pathSpelling_, path_) : HostPath{};
}

// The pointer stays owned by this value; the next setter call or assignment destroys the container
// behind it.
const HostContainer* HostValue::GetContainer() const { return type_ == HostValueType::Container ? c_.get() : nullptr; }

// Edits made through this pointer reach this value alone, because copies hold their own container.
HostContainer* HostValue::GetContainerWritable() { return type_ == HostValueType::Container ? c_.get() : nullptr; }

const HostCustomData* HostValue::GetCustomData() const { return type_ == HostValueType::CustomData ? cd_.get() : nullptr; }

HostCustomData* HostValue::GetCustomDataWritable() { return type_ == HostValueType::CustomData ? cd_.get() : nullptr; }

void* HostValue::GetPointer() const { return type_ == HostValueType::Pointer ? p_ : nullptr; }

uint64_t HostValue::GetLinkSerial() const { return type_ == HostValueType::Link ? static_cast<uint64_t>(i_) : 0; }

bool HostValue::Equals(const HostValue& other) const {
  // There is no conversion between types: Int 1 and Int64 1 are unequal, although GetInt returns 1
  // for both.
  if (type_ != other.type_) return false;
  switch (type_) {
    case HostValueType::Nil: return true;
    case HostValueType::Bool:
    case HostValueType::Int:
    case HostValueType::Int64:
    case HostValueType::Link: return i_ == other.i_;
    // Plain floating-point comparison: 0.0 equals -0.0, and a value holding NaN does not equal
    // itself.
    case HostValueType::Float: return f_ == other.f_;
    case HostValueType::Vector: return v_.x == other.v_.x && v_.y == other.v_.y && v_.z == other.v_.z;
    case HostValueType::String: return HostStringCompare(s_, other.s_) == 0;
    // Only the text counts; two paths with different spellings can be equal.
    case HostValueType::Path: return path_ == other.path_;
    // Dereferencing relies on the Container type being set only together with a container, as
    // SetContainer does. Custom data below follows the same rule.
    case HostValueType::Container: return *c_ == *other.c_;
    // The type ids are compared first, so Equals is asked only about data of the same type.
    case HostValueType::CustomData: return cd_->Type() == other.cd_->Type() && cd_->Equals(*other.cd_);
    case HostValueType::Pointer: return p_ == other.p_;
  }
  return false;
}

// The caller owns the result and gives it back through HostValueFree, which accepts null; the same
// goes for HostValueCopy.
HostValue* HostValueAlloc() { return new HostValue; }
void HostValueFree(HostValue* v) { delete v; }
HostValue* HostValueCopy(const HostValue* v) { return v ? new HostValue(*v) : nullptr; }

bool HostValueEquals(const HostValue* a, const HostValue* b) {
  // Two null pointers are equal; null and a value, even a Nil one, are not.
  if (!a || !b) return a == b;
  return a->Equals(*b);
}

void HostValueSetVector(HostValue* v, const HostVector& x) {
  if (v) v->SetVector(x);
}

void HostValueSetPath(HostValue* v, const HostPath& x) {
  if (v) v->SetPath(x);
}

void HostValueSetContainer(HostValue* v, const HostContainer* x) {
  if (!v) return;
  if (x)
    v->SetContainer(*x);
  else
    v->SetNil();
}

void HostValueSetCustomData(HostValue* v, int32_t type, const HostCustomData* data) {
  if (!v) return;
  // Data whose type differs from `type` is not stored; the value becomes Nil and loses its earlier
  // content, as with null data.
  if (data && data->Type() == type)
    v->SetCustomData(*data);
  else
    v->SetNil();
}

const HostCustomData* HostValueGetCustomData(const HostValue* v, int32_t type) {
  const HostCustomData* data = v ? v->GetCustomData() : nullptr;
  // The type check lets a caller cast the result to the class that belongs to `type`; a mismatch
  // gives null.
  return data && data->Type() == type ? data : nullptr;
}

HostString HostValueGetString(const HostValue* v) { return v ? v->GetString() : HostString(); }

const HostContainer* HostValueGetContainer(const HostValue* v) { return v ? v->GetContainer() : nullptr; }
