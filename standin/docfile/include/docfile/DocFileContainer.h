// Typed containers in the document format: an id and an ordered list of
// id -> value entries, each value with its type recorded so that a reader gets
// back exactly what was written (an int stays an int, 1.0 stays a real, -0.0
// keeps its sign, a string that was missing stays missing).
//
// JSON form: { "id": 0, "entries": [ { "id": 1000, "type": "real", "value": 0.1 }, ... ] }
// with the types "nil", "bool", "int", "int64", "real", "vector", "string"
// (null for a missing string), "path", "link" (a node number or null),
// "container" (a nested container) and "custom" (value { "id": <custom data type>,
// "data": <what its owner wrote> }).
//
// Each side converts its own containers to this model and back; custom data is
// opaque JSON here, written and read by whoever knows the type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "docfile/DocFile.h"

namespace docfile {

enum class ValueType : int32_t { Nil, Bool, Int, Int64, Real, Vector, String, Path, Link, Container, Custom };

struct Container;

struct Value {
  Value() = default;
  Value(Value&&) = default;
  Value& operator=(Value&&) = default;
  // Custom data is freed without allocating (Release), so a value can go while an
  // allocation failure unwinds.
  ~Value() { Release(custom); }

  ValueType type = ValueType::Nil;
  int64_t integer = 0;   // Bool (0 / 1), Int, Int64; Link: the node number, -1 for none
  double real = 0;
  Vec3 vector;
  std::string text;      // String, Path (UTF-8)
  bool missing = false;  // String: the missing string rather than an empty one
  std::unique_ptr<Container> container;   // Container
  int32_t customType = 0;                 // Custom
  Json custom;                            // Custom
};

struct Entry {
  int32_t id = 0;
  Value value;
};

struct Container {
  int32_t id = 0;
  std::vector<Entry> entries;
};

const char* ValueTypeName(ValueType type);

// The knots of the two custom data kinds the format spells out field by field
// (gradients 1000481 and spline curves 1009060), the same for every writer.
struct GradientKnot {
  Vec3 colour{1.0, 1.0, 1.0};
  double brightness = 1.0;
  double position = 0.0;
  double bias = 0.5;
  int32_t index = 0;
  int32_t interpolation = 2;
};
struct SplineKnot {
  Vec3 position;
  int32_t flags = 0;
  Vec3 tangentLeft;
  Vec3 tangentRight;
  int32_t interpolation = 0;
};
Json WriteGradientKnot(const GradientKnot& k);
bool ReadGradientKnot(Reader& reader, const Json& j, const Where& where, GradientKnot* out);
Json WriteSplineKnot(const SplineKnot& k);
bool ReadSplineKnot(Reader& reader, const Json& j, const Where& where, SplineKnot* out);
// A material's reflectance layer and a variation shader's texture layer.
struct ReflectionLayer {
  std::string name;
  int32_t flags = 0;
  int32_t dataId = 0;
};
Json WriteReflectionLayer(const ReflectionLayer& l);
bool ReadReflectionLayer(Reader& reader, const Json& j, const Where& where, ReflectionLayer* out);
// shader: a node number or null (Json()).
Json WriteVariationLayer(const Json& shader, bool active, double probability);
bool ReadVariationLayer(Reader& reader, const Json& j, const Where& where, int64_t* shader, bool* active,
                        double* probability);
// A unit scale (custom data 200000275): { "scale": <real>, "unit": <1 .. 10> }.
Json WriteUnitScale(double scale, int32_t unit);
bool ReadUnitScale(Reader& reader, const Json& j, const Where& where, double* scale, int32_t* unit);
Json WriteContainer(const Container& c);
// Prints a container as printer.Value(WriteContainer(c)) prints it, without building
// its JSON tree: a container may hold any number of entries, and a tree that large
// would be freed by nlohmann's destructor, which allocates, should printing run out of
// memory.
void PrintContainer(Printer& printer, const Container& c);
// Reads a container written by WriteContainer; depth counts the containers above.
bool ReadContainer(Reader& reader, const Json& j, const Where& where, Container* out, int32_t depth = 0);

}  // namespace docfile
