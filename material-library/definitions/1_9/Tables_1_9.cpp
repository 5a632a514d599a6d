// The tables of definition version 1_9: its enumerations, material channels, shader and
// structure types and default sets, each row one registration call in the order the
// builders make them. The knot structures GKRGB and GKGS carry the gradient
// interpolation ("Interpol", Id 0) and the gradients carry none.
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

extern const DefinitionTables kDefinitionTables_1_9;
const DefinitionTables kDefinitionTables_1_9 = {"1_9", true, kEnums, kChannels, kShaders, kDefaults};
