// The VX_ vocabulary in which the compiled-in tables are written, expanding into the
// rows of VEXAL_import_XmlRows.h. A file that writes rows includes this header before
// them and VEXAL_import_XmlRowsEnd.h after them, so that no VX_ name outlives its
// tables; the definition tables keep their rows in data files of X-macro rows:
//
//   constexpr EnumRow kEnums[] = {
//   #include "enums.inc"
//   };
//
// The vocabulary, one row each:
//
//   enumerations  VX_ENUM(id)                                  opens an enumeration
//                 VX_VALUE("Name", number)                      a value without preset
//                 VX_VALUE_PRESET("Name", number, "Set")        a value naming a default set
//   channels      VX_CHANNEL(number, "CHCOL")                   a material channel without plug-in id
//                 VX_CHANNEL_PLUGIN(number, "CHGRA", pluginId)  a material channel with one
//                 VX_LIGHT_CHANNEL("GEN")                       a light channel: no number, no plug-in id
//                 VX_PARAM("Name", c4dId, code, value)          a parameter of the last channel
//   types         VX_TYPE("Name", typeId, parentId, c4dShaderId)
//                 VX_PARAM("Name", c4dId, code, value)          a parameter of the last type;
//                                                               VX_NONE registers it without default
//   default sets  VX_SET("Name", shaderTypeId)                  a shader default set
//                 VX_CHANNEL_SET("Name", "CHTRA")               a channel default set
//                 VX_SET_VALUE("Param", value)                  a value of the last set
//
// Values: VX_NONE, VX_INT(n), VX_FLOAT(x), VX_DEG(x), VX_VEC(x, y, z),
// VX_VEC_DEG(x, y, z), VX_STR("text"). Decimal texts are copied from the tables
// verbatim, so the compiler's rounding gives the tables' doubles; VX_FLOAT(1.0) is not
// VX_INT(1). VX_PARAM serves channels and types alike: both row structs keep the
// parameter's fields at the same places.
//
// No include guard: the pair may open and close the vocabulary more than once in a file.

#include "VEXAL_import_XmlRows.h"

#define VX_NONE (DefValue{})
#define VX_INT(n) (DefValue{DefValueKind::Int32, 0.0, 0.0, 0.0, (n), nullptr})
#define VX_FLOAT(x) (DefValue{DefValueKind::Float, (x), 0.0, 0.0, 0, nullptr})
#define VX_DEG(x) (DefValue{DefValueKind::Degrees, (x), 0.0, 0.0, 0, nullptr})
#define VX_VEC(x, y, z) (DefValue{DefValueKind::Vector, (x), (y), (z), 0, nullptr})
#define VX_VEC_DEG(x, y, z) (DefValue{DefValueKind::VectorDegrees, (x), (y), (z), 0, nullptr})
#define VX_STR(t) (DefValue{DefValueKind::String, 0.0, 0.0, 0.0, 0, (t)})

#define VX_ENUM(id) EnumRow{true, (id), nullptr, 0, nullptr},
#define VX_VALUE(name, number) EnumRow{false, 0, (name), (number), nullptr},
#define VX_VALUE_PRESET(name, number, preset) EnumRow{false, 0, (name), (number), (preset)},

#define VX_CHANNEL(number, name) ChannelRow{true, (name), (number), false, 0, 0, 0, VX_NONE},
#define VX_CHANNEL_PLUGIN(number, name, pluginId) ChannelRow{true, (name), (number), true, (pluginId), 0, 0, VX_NONE},
#define VX_LIGHT_CHANNEL(name) ChannelRow{true, (name), 0, false, 0, 0, 0, VX_NONE},
#define VX_TYPE(name, typeId, parentTypeId, c4dShaderId) \
  ShaderRow{true, (name), (typeId), (parentTypeId), (c4dShaderId), 0, 0, VX_NONE},
#define VX_PARAM(name, c4dId, code, value) {false, (name), 0, {}, 0, (c4dId), (code), value},

#define VX_SET(name, shaderTypeId) DefaultRow{DefaultRowKind::ShaderSet, (name), (shaderTypeId), nullptr, VX_NONE},
#define VX_CHANNEL_SET(name, channelName) \
  DefaultRow{DefaultRowKind::ChannelSet, (name), 0, (channelName), VX_NONE},
#define VX_SET_VALUE(name, value) DefaultRow{DefaultRowKind::Value, (name), 0, nullptr, value},
