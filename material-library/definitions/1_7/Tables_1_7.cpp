// The tables of definition version 1_7: the four data files of this folder expanded into
// constant rows, registered by the shared walkers.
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

extern const DefinitionTables kDefinitionTables_1_7;
const DefinitionTables kDefinitionTables_1_7 = {"1_7", true, kEnums, kChannels, kShaders, kDefaults};
