// The compiled-in light tables: which ArchiCAD light parameter becomes which Cinema 4D
// light parameter, of what value type, with which default, and the colour gradient that
// the DET and VIS "Color" parameters carry. Written in the row vocabulary of the
// material library's definition tables (VEXAL_import_XmlRowsBegin.h); each table
// function walks its rows once, in order, one registration call per row. Angle
// defaults are written in radians already.
#include <cstdint>

#include "VEXAL_import_XmlMap.h"
#include "VEXAL_import_XmlRows.h"
#include "vexc4d_String.h"

namespace {

#include "VEXAL_import_XmlRowsBegin.h"

// 14 enumerations, 110 values.
constexpr EnumRow kEnums[] = {
    // 101: knot structure "GKRGB" "Interpol"
    VX_ENUM(101)
    VX_VALUE("SmoothKnot", 2)
    VX_VALUE("CubicKnot", 0)
    VX_VALUE("CubicBias", 1)
    VX_VALUE("Linear Knot", 3)
    VX_VALUE("Linear", 4)
    VX_VALUE("None", 5)
    VX_VALUE("ExponentUp", 6)
    VX_VALUE("ExponentDown", 7)
    VX_VALUE("Blend", 8)
    // 201: GEN "Type"
    VX_ENUM(201)
    VX_VALUE("Omni", 0)
    VX_VALUE("Spot", 1)
    VX_VALUE("Area", 8)
    VX_VALUE("Infinite", 3)
    VX_VALUE("IES", 9)
    VX_VALUE("SquareSpot", 2)
    VX_VALUE("Parallel", 4)
    VX_VALUE("ParallelSpot", 5)
    VX_VALUE("SquareParallelSpot", 6)
    // 202: GEN "Visibility"
    VX_ENUM(202)
    VX_VALUE("None", 0)
    VX_VALUE("Visible", 1)
    VX_VALUE("Volumetric", 2)
    VX_VALUE("Inverse Volumetric", 3)
    // 203: DET "AreaShape"
    VX_ENUM(203)
    VX_VALUE("Disc", 0)
    VX_VALUE("Rectangle", 1)
    VX_VALUE("Sphere", 2)
    VX_VALUE("Cylinder", 3)
    VX_VALUE("Cube", 4)
    VX_VALUE("Hemisphere", 5)
    VX_VALUE("Line", 7)
    VX_VALUE("PCylinder", 8)
    VX_VALUE("ObjectSpline", 6)
    // 204: GEN "ShadowType"
    VX_ENUM(204)
    VX_VALUE("None", 0)
    VX_VALUE("Soft", 1)
    VX_VALUE("Hard", 2)
    VX_VALUE("Area", 3)
    // 205: DET "Falloff"
    VX_ENUM(205)
    VX_VALUE("None", 0)
    VX_VALUE("InverseSquare", 10)
    VX_VALUE("Linear", 8)
    VX_VALUE("Step", 5)
    VX_VALUE("InverseSquareClamped", 7)
    // 206: PHO "Unit"
    VX_ENUM(206)
    VX_VALUE("lm", 0)
    VX_VALUE("cd", 1)
    VX_VALUE("lx", 2)
    // 207: CAU "Falloff"
    VX_ENUM(207)
    VX_VALUE("None", 0)
    VX_VALUE("Linear", 1)
    VX_VALUE("Inverse", 2)
    VX_VALUE("InverseSquare", 3)
    VX_VALUE("InverseCubic", 4)
    VX_VALUE("Step", 5)
    // 208: NOI "Kind"
    VX_ENUM(208)
    VX_VALUE("None", 0)
    VX_VALUE("Illumination", 1)
    VX_VALUE("VisibleLight", 2)
    VX_VALUE("Both", 3)
    // 209: NOI "Type"
    VX_ENUM(209)
    VX_VALUE("Noise", 0)
    VX_VALUE("SoftTurbulence", 1)
    VX_VALUE("HardTurbulence", 2)
    VX_VALUE("WavyTurbulence", 3)
    // 210: SHA "ShadowMapSize"
    VX_ENUM(210)
    VX_VALUE("250", 0)
    VX_VALUE("500", 1)
    VX_VALUE("750", 2)
    VX_VALUE("1000", 3)
    VX_VALUE("1250", 4)
    VX_VALUE("1500", 5)
    VX_VALUE("1750", 6)
    VX_VALUE("2000", 7)
    VX_VALUE("Custom", 8)
    // 211: LEN "Glow"
    VX_ENUM(211)
    VX_VALUE("Inactive", 0)
    VX_VALUE("Default", 2)
    VX_VALUE("CINEMAR4", 3)
    VX_VALUE("WideAngle", 4)
    VX_VALUE("ZOOM", 5)
    VX_VALUE("HI8", 6)
    VX_VALUE("Camcorder", 7)
    VX_VALUE("SearchLight", 8)
    VX_VALUE("Artifact", 9)
    VX_VALUE("Star1", 10)
    VX_VALUE("Star2", 11)
    VX_VALUE("Star3", 12)
    VX_VALUE("Purple", 13)
    VX_VALUE("FlashLight", 14)
    VX_VALUE("Sun1", 15)
    VX_VALUE("Sun2", 16)
    VX_VALUE("Grey", 17)
    VX_VALUE("Blue1", 18)
    VX_VALUE("Blue2", 19)
    VX_VALUE("Red", 20)
    VX_VALUE("YellowGreen1", 21)
    VX_VALUE("YellowGreen2", 22)
    VX_VALUE("Candle", 23)
    VX_VALUE("Custom", 1)
    // 212: LEN "Reflexes"
    VX_ENUM(212)
    VX_VALUE("Inactive", 0)
    VX_VALUE("Default", 2)
    VX_VALUE("CINEMAR4", 3)
    VX_VALUE("WideAngle", 4)
    VX_VALUE("ZOOM", 5)
    VX_VALUE("HI8", 6)
    VX_VALUE("Camcorder", 7)
    VX_VALUE("SearchLight", 8)
    VX_VALUE("Artifact", 9)
    VX_VALUE("Star1", 10)
    VX_VALUE("Star2", 11)
    VX_VALUE("Star3", 12)
    VX_VALUE("Purple", 13)
    VX_VALUE("FlashLight", 14)
    VX_VALUE("Sun1", 15)
    VX_VALUE("Sun2", 16)
    VX_VALUE("Custom", 1)
    // 213: no parameter refers to it
    VX_ENUM(213)
    VX_VALUE("None", 0)
    VX_VALUE("LightColor", 2)
    VX_VALUE("Custom", 1)
};

// 8 channels, 112 parameters.
constexpr ChannelRow kChannels[] = {
    VX_LIGHT_CHANNEL("GEN")
    VX_PARAM("Type", 90002, 201, VX_STR("Omni"))
    VX_PARAM("Color", 90000, 12, VX_VEC(1.0, 1.0, 1.0))
    VX_PARAM("Intensity", 90001, 5, VX_FLOAT(1.0))
    VX_PARAM("ShadowType", 90003, 204, VX_STR("None"))
    VX_PARAM("Visibility", 90004, 202, VX_STR("None"))
    VX_PARAM("NoiIlumination", 90009, 1, VX_INT(0))
    VX_PARAM("AmbientOnly", 90015, 1, VX_INT(0))
    VX_PARAM("Diffuse", 100018, 1, VX_INT(1))
    VX_PARAM("Specular", 100019, 1, VX_INT(1))
    VX_PARAM("GIIllumination", 90034, 1, VX_INT(1))

    VX_LIGHT_CHANNEL("DET")
    VX_PARAM("UseInner", 90018, 1, VX_INT(1))
    VX_PARAM("InnerAngle", 90010, 7, VX_FLOAT(0.0))
    VX_PARAM("OuterAngle", 90011, 7, VX_FLOAT(0.5235987755982988))
    VX_PARAM("AspectRatio", 90022, 3, VX_FLOAT(1.0))
    VX_PARAM("Contrast", 90021, 5, VX_FLOAT(0.0))
    VX_PARAM("ShadowCaster", 100020, 1, VX_INT(0))
    VX_PARAM("AreaShape", 100015, 203, VX_STR("Rectangle"))
    VX_PARAM("AreaX", 100010, 4, VX_FLOAT(2.0))
    VX_PARAM("AreaY", 100011, 4, VX_FLOAT(2.0))
    VX_PARAM("AreaZ", 100012, 4, VX_FLOAT(2.0))
    VX_PARAM("Samples", 100016, 2, VX_INT(40))
    VX_PARAM("OnlyZ", 100007, 1, VX_INT(0))
    VX_PARAM("ShowinRender", 100021, 1, VX_INT(0))
    VX_PARAM("ShowinReflection", 100022, 1, VX_INT(0))
    VX_PARAM("ShowInSpecular", 100032, 1, VX_INT(1))
    VX_PARAM("VisibilityMultiplier", 100028, 5, VX_FLOAT(1.0))
    VX_PARAM("Falloff", 90014, 205, VX_STR("None"))
    VX_PARAM("InfinitAngle", 100024, 7, VX_FLOAT(0.008726646259971648))
    VX_PARAM("AddGrain", 100017, 1, VX_INT(0))
    VX_PARAM("IdenticalNoise", 100029, 1, VX_INT(0))
    VX_PARAM("FalloffAngle", 100023, 7, VX_FLOAT(3.141592653589793))
    VX_PARAM("InnerRadius", 90024, 4, VX_FLOAT(0.0))
    VX_PARAM("Radius", 90025, 4, VX_FLOAT(5.0))
    VX_PARAM("UseGradient", 90019, 1, VX_INT(0))
    VX_PARAM("Color", 100025, 1002, VX_STR("LightGRRGB"))
    VX_PARAM("NearClip", 90027, 1, VX_INT(0))
    VX_PARAM("FarClip", 90028, 1, VX_INT(0))
    VX_PARAM("NearFrom", 90029, 4, VX_FLOAT(0.0))
    VX_PARAM("NearTo", 90030, 4, VX_FLOAT(0.1))
    VX_PARAM("FarFrom", 90031, 4, VX_FLOAT(0.9))
    VX_PARAM("FarTo", 90032, 4, VX_FLOAT(1.0))

    VX_LIGHT_CHANNEL("VIS")
    VX_PARAM("UseFalloff", 70001, 1, VX_INT(1))
    VX_PARAM("Falloff", 70004, 5, VX_FLOAT(1.0))
    VX_PARAM("UseEdgeFalloff", 70002, 1, VX_INT(1))
    VX_PARAM("EdgeFalloff", 70005, 5, VX_FLOAT(0.5))
    VX_PARAM("ColoredEdge", 70003, 1, VX_INT(0))
    VX_PARAM("InnerDistance", 70009, 4, VX_FLOAT(0.0))
    VX_PARAM("OuterDistance", 70027, 4, VX_FLOAT(5.0))
    VX_PARAM("RelativeScale", 70028, 10, VX_VEC(1.0, 1.0, 1.0))
    VX_PARAM("SampleDistance", 70020, 4, VX_FLOAT(0.25))
    VX_PARAM("Brightness", 70019, 5, VX_FLOAT(1.0))
    VX_PARAM("Dust", 70021, 5, VX_FLOAT(0.0))
    VX_PARAM("Dithering", 70006, 5, VX_FLOAT(0.0))
    VX_PARAM("UseGradient", 70000, 1, VX_INT(0))
    VX_PARAM("Color", 100026, 1002, VX_STR("LightGRRGB"))
    VX_PARAM("Additive", 70022, 1, VX_INT(0))
    VX_PARAM("AdaptBrightness", 70023, 1, VX_INT(1))

    VX_LIGHT_CHANNEL("PHO")
    VX_PARAM("UseIES", 90042, 1, VX_INT(0))
    VX_PARAM("File", 90036, 13, VX_STR(""))
    VX_PARAM("UseIESSize", 90044, 1, VX_INT(0))
    VX_PARAM("Photometric", 90046, 1, VX_INT(0))
    VX_PARAM("Intensity", 90043, 3, VX_FLOAT(1000.0))
    VX_PARAM("Unit", 90037, 206, VX_STR("cd"))

    VX_LIGHT_CHANNEL("CAU")
    VX_PARAM("Surface", 91000, 1, VX_INT(0))
    VX_PARAM("SurfaceEnergy", 91001, 5, VX_FLOAT(1.0))
    VX_PARAM("SurfacePhotons", 91002, 2, VX_INT(10000))
    VX_PARAM("Volume", 91003, 1, VX_INT(0))
    VX_PARAM("VolumeEnergy", 91004, 5, VX_FLOAT(1.0))
    VX_PARAM("VolumePhotons", 91005, 2, VX_INT(10000))
    VX_PARAM("Falloff", 91006, 207, VX_STR("None"))
    VX_PARAM("InnerDistance", 91007, 4, VX_FLOAT(0.0))
    VX_PARAM("OuterDistance", 91008, 4, VX_FLOAT(10.0))

    VX_LIGHT_CHANNEL("NOI")
    VX_PARAM("Kind", 90005, 208, VX_STR("None"))
    VX_PARAM("Type", 60000, 209, VX_STR("SoftTurbulence"))
    VX_PARAM("Octaves", 60001, 2, VX_INT(4))
    VX_PARAM("Brightness", 60006, 5, VX_FLOAT(0.0))
    VX_PARAM("Contrast", 60004, 5, VX_FLOAT(1.0))
    VX_PARAM("VisibilityScale", 60009, 11, VX_VEC(1.0, 1.0, 1.0))
    VX_PARAM("IlluminationScale", 60003, 3, VX_FLOAT(4.0))

    VX_LIGHT_CHANNEL("SHA")
    VX_PARAM("Density", 50001, 5, VX_FLOAT(1.0))
    VX_PARAM("Color", 50013, 12, VX_VEC(0.0, 0.0, 0.0))
    VX_PARAM("Transparency", 50008, 1, VX_INT(1))
    VX_PARAM("ClippingInfluence", 50015, 1, VX_INT(0))
    VX_PARAM("ShadowMapSize", 1002, 210, VX_STR("250"))
    VX_PARAM("ShadowMapX", 50005, 2, VX_INT(250))
    VX_PARAM("ShadowMapY", 50006, 2, VX_INT(250))
    VX_PARAM("SampleRadius", 50007, 2, VX_INT(3))
    VX_PARAM("AbsoluteBias", 50009, 1, VX_INT(1))
    VX_PARAM("RelBias", 50000, 5, VX_FLOAT(0.01))
    VX_PARAM("AbsBias", 50016, 4, VX_FLOAT(0.02))
    VX_PARAM("ParalellWidth", 50002, 4, VX_FLOAT(5.0))
    VX_PARAM("OutlineShadow", 50010, 1, VX_INT(0))
    VX_PARAM("ShadowCone", 50011, 1, VX_INT(0))
    VX_PARAM("Angle", 50003, 7, VX_FLOAT(1.5707963267948966))
    VX_PARAM("SoftCone", 50012, 1, VX_INT(1))
    VX_PARAM("Accuracy", 100004, 5, VX_FLOAT(0.75))
    VX_PARAM("MinsSmples", 100005, 2, VX_INT(8))
    VX_PARAM("MaxsSmples", 100006, 2, VX_INT(100))

    VX_LIGHT_CHANNEL("LEN")
    VX_PARAM("Glow", 80014, 211, VX_STR("Inactive"))
    VX_PARAM("GlowBrightness", 80002, 5, VX_FLOAT(1.0))
    VX_PARAM("GlowAspectRatio", 80000, 3, VX_FLOAT(1.0))
    VX_PARAM("Reflexes", 80015, 212, VX_STR("Inactive"))
    VX_PARAM("ReflexBrightness", 80003, 5, VX_FLOAT(1.0))
    VX_PARAM("ReflexAspectRatio", 80001, 3, VX_FLOAT(1.0))
    VX_PARAM("Scale", 80004, 5, VX_FLOAT(1.0))
    VX_PARAM("Rotation", 80005, 7, VX_FLOAT(0.0))
    VX_PARAM("UseLightParams", 80007, 1, VX_INT(1))
    VX_PARAM("FadeBehindObjects", 80008, 1, VX_INT(1))
    VX_PARAM("FadeNearBorders", 80010, 1, VX_INT(0))
    VX_PARAM("FadeApproachingObjs", 80009, 1, VX_INT(0))
    VX_PARAM("GlowDistantScale", 80011, 1, VX_INT(0))
    VX_PARAM("ReflexDistantScale", 80012, 1, VX_INT(0))
};

// The plug-in numbers its types on its own; the library's numbers differ.
constexpr ShaderRow kShaders[] = {
    VX_TYPE("GradientBase", 1001, 0, 0)
    VX_TYPE("GradientRGB", 1002, 1001, 0)
    VX_PARAM("Knots", 0, 1003, VX_NONE)
    VX_TYPE("GKRGB", 1003, 0, 0)
    VX_PARAM("Color", 0, 12, VX_VEC(0.0, 0.0, 0.0))
    VX_PARAM("Intensity", 0, 5, VX_FLOAT(1.0))
    VX_PARAM("Position", 0, 5, VX_FLOAT(0.5))
    VX_PARAM("Bias", 0, 5, VX_FLOAT(0.5))
    VX_PARAM("Interpol", 0, 101, VX_STR("SmoothKnot"))
};

// Named default sets in a flat list: a VX_SET row opens a set for a shader type, and the
// VX_SET_VALUE rows after it fill that set. The "Color" parameters of DET and VIS name
// "LightGRRGB" as their default; its "Knots" value is in turn a comma-separated list of the two
// knot sets, so renaming a set means changing the strings that mention it. The knots sit at
// positions 0.0 and 1.0, both white at intensity 1.0, which makes the starting gradient plain
// white from end to end. The value names repeat the parameter names of types 1002 and 1003 in
// kShaders.
constexpr DefaultRow kDefaults[] = {
    VX_SET("LightGRRGBKnots1", 1003)
    VX_SET_VALUE("Color", VX_VEC(1.0, 1.0, 1.0))
    VX_SET_VALUE("Intensity", VX_FLOAT(1.0))
    VX_SET_VALUE("Position", VX_FLOAT(0.0))
    VX_SET_VALUE("Bias", VX_FLOAT(0.5))
    VX_SET_VALUE("Interpol", VX_STR("SmoothKnot"))
    VX_SET("LightGRRGBKnots2", 1003)
    VX_SET_VALUE("Color", VX_VEC(1.0, 1.0, 1.0))
    VX_SET_VALUE("Intensity", VX_FLOAT(1.0))
    VX_SET_VALUE("Position", VX_FLOAT(1.0))
    VX_SET_VALUE("Bias", VX_FLOAT(0.5))
    VX_SET_VALUE("Interpol", VX_STR("SmoothKnot"))
    VX_SET("LightGRRGB", 1002)
    VX_SET_VALUE("Knots", VX_STR("LightGRRGBKnots1,LightGRRGBKnots2"))
};

#include "VEXAL_import_XmlRowsEnd.h"

// Turns the default of one table row into the host's value type; the channel, shader and
// default-set builders share it. The kind alone decides which setter runs, and the row's declared
// type code is not consulted, so a row must be written with the kind its parameter expects: an
// angle as VX_FLOAT, a count as VX_INT.
HostValue MakeDefault(const DefValue& row) {
  // The switch below must look at the walked copy, not at row, because the walk can change the
  // kind as well as the numbers: degree kinds come out as radians. The constant table itself stays
  // as written.
  const DefValue v = WalkValue(row);
  HostValue value;
  switch (v.kind) {
    // These kinds set nothing, so the HostValue goes back just as it was constructed. A degree
    // kind that still got this far would lose its number. The angles in these tables avoid the
    // matter by being plain floats in radians, such as 0.5235987755982988 for "OuterAngle", which
    // is 30 degrees.
    case DefValueKind::None:
    case DefValueKind::Degrees:  // walked into radians above
    case DefValueKind::VectorDegrees:
      break;
    // On/off parameters come through here too, as there is no separate boolean kind: the 1 of
    // "UseInner" and the 10000 of "SurfacePhotons" are both set as integers.
    case DefValueKind::Int32:
      value.SetInt(v.number);
      break;
    // A single real travels in x, the same field that holds the first component of a vector.
    case DefValueKind::Float:
      value.SetFloat(v.x);
      break;
    case DefValueKind::Vector:
      value.SetVector(HostVector{v.x, v.y, v.z});
      break;
    // Enumeration defaults stay names here: "Type" in GEN yields the text "Omni", not its number
    // 0. The same case carries references to default sets, such as "LightGRRGB", and the
    // comma-separated knot list, none of which is split or looked up at this point.
    case DefValueKind::String:
      value.SetString(StringFromText(v.text));
      break;
  }
  return value;
}

}  // namespace

