// A small, realistic set of definition tables for the library's tests, linked in
// place of the real tables: every one of the nine labels registers these rows under
// its own label. The rows are those of version 1_12 for the channels, types and sets
// the tests touch (colour, luminance, reflectance and grass channels; gradients,
// splines, the shader roots, colour, noise, image, layer and variation shaders, the
// reflectance structures and effects), with the tables' ids, codes and defaults.
#include <string_view>

#include "DefinitionRows.h"
#include "VEXAL_import_XmlRowsBegin.h"

namespace {

// A flat list: VX_ENUM opens an enumeration and the values up to the next VX_ENUM belong to it.
// The same text has different numbers in different enumerations, so it must be looked up through
// the one its parameter names: "Multiply" is 3 in 101 but 2 in 103, and "Linear" is 4 in 102 but 1
// in 134. A BlendMode of "Screen" thus goes by 103 and gives 3.
constexpr EnumRow kEnums[] = {
    VX_ENUM(101)
    VX_VALUE("Normal", 0) VX_VALUE("Add", 1) VX_VALUE("Substract", 2) VX_VALUE("Multiply", 3)
    VX_ENUM(102)
    VX_VALUE("SmoothKnot", 2) VX_VALUE("CubicKnot", 0) VX_VALUE("Linear Knot", 3) VX_VALUE("Linear", 4)
    VX_ENUM(103)
    VX_VALUE("Normal", 1) VX_VALUE("Multiply", 2) VX_VALUE("Screen", 3) VX_VALUE("AlphaMask", 20)
    VX_ENUM(106)
    VX_VALUE("Noise", 2013) VX_VALUE("Turbulence", 2021)
    VX_ENUM(109)
    VX_VALUE("UV", 2099) VX_VALUE("Texture", 2100)
    VX_ENUM(117)
    VX_VALUE("Lambertian", 0) VX_VALUE("OrenNayar", 1)
    VX_ENUM(118)
    VX_VALUE("Beckmann", 2) VX_VALUE("GGX", 3) VX_VALUE("ReflectionLegacy", 0)
    VX_ENUM(134)
    VX_VALUE("Spline", 0) VX_VALUE("Cubic", 2) VX_VALUE("Linear", 1)
};

// Parameters belong to the channel row above them. Each has a name, an id, a type and a default.
// The type may be a plain value, an enumeration (101 for MixMode) or a type row of kShaders:
// Texture takes 1012, the base of the shader types, and RLS takes structure 1916. A parameter that
// only leads to a structure, as RLS does, has id 0, since it is the structure's content that is
// written. The grass colour defaults to the name of a set in kDefaults.
constexpr ChannelRow kChannels[] = {
    VX_CHANNEL(0, "CHCOL")
    VX_PARAM("State", 2000, 1, VX_INT(1))
    VX_PARAM("Color", 2100, 12, VX_VEC(0.8, 0.8, 0.8))
    VX_PARAM("Brightness", 2101, 5, VX_FLOAT(1.0))
    VX_PARAM("Texture", 8000, 1012, VX_NONE)
    VX_PARAM("MixMode", 2103, 101, VX_STR("Normal"))
    VX_PARAM("Model", 2110, 117, VX_STR("Lambertian"))
    VX_CHANNEL(1, "CHLUM")
    VX_PARAM("State", 2002, 1, VX_INT(0))
    VX_PARAM("Color", 2300, 12, VX_VEC(1.0, 1.0, 1.0))
    VX_PARAM("Brightness", 2301, 5, VX_FLOAT(1.0))
    VX_PARAM("Texture", 8002, 1012, VX_NONE)
    VX_PARAM("MixMode", 2303, 101, VX_STR("Normal"))
    VX_CHANNEL(3, "CHRFL")
    VX_PARAM("State", 2004, 1, VX_INT(1))
    VX_PARAM("GloRefBri", 32944, 5, VX_FLOAT(1.0))
    VX_PARAM("RLS", 0, 1916, VX_NONE)
    VX_CHANNEL(11, "CHDIS")
    VX_PARAM("State", 2011, 1, VX_INT(0))
    VX_PARAM("Height", 2413, 4, VX_FLOAT(5.0))
    VX_CHANNEL_PLUGIN(21, "CHGRA", 1028461)
    VX_PARAM("State", 0, 1, VX_INT(0))
    VX_PARAM("Color", 10001, 1004, VX_STR("GrassGRRGB"))
    VX_PARAM("ColTexture", 10009, 1012, VX_NONE)
    VX_PARAM("Density", 10002, 5, VX_FLOAT(0.15))
    VX_PARAM("Length", 10005, 4, VX_FLOAT(0.25))
    VX_PARAM("Segments", 10014, 2, VX_INT(8))
};

// Versions below 1_6 list their reflectance layers in the channel itself.
constexpr ChannelRow kChannelsBelow16[] = {
    VX_CHANNEL(0, "CHCOL")
    VX_PARAM("Color", 2100, 12, VX_VEC(0.8, 0.8, 0.8))
    VX_CHANNEL(3, "CHRFL")
    VX_PARAM("State", 2004, 1, VX_INT(1))
    VX_PARAM("RefLayer1", 0, 1914, VX_NONE)
    VX_PARAM("RefLayer2", 0, 1914, VX_NONE)
    VX_PARAM("RefLayerT", 0, 1914, VX_NONE)
};

// VX_TYPE gives a name, an id, the parent's id and a code. Parents hand down their parameters:
// ShColor (1015) gets BlurOffset from 1012 and BlendMode from 1011. For shaders the code is the
// node type, such as 5832; for effects it is the blend layer type, such as 4 for EfHSL; structures
// and ShFolder have 0. Parameter ids are meaningful only within their type: 1001 is Brightness in
// ShColor and Noise in ShNoise. RefLayer and RLColor are the case to watch, as both are written as
// offsets on one reflectance layer, so 1 and 4 must stay clear of 65 to 68.
constexpr ShaderRow kShaders[] = {
    VX_TYPE("GKRGB", 1001, 0, 0)
    VX_PARAM("Color", 0, 12, VX_VEC(0.0, 0.0, 0.0))
    VX_PARAM("Intensity", 0, 5, VX_FLOAT(1.0))
    VX_PARAM("Position", 0, 5, VX_FLOAT(0.0))
    VX_PARAM("Bias", 0, 5, VX_FLOAT(0.5))
    VX_PARAM("Interpol", 0, 102, VX_STR("SmoothKnot"))
    VX_TYPE("GKGS", 1002, 0, 0)
    VX_PARAM("Color", 0, 6, VX_FLOAT(0.0))
    VX_PARAM("Intensity", 0, 5, VX_FLOAT(1.0))
    VX_PARAM("Position", 0, 5, VX_FLOAT(0.5))
    VX_PARAM("Bias", 0, 5, VX_FLOAT(0.5))
    VX_PARAM("Interpol", 0, 102, VX_STR("SmoothKnot"))
    VX_TYPE("GradientBase", 1003, 0, 0)
    VX_TYPE("GradientRGB", 1004, 1003, 0)
    VX_PARAM("Knots", 0, 1001, VX_NONE)
    VX_TYPE("GradientGS", 1005, 1003, 0)
    VX_PARAM("Knots", 0, 1002, VX_NONE)
    VX_TYPE("GradientRGBA", 1006, 1003, 0)
    VX_PARAM("Knots", 0, 1001, VX_NONE)
    VX_PARAM("Alpha", 0, 1005, VX_NONE)
    VX_TYPE("SplineKnot", 1007, 0, 0)
    VX_PARAM("PosX", 0, 4, VX_FLOAT(0.0))
    VX_PARAM("PosY", 0, 3, VX_FLOAT(0.0))
    VX_PARAM("Interpol", 0, 134, VX_STR("Spline"))
    VX_PARAM("TangentLX", 0, 3, VX_FLOAT(-1.0))
    VX_PARAM("TangentLY", 0, 3, VX_FLOAT(1.0))
    VX_PARAM("TangentRX", 0, 3, VX_FLOAT(1.0))
    VX_PARAM("TangentRY", 0, 3, VX_FLOAT(-1.0))
    VX_TYPE("SplineStruct", 1008, 0, 0)
    VX_PARAM("Knots", 0, 1007, VX_NONE)
    VX_TYPE("BaseShader", 1009, 0, 0)
    VX_TYPE("ImgAlpha", 1010, 0, 0)
    VX_PARAM("InvImage", 1, 1, VX_INT(0))
    VX_PARAM("UseAlpha", 2, 1, VX_INT(0))
    VX_PARAM("InvAlpha", 6, 1, VX_INT(0))
    VX_PARAM("AlpFrmRGB", 8, 1, VX_INT(0))
    VX_TYPE("BlendBaseShader", 1011, 1009, 0)
    VX_PARAM("BlendMode", 2000, 103, VX_STR("Normal"))
    VX_PARAM("BlendStre", 2001, 5, VX_FLOAT(1.0))
    VX_PARAM("ImgAlpha", 1002, 1010, VX_NONE)
    VX_TYPE("SimpleShader", 1012, 1011, 0)
    VX_PARAM("BlurOffset", 1001068, 5, VX_FLOAT(0.0))
    VX_PARAM("BlurScale", 1001069, 5, VX_FLOAT(0.0))
    VX_TYPE("ShLayer", 1013, 1012, 1011123)
    VX_PARAM("Shaders", 0, 1009, VX_NONE)
    VX_TYPE("ShFolder", 1014, 1011, 0)
    VX_PARAM("Shaders", 0, 1009, VX_NONE)
    VX_TYPE("ShColor", 1015, 1012, 5832)
    VX_PARAM("Color", 1000, 12, VX_VEC(1.0, 1.0, 1.0))
    VX_PARAM("Brightness", 1001, 5, VX_FLOAT(1.0))
    VX_PARAM("IconFileID", 1041668, 0, VX_NONE)
    VX_PARAM("IconColor", 1041670, 1, VX_INT(0))
    VX_PARAM("Color2", 1041671, 12, VX_VEC(1.0, 0.9, 0.4))
    VX_TYPE("ShNoise", 1016, 1012, 1011116)
    VX_PARAM("Color1", 1009, 12, VX_VEC(0.0, 0.0, 0.0))
    VX_PARAM("Color2", 1010, 12, VX_VEC(1.0, 1.0, 1.0))
    VX_PARAM("Seed", 1024, 2, VX_INT(665))
    VX_PARAM("Noise", 1001, 106, VX_STR("Noise"))
    VX_PARAM("Space", 1022, 109, VX_STR("Texture"))
    VX_PARAM("GlobalScale", 1002, 5, VX_FLOAT(1.0))
    VX_TYPE("ShFresnel", 1017, 1012, 1011103)
    VX_PARAM("UseBump", 1001, 1, VX_INT(1))
    VX_PARAM("Gradient", 1003, 1004, VX_STR("FresnelGradient"))
    VX_TYPE("ShImage", 1019, 1012, 5833)
    VX_PARAM("File", 1000, 13, VX_STR(""))
    VX_PARAM("AlphaOnly", 0, 1, VX_INT(0))
    VX_PARAM("MirrorX", 0, 1, VX_INT(0))
    VX_PARAM("MirrorY", 0, 1, VX_INT(0))
    VX_TYPE("ShFilter", 1030, 1012, 1011128)
    VX_PARAM("Texture", 1000, 1012, VX_NONE)
    VX_PARAM("Curves", 0, 1054, VX_NONE)
    VX_TYPE("GradCurves", 1054, 0, 0)
    VX_PARAM("Red", 10002, 1008, VX_NONE)
    VX_PARAM("Master", 10005, 1008, VX_NONE)
    VX_TYPE("SeedMode", 1042, 0, 0)
    VX_PARAM("Seed", 1000, 2, VX_INT(12345))
    VX_PARAM("GlobalMask", 1005, 1012, VX_NONE)
    VX_TYPE("VAS", 1043, 0, 0)
    VX_PARAM("TXT", 1050, 1012, VX_NONE)
    // A Float default where a switch is read: a layer the record leaves alone shows
    // how the builder treats a value of the wrong kind.
    VX_PARAM("ACT", 9050, 1, VX_FLOAT(1.0))
    VX_PARAM("PRO", 10050, 5, VX_FLOAT(1.0))
    VX_TYPE("VSH", 1044, 0, 0)
    VX_PARAM("VAS", 0, 1043, VX_NONE)
    VX_TYPE("ColVar", 1045, 0, 0)
    VX_PARAM("VSH", 0, 1044, VX_NONE)
    VX_PARAM("SecTex", 30003, 1012, VX_NONE)
    VX_TYPE("ShVariation", 1049, 1012, 1033825)
    VX_PARAM("SM", 0, 1042, VX_NONE)
    VX_PARAM("CV", 0, 1045, VX_NONE)
    VX_PARAM("UVWTilOffX", 40008, 5, VX_FLOAT(0.0))
    VX_TYPE("RLColor", 1901, 0, 0)
    VX_PARAM("Color", 65, 12, VX_VEC(1.0, 1.0, 1.0))
    VX_PARAM("Brightness", 66, 5, VX_FLOAT(1.0))
    VX_PARAM("Texture", 67, 1012, VX_NONE)
    VX_PARAM("MixMode", 68, 101, VX_STR("Normal"))
    VX_TYPE("RefLayer", 1914, 0, 0)
    VX_PARAM("Type", 1, 118, VX_STR("GGX"))
    VX_PARAM("Roughness", 4, 5, VX_FLOAT(0.2))
    VX_PARAM("RLCo", 0, 1901, VX_NONE)
    VX_TYPE("RefLayerT", 1915, 1914, 0)
    VX_PARAM("State", 0, 1, VX_INT(1))
    VX_TYPE("RLS", 1916, 0, 0)
    VX_PARAM("RefLayer", 0, 1914, VX_NONE)
    VX_PARAM("RefLayerT", 0, 1915, VX_NONE)
    VX_TYPE("EffectsBaseShader", 2001, 1009, 0)
    VX_TYPE("EfHSL", 2003, 2001, 4)
    VX_PARAM("Hue", 2000, 7, VX_DEG(0.0))
    VX_PARAM("Saturation", 2001, 5, VX_FLOAT(0.0))
    VX_TYPE("EfColorize", 2005, 2001, 6)
    VX_PARAM("Gradient", 2001, 1004, VX_NONE)
};

// VX_SET names a preset and the type it fills, and the values below it belong to that set. Sets
// refer to each other by name, with the same comma-separated lists a record uses: "GrassGRRGB" is
// a GradientRGB (1004) whose Knots name two knot sets of type 1001, at positions 0 and 1. The
// names also work as values in a record, which the tests use to hand a gradient to a parameter.
// Renaming a set therefore means changing the lists, the row defaults and the tests that name it.
constexpr DefaultRow kDefaults[] = {
    VX_SET("GrassGRRGBKnots1", 1001)
    VX_SET_VALUE("Color", VX_VEC(0.24227, 0.28571, 0.12279))
    VX_SET_VALUE("Position", VX_FLOAT(0.0))
    VX_SET("GrassGRRGBKnots2", 1001)
    VX_SET_VALUE("Color", VX_VEC(0.365, 0.4, 0.25))
    VX_SET_VALUE("Position", VX_FLOAT(1.0))
    VX_SET("GrassGRRGB", 1004)
    VX_SET_VALUE("Knots", VX_STR("GrassGRRGBKnots1,GrassGRRGBKnots2"))
    VX_SET("FresnelGradient", 1004)
    VX_SET_VALUE("Knots", VX_STR("GrassGRRGBKnots1"))
};

#include "VEXAL_import_XmlRowsEnd.h"

// Registered for every label; the database keys them by the label the builders pass.
constexpr DefinitionTables kTestTables = {"test", true, kEnums, kChannels, kShaders, kDefaults};
// The enumerations, types and presets are shared with kTestTables, so a change to those rows
// reaches old and new labels alike; just the channels and the flag differ.
constexpr DefinitionTables kTestTablesBelow16 = {"test", false, kEnums, kChannelsBelow16, kShaders, kDefaults};

}  // namespace

// Both results point to constants of static storage duration, so a caller may keep the pointer for
// the whole run and has nothing to free.
const DefinitionTables* FindDefinitionTables(std::string_view label) {
  // The old labels are tested before the loop. If the loop came first, any of them found in
  // kDefinitionLabels would get kTestTables, and the channel would lose the RefLayer1, RefLayer2
  // and RefLayerT parameters that the test for "1_5" sets.
  if (label == "1_2" || label == "1_5") return &kTestTablesBelow16;
  for (const char* known : kDefinitionLabels) {
    // The string_view comparison goes by characters, not by address, and the whole label must
    // match: "1_1" does not find "1_12".
    if (label == known) return &kTestTables;
  }
  // A label outside the known ones gives null and no nearest version is chosen, so the result must
  // be tested before use.
  return nullptr;
}
