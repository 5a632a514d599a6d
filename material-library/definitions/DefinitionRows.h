// The rows of the compiled-in definition tables: one row per registration call, in the
// order the builders make them. Every version's tables are four data files of X-macro
// rows (enums.inc, channels.inc, shaders.inc, defaults.inc in the version's folder);
// the version's Tables_<label>.cpp expands them into the constant arrays below, and
// one walker per builder (DefinitionWalk.h) turns each row into exactly one call.
//
// The vocabulary of the data files:
//
//   enums.inc     VX_ENUM(id)                                 opens an enumeration
//                 VX_VALUE("Name", number)                     a value without preset
//                 VX_VALUE_PRESET("Name", number, "Set")       a value naming a default set
//   channels.inc  VX_CHANNEL(number, "CHCOL")                  a channel without plug-in id
//                 VX_CHANNEL_PLUGIN(number, "CHGRA", pluginId) a channel with one
//                 VX_PARAM("Name", c4dId, code, value)          a parameter of the last channel
//   shaders.inc   VX_TYPE("Name", typeId, parentId, c4dShaderId)
//                 VX_PARAM("Name", c4dId, code, value)          a parameter of the last type;
//                                                               VX_NONE registers it without default
//   defaults.inc  VX_SET("Name", shaderTypeId)                  a shader default set
//                 VX_CHANNEL_SET("Name", "CHTRA")               a channel default set
//                 VX_SET_VALUE("Param", value)                  a value of the last set
//
// Values keep the kind the tables give them: VX_NONE (no default), VX_INT(n),
// VX_FLOAT(x), VX_DEG(x) (an angle in degrees, a Float in radians once walked),
// VX_VEC(x, y, z), VX_VEC_DEG(x, y, z) (three angles), VX_STR("text") (VX_STR("") is
// the empty String, not VX_NONE). Decimal texts are copied from the tables verbatim,
// so the compiler's rounding gives the tables' doubles; a Float stays a Float when it
// is whole (VX_FLOAT(1.0) is not VX_INT(1)).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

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
  bool opensChannel;   // VX_CHANNEL / VX_CHANNEL_PLUGIN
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
  DefValue defaultValue;  // VX_NONE: registered without default
};

enum class DefaultRowKind : uint8_t { ShaderSet, ChannelSet, Value };

struct DefaultRow {
  DefaultRowKind kind;
  const char* name;         // set name or parameter name
  int32_t shaderTypeId;     // shader sets
  const char* channelName;  // channel sets
  DefValue value;           // values
};

// One definition version's tables. A version whose tables are not built yet has
// built == false and empty spans: its builders register nothing.
struct DefinitionTables {
  const char* label;
  bool built;
  bool hasChannelSets;      // the default builder also creates the channel-preset map (1_6 and later)
  std::span<const EnumRow> enums;
  std::span<const ChannelRow> channels;
  std::span<const ShaderRow> shaders;
  std::span<const DefaultRow> defaults;
};

// The nine labels in the order the database registers them.
inline constexpr const char* kDefinitionLabels[] = {"1_2", "1_5", "1_6", "1_7", "1_8", "1_9", "1_10", "1_11", "1_12"};

// The tables a label registers ("1_11" gets those of "1_12" under its own label), or
// null for a label that is none of the nine.
const DefinitionTables* FindDefinitionTables(std::string_view label);

// --- the X-macro vocabulary, for the Tables_<label>.cpp files only -----------------------------
#define VX_NONE (DefValue{})
#define VX_INT(n) (DefValue{DefValueKind::Int32, 0.0, 0.0, 0.0, (n), nullptr})
#define VX_FLOAT(x) (DefValue{DefValueKind::Float, (x), 0.0, 0.0, 0, nullptr})
#define VX_DEG(x) (DefValue{DefValueKind::Degrees, (x), 0.0, 0.0, 0, nullptr})
#define VX_VEC(x, y, z) (DefValue{DefValueKind::Vector, (x), (y), (z), 0, nullptr})
#define VX_VEC_DEG(x, y, z) (DefValue{DefValueKind::VectorDegrees, (x), (y), (z), 0, nullptr})
#define VX_STR(t) (DefValue{DefValueKind::String, 0.0, 0.0, 0.0, 0, (t)})
