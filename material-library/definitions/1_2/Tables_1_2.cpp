// The tables of definition version 1_2, expanded from the four data files beside this one.
// The version registers shader default sets only: its default builder creates no
// channel-preset map.
#include "DefinitionExpand.h"

namespace {

constexpr EnumRow kEnums[] = {
#include "enums.inc"
};

constexpr ChannelRow kChannels[] = {
#include "channels.inc"
};

constexpr ShaderRow kShaders[] = {
#include "shaders.inc"
};

constexpr DefaultRow kDefaults[] = {
#include "defaults.inc"
};

}  // namespace

extern const DefinitionTables kDefinitionTables_1_2;
const DefinitionTables kDefinitionTables_1_2 = {"1_2", true, false, kEnums, kChannels, kShaders, kDefaults};
