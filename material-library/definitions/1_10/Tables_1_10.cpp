// The tables of definition version 1_10: those of 1_12 without the grass channel's "Segments".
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

extern const DefinitionTables kDefinitionTables_1_10;
const DefinitionTables kDefinitionTables_1_10 = {"1_10", true, kEnums, kChannels, kShaders, kDefaults};
