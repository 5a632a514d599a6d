// The tables of definition version 1_2, expanded from the four data files beside this one.
// The version registers shader default sets only: its default builder creates no
// channel-preset map.
#include "DefinitionRows.h"
#include "VEXAL_import_XmlRowsBegin.h"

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

#include "VEXAL_import_XmlRowsEnd.h"

extern const DefinitionTables kDefinitionTables_1_2;
const DefinitionTables kDefinitionTables_1_2 = {"1_2", false, kEnums, kChannels, kShaders, kDefaults};