// Registers kEnums in one pass, with values as the cursor: an opening row moves it to another
// enumeration and the rows after it add to that one. The table therefore has to begin with an
// opening row, or the first value would be added through a null pointer. The result is 1 for a
// null mapper as well, so it does not tell a caller whether anything was registered.
int32_t BuildEnumMap(XmlMap* mapper) {
  if (!mapper) return 1;
  EnumMap* enums = mapper->CreateEnumMap(nullptr);
  EnumValueMap* values = nullptr;
  for (const EnumRow& row : kEnums) {
    if (row.opensEnum) {
      // The cursor has to change before the next value row, since names such as "None", "Linear"
      // and "Custom" occur in several enumerations with their own numbers: "Linear" is 4 in 101, 8
      // in 205 and 1 in 207.
      values = mapper->GetEnumValueMap(enums, row.enumId);
    } else {
      // The number comes from the row and not from its position, so rows can stand in any order
      // within their enumeration. In 201, "Area" is the third row yet is registered as 8.
      mapper->AddEnumValue(values, StringFromText(row.name), row.number);
    }
  }
  return 1;
}

// Registers the light channels and their parameters from kChannels, with channel as the cursor in
// the way BuildEnumMap uses values. A parameter row placed under the wrong heading still
// registers, but on the wrong channel; "Falloff" shows why that matters, being an enumeration in
// DET and CAU and a plain float in VIS. A null mapper is skipped and also gives 1.
int32_t BuildLightChannelMap(XmlMap* mapper) {
  if (!mapper) return 1;
  LightChannelMap* channels = CreateLightChannelMap(mapper, nullptr);
  LightChannel* channel = nullptr;
  for (const ChannelRow& row : kChannels) {
    if (row.opensChannel) {
      channel = AddLightChannel(mapper, channels, StringFromText(row.name));
    } else {
      // Two number spaces meet in this call. c4dId is the target parameter, while code says what
      // the value is: a basic type, an enumeration of kEnums (201 for "Type") or a shader type of
      // kShaders (1002 for the gradient "Color"). The 1002 of "ShadowMapSize" is a c4dId and has
      // nothing to do with the gradient type; its code is 210. Every row takes this path with a
      // default, so a row without one would register an unset HostValue here, unlike in
      // BuildShaderMap.
      AddLightParamWithDefault(mapper, channel, StringFromText(row.name), row.c4dId, row.code,
                               MakeDefault(row.defaultValue));
    }
  }
  return 1;
}

