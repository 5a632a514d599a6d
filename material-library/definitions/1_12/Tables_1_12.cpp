// The tables of definition version 1_12, which version 1_11 registers a second time under its
// own label.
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

extern const DefinitionTables kDefinitionTables_1_12;
const DefinitionTables kDefinitionTables_1_12 = {"1_12", true, kEnums, kChannels, kShaders, kDefaults};
