// Expands the X-macro rows of the data files into the row structs of DefinitionRows.h.
// Included by the Tables_<label>.cpp files only, each of which writes
//
//   constexpr EnumRow kEnums[] = {
//   #include "enums.inc"
//   };
//
// and so on for channels.inc (ChannelRow), shaders.inc (ShaderRow) and defaults.inc
// (DefaultRow). VX_PARAM serves channels and types alike: both row structs keep the
// parameter's fields at the same places.
#pragma once

#include "DefinitionRows.h"

#define VX_ENUM(id) EnumRow{true, (id), nullptr, 0, nullptr},
#define VX_VALUE(name, number) EnumRow{false, 0, (name), (number), nullptr},
#define VX_VALUE_PRESET(name, number, preset) EnumRow{false, 0, (name), (number), (preset)},

#define VX_CHANNEL(number, name) ChannelRow{true, (name), (number), false, 0, 0, 0, VX_NONE},
#define VX_CHANNEL_PLUGIN(number, name, pluginId) ChannelRow{true, (name), (number), true, (pluginId), 0, 0, VX_NONE},
#define VX_TYPE(name, typeId, parentTypeId, c4dShaderId) \
  ShaderRow{true, (name), (typeId), (parentTypeId), (c4dShaderId), 0, 0, VX_NONE},
#define VX_PARAM(name, c4dId, code, value) {false, (name), 0, {}, 0, (c4dId), (code), value},

#define VX_SET(name, shaderTypeId) DefaultRow{DefaultRowKind::ShaderSet, (name), (shaderTypeId), nullptr, VX_NONE},
#define VX_CHANNEL_SET(name, channelName) \
  DefaultRow{DefaultRowKind::ChannelSet, (name), 0, (channelName), VX_NONE},
#define VX_SET_VALUE(name, value) DefaultRow{DefaultRowKind::Value, (name), 0, nullptr, value},