// Registers the shader types of kShaders and the parameters under each. Types refer to one another
// by number, not by pointer: GradientRGB (1002) names GradientBase (1001) as its parent, and its
// "Knots" parameter has code 1003, the GKRGB type whose row comes only afterwards.
int32_t BuildShaderMap(XmlMap* mapper) {
  if (!mapper) return 1;
  // A local that lives for this call only. CreateShaderMap receives its address first, and each
  // AddShaderType below is given the same object, so the creation has to stay ahead of the loop.
  ShaderMap pair;
  mapper->CreateShaderMap(&pair, nullptr);
  ShaderType* type = nullptr;
  for (const ShaderRow& row : kShaders) {
    if (row.opensType) {
      // The parent number is handed over as it stands in the row, 0 for GradientBase and GKRGB.
      // The table lists a parent ahead of the type that names it; keep that order when adding
      // types.
      type = mapper->AddShaderType(&pair, StringFromText(row.name), row.typeId, row.parentTypeId, row.c4dShaderId);
    } else if (row.defaultValue.kind == DefValueKind::None) {
      // Without this branch MakeDefault would return an unset value and it would be registered as
      // if it were a real default. "Knots" takes this path; the light gradient gets its knots from
      // the "LightGRRGB" set in kDefaults instead.
      mapper->AddShaderParam(type, StringFromText(row.name), row.c4dId, row.code);
    } else {
      mapper->AddShaderParamWithDefault(type, StringFromText(row.name), row.c4dId, row.code,
                                        MakeDefault(row.defaultValue));
    }
  }
  return 1;
}

// Registers the sets of kDefaults, with set as the cursor. The first knot set, for example, gives
// one AddDefaultValues call with type 1003 and then five AddDefaultParam calls, before the next
// ShaderSet row moves the cursor on. The cursor is local, as in the other builders, so the four
// functions share nothing but the mapper and the constant tables. A null mapper again gives 1.
int32_t BuildDefaultMap(XmlMap* mapper) {
  if (!mapper) return 1;
  DefaultMap* sets = mapper->CreateDefaultMap(nullptr);
  DefaultValues* set = nullptr;
  for (const DefaultRow& row : kDefaults) {
    if (row.kind == DefaultRowKind::ShaderSet) {
      set = mapper->AddDefaultValues(sets, StringFromText(row.name), row.shaderTypeId);
    } else {
      // Any row that is not a ShaderSet lands here and is taken as a value of the current set. No
      // type code goes along, only the name and the value, so the kind written in the row has to
      // agree with the parameter in kShaders: "Position" is a float there and VX_FLOAT here.
      mapper->AddDefaultParam(set, StringFromText(row.name), MakeDefault(row.value));
    }
  }
  return 1;
}
