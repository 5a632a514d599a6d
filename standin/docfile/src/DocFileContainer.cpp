// Typed containers: each entry records its value type by name.
#include <array>
#include <string_view>

#include "docfile/DocFileContainer.h"

namespace docfile {

namespace {

// Turns typed containers into JSON, prints them straight as text and reads them back. Writing goes
// from WriteContainer to WriteValue for each entry and into WriteContainer again for a nested one;
// PrintContainer and PrintValue take the same path on a Printer and must give the same text.
// ReadContainer turns an entry's type name into its ValueType first, and ReadValue then checks the
// JSON against that type. The names below stand in the order of the ValueType enumerators, because
// both directions cast between index and enumerator. The knot, layer and scale functions further
// down are separate pairs, each sharing its member names between writer and reader.
constexpr std::array<const char*, 11> kTypeNames = {"nil",  "bool", "int",  "int64",     "real",  "vector",
                                                     "string", "path", "link", "container", "custom"};

// The index of the matching name is the enumerator: "real" is found at 4, which is
// ValueType::Real. With no match, out is left as it was.
bool TypeFromName(const std::string& name, ValueType* out) {
  for (size_t i = 0; i < kTypeNames.size(); ++i) {
    if (name == kTypeNames[i]) {
      *out = static_cast<ValueType>(i);
      return true;
    }
  }
  return false;
}

// A nil, a missing string and a link to nothing all become null; the type name stored beside the
// value is what tells them apart on reading.
Json WriteValue(const Value& v) {
  switch (v.type) {
    case ValueType::Nil: return nullptr;
    case ValueType::Bool: return v.integer != 0;
    case ValueType::Int:
    case ValueType::Int64: return v.integer;
    case ValueType::Real: return Real(v.real);
    case ValueType::Vector: return Vector(v.vector);
    case ValueType::String:
      if (v.missing) return nullptr;
      return v.text;
    case ValueType::Path: return v.text;
    case ValueType::Link:
      if (v.integer < 0) return nullptr;
      return v.integer;
    // An entry without a container is written as an empty one with id 0, since the reader accepts
    // only an object here.
    case ValueType::Container: return v.container ? WriteContainer(*v.container) : WriteContainer(Container{});
    case ValueType::Custom: {
      Json custom = Json::object();
      custom[key::id] = v.customType;
      custom[key::data] = v.custom;
      return custom;
    }
  }
  // Reached only by a type outside the enumerators; null agrees with the "nil" that ValueTypeName
  // gives for it.
  return nullptr;
}

// What WriteValue makes of a value, printed as Printer::Value prints it.
void PrintValue(Printer& p, const Value& v) {
  switch (v.type) {
    case ValueType::Nil: return p.Null();
    case ValueType::Bool: return p.Bool(v.integer != 0);
    case ValueType::Int:
    case ValueType::Int64: return p.Int(v.integer);
    case ValueType::Real: return p.Real(v.real);
    case ValueType::Vector: return p.Vector(v.vector);
    case ValueType::String:
      if (v.missing) return p.Null();
      return p.String(v.text);
    case ValueType::Path: return p.String(v.text);
    case ValueType::Link:
      if (v.integer < 0) return p.Null();
      return p.Int(v.integer);
    case ValueType::Container:
      if (!v.container) return PrintContainer(p, Container{});
      return PrintContainer(p, *v.container);
    case ValueType::Custom:
      p.BeginObject();
      p.Key(key::id);
      p.Int(v.customType);
      p.Key(key::data);
      // Prints the tree the value already holds, where WriteValue has to copy it into a new
      // object.
      p.Value(v.custom);
      return p.EndObject();
  }
  p.Null();
}

// Nesting of opaque custom data, counted without descending past the limit:
// copying a JSON value recurses, so hostile nesting must stop here.
bool NestsWithin(const Json& j, int32_t levels) {
  // Plain values cost no level, a container costs one even when empty: [[1]] passes with 2 levels
  // and fails with 1.
  if (!j.is_structured()) return true;
  if (levels <= 0) return false;
  for (const Json& e : j)
    if (!NestsWithin(e, levels - 1)) return false;
  return true;
}

// Expects v->type to be set already and v to be otherwise fresh, as only the fields of that type
// are written.
bool ReadValue(Reader& reader, const Json& j, const Where& where, Value* v, int32_t depth) {
  switch (v->type) {
    case ValueType::Nil: return j.is_null() || reader.Fail(where, "expected null");
    case ValueType::Bool: {
      bool b = false;
      if (!reader.Bool(j, where, &b)) return false;
      v->integer = b ? 1 : 0;
      return true;
    }
    // Goes through Int32 although the field is 64 bits wide, so the declared type keeps its range:
    // 3000000000 is refused as "int" and accepted as "int64".
    case ValueType::Int: {
      int32_t i = 0;
      if (!reader.Int32(j, where, &i)) return false;
      v->integer = i;
      return true;
    }
    case ValueType::Int64: return reader.Int64(j, where, &v->integer);
    case ValueType::Real: return reader.Real(j, where, &v->real);
    case ValueType::Vector: return reader.Vector(j, where, &v->vector);
    case ValueType::String:
      // Null marks the string as missing and leaves text empty, while "" reads as a present, empty
      // string.
      if (j.is_null()) {
        v->missing = true;
        return true;
      }
      return reader.String(j, where, &v->text);
    case ValueType::Path: return reader.String(j, where, &v->text);
    case ValueType::Link: return reader.Link(j, where, &v->integer);
    case ValueType::Container:
      v->container = std::make_unique<Container>();
      // One level deeper; ReadContainer checks the depth before it reads anything, which bounds
      // this mutual recursion.
      return ReadContainer(reader, j, where, v->container.get(), depth + 1);
    case ValueType::Custom: {
      Members m(reader, j, where);
      // A null result covers a bad id as well as absent data, because Get gives nothing once an
      // earlier member has failed.
      const Json* data = m.Int32(key::id, &v->customType).Get(key::data);
      if (!data) return false;
      // The levels used by the containers above are taken off, so typed nesting and custom data
      // share one limit. This must come before the assignment below, which copies recursively.
      if (!NestsWithin(*data, kMaxDepth - depth)) return reader.Fail(where.At(key::data), "nested too deeply");
      v->custom = *data;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* ValueTypeName(ValueType type) {
  // A negative type becomes a huge size_t, so the single comparison below catches values on both
  // sides of the table.
  const auto i = static_cast<size_t>(type);
  return i < kTypeNames.size() ? kTypeNames[i] : "nil";
}

// Entries keep their order, and repeated ids are written as they stand. The members are inserted
// in the order PrintContainer prints them, so a change to one needs the same change in the other.
Json WriteContainer(const Container& c) {
  Json entries = Json::array();
  for (const Entry& e : c.entries) {
    Json entry = Json::object();
    entry[key::id] = e.id;
    entry[key::type] = ValueTypeName(e.value.type);
    entry[key::value] = WriteValue(e.value);
    entries.push_back(std::move(entry));
  }
  Json out = Json::object();
  out[key::id] = c.id;
  out[key::entries] = std::move(entries);
  return out;
}

void PrintContainer(Printer& p, const Container& c) {
  p.BeginObject();
  p.Key(key::id);
  p.Int(c.id);
  p.Key(key::entries);
  p.BeginArray(Printer::Layout::Block);  // an empty one prints as "[]" all the same
  for (const Entry& e : c.entries) {
    p.BeginObject();
    p.Key(key::id);
    p.Int(e.id);
    p.Key(key::type);
    p.String(ValueTypeName(e.value.type));
    p.Key(key::value);
    PrintValue(p, e.value);
    p.EndObject();
  }
  p.EndArray();
  p.EndObject();
}

bool ReadContainer(Reader& reader, const Json& j, const Where& where, Container* out, int32_t depth) {
  // Comes first, so that a container nested too deeply is refused before its members are looked
  // at.
  if (!reader.Depth(depth, where)) return false;
  Members m(reader, j, where);
  const Json* entries = m.Int32(key::id, &out->id).Get(key::entries);
  if (!entries) return false;
  const Where at = where.At(key::entries);
  // A container used before ends up with only the entries read now. When reading fails, it may
  // hold those that came before the fault.
  out->entries.clear();
  // The kind of the member has not been checked yet, and the size of an object would count
  // members, not entries.
  if (entries->is_array()) out->entries.reserve(entries->size());
  return reader.Each(*entries, at, [&](const Json& e, const Where& w) {
    Entry entry;
    std::string typeName;
    Members m(reader, e, w);
    const Json* value = m.Int32(key::id, &entry.id).String(key::type, &typeName).Get(key::value);
    if (!value) return false;
    // The type has to be known before the value is read, since ReadValue switches on it.
    if (!TypeFromName(typeName, &entry.value.type)) {
      const Where type = w.At(key::type);
      // Only the first 32 bytes of the name are quoted, which keeps the message short whatever the
      // text holds.
      return reader.Fail(type, "unknown value type \"" + typeName.substr(0, 32) + "\"");
    }
    // The depth is passed on unchanged; ReadValue adds one only for a nested container.
    if (!ReadValue(reader, *value, w.At(key::value), &entry.value, depth)) return false;
    out->entries.push_back(std::move(entry));
    return true;
  });
}

Json WriteGradientKnot(const GradientKnot& k) {
  Json knot = Json::object();
  knot["colour"] = Vector(k.colour);
  knot["brightness"] = Real(k.brightness);
  knot["position"] = Real(k.position);
  knot["bias"] = Real(k.bias);
  knot["index"] = k.index;
  knot["interpolation"] = k.interpolation;
  return knot;
}

// After the first member that fails, the rest of the chain reads nothing, so out is complete only
// when this returns true.
bool ReadGradientKnot(Reader& reader, const Json& j, const Where& where, GradientKnot* out) {
  return Members(reader, j, where)
      .Vector("colour", &out->colour)
      .Real("brightness", &out->brightness)
      .Real("position", &out->position)
      .Real("bias", &out->bias)
      .Int32("index", &out->index)
      .Int32("interpolation", &out->interpolation)
      .Ok();
}

Json WriteSplineKnot(const SplineKnot& k) {
  Json knot = Json::object();
  knot[key::position] = Vector(k.position);
  knot["flags"] = k.flags;
  knot["tangentLeft"] = Vector(k.tangentLeft);
  knot["tangentRight"] = Vector(k.tangentRight);
  knot["interpolation"] = k.interpolation;
  return knot;
}

bool ReadSplineKnot(Reader& reader, const Json& j, const Where& where, SplineKnot* out) {
  return Members(reader, j, where)
      .Vector(key::position, &out->position)
      .Int32("flags", &out->flags)
      .Vector("tangentLeft", &out->tangentLeft)
      .Vector("tangentRight", &out->tangentRight)
      .Int32("interpolation", &out->interpolation)
      .Ok();
}

Json WriteUnitScale(double scale, int32_t unit) {
  Json out = Json::object();
  out[key::scale] = Real(scale);
  out["unit"] = unit;
  return out;
}

bool ReadUnitScale(Reader& reader, const Json& j, const Where& where, double* scale, int32_t* unit) {
  return Members(reader, j, where).Real(key::scale, scale).Int32("unit", unit).Ok();
}

Json WriteReflectionLayer(const ReflectionLayer& l) {
  Json out = Json::object();
  out[key::name] = l.name;
  out["flags"] = l.flags;
  out["dataId"] = l.dataId;
  return out;
}

bool ReadReflectionLayer(Reader& reader, const Json& j, const Where& where, ReflectionLayer* out) {
  return Members(reader, j, where).String(key::name, &out->name).Int32("flags", &out->flags).Int32("dataId", &out->dataId).Ok();
}

// The shader goes in as given, a node number or null; the probability goes through Real so that a
// non-finite one survives as a string.
Json WriteVariationLayer(const Json& shader, bool active, double probability) {
  Json out = Json::object();
  out["shader"] = shader;
  out["active"] = active;
  out["probability"] = Real(probability);
  return out;
}

// A null shader comes back as -1, and a negative number in the text is refused.
bool ReadVariationLayer(Reader& reader, const Json& j, const Where& where, int64_t* shader, bool* active,
                        double* probability) {
  return Members(reader, j, where).Link("shader", shader).Bool("active", active).Real("probability", probability).Ok();
}

}  // namespace docfile
