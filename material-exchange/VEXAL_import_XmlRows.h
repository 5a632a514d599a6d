// The rows of the compiled-in tables of the parameter database, for both of its
// deliverables: the plug-in's light tables and the material library's definition
// tables of the nine versions. One row per registration call, in the order the
// builders make them; a parent row (an enumeration, a channel, a type, a set) opens a
// run of child rows that belong to it. The rows are written with the VX_ vocabulary of
// VEXAL_import_XmlRowsBegin.h.
//
// Values keep the kind the tables give them: None (no default), Int32, Float, Degrees
// (an angle, a Float in radians once walked), Vector, VectorDegrees (three angles) and
// String (the empty String is a String, not None). A Float stays a Float when it is
// whole.
#pragma once

#include <cstdint>

#include "VEXAL_import_XmlNumber.h"

enum class DefValueKind : uint8_t { None, Int32, Float, Degrees, Vector, VectorDegrees, String };

struct DefValue {
  DefValueKind kind = DefValueKind::None;
  double x = 0.0, y = 0.0, z = 0.0;  // Float, Degrees: x; Vector, VectorDegrees: x, y, z
  int32_t number = 0;                // Int32
  const char* text = nullptr;        // String
};

struct EnumRow {
  bool opensEnum;      // VX_ENUM: enumId is the enumeration's id; the other fields are unused
  int32_t enumId;
  const char* name;
  int32_t number;
  const char* preset;  // null: no preset
};

struct ChannelRow {
  bool opensChannel;   // VX_CHANNEL, VX_CHANNEL_PLUGIN, VX_LIGHT_CHANNEL
  const char* name;
  int32_t channelNumber;
  bool hasPluginId;
  int32_t pluginId;
  int32_t c4dId;       // parameters
  int32_t code;
  DefValue defaultValue;
};

struct ShaderRow {
  bool opensType;      // VX_TYPE
  const char* name;
  int32_t typeId;
  int32_t parentTypeId;
  int32_t c4dShaderId; // the layer type for the effects 2002 to 2009
  int32_t c4dId;       // parameters
  int32_t code;
  DefValue defaultValue;  // None: registered without default
};

enum class DefaultRowKind : uint8_t { ShaderSet, ChannelSet, Value };

struct DefaultRow {
  DefaultRowKind kind;
  const char* name;         // set name or parameter name
  int32_t shaderTypeId;     // shader sets
  const char* channelName;  // channel sets
  DefValue value;           // values
};

// A value as the builders register it: angles in radians, so that its kind is None,
// Int32, Float, Vector or String.
constexpr DefValue WalkValue(const DefValue& v) {
  DefValue out = v;
  if (v.kind == DefValueKind::Degrees) {
    out.kind = DefValueKind::Float;
    out.x = DegToRad(v.x);
  } else if (v.kind == DefValueKind::VectorDegrees) {
    out.kind = DefValueKind::Vector;
    out.x = DegToRad(v.x), out.y = DegToRad(v.y), out.z = DegToRad(v.z);
  }
  return out;
}
