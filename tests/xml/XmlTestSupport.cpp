// The shared database instantiated for the library's dialect, once for all tests.
#include "XmlTestSupport.h"

#include "VEXAL_import_XmlMapInstantiate.h"

VEXAL_XMLMAP_INSTANTIATE(LibraryDialectTraits);

// Fills an empty database with one small version, 1_12. Call it once per map, since a second
// registration of the label gives null enum and default maps. Shader types and channels are
// registered before the default sets, because a set binds to its type or channel on registration.
// Ids are shared between the parts: a parameter's type code may be an enumeration's id, such as
// 102, or a shader type's, such as 1001.
void BuildMiniLibrary(LibMap& map) {
  LibMap::EnumMap* enums = map.CreateEnumMap("1_12");
  LibMap::EnumValueMap* interpol = map.GetEnumValueMap(enums, 102);
  map.AddEnumValue(interpol, S("SmoothKnot"), 2);
  // Also stores LINEARKNOT, so both spellings give 3.
  map.AddEnumValue(interpol, S("Linear Knot"), 3);
  LibMap::EnumValueMap* kind = map.GetEnumValueMap(enums, 120);
  map.AddEnumValue(kind, S("Plain"), 0);
  // A preset is stored as plain text, so it can name a default set that is registered further
  // down.
  map.AddEnumValueWithPreset(kind, S("Turbulent"), 1, StrV("NoiseTurb"));
  map.AddEnumValueWithPreset(kind, S("Gradient"), 2, StrV("GradSet"));
  map.AddEnumValueWithPreset(kind, S("Broken"), -3, HostValue());
  LibMap::EnumValueMap* transparency = map.GetEnumValueMap(enums, 150);
  map.AddEnumValue(transparency, S("Clear"), 0);
  map.AddEnumValueWithPreset(transparency, S("Beer"), 1, StrV("BeerTransparencyChannel"));
  LibMap::EnumValueMap* splineInterpol = map.GetEnumValueMap(enums, 134);
  map.AddEnumValue(splineInterpol, S("Bezier"), 0);
  map.AddEnumValue(splineInterpol, S("Cubic"), 2);

  LibMap::ChannelMap* channels = map.CreateChannelMap("1_12");
  LibMap::Channel* colour = map.AddChannel(channels, 1, S("CHCOL"), nullptr);
  map.AddChannelParam(colour, S("Color"), 2100, 12, VecV(1, 1, 1));
  map.AddChannelParam(colour, S("Brightness"), 2101, 5, FloatV(1.0));
  map.AddChannelParam(colour, S("Mode"), 2102, 150, StrV("Clear"));
  // Code 1030 is the id of ShNoise, registered below: the parameter refers to a shader and has a
  // nil default.
  map.AddChannelParam(colour, S("Texture"), 8000, 1030, HostValue());
  LibMap::Channel* transp = map.AddChannel(channels, 5, S("CHTRA"), nullptr);
  map.AddChannelParam(transp, S("Refraction"), 2550, 3, FloatV(1.0));
  map.AddChannelParam(transp, S("Fresnel"), 2551, 1, IntV(0));

  // pair holds pointers into map, so it may go out of scope when the function ends.
  LibMap::ShaderMap pair;
  map.CreateShaderMap(&pair, "1_12");
  const auto type = [&](const char* name, int32_t id, int32_t parent, int32_t c4d) {
    return map.AddShaderType(&pair, S(name), id, parent, c4d);
  };
  const auto param = [&](LibMap::ShaderType* t, const char* name, int32_t id, int32_t code, HostValue def) {
    map.AddShaderParamWithDefault(t, S(name), id, code, def);
  };
  // The knot parameters share the id 0 and are told apart by name.
  LibMap::ShaderType* knot = type("GKRGB", 1001, 0, 0);
  param(knot, "Color", 0, 12, VecV(0, 0, 0));
  param(knot, "Intensity", 0, 5, FloatV(1.0));
  param(knot, "Position", 0, 5, FloatV(0.0));
  param(knot, "Bias", 0, 5, FloatV(0.5));
  param(knot, "Interpol", 0, 102, StrV("SmoothKnot"));
  LibMap::ShaderType* greyKnot = type("GKGS", 1002, 0, 0);
  param(greyKnot, "Color", 0, 6, FloatV(0.0));
  param(greyKnot, "Intensity", 0, 5, FloatV(1.0));
  param(greyKnot, "Position", 0, 5, FloatV(0.0));
  param(greyKnot, "Bias", 0, 5, FloatV(0.5));
  type("GradientBase", 1003, 0, 0);
  LibMap::ShaderType* rgb = type("GradientRGB", 1004, 1003, 0);
  // Knots has code 1001, the id of GKRGB, and no default; GradSet below supplies a list of knots
  // by name.
  map.AddShaderParam(rgb, S("Knots"), 0, 1001);
  param(rgb, "Interpol", 1000, 102, StrV("SmoothKnot"));
  LibMap::ShaderType* grey = type("GradientGS", 1005, 1003, 0);
  map.AddShaderParam(grey, S("Knots"), 0, 1002);
  LibMap::ShaderType* rgba = type("GradientRGBA", 1006, 1003, 0);
  map.AddShaderParam(rgba, S("Knots"), 0, 1001);
  // Alpha has the code of GradientGS, 1005, so this type nests one gradient in another.
  map.AddShaderParam(rgba, S("Alpha"), 0, 1005);
  LibMap::ShaderType* splineKnot = type("SplineKnot", 1007, 0, 0);
  for (const char* name : {"PosX", "PosY", "TangentLX", "TangentLY", "TangentRX", "TangentRY"}) {
    param(splineKnot, name, 0, 3, FloatV(0.0));
  }
  param(splineKnot, "Interpol", 0, 134, StrV("Bezier"));
  LibMap::ShaderType* spline = type("SplineStruct", 1008, 0, 0);
  map.AddShaderParam(spline, S("Knots"), 0, 1007);
  LibMap::ShaderType* base = type("BaseShader", 1009, 0, 0);
  param(base, "Base", 7, 3, FloatV(0.0));
  LibMap::ShaderType* blend = type("BlendBaseShader", 1011, 1009, 0);
  param(blend, "BlendStre", 2001, 5, FloatV(1.0));
  // Redefines Base of the parent type 1009 with id 8 and default 9.0 instead of 7 and 0.0, so it
  // can be seen which definition a derived type uses.
  param(blend, "Base", 8, 3, FloatV(9.0));
  LibMap::ShaderType* simple = type("SimpleShader", 1012, 1011, 0);
  param(simple, "BlurOffset", 1001068, 5, FloatV(0.0));
  param(simple, "BlurScale", 1001069, 5, FloatV(0.0));
  LibMap::ShaderType* image = type("ShImage", 1019, 1012, 5833);
  param(image, "File", 1000, 13, StrV(""));
  param(image, "AlphaOnly", 0, 1, IntV(0));
  LibMap::ShaderType* noise = type("ShNoise", 1030, 1012, 1011116);
  param(noise, "Scale", 10, 4, FloatV(1.0));
  param(noise, "Kind", 11, 120, StrV("Plain"));
  param(noise, "Color1", 12, 12, VecV(0, 0, 0));
  // The type refers to itself: Inner is again an ShNoise, so one noise can hold another.
  map.AddShaderParam(noise, S("Inner"), 13, 1030);
  LibMap::ShaderType* layerColour = type("RLColor", 1901, 0, 0);
  param(layerColour, "RLC", 20, 12, VecV(1, 0, 0));
  LibMap::ShaderType* layer = type("RefLayer", 1914, 1901, 0);
  param(layer, "State", 0, 1, IntV(1));

  LibMap::DefaultSetMap* sets = map.CreateDefaultMap("1_12");
  LibMap::DefaultValues* turbulent = map.AddDefaultValues(sets, S("NoiseTurb"), 1030);
  // The preset of Turbulent leads here. Scale has code 4, so 300 is multiplied by the map's length
  // scale: 3.0 at 0.01.
  map.AddDefaultParam(turbulent, S("Scale"), FloatV(300.0));
  map.AddDefaultParam(turbulent, S("Color1"), VecV(1, 1, 0));
  LibMap::DefaultValues* gradient = map.AddDefaultValues(sets, S("GradSet"), 1004);
  // One text with two set names, divided by a comma. Each of those sets gives a position alone and
  // says nothing about the other parameters of GKRGB.
  map.AddDefaultParam(gradient, S("Knots"), StrV("KnotA,KnotB"));
  LibMap::DefaultValues* knotA = map.AddDefaultValues(sets, S("KnotA"), 1001);
  map.AddDefaultParam(knotA, S("Position"), FloatV(0.25));
  LibMap::DefaultValues* knotB = map.AddDefaultValues(sets, S("KnotB"), 1001);
  map.AddDefaultParam(knotB, S("Position"), FloatV(0.75));

  LibMap::DefaultSetMap* channelSets = map.CreateDefaultChannelMap("1_12");
  // The channel name must be in capitals to be found. The set's 1.33 stands against the channel's
  // own default of 1.0 for Refraction.
  LibMap::DefaultValues* beer = map.AddChannelDefaultValues(channelSets, S("BeerTransparencyChannel"), S("CHTRA"));
  map.AddChannelDefaultParam(beer, S("Refraction"), FloatV(1.33));
}
