// The tables of definition version 1_8, written out in full. They are those of 1_9 but
// for the gradient interpolation and two enumeration values:
// - enumeration 102 has no "Blend"; in enumeration 169 "Cycle" is 2 and "Clamp" 1;
// - the knot types GKRGB and GKGS have no "Interpol"; the gradient types GradientRGB,
//   GradientGS and GradientRGBA have it as their first row, Id 1000, default "SmoothKnot";
// - "Hue" of EfHSL is a plain real (code 3, 0.0) instead of an angle;
// - no knot set carries "Interpol"; every gradient set carries it first, with the value
//   that its knots carry in 1_9, so one interpolation governs a whole gradient.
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

extern const DefinitionTables kDefinitionTables_1_8;
const DefinitionTables kDefinitionTables_1_8 = {"1_8", true, kEnums, kChannels, kShaders, kDefaults};
